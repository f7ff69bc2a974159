// A sheet's rows as 8-bit samples, the form the libraries of the photographic formats take:
// blue, green and red, with alpha as a fourth byte where the rows carry it, or grey, one byte a
// pixel, where the sheet's colour table holds only greys.
//
//   ColorRows colors(shape);
//   const std::uint8_t* bgr = colors.row(sheetRow);  // colors.channels() bytes a pixel
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bitmap.h"
#include "io/row_sink.h"

namespace picture {

namespace internal {
class RowConverter;
}  // namespace internal

class ColorRows {
 public:
  // Rows of `shape`. Allocates a row or two, checked against memory.
  explicit ColorRows(const SheetShape& shape);
  ~ColorRows();

  // The rows carry alpha: 32-bit pixels with their fourth bytes, or bit fields with alpha bits.
  bool alpha() const { return alpha_; }
  // The rows are indexed and every entry of their colour table is a grey.
  bool grey() const { return grey_; }
  // row() gives the rows as they are: blue, green and red bytes, with alpha where they have it.
  bool asItIs() const { return !grey_ && !convert_; }
  // Bytes a pixel that row() gives: 1 (grey), 3 or 4 (with alpha).
  int channels() const { return grey_ ? 1 : alpha_ ? 4 : 3; }

  // The row `in`, of the shape's layout, as channels() bytes a pixel in blue-green-red(-alpha)
  // order, or grey; `in` itself where it is already so.
  const std::uint8_t* row(const std::uint8_t* in);
  // The row `in` as blue, green and red, its alpha (if any) laid on `background`.
  const std::uint8_t* opaqueRow(const std::uint8_t* in, Color background);

 private:
  int width_ = 0;
  BitmapFormat format_;
  bool alpha_ = false;
  bool grey_ = false;
  std::vector<std::uint8_t> greys_;                  // the grey of each colour table entry
  std::unique_ptr<internal::RowConverter> convert_;  // null where the rows are already BGR(A)
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> opaque_;
};

}  // namespace picture
