#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "color_names.h"
#include "core/file_formats.h"
#include "io/output_formats.h"
#include "messages.h"

namespace cli {
namespace {

constexpr const char* kHelp =
    "Usage: quiltora-tile [--across N] [--down M] [--size WxH] [--format F] [--verbose]\n"
    "                     [--png-compression L] [--quality Q] [--lossless]\n"
    "                     [--tiff-compression C] INPUT OUTPUT\n"
    "       quiltora-tile [--across N --down M | --fill WxH] [--gap N] [--background COLOR]\n"
    "                     [--mirror x|y|xy] [--shift-rows F] [--shift-columns F] [--size WxH]\n"
    "                     [--format F] [--png-compression L] [--quality Q] [--lossless]\n"
    "                     [--tiff-compression C] [--input-format KIND]\n"
    "                     [--verbose] [--quiet] INPUT OUTPUT\n"
    "       quiltora-tile --help | --version\n"
    "\n"
    "Loads the picture INPUT (BMP, PNG, JPEG, TIFF, WebP, GIF, icon or metafile, by its\n"
    "extension), tiles it into a grid of copies, resizes the result and saves it as OUTPUT\n"
    "(the name is used as given) in the format its extension names: .bmp, .png, .jpg or\n"
    ".jpeg, .tif or .tiff, .webp, in any case; BMP for a name without an extension, a device\n"
    "or -. Another extension needs --format. OUTPUT is replaced only once the new file is\n"
    "complete. INPUT - reads the picture from standard input, OUTPUT - writes it to standard\n"
    "output.\n"
    "\n"
    "  --across N          N copies side by side (default 1)\n"
    "  --down M            M copies one above the other (default 1)\n"
    "  --size WxH          resize the result to W by H pixels by nearest neighbour\n"
    "  --format F          write OUTPUT as F, whatever its name: bmp, png, jpeg (jpg), tiff\n"
    "                      (tif) or webp, in any case (without it, - as OUTPUT is BMP)\n"
    "  --png-compression L how hard a PNG file is compressed: zlib's level, 0 (stored, the\n"
    "                      largest file, the fastest) to 9 (the smallest, the slowest;\n"
    "                      default 6)\n"
    "  --quality Q         JPEG and lossy WebP: 1 (the smallest file) to 100 (the closest\n"
    "                      picture; default 90); for lossless WebP, the effort\n"
    "  --lossless          write a lossless WebP file\n"
    "  --tiff-compression C  the strips of a TIFF file: none (the default), lzw, deflate or\n"
    "                      zstd\n"
    "  --input-format KIND the kind of picture - as INPUT is: bmp, emf, gif, ico, jpeg, jpg,\n"
    "                      png, tif, tiff, webp or wmf (without it, told by the picture's\n"
    "                      first bytes)\n"
    "  --verbose           print the size of the saved picture, such as 256x64, on standard\n"
    "                      error\n"
    "  --quiet             show no progress line\n"
    "  -h, --help          print this help and exit\n"
    "  -V, --version       print the version and exit\n"
    "  --                  end of the options: the arguments that follow are file names\n"
    "\n"
    "Layouts (each combines with the others and with --size):\n"
    "  --gap N             N pixels between neighbouring copies, none at the outer edge\n"
    "                      (default 0)\n"
    "  --background COLOR  the colour of the gaps: a CSS colour name such as navy or\n"
    "                      rebeccapurple, #rrggbb or #rgb (default white); for PNG, TIFF\n"
    "                      and WebP output also transparent, #rrggbbaa or #rgba; a colour\n"
    "                      that the picture's colour table lacks makes a sheet of 1, 4 or 8\n"
    "                      bits per pixel a 24-bit one; in a JPEG file, pixels with alpha\n"
    "                      are laid on it\n"
    "  --mirror x|y|xy     every second copy in a row (x), in a column (y) or both is the\n"
    "                      mirror image, so that the sheet has no seams\n"
    "  --shift-rows F      brick: row k of copies moves right by frac(k*F) of a copy and its\n"
    "                      gap; each row is an endless strip of copies and gaps, shifted,\n"
    "                      then cut at the sheet's edges; F from 0 to below 1, such as 0.5\n"
    "                      or 1/3, with any number of decimals\n"
    "  --shift-columns F   half-drop: column k of copies moves down in the same way\n"
    "  --fill WxH          a sheet of exactly W by H pixels, filled with copies from its\n"
    "                      top-left corner and cut at its right and bottom edges (instead\n"
    "                      of --across and --down)\n"
    "\n"
    "N, M, W and H are whole numbers from 1 to 2147483647 (the gap from 0). Tiling runs before\n"
    "resizing, whatever the order of the options. On a terminal, a run that takes longer than\n"
    "a second shows its progress on standard error. Exit status: 0 when the picture was saved,\n"
    "1 when the work failed, 2 for a wrong command line.\n"
    "\n"
    "Examples:\n"
    "  quiltora-tile --across 4 --down 2 tile.bmp sheet.bmp\n"
    "  quiltora-tile --across 4 --down 2 --size 512x128 tile.bmp small.bmp\n"
    "  quiltora-tile --across 8 --down 6 --gap 4 --background '#203040' tile.bmp gaps.bmp\n"
    "  quiltora-tile --across 8 --down 6 --mirror xy tile.bmp seamless.bmp\n"
    "  quiltora-tile --across 8 --down 6 --shift-rows 0.5 tile.bmp brick.bmp\n"
    "  quiltora-tile --across 8 --down 6 --shift-columns 1/2 tile.bmp half-drop.bmp\n"
    "  quiltora-tile --fill 1920x1080 tile.bmp wallpaper.bmp\n"
    "  quiltora-tile --across 8 --down 8 --quality 85 photo.jpg wallpaper.jpg\n"
    "  quiltora-tile --across 20 --down 20 --tiff-compression deflate scan.tif print.tif\n"
    "  convert photo.jpg png:- | quiltora-tile --across 3 --format png - - > sheet.png\n"
    "\n"
    "The manual page quiltora-tile(1) says more: man quiltora-tile\n";

constexpr std::string_view kLargest = "2147483647";

std::string lowerCase(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// `, not "TEXT"` for a value that was given, so a message shows what it refused.
std::string refused(std::optional<std::string_view> value) {
  return value ? ", not \"" + escaped(*value) + "\"" : "";
}

// A whole decimal number from `least` to INT_MAX written with digits only (leading zeros
// allowed, as in 007 and 00). from_chars reports a value past INT_MAX as out of range.
std::optional<int> parseWhole(std::string_view text, int least) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least) {
    return std::nullopt;
  }
  return value;
}

std::optional<picture::Size> parseSize(std::string_view text) {
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<int> width = parseWhole(text.substr(0, x), 1);
  std::optional<int> height = parseWhole(text.substr(x + 1), 1);
  if (!width || !height) return std::nullopt;
  return picture::Size{*width, *height};
}

picture::Size sizeValue(std::string_view name, std::optional<std::string_view> value) {
  std::optional<picture::Size> size = value ? parseSize(*value) : std::nullopt;
  if (!size) {
    throw UsageError{std::string(name) + " needs WxH, two whole numbers from 1 to " +
                     std::string(kLargest) + refused(value)};
  }
  return *size;
}

int wholeValue(std::string_view name, std::optional<std::string_view> value, int least) {
  std::optional<int> number = value ? parseWhole(*value, least) : std::nullopt;
  if (!number) {
    throw UsageError{std::string(name) + " needs a whole number from " + std::to_string(least) +
                     " to " + std::string(kLargest) + refused(value)};
  }
  return *number;
}

// A whole number from `least` to `most`, for an option whose values have both bounds.
int boundedValue(std::string_view name, std::optional<std::string_view> value, int least,
                 int most) {
  const std::optional<int> number = value ? parseWhole(*value, least) : std::nullopt;
  if (!number || *number > most) {
    throw UsageError{std::string(name) + " needs a whole number from " + std::to_string(least) +
                     " to " + std::to_string(most) + refused(value)};
  }
  return *number;
}

bool isLayoutOption(std::string_view name) {
  return name == "--fill" || name == "--gap" || name == "--background" || name == "--mirror" ||
         name == "--shift-rows" || name == "--shift-columns";
}

bool takesValue(std::string_view name) {
  return name == "--across" || name == "--down" || name == "--size" || name == "--format" ||
         name == "--input-format" || name == "--png-compression" || name == "--quality" ||
         name == "--tiff-compression" || isLayoutOption(name);
}

// The output format called `name` (lower-case), by its name or its extension ("jpg", "tif").
const picture::OutputFormat* formatNamed(const std::string& name) {
  const picture::OutputFormats& formats = picture::OutputFormats::instance();
  if (const picture::OutputFormat* format = formats.find(name)) return format;
  return name.empty() ? nullptr : formats.forFileName("name." + name);
}

std::string formatList() {
  std::string list;
  const std::vector<std::string> names = picture::OutputFormats::instance().names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

// The options that only some output formats take, with the formats that take them.
struct FormatOption {
  const char* name;
  std::vector<std::string_view> formats;
  const char* needs;  // the output it needs, as the refusal says it
};

const FormatOption kFormatOptions[] = {
    {"--png-compression", {"png"}, "PNG output (OUTPUT.png or --format png)"},
    {"--quality", {"jpeg", "webp"}, "JPEG or WebP output (OUTPUT.jpg, OUTPUT.webp or --format)"},
    {"--lossless", {"webp"}, "WebP output (OUTPUT.webp or --format webp)"},
    {"--tiff-compression", {"tiff"}, "TIFF output (OUTPUT.tif or --format tiff)"},
    // Alpha: the formats that hold it.
    {"a transparent --background (transparent, #rrggbbaa, #rgba)",
     {"png", "tiff", "webp"},
     "output that holds alpha: PNG, TIFF or WebP (OUTPUT.png, OUTPUT.tif, OUTPUT.webp or "
     "--format)"},
};

bool given(const FormatOption& option, const Options& options) {
  const std::string_view name = option.name;
  if (name == "--png-compression") return options.pngCompression.has_value();
  if (name == "--quality") return options.quality.has_value();
  if (name == "--lossless") return options.lossless;
  if (name == "--tiff-compression") return options.tiffCompression.has_value();
  return options.layout.transparent;
}

void checkOutputFormat(const Options& options) {
  const std::string format = outputFormatName(options);
  if (format.empty()) {
    throw UsageError{"the extension of OUTPUT (" +
                     escaped(picture::extractFileExt(options.output)) +
                     ") names no format it writes: give a name ending in .bmp, .png, .jpg, "
                     ".jpeg, .tif, .tiff or .webp, or --format with " +
                     formatList()};
  }
  for (const FormatOption& option : kFormatOptions) {
    if (!given(option, options)) continue;
    if (std::find(option.formats.begin(), option.formats.end(), format) == option.formats.end()) {
      throw UsageError{std::string(option.name) + " needs " + option.needs};
    }
  }
}

picture::TiffCompression tiffCompressionValue(std::optional<std::string_view> value) {
  static constexpr std::pair<std::string_view, picture::TiffCompression> kNames[] = {
      {"none", picture::TiffCompression::None},
      {"lzw", picture::TiffCompression::Lzw},
      {"deflate", picture::TiffCompression::Deflate},
      {"zstd", picture::TiffCompression::Zstd}};
  const std::string text = lowerCase(value.value_or(""));
  for (const auto& [name, compression] : kNames) {
    if (text == name) return compression;
  }
  throw UsageError{"--tiff-compression needs none, lzw, deflate or zstd" + refused(value)};
}

void parseLayoutOption(std::string_view name, std::optional<std::string_view> value,
                       Options& options) {
  picture::SheetLayout& layout = options.layout;
  options.layoutGiven = true;
  const std::string text(value.value_or(""));
  if (name == "--fill") {
    layout.fill = sizeValue(name, value);
  } else if (name == "--gap") {
    layout.gap = wholeValue(name, value, 0);
  } else if (name == "--background") {
    std::optional<NamedColor> color = value ? parseColor(*value) : std::nullopt;
    if (!color) {
      throw UsageError{"unknown colour \"" + escaped(text) +
                       "\" for --background: give a colour name such as navy, #rrggbb, #rgb, "
                       "#rrggbbaa, #rgba or transparent"};
    }
    layout.background = color->rgb;
    layout.transparent = color->alpha != 255;
    layout.backgroundAlpha = layout.transparent ? color->alpha : 0;
  } else if (name == "--mirror") {
    if (text != "x" && text != "y" && text != "xy" && text != "yx") {
      throw UsageError{"--mirror needs x, y or xy" + refused(value)};
    }
    layout.mirrorX = text.find('x') != std::string::npos;
    layout.mirrorY = text.find('y') != std::string::npos;
  } else {
    std::optional<picture::Fraction> shift = value ? picture::parseFraction(text) : std::nullopt;
    if (!shift) {
      throw UsageError{std::string(name) +
                       " needs a fraction from 0 to below 1, such as 0.5 or 1/3" + refused(value)};
    }
    (name == "--shift-rows" ? layout.shiftRows : layout.shiftColumns) = *shift;
  }
}

void parseValueOption(std::string_view name, std::optional<std::string_view> value,
                      Options& options) {
  if (isLayoutOption(name)) {
    parseLayoutOption(name, value, options);
  } else if (name == "--format") {
    const picture::OutputFormat* format = formatNamed(lowerCase(value.value_or("")));
    if (!format) throw UsageError{"--format needs " + formatList() + refused(value)};
    options.format = format->name;
  } else if (name == "--quality") {
    options.quality = boundedValue(name, value, 1, 100);
  } else if (name == "--tiff-compression") {
    options.tiffCompression = tiffCompressionValue(value);
  } else if (name == "--input-format") {
    const std::string kind = lowerCase(value.value_or(""));
    if (kind.empty() || !picture::TFileFormatsList::instance().find(kind)) {
      throw UsageError{"--input-format needs one of " + extensionList(", ") + refused(value)};
    }
    options.inputFormat = kind;
  } else if (name == "--png-compression") {
    options.pngCompression = boundedValue(name, value, 0, 9);
  } else if (name == "--size") {
    options.size = sizeValue(name, value);
  } else {
    (name == "--across" ? options.across : options.down) = wholeValue(name, value, 1);
  }
}

}  // namespace

Action parseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // "-" alone is a file name (standard input or output), as is everything after "--".
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h") return Action::Help;
    if (arg == "-V") return Action::Version;

