// The nearest-neighbour rule every stretch follows, the canvas's and the streamed sheet's alike:
// target column (or row) d of destSize takes source columns [first(d), end(d)) of sourceSize,
// one when enlarging and one or more when shrinking. A target pixel takes the colour of the
// source pixel at first(d), except that a shrunk two-colour source combines the pixels a target
// pixel covers by AND of their indexes, so that index 0 (black) wins.
//
//   NearestAxis columns(sourceWidth, destWidth);
//   std::int64_t x = columns.first(d);
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/pixel_codec.h"

namespace picture::internal {

class NearestAxis {
 public:
  NearestAxis(std::int64_t sourceSize, std::int64_t destSize)
      : source_(sourceSize), dest_(destSize) {}

  std::int64_t first(std::int64_t d) const { return d * source_ / dest_; }
  std::int64_t end(std::int64_t d) const { return std::max(first(d + 1), first(d) + 1); }
  // first(d) for every d from `from` to `to`, both included.
  std::vector<std::int64_t> firsts(std::int64_t from, std::int64_t to) const {
    std::vector<std::int64_t> out(static_cast<std::size_t>(to - from + 1));
    for (std::int64_t d = from; d <= to; ++d) out[static_cast<std::size_t>(d - from)] = first(d);
    return out;
  }

 private:
  std::int64_t source_;
  std::int64_t dest_;
};

// True when a stretch of a `sourceBits` source combines source pixels: a shrunk two-colour one.
inline bool combinesPixels(int sourceBits, std::int64_t sourceWidth, std::int64_t sourceHeight,
                           std::int64_t destWidth, std::int64_t destHeight) {
  return sourceBits == 1 && (destWidth < sourceWidth || destHeight < sourceHeight);
}

// The AND of the 1-bit indexes of source rows [fromRow, toRow) and columns [fromColumn,
// toColumn), stopping at the first 0: `rowAt(sy)` gives a row's bytes, `columnAt(sx)` the
// column of a row that holds source column sx.
template <class RowAt, class ColumnAt>
std::uint32_t combinedIndex(const RowAt& rowAt, std::int64_t fromRow, std::int64_t toRow,
                            std::int64_t fromColumn, std::int64_t toColumn,
                            const ColumnAt& columnAt) {
  std::uint32_t value = 1;
  for (std::int64_t sy = fromRow; sy < toRow && value; ++sy) {
    const std::uint8_t* in = rowAt(sy);
    for (std::int64_t sx = fromColumn; sx < toColumn && value; ++sx) {
      value &= readValue(in, columnAt(sx), 1);
    }
  }
  return value;
}

}  // namespace picture::internal
