// quiltora-tile: loads a picture, tiles it into a grid of copies, resizes it by nearest
// neighbour and saves it as a BMP file, the same steps the window runs.
//
//   quiltora-tile --across 4 --down 2 --size 512x128 --verbose tile.bmp sheet.bmp
//
// Exit status: 0 on success, 1 when the picture work fails, 2 for a wrong command line.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap.h"
#include "byte_source.h"
#include "errors.h"
#include "operations.h"
#include "picture.h"
#include "stretch_stream.h"

#ifndef PROJECT_VERSION
#error "PROJECT_VERSION must be defined by the build"
#endif

namespace {

constexpr const char* kProgram = "quiltora-tile";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kHelp =
    "Usage: quiltora-tile [--across N] [--down M] [--size WxH] [--verbose] INPUT OUTPUT\n"
    "       quiltora-tile --help | --version\n"
    "\n"
    "Loads the picture INPUT, tiles it into a grid of copies, resizes the result and saves it\n"
    "as the BMP file OUTPUT (the name is used as given). OUTPUT is replaced only once the new\n"
    "file is complete.\n"
    "\n"
    "  --across N    N copies side by side (default 1)\n"
    "  --down M      M copies one above the other (default 1)\n"
    "  --size WxH    resize the result to W by H pixels by nearest neighbour\n"
    "  --verbose     print the size of the saved picture, such as 256x64\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "  --            end of the options: the arguments that follow are file names\n"
    "\n"
    "N, M, W and H are whole numbers of at least 1. Tiling runs before resizing, whatever the\n"
    "order of the options.\n";

struct Options {
  std::optional<int> across;
  std::optional<int> down;
  std::optional<picture::Size> size;
  bool verbose = false;
  std::string input;
  std::string output;
};

enum class Action { Run, Help, Version };

// A wrong command line; `what` is the message without the program name.
struct UsageError {
  std::string what;
};

// Text from the command line as it may appear inside a one-line message.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

// A whole decimal number from 1 to INT_MAX written with digits only. from_chars takes neither
// spaces nor a plus sign, and a minus sign gives a value below 1.
std::optional<int> parseCount(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

std::optional<picture::Size> parseSize(std::string_view text) {
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<int> width = parseCount(text.substr(0, x));
  std::optional<int> height = parseCount(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return picture::Size{*width, *height};
}

Action parseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // "-" alone is a file name, as is everything after "--".
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    std::size_t equals = arg.find('=');
    std::string_view name = arg.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = arg.substr(equals + 1);

    if (name == "--help" || name == "--version" || name == "--verbose") {
      if (attached) throw UsageError{printable(name) + " takes no value"};
      if (name == "--help") return Action::Help;
      if (name == "--version") return Action::Version;
      options.verbose = true;
      continue;
    }
    if (name != "--across" && name != "--down" && name != "--size") {
      throw UsageError{"unknown option " + printable(name)};
    }

    std::optional<std::string_view> value = attached;
    if (!value && i + 1 < argc) value = argv[++i];
    if (name == "--size") {
      std::optional<picture::Size> size = value ? parseSize(*value) : std::nullopt;
      if (!size) throw UsageError{"--size needs WxH, two whole numbers of at least 1"};
      options.size = size;
      continue;
    }
    std::optional<int> count = value ? parseCount(*value) : std::nullopt;
    if (!count) throw UsageError{std::string(name) + " needs a whole number of at least 1"};
    (name == "--across" ? options.across : options.down) = count;
  }

  if (files.size() != 2) {
    throw UsageError{"needs two file names, INPUT and OUTPUT, but got " +
                     std::to_string(files.size())};
  }
  options.input = files[0];
  options.output = files[1];
  return Action::Run;
}

// The "tiling 42%" line on stderr. It appears only on a terminal and only once the run has
// taken more than a second, so quick runs and redirected output stay quiet.
class ProgressLine {
 public:
  ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}

  void report(std::uint64_t done, std::uint64_t total) {
    if (!enabled_ || total == 0) return;
    if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent_) return;
    std::fprintf(stderr, "\r%s: tiling %d%%", kProgram, percent);
    shown_ = true;
    lastPercent_ = percent;
  }

  // Blanks the line again; does nothing when no progress was shown.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(std::string_view(kProgram).size()) + 14, "");
    shown_ = false;
    lastPercent_ = -1;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int fail(ProgressLine& progress, const std::string& message) {
  progress.clear();
  std::fprintf(stderr, "%s: %s\n", kProgram, picture::displayText(message).c_str());
  return kExitFailure;
}

// Writes `text` to stdout; a full disk or a closed pipe counts as a failure.
bool printOut(const std::string& text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

int reportStdoutFailure(ProgressLine& progress) {
  int reason = errno;
  return fail(progress, "Cannot write to standard output. " + picture::systemErrorText(reason));
}

int run(const Options& options, ProgressLine& progress) {
  try {
    picture::TPicture working;
    working.loadFromFile(options.input);

    auto report = [&progress](std::uint64_t done, std::uint64_t total) {
      progress.report(done, total);
    };
    auto vanished = [&options] {
      return picture::EFOpenError(picture::cannotOpenMessage(picture::absolutePath(options.input),
                                                             picture::systemErrorText(ENOENT)));
    };
    std::string sizeText;
    const bool tiling = options.across || options.down;
    const int across = options.across.value_or(1);
    const int down = options.down.value_or(1);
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

    if (options.verbose && !printOut(sizeText + "\n")) return reportStdoutFailure(progress);
    return 0;
  } catch (const picture::PictureError& e) {
    return fail(progress, e.what());
  } catch (const std::bad_alloc&) {
    return fail(progress, "Out of system resources");
  } catch (const std::exception& e) {
    return fail(progress, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  ProgressLine progress;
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
      return printOut(kHelp) ? 0 : reportStdoutFailure(progress);
    case Action::Version:
      return printOut(std::string(kProgram) + " " + PROJECT_VERSION + "\n")
                 ? 0
                 : reportStdoutFailure(progress);
    case Action::Run:
      break;
  }
  return run(options, progress);
}
