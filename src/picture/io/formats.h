// The registry of file formats: one entry a format, registered once from the format's own
// folder, with everything the engine and the command line need to know of it: its names, what
// tells its files, how it reads and describes them, how a sheet is written in it, its output
// options and what its files can hold. A format that is only read has no writer; one that is
// only written has no reader.
//
//   void registerPng(Formats& formats) {  // in png/, called from the one list in kinds.cpp
//     Format png;
//     png.name = "png";
//     ...
//     formats.add(std::move(png));
//   }
//   const Format* out = Formats::instance().writerForFileName("sheet.PNG");
//   std::unique_ptr<FileRowSink> sink = out->openSink(shape);  // the format's limits
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "io/byte_sink.h"
#include "io/row_sink.h"

namespace picture {

// An output option of a format, a whole number in a range; the command line offers it as
// --NAME-OPTION (--png-compression), or by a flag of its own that formats taking the option
// alike share (--quality). Its values may be given as words (none, lzw: the value is the word's
// place in `words`), and an option without a value is a switch, 1 when given.
struct FormatOption {
  std::string name;       // lower-case: "compression"
  std::string valueName;  // how help shows the value: "L"; empty for a switch
  int least = 0;
  int most = 0;
  int fallback = 0;  // the value without the option
  std::string help;  // what the option does, for --help, one paragraph
  std::string flag;  // the command line's name where it is not --NAME-OPTION
  std::vector<std::string> words;  // the values' words, from `least` on; empty for numbers

  bool isSwitch() const { return valueName.empty(); }
};

// What a format's files can hold.
struct FormatCapacity {
  bool alpha = false;    // 32-bit pixels keep their alpha
  bool indexed = false;  // colour tables of 1, 4 and 8 bits stay indexed
  std::int64_t largestSide = INT_MAX;
  std::uint64_t largestFile = 0;  // in bytes; 0 for no bound of the format's own
};

struct Format {
  std::string name;         // lower-case, as --format takes it: "bmp"
  std::string title;        // as messages name the format: "BMP"
  std::string description;  // as a file dialog names its files: "Bitmaps"
  // Lower-case, without the dot; a file written in the format takes the first.
  std::vector<std::string> extensions;

  // Reading: the graphic class that reads the files (null: not read), the test that tells them
  // by their first bytes, and the shape a file's headers give before decoding (null: it cannot
  // tell; nothing for an empty file; throws what loading throws for headers that are not sound).
  const GraphicClass* reader = nullptr;
  SignatureTest signature = nullptr;
  std::optional<SourceShape> (*describe)(ByteSource& source) = nullptr;

  // Writing (null: not written). The sink for a sheet of `shape`; throws the format's error when
  // it cannot hold the shape.
  std::unique_ptr<FileRowSink> (*openSink)(const SheetShape& shape) = nullptr;
  // Saves `bitmap` as it is (a bitmap read from such a file keeps its bytes where it can) to
  // `target`, safely; `shape` is the bitmap's, with what the file may keep beside the pixels.
  void (*saveBitmap)(const TBitmap& bitmap, const OutputTarget& target,
                     const SheetShape& shape) = nullptr;
  // Throws the format's error for a sheet with a side past the 32-bit range, made of copies
  // over a picture `presentHeight` high; never returns.
  void (*refuseSheet)(std::int64_t width, std::int64_t height, int presentHeight) = nullptr;
  std::vector<FormatOption> options;
  FormatCapacity holds;

  bool reads() const { return reader != nullptr; }
  bool writes() const { return openSink != nullptr; }
  // The option of this name, or null.
  const FormatOption* option(std::string_view optionName) const;
  // The command line's name of `option`: its own flag, or --NAME-OPTION.
  std::string flagOf(const FormatOption& option) const;
  // The option the command line calls `flag`, or null.
  const FormatOption* optionFlagged(std::string_view flag) const;
  bool hasExtension(std::string_view extension) const;
};

// A format that is read, with its names and what tells its files; the rest left to fill in.
Format readFormat(std::string name, std::string title, std::string description,
                  std::vector<std::string> extensions, const GraphicClass& reader,
                  SignatureTest signature);

class Formats {
 public:
  // The one registry, filled on first use from the list in kinds.cpp.
  static Formats& instance();

  // Adds `format` after those there; a format of the same name is replaced in its place.
  void add(Format format);
  // Every format, in the order of registration.
  const std::vector<Format>& all() const { return formats_; }
  // The format of this name, compared lower-cased, or null.
  const Format* named(std::string_view name) const;
  // The last registered format that reads files with this extension (compared lower-cased).
  const Format* reading(std::string_view extension) const;
  // reading() of a file name's extension; null for none or an unknown one.
  const Format* readerForFileName(const std::string& fileName) const;
  // The format that writes files with the extension of `fileName` (in any case), or null.
  const Format* writerForFileName(const std::string& fileName) const;
  // The format a sheet is written in where nothing names one: the first registered that writes
  // (BMP, the engine's own layout).
  const Format& defaultWriter() const;
  // The last registered reading format whose signature takes a file's first bytes, or null.
  const Format* ofContent(std::span<const std::uint8_t> head) const;

 private:
  std::vector<Format> formats_;
};

// Fills a new registry with the formats the engine is built with; the one list, in kinds.cpp.
void registerBuiltInFormats(Formats& formats);

}  // namespace picture
