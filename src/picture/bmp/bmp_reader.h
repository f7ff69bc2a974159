// What the BMP reader can tell of a file before it reads the pixels: the size and pixel layout
// of the bitmap it will load (the reading itself is TBitmap::loadFromSource).
//
//   FileSource source(name);
//   if (std::optional<BmpShape> shape = peekBmp(source)) check(shape->width, shape->height);
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

struct BmpShape {
  int width = 0;
  int height = 0;
  bool topDown = false;
  BitmapFormat format;           // as loaded: the display format for run-length data
  std::vector<RgbQuad> palette;  // the table a deeper bitmap carries
  BmpHeaderValues header;
};

// The shape of the bitmap loading `source` gives, from its headers and colour table alone;
// nothing for an empty file. Throws what loading throws for headers that are not sound.
std::optional<BmpShape> peekBmp(ByteSource& source);

// True when a file's first bytes are a BMP file's ("BM").
bool isBmpFile(std::span<const std::uint8_t> head);

}  // namespace picture
