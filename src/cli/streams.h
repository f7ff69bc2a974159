// Where a run's picture comes from and goes to. INPUT is opened here and its kind decided
// once: a file's by its name; "-" is standard input, read whole into memory (every growth
// checked against the memory the system can give), its kind named by --input-format or told by
// its first bytes. An INPUT of no known kind, and an empty one, fail here. OUTPUT "-" is
// standard output, written as it is.
//
//   Input input = openInput(options);  // throws; input.bytes, input.format
//   picture::OutputTarget target = outputTarget(options);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "options.h"

namespace cli {

// INPUT, open for reading, and the format that reads it.
struct Input {
  std::unique_ptr<picture::ByteSource> bytes;
  const picture::Format* format = nullptr;
};

// Throws InputFailure ("the picture is empty", or standard input of no kind it reads),
// EInvalidGraphic for a name of no known kind (the message then lists the kinds), EFOpenError
// for a file that does not open, EOutOfResources or EReadError for standard input; every one
// of them about INPUT (FileRole::Input).
Input openInput(const Options& options);

picture::OutputTarget outputTarget(const Options& options);

}  // namespace cli
