// What the BMP reader can tell of a file before it reads the pixels: the size and pixel layout
// of the bitmap it will load (the reading itself is TBitmap::loadFromSource); and the reading
// of a bitmap without file header, as other formats embed them.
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

// Reads a packed DIB: the bitmap information header at the start of `source`, its masks and
// colour table, then the pixels, which start at `bitsAt` where that lies past the table and
// right after the table otherwise. Throws what loading a BMP file throws.
TBitmap readPackedDib(ByteSource& source, std::uint64_t bitsAt);

// The shape of the bitmap TBitmap::loadFromSource makes of `source`, from its headers and colour
// table alone; nothing for an empty file. Throws what loading throws for headers that are not
// sound.
std::optional<SourceShape> describeBitmapFile(ByteSource& source);

// True when a file's first bytes are a BMP file's ("BM").
bool isBmpFile(std::span<const std::uint8_t> head);

}  // namespace picture
