// The BMP writer. A bitmap that still holds the compressed file it was read from writes those
// bytes; one without pixels writes nothing; any other writes a 14-byte file header, a 40-byte
// info header (or the 12-byte core header it was read with), colour masks, colour table and
// pixel rows.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "byte_sink.h"

namespace picture {

// Writes `bitmap` in the BMP format. Throws EWriteError when the file would pass 4 GiB - 1
// bytes (before anything is written) or when a write fails.
void writeBmp(const TBitmap& bitmap, ByteSink& sink);

// Everything a BMP file of `bitmap` holds before its pixel rows; empty for the first two
// cases above. Throws EWriteError when the file would be too large for the format.
std::vector<std::uint8_t> bmpHeaders(const TBitmap& bitmap);

}  // namespace picture
