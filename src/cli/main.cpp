// quiltora-tile: loads a picture, tiles it into a grid of copies, resizes it by nearest
// neighbour and saves it as a BMP or PNG file, the same steps the window runs.
//
//   quiltora-tile --across 4 --down 2 --size 512x128 --verbose tile.bmp sheet.bmp
//
// Exit status: 0 on success, 1 when the picture work fails, 2 for a wrong command line.
#include <unistd.h>

#include <cctype>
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

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "core/file_formats.h"
#include "sheet/layout.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "png/png_image.h"
#include "png/png_writer.h"
#include "sheet/stretch_stream.h"

#ifndef PROJECT_VERSION
#error "PROJECT_VERSION must be defined by the build"
#endif

namespace {

constexpr const char* kProgram = "quiltora-tile";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kHelp =
    "Usage: quiltora-tile [--across N] [--down M] [--size WxH] [--format bmp|png] [--verbose]\n"
    "                     INPUT OUTPUT\n"
    "       quiltora-tile [--across N --down M | --fill WxH] [--gap N] [--background COLOR]\n"
    "                     [--mirror x|y|xy] [--shift-rows F] [--shift-columns F] [--size WxH]\n"
    "                     [--format bmp|png] [--verbose] INPUT OUTPUT\n"
    "       quiltora-tile --help | --version\n"
    "\n"
    "Loads the picture INPUT (BMP, PNG, JPEG, icon or metafile, by its extension), tiles it\n"
    "into a grid of copies, resizes the result and saves it as OUTPUT (the name is used as\n"
    "given): a PNG file when OUTPUT ends in .png, a BMP file otherwise. OUTPUT is replaced only\n"
    "once the new file is complete.\n"
    "\n"
    "  --across N    N copies side by side (default 1)\n"
    "  --down M      M copies one above the other (default 1)\n"
    "  --size WxH    resize the result to W by H pixels by nearest neighbour\n"
    "  --format F    write OUTPUT as F, bmp or png, whatever its extension\n"
    "  --verbose     print the size of the saved picture, such as 256x64\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "  --            end of the options: the arguments that follow are file names\n"
    "\n"
    "Layouts (each combines with the others and with --size):\n"
    "  --gap N             N pixels between neighbouring copies, none at the outer edge\n"
    "                      (default 0)\n"
    "  --background COLOR  the colour of the gaps: #rrggbb, #rgb, white or black (default\n"
    "                      white), or transparent for PNG output; a colour that the\n"
    "                      picture's colour table lacks makes a sheet of 1, 4 or 8 bits per\n"
    "                      pixel a 24-bit one\n"
    "  --mirror x|y|xy     every second copy in a row (x), in a column (y) or both is the\n"
    "                      mirror image, so that the sheet has no seams\n"
    "  --shift-rows F      brick: row k of copies moves right by frac(k*F) of a copy and its\n"
    "                      gap; each row is an endless strip of copies and gaps, shifted,\n"
    "                      then cut at the sheet's edges; F from 0 to below 1, such as 0.5\n"
    "                      or 1/3\n"
    "  --shift-columns F   half-drop: column k of copies moves down in the same way\n"
    "  --fill WxH          a sheet of exactly W by H pixels, filled with copies from its\n"
    "                      top-left corner and cut at its right and bottom edges (instead\n"
    "                      of --across and --down)\n"
    "\n"
    "N, M, W and H are whole numbers of at least 1 (the gap may be 0). Tiling runs before\n"
    "resizing, whatever the order of the options.\n"
    "\n"
    "Examples:\n"
    "  quiltora-tile --across 4 --down 2 tile.bmp sheet.bmp\n"
    "  quiltora-tile --across 4 --down 2 --size 512x128 tile.bmp small.bmp\n"
    "  quiltora-tile --across 8 --down 6 --gap 4 --background '#203040' tile.bmp gaps.bmp\n"
    "  quiltora-tile --across 8 --down 6 --mirror xy tile.bmp seamless.bmp\n"
    "  quiltora-tile --across 8 --down 6 --shift-rows 0.5 tile.bmp brick.bmp\n"
    "  quiltora-tile --across 8 --down 6 --shift-columns 1/2 tile.bmp half-drop.bmp\n"
    "  quiltora-tile --fill 1920x1080 tile.bmp wallpaper.bmp\n"
    "\n"
    "The manual page quiltora-tile(1) says more: man quiltora-tile\n";

enum class OutputFormat { Bmp, Png };

struct Options {
  std::optional<int> across;
  std::optional<int> down;
  std::optional<picture::Size> size;
  picture::SheetLayout layout;
  bool layoutGiven = false;  // any of the layout options
  std::optional<OutputFormat> format;
  bool verbose = false;
  std::string input;
  std::string output;
};

enum class Action { Run, Help, Version };

bool writesPng(const Options& options);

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

// A whole decimal number from 0 to INT_MAX.
std::optional<int> parseNonNegative(std::string_view text) {
  if (text == "0") return 0;
  return parseCount(text);
}

// #rrggbb, #rgb, white or black, in either case.
std::optional<picture::Color> parseColor(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "white") return picture::Color{255, 255, 255};
  if (lower == "black") return picture::Color{0, 0, 0};
  if ((lower.size() != 7 && lower.size() != 4) || lower[0] != '#' ||
      lower.find_first_not_of("0123456789abcdef", 1) != std::string::npos) {
    return std::nullopt;
  }
  const bool shortForm = lower.size() == 4;
  auto channel = [&](int i) {
    unsigned value = 0;
    std::string_view digits = shortForm ? std::string_view(lower).substr(1 + i, 1)
                                        : std::string_view(lower).substr(1 + 2 * i, 2);
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return static_cast<std::uint8_t>(shortForm ? value * 17 : value);
  };
  return picture::Color{channel(0), channel(1), channel(2)};
}

