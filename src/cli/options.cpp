#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include "color_names.h"
#include "core/file_formats.h"
#include "messages.h"

namespace cli {
namespace {

// The help; @USAGE@ and @FORMAT_HELP@ take what the registry of formats holds.
constexpr const char* kHelp =
    "@USAGE@"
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
    "@FORMAT_HELP@"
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
    "  --shift-columns F   half-drop: column k of copies moves down in the same way (not\n"
    "                      with --shift-rows: shifted rows and columns would cut copies)\n"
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

// How wide the help's lines are at most, and where the descriptions of options start.
constexpr std::size_t kHelpWidth = 88;
constexpr std::size_t kHelpIndent = 22;

// One option's entry in the help: "  --name V" and its description beside it, wrapped.
std::string helpEntry(const std::string& head, std::string_view text) {
  std::string entry = "  " + head;
  entry.append(head.size() < kHelpIndent - 3 ? kHelpIndent - 2 - head.size() : 1, ' ');
  std::size_t lineStart = 0;
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!first && entry.size() - lineStart + 1 + word.size() > kHelpWidth) {
      entry += "\n" + std::string(kHelpIndent, ' ');
      lineStart = entry.size() - kHelpIndent;
    } else if (!first) {
      entry += ' ';
    }
    entry += word;
    first = false;
    at = end + 1;
  }
  return entry + "\n";
}

std::vector<std::string> writerNames() {
  std::vector<std::string> names;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (format.writes()) names.push_back(format.name);
  }
  return names;
}

// "PNG output (OUTPUT.png or --format png)": how a message names the formats that a choice
// needs; "JPEG or WebP output (OUTPUT.jpg, OUTPUT.webp or --format)" for several.
std::string outputOf(const std::vector<const picture::Format*>& formats) {
  std::vector<std::string> titles;
  std::vector<std::string> ways;
  for (const picture::Format* format : formats) {
    titles.push_back(format->title);
    ways.push_back("OUTPUT." + format->extensions.front());
  }
  ways.push_back(formats.size() == 1 ? "--format " + formats.front()->name : "--format");
  return listed(titles, ", ", " or ") + " output (" + listed(ways, ", ", " or ") + ")";
}

// The writers that take the option the command line calls `flag`.
std::vector<const picture::Format*> formatsTaking(std::string_view flag) {
  std::vector<const picture::Format*> taking;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (format.writes() && format.optionFlagged(flag)) taking.push_back(&format);
  }
  return taking;
}

// The option of a format that the command line calls `flag` (the first format's where several
// share it), or nothing.
std::optional<FormatOptionValue> formatOptionNamed(std::string_view flag) {
  const std::vector<const picture::Format*> taking = formatsTaking(flag);
  if (taking.empty()) return std::nullopt;
  return FormatOptionValue{taking.front(), taking.front()->optionFlagged(flag), 0};
}

