// The rows of the copies a laid-out sheet is made of: the picture's rows in the sheet's format,
// and their mirror images. A copy that is small is made whole, once; the rows of a large one are
// made as they are asked for and dropped when the caller has handed them on, so that a large
// picture is never held twice (converted, or mirrored, beside itself).
//
//   CopyRows copies(source, sheetFormat, /*opaque=*/false, /*mirrors=*/true);
//   const std::uint8_t* row = copies.row(y, /*mirrored=*/true);
//   if (copies.full()) { handOn(); copies.release(); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/bitmap.h"

namespace picture {

namespace internal {
class RowConverter;
}  // namespace internal

class CopyRows {
 public:
  // The copies of `source` in `format`; `opaque` sets the fourth bytes of 32-bit copies to 255
  // (copies without alpha beside transparent gaps), `mirrors` makes mirror images available.
  CopyRows(const TBitmap& source, const BitmapFormat& format, bool opaque, bool mirrors);
  ~CopyRows();
  CopyRows(const CopyRows&) = delete;
  CopyRows& operator=(const CopyRows&) = delete;

  int width() const { return source_.width(); }
  int height() const { return source_.height(); }
  const BitmapFormat& format() const { return format_; }
  int bits() const { return bits_; }

  // Row `r` (0 is the top) of the copy, or of its mirror image. Rows made on demand stay valid
  // until release().
  const std::uint8_t* row(int r, bool mirrored);

  // True when the rows made on demand hold as many bytes as they may: what points into them
  // should be handed on, and release() called.
  bool full() const { return madeBytes_ >= kMadeBytes; }
  void release();

 private:
  static constexpr std::size_t kWholeBytes = std::size_t{4} << 20;  // a copy made whole
  static constexpr std::size_t kMadeBytes = std::size_t{2} << 20;   // rows made on demand

  // Row `r` of the copy in the sheet's format, without mirroring, into `out`.
  void convert(int r, std::uint8_t* out);
  void mirror(const std::uint8_t* in, std::uint8_t* out) const;
  const std::uint8_t* plainRow(int r);

  const TBitmap& source_;
  BitmapFormat format_;
  bool opaque_;
  int bits_;
  std::size_t stride_;
  bool direct_;  // the source's own rows serve
  std::unique_ptr<internal::RowConverter> converter_;
  std::vector<std::uint8_t> whole_;        // every row, when made whole
  std::vector<std::uint8_t> wholeMirror_;  // every mirrored row, when made whole
  std::unordered_map<std::int64_t, std::vector<std::uint8_t>> made_;  // key: row * 2 + mirrored
  std::size_t madeBytes_ = 0;
};

}  // namespace picture