    std::size_t equals = arg.find('=');
    std::string_view name = arg.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = arg.substr(equals + 1);

    if (name == "--help" || name == "--version" || name == "--verbose" || name == "--quiet" ||
        name == "--lossless") {
      if (attached) throw UsageError{escaped(name) + " takes no value"};
      if (name == "--help") return Action::Help;
      if (name == "--version") return Action::Version;
      (name == "--verbose" ? options.verbose
       : name == "--quiet" ? options.quiet
                           : options.lossless) = true;
      continue;
    }
    if (!takesValue(name)) throw UsageError{"unknown option " + escaped(name)};
    std::optional<std::string_view> value = attached;
    if (!value && i + 1 < argc) value = argv[++i];
    parseValueOption(name, value, options);
  }

  if (files.size() != 2) {
    throw UsageError{"needs two file names, INPUT and OUTPUT, but got " +
                     std::to_string(files.size())};
  }
  if (options.layout.fill && (options.across || options.down)) {
    throw UsageError{"--fill cannot be given with --across or --down"};
  }
  options.input = files[0];
  options.inputLabel = files[0];
  options.output = files[1];
  if (!options.inputFormat.empty() && options.input != kStandardStream) {
    throw UsageError{"--input-format is for - as INPUT; the kind of a file comes from its name"};
  }
  checkOutputFormat(options);
  return Action::Run;
}

std::string outputFormatName(const Options& options) {
  if (!options.format.empty()) return options.format;
  const std::string extension = picture::extractFileExt(options.output);
  if (extension.empty() || options.output == kStandardStream) return "bmp";
  // A device or a pipe is written to as it is, whatever its name.
  struct stat info {};
  if (::stat(options.output.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "bmp";
  const picture::OutputFormat* format =
      picture::OutputFormats::instance().forFileName(options.output);
  return format ? format->name : "";
}

bool writesPng(const Options& options) { return outputFormatName(options) == "png"; }

std::string workOf(const Options& options) {
  if (options.across || options.down || options.layoutGiven) return "tiling";
  return options.size ? "resizing" : "saving";
}

const char* helpText() { return kHelp; }

}  // namespace cli
