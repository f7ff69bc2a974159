// Where a run's picture comes from and goes to, made ready before the work starts: "-" as
// INPUT is standard input, read whole into memory (every growth checked against the memory
// the system can give) and read from there under a name of its kind; "-" as OUTPUT is
// standard output, written as it is. An INPUT of no known kind, and an empty one, fail here.
//
//   prepareInput(options);   // throws; options.input is then the name the engine reads
//   prepareOutput(options);
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "options.h"

namespace cli {

// Throws InputFailure ("the picture is empty"), EInvalidGraphic for a name of no known kind
// (the message then lists the kinds), EOutOfResources or EReadError for standard input.
void prepareInput(Options& options);

void prepareOutput(const Options& options);

// The registered extension that the first bytes of `bytes` belong to, or "" for none.
std::string kindOfContent(std::span<const std::uint8_t> bytes);

}  // namespace cli
