// The nearest-neighbour stretch, streamed: each output row is computed from the source rows it
// samples and handed on at once, so memory stays within the source and a band of output rows
// whatever the output size. The source may be a sheet of copies that is never built: pixel
// (x, y) of the sheet is pixel (x mod width, y mod height) of its tile.
//
//   BmpRowFile file(outputName, width, height);      // or any other RowSink
//   streamStretch(tile, 20, 20, width, height, file);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "sheet/operations.h"
#include "core/picture.h"

namespace picture {

// Where streamed rows go. Rows are in the display format (blue, green, red, unused; 4 bytes a
// pixel, no padding), top row first or bottom row first as the sink asks.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // True when the sink takes the top row first (false: the bottom row first, as BMP stores).
  virtual bool topRowFirst() const = 0;
  // Takes the next `count` rows, `stride` bytes apart from `rows` on.
  virtual void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) = 0;
  // Takes the next rows as pieces of whole rows, `stride` bytes each, in order. Pieces may
  // repeat (an enlargement repeats rows), so that a file can take them in one gathered write
  // without the repeated rows being copied together first. By default a writeRows of each.
  virtual void writeRowPieces(std::span<const BytePiece> pieces, std::size_t stride);
};

// Writes the rows of `tile` repeated `across` by `down` times, stretched to `width` by `height`,
// to `sink`: byte for byte the rows stretchBitmap leaves in a bitmap of that sheet. A tile
// without pixels gives white rows. `across`, `down`, `width` and `height` are at least 1, and
// the sheet's sides fit in 32 bits.
void streamStretch(const TBitmap& tile, int across, int down, int width, int height, RowSink& sink,
                   const Progress& progress = {});

// What a streamed stretch of quiltora-tile's result samples: calls `use` with the tile and the
// counts of its copies, which are those of tiling `fileName` `across` by `down` times into
// `picture` (when `tiling`; the copies in the working bitmap's format), or the picture's bitmap
// view itself once. Returns false, without calling `use`, when tiling and `fileName` does not
// exist; throws what the tiling would before any of it is done (the sheet's size checked).
using StretchSourceUse = std::function<void(const TBitmap& tile, int across, int down)>;
bool withStretchSource(const std::string& fileName, TPicture& picture, bool tiling, int across,
                       int down, const StretchSourceUse& use);

// Writes to `outputName` what tiling `fileName` `across` by `down` times into `picture`
// (when `tiling`; otherwise the picture's bitmap view itself is the source), then
// stretchBitmap to `width` by `height`, then saving, would write, without building the sheet
// or the stretched picture. `picture` keeps what it held, apart from its bitmap view being
// made. Returns false when tiling and `fileName` does not exist; throws what those steps would
// throw, except that neither the sheet nor the result has to fit in memory.
bool writeStretchedSheet(const std::string& fileName, TPicture& picture, bool tiling, int across,
                         int down, int width, int height, const std::string& outputName,
                         const Progress& progress = {});

// Throws EWriteError ("The picture is too large for a BMP file") when what quiltora-tile writes
// from the loaded `picture`, tiled `across` by `down` when `tiling` and then stretched to
// `size` when given, cannot be a BMP file. The sizes are taken from the picture as loaded, so
// this comes before anything is decoded or drawn; a bitmap saved as it is checks itself.
void checkBmpOutput(const TPicture& picture, bool tiling, int across, int down, const Size* size);

// The same check before a BMP file `fileName` is loaded, from its headers, so that a result
// that can only fail the check fails before the file's pixels are read. Anything that keeps the
// file from being read, and files of other kinds (whose loads read their headers alone), are
// left for the load and checkBmpOutput.
void checkBmpOutputBeforeLoading(const std::string& fileName, bool tiling, int across, int down,
                                 const Size* size);

}  // namespace picture
