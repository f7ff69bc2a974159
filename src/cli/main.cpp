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
#include <optional>
#include <string>
#include <utility>

#include "core/errors.h"
#include "io/formats.h"
#include "messages.h"
#include "options.h"
#include "progress.h"
#include "sheet/sheet_job.h"
#include "streams.h"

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

picture::SheetRequest sheetRequest(const Options& options) {
  picture::SheetRequest request;
  request.tiling = options.across || options.down || options.layoutGiven;
  request.laidOut = options.layoutGiven;
  request.layout = options.layout;
  request.layout.across = options.across.value_or(1);
  request.layout.down = options.down.value_or(1);
  request.size = options.size;
  request.settings = outputSettings(options);
  return request;
}

// Reads INPUT, opened once, its kind decided once: the output's limits are checked from its
// headers where its kind tells them (which opens the sink), and the picture is decoded.
void readInput(const Options& options, picture::SheetJob& job, ProgressLine& progress) {
  // INPUT is open only while it is read: OUTPUT may be the same file.
  const Input input = openInput(options);
  progress.start();
  const std::optional<picture::SourceShape> header =
      picture::headerShape(*input.bytes, *input.format, job.request());
  if (header) job.check(*header);
  job.decode(*input.bytes, *input.format);
}

// Parse (done by main), plan, sink, run: the picture is read, the sheet planned from its shape
// and streamed into OUTPUT's format. Each step's errors tell which file they are about.
int run(const Options& options, ProgressLine& progress) {
  try {
    const picture::Size size = picture::attributed(picture::FileRole::Unknown, [&] {
      picture::SheetJob job(sheetRequest(options), *options.outputFormat);
      readInput(options, job, progress);
      job.plan();
      return job.write(outputTarget(options), [&progress](std::uint64_t done,
                                                          std::uint64_t total) {
        progress.report(done, total);
      });
    });
    progress.clear();
    // Messages go to standard error: standard output may be the picture.
    if (options.verbose) std::fprintf(stderr, "%dx%d\n", size.width, size.height);
    return 0;
  } catch (const picture::PictureError& e) {
    return fail(progress, failureMessage(e, options.input, options.output));
  }
}

}  // namespace

int main(int argc, char** argv) {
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
