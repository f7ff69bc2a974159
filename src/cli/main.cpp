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

#include "core/bitmap.h"
#include "core/errors.h"
#include "core/picture.h"
#include "io/byte_source.h"
#include "messages.h"
#include "options.h"
#include "png/png_image.h"
#include "png/png_writer.h"
#include "progress.h"
#include "sheet/layout.h"
#include "sheet/operations.h"
#include "sheet/stretch_stream.h"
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

int run(Options options, ProgressLine& progress) {
  Stage stage = Stage::Reading;  // which file a failure is about, where its kind does not tell
  try {
    prepareInput(options);
    prepareOutput(options);
    progress.start();
    stage = Stage::Making;
    const bool png = writesPng(options);
    const bool tiling = options.across || options.down;
    const int across = options.across.value_or(1);
    const int down = options.down.value_or(1);
    if (!png && !options.layoutGiven) {
      // A result too large for a BMP file fails before the file is even decoded, where its
      // headers tell its size.
      picture::checkBmpOutputBeforeLoading(options.input, tiling, across, down,
                                           options.size ? &*options.size : nullptr);
    }
    picture::TPicture working;
    stage = Stage::Reading;
    working.loadFromFile(options.input);
    stage = Stage::Making;
    const auto* loadedPng = dynamic_cast<const picture::TPngImage*>(working.graphic());
    const bool alpha = loadedPng && loadedPng->hasAlpha();

    auto report = [&progress](std::uint64_t done, std::uint64_t total) {
      progress.report(done, total);
    };
    auto vanished = [&options] {
      return picture::EFOpenError(picture::cannotOpenMessage(picture::absolutePath(options.input),
                                                             picture::systemErrorText(ENOENT)));
    };
    std::string sizeText;
    // The working picture, resized when asked, saved in OUTPUT's format.
    auto saveWorking = [&](bool withAlpha) {
      if (options.size) {
        picture::stretchBitmap(working.bitmap(), options.size->width, options.size->height);
      }
      if (png) {
        picture::savePngFile(working.bitmap(), options.output, withAlpha);
      } else {
        working.saveToFile(options.output);
      }
      sizeText = picture::sizeText(working.bitmap());
    };
    if (options.layoutGiven) {
      picture::SheetLayout layout = options.layout;
      layout.copiesHaveAlpha = alpha;
      layout.across = across;
      layout.down = down;
      if (!options.size && !png) {
        picture::Size sheet;
        bool ran = picture::writeLayoutSheet(options.input, working, layout, options.output, &sheet,
                                             report);
        progress.clear();
        if (!ran) throw vanished();
        sizeText = std::to_string(sheet.width) + "x" + std::to_string(sheet.height);
      } else {
        // Resized, or written as PNG: the sheet is built in memory first.
        if (!picture::layoutImage(options.input, working, layout)) throw vanished();
        saveWorking(alpha || layout.transparent);
      }
    } else if (!png) {
      // A result too large for the file format fails before anything is decoded or drawn.
      picture::checkBmpOutput(working, tiling, across, down,
                              options.size ? &*options.size : nullptr);
      if (options.size) {
        // The stretched picture goes straight to OUTPUT, row by row, sampled from the picture
        // or from the copies of a tiling, which is never built.
        bool ran = picture::writeStretchedSheet(options.input, working, tiling, across, down,
                                                options.size->width, options.size->height,
                                                options.output, report);
        progress.clear();
        if (!ran) throw vanished();
        sizeText = std::to_string(options.size->width) + "x" + std::to_string(options.size->height);
      } else if (tiling) {
        // Nothing follows the tiling: the sheet goes straight to OUTPUT, row by row, however
        // large it is.
        picture::Size sheet;
        bool ran = picture::writeTiledSheet(options.input, working, across, down, options.output,
                                            &sheet, report);
        progress.clear();
        if (!ran) throw vanished();
        sizeText = std::to_string(sheet.width) + "x" + std::to_string(sheet.height);
      } else {
        working.saveToFile(options.output);
        sizeText = picture::sizeText(working.bitmap());
      }
    } else if (options.size) {
      // Resized into a PNG file: streamed row by row as for BMP.
      bool ran = picture::writeStretchedPngSheet(options.input, working, tiling, across, down,
                                                 options.size->width, options.size->height,
                                                 options.output, alpha, report);
      progress.clear();
      if (!ran) throw vanished();
      sizeText = std::to_string(options.size->width) + "x" + std::to_string(options.size->height);
    } else if (tiling) {
      // A PNG sheet streams its rows too.
      picture::Size sheet;
      bool ran = picture::writeTiledPngSheet(options.input, across, down, options.output, alpha,
                                             &sheet, report);
      progress.clear();
      if (!ran) throw vanished();
      sizeText = std::to_string(sheet.width) + "x" + std::to_string(sheet.height);
    } else {
      saveWorking(alpha);
    }

    progress.clear();
    // Messages go to standard error: standard output may be the picture.
    if (options.verbose) std::fprintf(stderr, "%s\n", sizeText.c_str());
    return 0;
  } catch (const std::exception& e) {
    return fail(progress, failureMessage(e, stage, options.inputLabel, options.output));
  }
}

}  // namespace

int main(int argc, char** argv) {
  picture::registerPngKind();  // the command line reads PNG; the window does not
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
