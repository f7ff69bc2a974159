// Sheet layouts beyond the plain grid: gaps between copies, mirrored copies, brick (rows of
// copies shifted sideways) and half-drop (columns shifted down), and a sheet of an exact size
// filled from its top-left corner. Every row of such a sheet is made of pieces of the copy's own
// rows, of its mirror image and of a background row, so a sheet streams to a file with memory
// within the copy and a band of rows, whatever its size.
//
//   SheetLayout layout;
//   layout.across = 20;
//   layout.down = 20;
//   layout.mirrorX = layout.mirrorY = true;
//   writeLayoutRows(tile, sheetFormat(tile.format(), layout), layout,
//                   sheetSize(tile.width(), tile.height(), layout), sink);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/row_sink.h"
#include "sheet/operations.h"
#include "sheet/row_source.h"
#include "core/picture.h"

namespace picture {

// A fraction from 0 up to (not including) 1, held exactly: `numerator` / `denominator`, or,
// for a decimal of more than 19 digits, the digits after its point in `longDecimals`.
struct Fraction {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  std::string longDecimals;
  bool zero() const { return numerator == 0 && longDecimals.empty(); }
};

// "0.5", ".25", "1/3", "0": a fraction from 0 to below 1 with any number of decimals, or p/q
// with p < q < 2^32. Nothing for any other text.
std::optional<Fraction> parseFraction(const std::string& text);

struct SheetLayout {
  int across = 1;            // copies side by side, when `fill` is not given
  int down = 1;              // copies one under another, when `fill` is not given
  std::optional<Size> fill;  // the sheet's exact size; copies cut at its right and bottom
  int gap = 0;               // pixels between neighbouring copies; none at the outer edge
  Color background{255, 255, 255};
  // Gaps of `background` with the alpha `backgroundAlpha` (0: wholly transparent) instead of
  // opaque ones: the sheet is 32 bits per pixel with alpha in the fourth bytes, the copies
  // opaque unless `copiesHaveAlpha` (their fourth bytes are alpha already). For PNG output.
  bool transparent = false;
  std::uint8_t backgroundAlpha = 0;
  bool copiesHaveAlpha = false;
  bool mirrorX = false;  // every second copy in a row is mirrored left to right
  bool mirrorY = false;  // every second copy in a column is mirrored top to bottom
  // Row k of copies moves right by frac(k * shiftRows) of a copy and its gap, column k moves
  // down by frac(k * shiftColumns): each row (column) is an endless strip of copies and gaps,
  // shifted, then cut at the sheet's edges.
  Fraction shiftRows;
  Fraction shiftColumns;
};

// The format a sheet of `layout` has when its copies come from a bitmap of `format`: the same,
// except that an indexed format whose table lacks a background colour that shows (a gap) gives
// 24 bits per pixel, and transparent gaps give 32 bits with alpha.
BitmapFormat sheetFormat(const BitmapFormat& format, const SheetLayout& layout);

// The sheet's size for copies of `tileWidth` by `tileHeight`; throws EOutOfResources naming the
// size when a side passes the 32-bit range.
Size sheetSize(int tileWidth, int tileHeight, const SheetLayout& layout);

// `count` pixels of `row`, from pixel `first` on: one piece of a sheet row.
struct RowSpan {
  const std::uint8_t* row = nullptr;
  std::int64_t first = 0;
  std::int64_t count = 0;
};

class CopyRows;
class SheetRows;

// The rows of the sheet of `sheet`'s size that `layout` makes of copies of `source` in the
// sheet's `format`, each as spans of the copy's rows, of its mirror image and of a background
// row, without the sheet being built.
class LayoutRows {
 public:
  LayoutRows(const TBitmap& source, const BitmapFormat& format, const SheetLayout& layout,
             Size sheet);
  ~LayoutRows();
  LayoutRows(const LayoutRows&) = delete;
  LayoutRows& operator=(const LayoutRows&) = delete;

  // The sheet's format: the spans' pixels are in it.
  const BitmapFormat& format() const;
  // The spans of row `y` (0 is the top), left to right; together they are the sheet's width.
  // They stay valid until the next call.
  void spans(std::int64_t y, std::vector<RowSpan>& out);

 private:
  std::unique_ptr<CopyRows> copies_;
  std::unique_ptr<SheetRows> rows_;
};

// The rows of the sheet of `size` that `layout` makes of copies of `source` in the sheet's
// `format`, top row first or bottom row first, as pieces of the copy's rows, which are
// converted or mirrored as they are needed where the copy is too large to be held twice.
// `source` and `layout` must outlive it.
std::unique_ptr<RowSource> layoutRows(const TBitmap& source, const BitmapFormat& format,
                                      const SheetLayout& layout, Size size, bool topRowFirst);

// Writes the rows of the sheet of `size` that `layout` makes of copies of `source` in the sheet's
// `format` to `sink`, in the order it asks for, without building the sheet: rows go out as
// pieces of the copy's rows, which are converted or mirrored as they are needed where the copy
// is too large to be held twice.
void writeLayoutRows(const TBitmap& source, const BitmapFormat& format, const SheetLayout& layout,
                     Size size, RowSink& sink, const Progress& progress = {});

}  // namespace picture
