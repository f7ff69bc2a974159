// The registry of the file formats a sheet can be written in. Each format registers itself
// from its own folder: its name, its extension, the row sink that streams a sheet into such a
// file, and how a picture is saved in it as it is.
//
//   const OutputFormat* format = OutputFormats::instance().forFileName("sheet.PNG");
//   std::unique_ptr<FileRowSink> sink = format->openSink(shape);  // the format's limits
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "io/row_sink.h"

namespace picture {

struct OutputFormat {
  std::string name;       // lower-case, as --format takes it: "bmp"
  std::string extension;  // lower-case, with the dot: ".bmp"
  // The sink for a sheet of `shape`; throws the format's error when it cannot hold the shape.
  std::unique_ptr<FileRowSink> (*openSink)(const SheetShape& shape) = nullptr;
  // Saves `bitmap` as it is (a bitmap read from such a file keeps its bytes where it can),
  // replacing `fileName` safely; 32-bit pixels with alpha keep it where the format holds it.
  // `shape` is the bitmap's, with what the file may keep beside the pixels (facts, level).
  void (*saveBitmap)(const TBitmap& bitmap, const std::string& fileName,
                     const SheetShape& shape) = nullptr;
  // Throws the format's error for a sheet with a side past the 32-bit range, made of copies
  // over a picture `presentHeight` high; never returns.
  void (*refuseSheet)(std::int64_t width, std::int64_t height, int presentHeight) = nullptr;
};

class OutputFormats {
 public:
  // The one registry; BMP is always in it.
  static OutputFormats& instance();

  // Adds `format`; a format of the same name is replaced.
  void add(const OutputFormat& format);
  // Lets names ending in `extension` (lower-case, with the dot: ".jpeg") be of the format
  // called `name` too.
  void addExtension(std::string_view name, std::string_view extension);
  // The format of this name, compared lower-cased, or null.
  const OutputFormat* find(std::string_view name) const;
  // The format whose extension, or one of its further extensions, ends `fileName` (in any
  // case), or null.
  const OutputFormat* forFileName(const std::string& fileName) const;
  // The names, in the order they were registered: "bmp", "png".
  std::vector<std::string> names() const;

 private:
  std::vector<OutputFormat> formats_;
  std::vector<std::pair<std::string, std::string>> moreExtensions_;  // extension, format name
};

}  // namespace picture