bool isSwitchOption(std::string_view name) {
  const std::optional<FormatOptionValue> given = formatOptionNamed(name);
  return given && given->option->isSwitch();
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

bool isLayoutOption(std::string_view name) {
  return name == "--fill" || name == "--gap" || name == "--background" || name == "--mirror" ||
         name == "--shift-rows" || name == "--shift-columns";
}

bool takesValue(std::string_view name) {
  return name == "--across" || name == "--down" || name == "--size" || name == "--format" ||
         name == "--input-format" || isLayoutOption(name) ||
         (formatOptionNamed(name) && !isSwitchOption(name));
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

// The value of a format's option given as one of its words, in any case.
int wordValue(std::string_view name, const picture::FormatOption& option,
              std::optional<std::string_view> value) {
  const std::string text = picture::lowerAscii(value.value_or(""));
  for (std::size_t i = 0; i < option.words.size(); ++i) {
    if (text == option.words[i]) return option.least + static_cast<int>(i);
  }
  throw UsageError{std::string(name) + " needs " + listed(option.words, ", ", " or ") +
                   refused(value)};
}

// A format's option: a whole number in its range, or one of its words (a switch is 1); given
// again, the last value counts.
void parseFormatOption(std::string_view name, FormatOptionValue given,
                       std::optional<std::string_view> value, Options& options) {
  const picture::FormatOption& option = *given.option;
  if (option.isSwitch()) {
    given.value = 1;
  } else if (!option.words.empty()) {
    given.value = wordValue(name, option, value);
  } else {
    const std::optional<int> number = value ? parseWhole(*value, option.least) : std::nullopt;
    if (!number || *number > option.most) {
      throw UsageError{std::string(name) + " needs a whole number from " +
                       std::to_string(option.least) + " to " + std::to_string(option.most) +
                       refused(value)};
    }
    given.value = *number;
  }
  for (FormatOptionValue& known : options.formatOptions) {
    if (known.option == given.option) {
      known = given;
      return;
    }
  }
  options.formatOptions.push_back(given);
}

// The writer called `name` in any case, by its name or one of its extensions ("jpg"), or null.
const picture::Format* writerNamed(std::string_view name) {
  const picture::Formats& formats = picture::Formats::instance();
  const picture::Format* format = formats.named(name);
  if (format && format->writes()) return format;
  return name.empty() ? nullptr : formats.writerForFileName("name." + std::string(name));
}

void parseValueOption(std::string_view name, std::optional<std::string_view> value,
                      Options& options) {
  if (isLayoutOption(name)) {
    parseLayoutOption(name, value, options);
  } else if (name == "--format") {
    const picture::Format* format = writerNamed(value.value_or(""));
    if (!format) {
      throw UsageError{"--format needs " + listed(writerNames(), ", ", " or ") + refused(value)};
    }
    options.format = format;
  } else if (name == "--input-format") {
    const std::string kind = picture::lowerAscii(value.value_or(""));
    if (kind.empty() || !picture::Formats::instance().reading(kind)) {
      throw UsageError{"--input-format needs one of " + extensionList(", ") + refused(value)};
    }
    options.inputFormat = kind;
  } else if (std::optional<FormatOptionValue> given = formatOptionNamed(name)) {
    parseFormatOption(name, *given, value, options);
  } else if (name == "--size") {
    options.size = sizeValue(name, value);
  } else {
    (name == "--across" ? options.across : options.down) = wholeValue(name, value, 1);
  }
}

// The format OUTPUT is written in: --format, or else the writer its extension names (in any
// case, a pipe named sheet.png included); BMP for standard output, a name without an extension,
// or anything that exists and is not a regular file (a device, a pipe) whose extension names no
// writer. Null for a file whose extension names no writer.
const picture::Format* outputFormatOf(const Options& options) {
  const picture::Formats& formats = picture::Formats::instance();
  if (options.format) return options.format;
  if (options.output == kStandardStream) return &formats.defaultWriter();
  if (const picture::Format* named = formats.writerForFileName(options.output)) return named;
  if (picture::extractFileExt(options.output).empty()) return &formats.defaultWriter();
  struct stat info {};
  if (::stat(options.output.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return &formats.defaultWriter();
  }
  return nullptr;
}

// "the extension of OUTPUT (.txt) names no format it writes: ...", with the writers' extensions
// and names.
std::string unknownOutputMessage(const std::string& output) {
  std::vector<std::string> extensions;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (!format.writes()) continue;
    for (const std::string& extension : format.extensions) extensions.push_back("." + extension);
  }
  return "the extension of OUTPUT (" + escaped(picture::extractFileExt(output)) +
         ") names no format it writes: give a name ending in " +
         listed(extensions, ", ", " or ") + ", or --format with " +
         listed(writerNames(), ", ", " or ");
}

// Chooses the format OUTPUT is written in, and refuses what it cannot take: an extension of no
// format, another format's options, and a transparent background where it holds no alpha. An
// option that formats share becomes the output format's own.
void checkOutputFormat(Options& options) {
  const picture::Formats& formats = picture::Formats::instance();
  options.outputFormat = outputFormatOf(options);
  if (!options.outputFormat) throw UsageError{unknownOutputMessage(options.output)};
  for (FormatOptionValue& given : options.formatOptions) {
    const std::string flag = given.format->flagOf(*given.option);
    const picture::FormatOption* own = options.outputFormat->optionFlagged(flag);
    if (!own) throw UsageError{flag + " needs " + outputOf(formatsTaking(flag))};
    given = FormatOptionValue{options.outputFormat, own, given.value};
  }
  if (options.layout.transparent && !options.outputFormat->holds.alpha) {
    std::vector<const picture::Format*> alpha;
    for (const picture::Format& format : formats.all()) {
      if (format.writes() && format.holds.alpha) alpha.push_back(&format);
    }
    throw UsageError{"a transparent --background (transparent, #rrggbbaa, #rgba) needs " +
                     outputOf(alpha)};
  }
}

// Replaces every `marker` in `text` with `value`.
void fillIn(std::string& text, std::string_view marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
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

    if (isSwitchOption(name)) {
      if (attached) throw UsageError{escaped(name) + " takes no value"};
      parseFormatOption(name, *formatOptionNamed(name), std::nullopt, options);
      continue;
    }
    if (name == "--help" || name == "--version" || name == "--verbose" || name == "--quiet") {
      if (attached) throw UsageError{escaped(name) + " takes no value"};
      if (name == "--help") return Action::Help;
      if (name == "--version") return Action::Version;
      (name == "--verbose" ? options.verbose : options.quiet) = true;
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
  // Rows shifted across and columns shifted down would cut copies inside the sheet, where
  // they meet other copies with no gap: no layout is both.
  if (!options.layout.shiftRows.zero() && !options.layout.shiftColumns.zero()) {
    throw UsageError{"--shift-rows and --shift-columns cannot be given together"};
  }
  options.input = files[0];
  options.output = files[1];
  if (!options.inputFormat.empty() && options.input != kStandardStream) {
    throw UsageError{"--input-format is for - as INPUT; the kind of a file comes from its name"};
  }
  checkOutputFormat(options);
  return Action::Run;
}

picture::OutputSettings outputSettings(const Options& options) {
  picture::OutputSettings settings;
  for (const FormatOptionValue& given : options.formatOptions) {
    settings.values.emplace_back(given.option->name, given.value);
  }
  return settings;
}

std::string workOf(const Options& options) {
  if (options.across || options.down || options.layoutGiven) return "tiling";
  return options.size ? "resizing" : "saving";
}

namespace {

// The formats' options as help shows them ("--png-compression L", "--lossless"), each flag
// once, with the text of the first format that takes it.
std::vector<std::pair<std::string, std::string>> formatOptionHeads() {
  std::vector<std::pair<std::string, std::string>> heads;
  std::vector<std::string> flags;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (!format.writes()) continue;
    for (const picture::FormatOption& option : format.options) {
      const std::string flag = format.flagOf(option);
      if (std::find(flags.begin(), flags.end(), flag) != flags.end()) continue;
      flags.push_back(flag);
      heads.emplace_back(option.isSwitch() ? flag : flag + " " + option.valueName, option.help);
    }
  }
  return heads;
}

// One form of the usage: its parts after "quiltora-tile", wrapped to the help's width under
// the first.
std::string usageForm(const std::vector<std::string>& parts, bool first) {
  const std::string lead = first ? "Usage: quiltora-tile" : "       quiltora-tile";
  std::string form = lead;
  std::size_t lineStart = 0;
  for (const std::string& part : parts) {
    if (form.size() - lineStart + 1 + part.size() > kHelpWidth) {
      form += "\n" + std::string(lead.size(), ' ');
      lineStart = form.size() - lead.size();
    }
    form += " " + part;
  }
  return form + "\n";
}

// The usage forms of a run, with the formats' options.
std::string usageText() {
  std::vector<std::string> options;
  for (const auto& [head, help] : formatOptionHeads()) options.push_back("[" + head + "]");
  std::vector<std::string> plain = {"[--across N]", "[--down M]", "[--size WxH]", "[--format F]",
                                    "[--verbose]"};
  plain.insert(plain.end(), options.begin(), options.end());
  plain.push_back("INPUT OUTPUT");
  std::vector<std::string> laidOut = {
      "[--across N --down M | --fill WxH]", "[--gap N]",          "[--background COLOR]",
      "[--mirror x|y|xy]",                  "[--shift-rows F]",   "[--shift-columns F]",
      "[--size WxH]",                       "[--format F]"};
  laidOut.insert(laidOut.end(), options.begin(), options.end());
  laidOut.insert(laidOut.end(), {"[--input-format KIND]", "[--verbose]", "[--quiet]",
                                 "INPUT OUTPUT"});
  return usageForm(plain, true) + usageForm(laidOut, false);
}

// "bmp, png, jpeg (jpg), tiff (tif) or webp": the writers by their names, with the extension
// each writes where it is not its name.
std::string writerChoices() {
  std::vector<std::string> choices;
  for (const picture::Format& format : picture::Formats::instance().all()) {
    if (!format.writes()) continue;
    const std::string& written = format.extensions.front();
    choices.push_back(written == format.name ? format.name
                                             : format.name + " (" + written + ")");
  }
  return listed(choices, ", ", " or ");
}

}  // namespace

std::string helpText() {
  std::string entries = helpEntry("--format F", "write OUTPUT as F, whatever its name: " +
                                                   writerChoices() +
                                                   ", in any case (without it, - as OUTPUT is "
                                                   "BMP)");
  for (const auto& [head, help] : formatOptionHeads()) entries += helpEntry(head, help);
  entries += helpEntry("--input-format KIND", "the kind of picture - as INPUT is: " +
                                                   extensionList(", ", " or ") +
                                                   " (without it, told by the picture's first "
                                                   "bytes)");
  std::string text = kHelp;
  fillIn(text, "@USAGE@", usageText());
  fillIn(text, "@FORMAT_HELP@", entries);
  return text;
}

}  // namespace cli
