// The PNG writer, over libpng: a bitmap as an 8-bit RGB file, an RGBA file where its fourth
// bytes are alpha, or an indexed file where it is indexed; and the row sink that streams a
// sheet into such a file row by row, so that a sheet far larger than memory needs only a few
// rows of it.
//
//   savePngFile(picture.bitmap(), "/out/sheet.png", hasAlpha);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "io/row_sink.h"

namespace picture {

namespace internal {
class RowConverter;
}  // namespace internal

inline constexpr const char* kTooLargeForPng = "The picture is too large for a PNG file";

// The zlib level every PNG file is written with: zlib's own default, a fair trade of size for
// speed.
inline constexpr int kPngCompressionLevel = 6;

// Writes `bitmap` as a PNG file: 1-, 4- and 8-bit bitmaps as indexed files with their colour
// table, a 32-bit one as RGBA when `alpha` is set (its fourth bytes are the alpha), any other as
// RGB. A bitmap without pixels writes nothing. Throws EWriteError when the sink fails.
void writePng(const TBitmap& bitmap, ByteSink& sink, bool alpha = false);

// writePng into `fileName`, through the same safe replacement as every other save.
void savePngFile(const TBitmap& bitmap, const std::string& fileName, bool alpha = false);

namespace png_internal {
struct Layout;
class Encoder;
}  // namespace png_internal

// A sheet's rows into a PNG file, top row first: indexed rows as an indexed file with their
// colour table, 32-bit rows with alpha as RGBA, any other as RGB.
class PngRowSink : public FileRowSink {
 public:
  explicit PngRowSink(const SheetShape& shape);
  ~PngRowSink() override;

  bool topRowFirst() const override { return true; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  void finish() override;

 private:
  std::unique_ptr<png_internal::Layout> layout_;
  std::unique_ptr<internal::RowConverter> convert_;
  std::unique_ptr<png_internal::Encoder> encoder_;
  int width_;
  int height_;
  std::vector<std::uint8_t> row_;
};

}  // namespace picture
