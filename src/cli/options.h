// The command line of quiltora-tile: its options, read into Options, and its help text.
//
//   Options options;
//   Action action = parseArguments(argc, argv, options);  // throws UsageError
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/formats.h"
#include "sheet/layout.h"
#include "sheet/operations.h"

namespace cli {

// A value given for an output option of a format, such as --png-compression 9.
struct FormatOptionValue {
  const picture::Format* format;
  const picture::FormatOption* option;
  int value;
};

struct Options {
  std::optional<int> across;
  std::optional<int> down;
  std::optional<picture::Size> size;
  picture::SheetLayout layout;
  bool layoutGiven = false;  // any of the layout options
  const picture::Format* format = nullptr;  // --format
  // What OUTPUT is written in: --format, or else OUTPUT's extension, BMP for any other.
  const picture::Format* outputFormat = nullptr;
  std::vector<FormatOptionValue> formatOptions;  // in the order given, each option once
  std::string inputFormat;  // for "-" as INPUT: a registered extension, lower-case, or ""
  bool verbose = false;
  bool quiet = false;
  std::string input;  // INPUT as given: a file name, or "-" for standard input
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

// The values of the output format's options, for the sheet.
picture::OutputSettings outputSettings(const Options& options);

// What the progress line says the run does: "tiling", "resizing" or "saving".
std::string workOf(const Options& options);

// The text of --help.
std::string helpText();

}  // namespace cli
