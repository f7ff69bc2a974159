// The PNG writer, over libpng: a bitmap as an 8-bit RGB file, an RGBA file where its fourth
// bytes are alpha, or an indexed file where it is indexed; and a tiled sheet streamed to a
// file row by row, so that a sheet far larger than memory needs only a few rows of it.
//
//   savePngFile(picture.bitmap(), "/out/sheet.png", hasAlpha);
#pragma once

#include <string>

#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "sheet/operations.h"
#include "core/picture.h"

namespace picture {

inline constexpr const char* kTooLargeForPng = "The picture is too large for a PNG file";

// The zlib level every PNG file is written with: zlib's own default, a fair trade of size for
// speed.
inline constexpr int kPngCompressionLevel = 6;

// Writes `bitmap` as a PNG file: 1-, 4- and 8-bit bitmaps as indexed files with their colour
// table, a 32-bit one as RGBA when `alpha` is set (its fourth bytes are the alpha), any other as
// RGB. A bitmap without pixels writes nothing. Throws EWriteError when the sink fails.
void writePng(const TBitmap& bitmap, ByteSink& sink, bool alpha = false);

// writePng into `fileName`, through the same safe replacement as every other save.
void savePngFile(const TBitmap& bitmap, const std::string& fileName, bool alpha = false);

// Writes the sheet of `across` by `down` copies of the picture in `fileName` (read afresh as a
// tiling reads it) to `outputName` as a PNG file, without building it. `alpha` keeps the
// fourth bytes of a 32-bit picture as alpha. Returns false, having written nothing, when
// `fileName` does not exist; `sheetSize` receives the sheet's size. Throws EWriteError
// (kTooLargeForPng) for a sheet wider or higher than a PNG file can be.
bool writeTiledPngSheet(const std::string& fileName, int across, int down,
                        const std::string& outputName, bool alpha, Size* sheetSize = nullptr,
                        const Progress& progress = {});

// Writes to `outputName` as a PNG file what tiling `fileName` `across` by `down` times into
// `picture` (when `tiling`; otherwise the picture's bitmap view is the source), then
// stretchBitmap to `width` by `height`, then savePngFile with `alpha` would write, byte for byte,
// without building the sheet or the stretched picture: memory stays within the source and a
// band of rows. Returns false when tiling and `fileName` does not exist.
bool writeStretchedPngSheet(const std::string& fileName, TPicture& picture, bool tiling, int across,
                            int down, int width, int height, const std::string& outputName,
                            bool alpha, const Progress& progress = {});

}  // namespace picture
