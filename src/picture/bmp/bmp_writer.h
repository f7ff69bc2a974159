// The BMP writer. A bitmap that still holds the compressed file it was read from writes those
// bytes; one without pixels writes nothing; any other writes a 14-byte file header, a 40-byte
// info header (or the 12-byte core header it was read with), colour masks, colour table and
// pixel rows.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_sink.h"

namespace picture {

// A BMP file holds its own size in 32 bits; a larger picture is refused with this message.
inline constexpr const char* kTooLargeForBmp = "The picture is too large for a BMP file";

}  // namespace picture

namespace picture {

// What the headers of a BMP file describe: a bitmap's size, format and header values.
struct BmpLayout {
  int width = 0;
  int height = 0;
  const BitmapFormat* format = nullptr;
  const std::vector<RgbQuad>* palette = nullptr;
  bool topDown = false;
  BmpHeaderValues header;

  static BmpLayout of(const TBitmap& bitmap);
  int bitsPerPixel() const { return picture::bitsPerPixel(format->pixelFormat); }
  std::uint64_t stride() const {
    return rowStride(static_cast<std::uint64_t>(width), bitsPerPixel());
  }
  // True when the file stores the top row first.
  bool fileTopDown() const;
};

// The headers, masks and colour table of a BMP file of `layout` with pixels. Throws
// EWriteError when the file would pass 4 GiB - 1 bytes.
std::vector<std::uint8_t> bmpHeaders(const BmpLayout& layout);

// Writes `bitmap` in the BMP format. Throws EWriteError when the file would pass 4 GiB - 1
// bytes (before anything is written) or when a write fails.
void writeBmp(const TBitmap& bitmap, ByteSink& sink);

// Saves `bitmap` as a BMP file to `target`, safely (TBitmap::saveToFile for a file name);
// throws EWriteError before the target is touched when the file would pass 4 GiB - 1 bytes.
void saveBmpFile(const TBitmap& bitmap, const OutputTarget& target);

// Everything a BMP file of `bitmap` holds before its pixel rows; empty for the first two
// cases above. Throws EWriteError when the file would be too large for the format.
std::vector<std::uint8_t> bmpHeaders(const TBitmap& bitmap);

}  // namespace picture
