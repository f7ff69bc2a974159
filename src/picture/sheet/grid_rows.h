// The rows of a plain grid of copies, made for a row sink without the sheet being built: every
// byte of the sheet is a byte of the copy, so the rows go out as pieces of the copy's own rows.
#pragma once

#include <cstdint>
#include <span>

#include "core/bitmap.h"
#include "io/row_sink.h"
#include "sheet/progress.h"

namespace picture {

// Writes the rows of `across` by `down` copies of `tile` (in the sheet's format, with pixels) to
// `sink`, in the order it asks for, each row padded with zeros to 4 bytes.
void writeGridRows(const TBitmap& tile, int across, int down, RowSink& sink,
                   const Progress& progress = {});

// Hands `band` (`bandRows` rows of `stride` bytes, as pieces) to `sink` `times` times over, in
// calls of a few hundred megabytes each, with progress after each call: the rows handed over
// so far of a sheet of `totalRows`.
void writeBands(std::span<const BytePiece> band, std::uint64_t bandRows, std::uint64_t times,
                std::size_t stride, RowSink& sink, std::uint64_t totalRows,
                const Progress& progress);

}  // namespace picture
