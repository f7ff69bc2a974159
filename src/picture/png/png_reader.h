// The PNG reader, over libpng: every colour type and bit depth, interlaced or not.
//
// Two forms: a picture as a TBitmap that keeps what the file holds as far as a bitmap can
// (indexed and grey pictures indexed, colour ones 24-bit, pictures with alpha 32-bit with the
// alpha in each pixel's fourth byte), and a picture as blue-green-red-alpha rows for drawing.
//
//   bool alpha = false;
//   TBitmap sheet = readPngBitmap(source, &alpha);   // EInvalidGraphic for a damaged file
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

inline constexpr const char* kPngNotValid = "PNG image is not valid";

// True when `bytes` begin with the PNG signature.
bool hasPngSignature(std::span<const std::uint8_t> bytes);

// Reads the PNG file that fills `source`. 16-bit samples are scaled to 8 bits. Palette and grey
// pictures without transparency give 1-, 4- or 8-bit bitmaps with their colour table; colour
// pictures give 24-bit ones; a picture with an alpha channel or a transparent colour gives a
// 32-bit bitmap (blue, green, red, alpha) and sets `*hasAlpha`. Throws EInvalidGraphic
// (kPngNotValid) for a damaged file or one whose image data do not fill its declared size, and
// EOutOfResources when the pixels do not fit in memory. `*facts`, when given, gets what the
// file says of its resolution (pHYs) and colour space (iCCP, sRGB).
TBitmap readPngBitmap(ByteSource& source, bool* hasAlpha = nullptr, ImageFacts* facts = nullptr);

// A PNG picture as rows of blue, green, red and alpha bytes, top row first.
struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // width * 4 bytes a row
};

// Reads the PNG picture held in `bytes`, refusing one wider or higher than `maxSide`. Throws
// EInvalidGraphic with `invalidMessage` for a damaged file and EOutOfResources when the pixels
// do not fit in memory.
PngPixels readPngPixels(std::span<const std::uint8_t> bytes, int maxSide,
                        const char* invalidMessage);

}  // namespace picture
