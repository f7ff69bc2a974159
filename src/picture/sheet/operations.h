// The picture operations the window's handlers and the command line run: tiling a file into a
// sheet, resizing the working bitmap, and the name a saved file gets.
//
//   bool ran = tileImage(fileName, picture, [&] { return across(); }, [&] { return down(); });
//   bool resized = resizeBmp(picture.bitmap(), 512, 128);
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/bitmap.h"
#include "core/picture.h"
#include "sheet/progress.h"

namespace picture {

struct Size {
  int width = 0;
  int height = 0;
};

// The sides of a sheet of `across` by `down` copies of a `width` by `height` picture with `gap`
// pixels between neighbours, in 64 bits: they may leave the 32-bit range (or be negative, for
// negative counts), which the caller refuses in its own words.
struct SheetSides {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool fit() const { return width <= INT32_MAX && height <= INT32_MAX; }
};
SheetSides sheetSides(int width, int height, int across, int down, int gap = 0);

// The size of a sheet of `across` by `down` copies of a `width` by `height` picture over a
// working bitmap `presentHeight` high. Throws EOutOfResources naming the size when a side
// leaves the 32-bit range (the width first, at the present height, as the width is set first).
Size sheetSize(int width, int height, int across, int down, int presentHeight);

// Reads the file a tiling starts from: by the BMP reading rules, whatever its name, unless its
// content does not begin with "BM" and its extension names another registered kind, which then
// reads it and is drawn into a bitmap (a kind that reads into a bitmap is taken as it is).
void readTileSource(const std::string& fileName, TBitmap& source);

// Builds the sheet: reads `fileName` afresh, sets the working bitmap's width to the source
// width times `across()` and then its height to the source height times `down()` (each count
// read at that step), and fills it with the copies in its own format (a sheet plan run into the
// bitmap; rows it already holds are kept). Returns false, having done nothing, when the file
// does not exist; throws the reading or size-change error otherwise.
// `sourceSize`, when given, receives the size of the picture read from the file.
bool tileImage(const std::string& fileName, TPicture& picture, const std::function<int()>& across,
               const std::function<int()>& down, Size* sourceSize = nullptr,
               const Progress& progress = {});

// Scales `bitmap` in place to `width` by `height` by nearest-neighbour sampling; it ends in the
// display format with no palette. Throws on failure, leaving `bitmap` as it was.
void stretchBitmap(TBitmap& bitmap, int width, int height);

// stretchBitmap that reports failure as false instead of an error.
bool resizeBmp(TBitmap& bitmap, int width, int height) noexcept;

// The name "Save..." writes to: the chosen name, with ".bmp" added unless its extension is
// exactly ".bmp".
std::string saveFileName(const std::string& chosen);

}  // namespace picture
