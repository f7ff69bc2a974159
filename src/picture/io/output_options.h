// What a sheet's output format is asked for beyond its rows: how hard to compress, how lossy,
// and what pixels with alpha are laid on in a format that holds none.
#pragma once

#include "core/bitmap.h"

namespace picture {

// How the strips of a TIFF file are compressed.
enum class TiffCompression { None, Lzw, Deflate, Zstd };

struct OutputOptions {
  // The quality of a lossy format, 1 (the smallest file) to 100 (the closest picture); -1 for
  // the format's default.
  int quality = -1;
  bool lossless = false;  // a format that can be lossless or lossy is written lossless
  TiffCompression tiffCompression = TiffCompression::None;
  // What pixels with alpha are laid on in a format without alpha.
  Color background{255, 255, 255};
};

}  // namespace picture
