// The GIF reader, over giflib: the first frame of a file, interlaced or not, on the file's
// logical screen. A frame that covers the screen without a transparent colour gives an 8-bit
// bitmap with the frame's colour table; one with a transparent colour, or one that leaves part of
// the screen uncovered, gives a 32-bit bitmap with alpha (the uncovered part transparent).
#pragma once

#include <optional>
#include <span>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

inline constexpr const char* kGifNotValid = "GIF image is not valid";

// True when `head` begins with "GIF87a" or "GIF89a".
bool isGifFile(std::span<const std::uint8_t> head);

// The shape of the bitmap readGifBitmap gives, from the headers before the first frame's pixels;
// nothing for an empty file. Throws EInvalidGraphic for headers that do not read.
std::optional<SourceShape> describeGifFile(ByteSource& source);

// Reads the first frame of the GIF file that fills `source`. Throws EInvalidGraphic ("GIF image
// is not valid: " and giflib's reason) for a damaged or cut file, EOutOfResources when the pixels
// do not fit in memory. A GIF file says nothing of its resolution or colours: `*facts`, when
// given, is left empty.
TBitmap readGifBitmap(ByteSource& source, ImageFacts* facts = nullptr);

}  // namespace picture
