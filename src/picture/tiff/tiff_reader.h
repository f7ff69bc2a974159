// The TIFF reader, over libtiff: the first picture of a file, in strips or tiles, of 1 to 16
// bits a sample, palette, grey, RGB, RGBA, CMYK or YCbCr, as a top-down 32-bit bitmap (16-bit
// samples are read as 8), with alpha where the file has an alpha sample.
//
//   std::optional<SourceShape> shape = describeTiffFile(source);  // before any decoding
//   TBitmap picture = readTiffBitmap(source, &facts);
#pragma once

#include <optional>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

inline constexpr const char* kTiffNotValid = "TIFF image is not valid";

// True when `head` begins as a TIFF or BigTIFF file does, in either byte order.
bool isTiffFile(std::span<const std::uint8_t> head);

// The shape of the bitmap readTiffBitmap gives, from the file's header and first directory
// alone; nothing for an empty file. Throws EInvalidGraphic for a header that does not read.
std::optional<SourceShape> describeTiffFile(ByteSource& source);

// Reads the first picture of the TIFF file that fills `source`. Throws EInvalidGraphic
// ("TIFF image is not valid: " and libtiff's reason) for a damaged or cut file or one libtiff
// cannot turn into colours, EOutOfResources when the pixels do not fit in memory. `*facts`,
// when given, gets the file's resolution and colour profile.
TBitmap readTiffBitmap(ByteSource& source, ImageFacts* facts = nullptr);

}  // namespace picture
