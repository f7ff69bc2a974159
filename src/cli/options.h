// The command line of quiltora-tile: its options, read into Options, and its help text.
//
//   Options options;
//   Action action = parseArguments(argc, argv, options);  // throws UsageError
#pragma once

#include <optional>
#include <string>

#include "io/output_options.h"
#include "sheet/layout.h"
#include "sheet/operations.h"

namespace cli {

struct Options {
  std::optional<int> across;
  std::optional<int> down;
  std::optional<picture::Size> size;
  picture::SheetLayout layout;
  bool layoutGiven = false;  // any of the layout options
  std::string format;  // --format: the name of an output format, lower-case; or ""
  std::optional<int> pngCompression;  // zlib's level, 0 to 9
  std::optional<int> quality;         // JPEG and WebP: 1 to 100
  bool lossless = false;              // WebP
  std::optional<picture::TiffCompression> tiffCompression;
  std::string inputFormat;  // for "-" as INPUT: a registered extension, lower-case, or ""
  bool verbose = false;
  bool quiet = false;
  std::string input;       // the name the picture is read from (see prepareInput)
  std::string inputLabel;  // INPUT as given, for messages
  std::string output;
};

enum class Action { Run, Help, Version };

// A wrong command line; `what` is the message without the program name.
struct UsageError {
  std::string what;
};

// Reads the arguments into `options`; throws UsageError for a wrong command line. --help and
// --version (-h, -V) win over everything else.
Action parseArguments(int argc, char** argv, Options& options);

// The name of the format OUTPUT is written in: --format, or else the format OUTPUT's extension
// names (in any case), BMP for a name without one, a device or standard output.
std::string outputFormatName(const Options& options);

// PNG when --format says so or, without it, when OUTPUT ends in ".png" in any case.
bool writesPng(const Options& options);

// What the progress line says the run does: "tiling", "resizing" or "saving".
std::string workOf(const Options& options);

// The text of --help.
const char* helpText();

}  // namespace cli
