// quiltora-tile: loads a picture, tiles it into a grid of copies, resizes it by nearest
// neighbour and saves it as a BMP or PNG file, the same steps the window runs.
//
//   quiltora-tile --across 4 --down 2 --size 512x128 --verbose tile.bmp sheet.bmp
//
// Exit status: 0 on success, 1 when the picture work fails, 2 for a wrong command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "core/errors.h"
#include "gif/gif_image.h"
#include "io/output_formats.h"
#include "jpeg/jpeg_writer.h"
#include "messages.h"
#include "options.h"
#include "png/png_image.h"
#include "progress.h"
#include "sheet/plan.h"
#include "streams.h"
#include "tiff/tiff_image.h"
#include "webp/webp_image.h"

#ifndef PROJECT_VERSION
#error "PROJECT_VERSION must be defined by the build"
#endif

namespace {

using namespace cli;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int fail(ProgressLine& progress, const std::string& message) {
  progress.clear();
  printLine(message);
  return kExitFailure;
}

// Writes `text` to standard output (the help, the version); a full disk or a closed pipe counts
// as a failure.
int printOut(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  printLine("Cannot write to standard output. " + picture::systemErrorText(errno));
  return kExitFailure;
}

// The format OUTPUT is written in: --format, or else OUTPUT's extension, BMP for any other.
const picture::OutputFormat& outputFormat(const Options& options) {
  const picture::OutputFormats& formats = picture::OutputFormats::instance();
  const picture::OutputFormat* format = formats.find(outputFormatName(options));
  return format ? *format : *formats.find("bmp");
}

picture::SheetRequest sheetRequest(const Options& options) {
  picture::SheetRequest request;
  request.tiling = options.across || options.down || options.layoutGiven;
  request.laidOut = options.layoutGiven;
  request.layout = options.layout;
  request.layout.across = options.across.value_or(1);
  request.layout.down = options.down.value_or(1);
  request.size = options.size;
  request.compression = options.pngCompression.value_or(-1);
  request.output.quality = options.quality.value_or(-1);
  request.output.lossless = options.lossless;
  request.output.tiffCompression = options.tiffCompression.value_or(picture::TiffCompression::None);
  request.output.background = options.layout.background;
  return request;
}

// Parse, plan, sink, run: the input is opened and decoded once, the plan is made from the
// picture's shape (its limits checked before decoding where the headers tell), and the sheet
// streams into OUTPUT's format.
int run(Options options, ProgressLine& progress) {
  Stage stage = Stage::Reading;  // which file a failure is about, where its kind does not tell
  try {
    prepareInput(options);
    prepareOutput(options);
    progress.start();
    const picture::Size size = picture::writeSheetOfFile(
        options.input, sheetRequest(options), outputFormat(options), options.output,
        [&progress](std::uint64_t done, std::uint64_t total) { progress.report(done, total); },
        [&stage](picture::SheetStep step) {
          stage = step == picture::SheetStep::Reading ? Stage::Reading : Stage::Making;
        });
    progress.clear();
    // Messages go to standard error: standard output may be the picture.
    if (options.verbose) std::fprintf(stderr, "%dx%d\n", size.width, size.height);
    return 0;
  } catch (const std::exception& e) {
    return fail(progress, failureMessage(e, stage, options.inputLabel, options.output));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The command line reads and writes these kinds; the window does not.
  picture::registerPngKind();
  picture::registerJpegOutput();
  picture::registerTiff();
  picture::registerWebp();
  picture::registerGif();
  Options options;
  Action action;
  try {
    action = parseArguments(argc, argv, options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, e.what.c_str(), kProgram);
    return kExitUsage;
  }

  switch (action) {
    case Action::Help:
      return printOut(helpText());
    case Action::Version:
      return printOut(std::string(kProgram) + " " + PROJECT_VERSION + "\n");
    case Action::Run:
      break;
  }
  ProgressLine progress(!options.quiet, workOf(options));
  return run(std::move(options), progress);
}
