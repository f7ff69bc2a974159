// The WebP reader, over libwebp: lossy and lossless files, with or without alpha, and the
// first frame of an animation, as a top-down bitmap of 24 bits, or 32 with alpha.
#pragma once

#include <optional>
#include <span>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

inline constexpr const char* kWebpNotValid = "WebP image is not valid";

// True when `head` begins as a WebP file does: a RIFF header of the WEBP form.
bool isWebpFile(std::span<const std::uint8_t> head);

// The shape of the bitmap readWebpBitmap gives, from the file's headers alone (for an
// animation, its canvas); nothing for an empty file. Throws EInvalidGraphic for headers that do
// not read.
std::optional<SourceShape> describeWebpFile(ByteSource& source);

// Reads the WebP file that fills `source` (the first frame of an animation, on its canvas).
// Throws EInvalidGraphic ("WebP image is not valid: " and libwebp's reason) for a damaged or cut
// file, EOutOfResources when the file or its pixels do not fit in memory. `*facts`, when given,
// gets the file's colour profile.
TBitmap readWebpBitmap(ByteSource& source, ImageFacts* facts = nullptr);

}  // namespace picture
