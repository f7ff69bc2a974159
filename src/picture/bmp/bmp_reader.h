// What the BMP reader can tell of a file before it reads the pixels: the size and pixel layout
// of the bitmap it will load (the reading itself is TBitmap::loadFromSource); and the reading
// of a bitmap without file header, as other formats embed them.
//
//   FileSource source(name);
//   if (std::optional<SourceShape> shape = describeBitmapFile(source)) check(shape->width);
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

// Reads a packed DIB: the bitmap information header at the start of `source`, its masks and
// colour table, then the pixels, which start at `bitsAt` where that lies past the table and
// right after the table otherwise. Throws what loading a BMP file throws.
TBitmap readPackedDib(ByteSource& source, std::uint64_t bitsAt);

// The shape of the bitmap TBitmap::loadFromSource makes of `source`, from its headers and colour
// table alone (no facts: a BMP file keeps its own in its header values); nothing for an empty
// file. Throws what loading throws for headers that are not sound.
std::optional<SourceShape> describeBitmapFile(ByteSource& source);

// True when a file's first bytes are a BMP file's ("BM").
bool isBmpFile(std::span<const std::uint8_t> head);

}  // namespace picture
