// The nearest-neighbour stretch, streamed: each output row is computed from the sheet rows it
// samples and handed on at once, so memory stays within the copy and a band of output rows
// whatever the output size. The sheet sampled is never built: pixel (x, y) of a plain grid is
// pixel (x mod width, y mod height) of its copy, and a laid-out sheet's rows are found as spans
// of the copy's rows.
//
//   BmpRowSink file(shape);      // or any other RowSink taking display-format rows
//   streamStretch(tile, 20, 20, width, height, file);
#pragma once

#include <memory>

#include "core/bitmap.h"
#include "io/row_sink.h"
#include "sheet/layout.h"
#include "sheet/progress.h"
#include "sheet/row_source.h"

namespace picture {

// What a stretch samples: `across` by `down` copies of `tile` in a plain grid, or, with
// `layout`, the sheet that layout makes of the copies in `format`. `sheet` is that sheet's size, which fits
// in 32 bits.
struct StretchSource {
  const TBitmap* tile = nullptr;
  int across = 1;
  int down = 1;
  const SheetLayout* layout = nullptr;  // null for the plain grid
  BitmapFormat format;  // with `layout`: the laid-out sheet's format, the copies drawn in it
  Size sheet;
};

// The rows of the sheet of `source` stretched to `width` by `height`, as streamStretch writes
// them, top row first or bottom row first. What `source` points to must outlive them.
std::unique_ptr<RowSource> stretchRows(const StretchSource& source, int width, int height,
                                       bool topRowFirst);

// Writes the rows of the sheet of `source` stretched to `width` by `height` to `sink`, in the
// display format (blue, green, red, unused; 4 bytes a pixel): byte for byte the rows
// stretchBitmap leaves in a bitmap of that sheet. A tile without pixels gives white rows.
void streamStretch(const StretchSource& source, int width, int height, RowSink& sink,
                   const Progress& progress = {});

// `tile` (with pixels) in the display format, pixel for pixel as its stretch to its own size.
TBitmap displayCopy(const TBitmap& tile);

// streamStretch of the plain grid of `across` by `down` copies of `tile`.
void streamStretch(const TBitmap& tile, int across, int down, int width, int height, RowSink& sink,
                   const Progress& progress = {});

}  // namespace picture
