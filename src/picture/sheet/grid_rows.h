// The rows of a plain grid of copies, made for a row sink without the sheet being built: every
// byte of the sheet is a byte of the copy, so the rows go out as pieces of the copy's own rows.
#pragma once

#include <memory>

#include "core/bitmap.h"
#include "io/row_sink.h"
#include "sheet/progress.h"
#include "sheet/row_source.h"

namespace picture {

// The rows of `across` by `down` copies of `tile` (in the sheet's format, with pixels), each
// padded with zeros to 4 bytes, top row first or bottom row first. `tile` must outlive it.
std::unique_ptr<RowSource> gridRows(const TBitmap& tile, int across, int down, bool topRowFirst);

// Writes the grid's rows to `sink`, in the order it asks for.
void writeGridRows(const TBitmap& tile, int across, int down, RowSink& sink,
                   const Progress& progress = {});

}  // namespace picture