std::optional<picture::Size> parseSize(std::string_view text) {
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<int> width = parseCount(text.substr(0, x));
  std::optional<int> height = parseCount(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return picture::Size{*width, *height};
}

bool isLayoutOption(std::string_view name) {
  return name == "--fill" || name == "--gap" || name == "--background" || name == "--mirror" ||
         name == "--shift-rows" || name == "--shift-columns";
}

void parseLayoutOption(std::string_view name, std::optional<std::string_view> value,
                       Options& options) {
  picture::SheetLayout& layout = options.layout;
  options.layoutGiven = true;
  const std::string text(value.value_or(""));
  if (name == "--fill") {
    std::optional<picture::Size> size = value ? parseSize(*value) : std::nullopt;
    if (!size) throw UsageError{"--fill needs WxH, two whole numbers of at least 1"};
    layout.fill = size;
  } else if (name == "--gap") {
    std::optional<int> gap = value ? parseNonNegative(*value) : std::nullopt;
    if (!gap) throw UsageError{"--gap needs a whole number of at least 0"};
    layout.gap = *gap;
  } else if (name == "--background") {
    layout.transparent = text == "transparent";
    if (layout.transparent) return;
    std::optional<picture::Color> color = value ? parseColor(*value) : std::nullopt;
    if (!color) {
      throw UsageError{"unknown colour \"" + printable(text) +
                       "\" for --background: give #rrggbb, #rgb, white, black or transparent"};
    }
    layout.background = *color;
  } else if (name == "--mirror") {
    if (text != "x" && text != "y" && text != "xy" && text != "yx") {
      throw UsageError{"--mirror needs x, y or xy"};
    }
    layout.mirrorX = text.find('x') != std::string::npos;
    layout.mirrorY = text.find('y') != std::string::npos;
  } else {
    std::optional<picture::Fraction> shift = value ? picture::parseFraction(text) : std::nullopt;
    if (!shift) {
      throw UsageError{std::string(name) +
                       " needs a fraction from 0 to below 1, such as 0.5 or 1/3"};
    }
    (name == "--shift-rows" ? layout.shiftRows : layout.shiftColumns) = *shift;
  }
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
    if (name != "--across" && name != "--down" && name != "--size" && name != "--format" &&
        !isLayoutOption(name)) {
      throw UsageError{"unknown option " + printable(name)};
    }

    std::optional<std::string_view> value = attached;
    if (!value && i + 1 < argc) value = argv[++i];
    if (isLayoutOption(name)) {
      parseLayoutOption(name, value, options);
      continue;
    }
    if (name == "--format") {
      if (value == "bmp") {
        options.format = OutputFormat::Bmp;
      } else if (value == "png") {
        options.format = OutputFormat::Png;
      } else {
        throw UsageError{"--format needs bmp or png"};
      }
      continue;
    }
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
  if (options.layout.fill && (options.across || options.down)) {
    throw UsageError{"--fill cannot be given with --across or --down"};
  }
  options.input = files[0];
  options.output = files[1];
  if (options.layout.transparent && !writesPng(options)) {
    throw UsageError{"--background transparent needs PNG output (OUTPUT.png or --format png)"};
  }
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

// PNG when --format says so or, without it, when OUTPUT ends in ".png" in any case.
bool writesPng(const Options& options) {
  if (options.format) return *options.format == OutputFormat::Png;
  std::string extension = picture::extractFileExt(options.output);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".png";
}

int run(const Options& options, ProgressLine& progress) {
  try {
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
    working.loadFromFile(options.input);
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
  picture::registerPngKind();  // the command line reads PNG; the window does not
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
