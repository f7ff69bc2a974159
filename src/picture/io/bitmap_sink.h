// A sheet's rows into a bitmap in memory, in the bitmap's own storage order: the window's sheet.
// A band the sheet repeats is written once and then copied in doubling steps, and rows the
// bitmap already holds are not written again.
//
//   sheet.setSizeForOverwrite(width * across, height * down);
//   BitmapRowSink sink(sheet);
//   writeGridRows(tile, across, down, sink);
#pragma once

#include <cstddef>

#include "core/bitmap.h"
#include "io/row_sink.h"

namespace picture {

class BitmapRowSink : public RowSink {
 public:
  // Writes into `bitmap`, which already has the sheet's size and format. Its first `keptRows`
  // rows in storage order already hold what the sheet puts there and are left as they are.
  explicit BitmapRowSink(TBitmap& bitmap, std::size_t keptRows = 0);

  bool topRowFirst() const override { return topDown_; }
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  void writeRowPieces(std::span<const BytePiece> pieces) override;
  void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) override;

 private:
  // Copies `count` bytes to the next storage bytes, except those among the kept rows.
  void put(const std::uint8_t* bytes, std::size_t count);

  bool topDown_;
  std::uint8_t* storage_;
  std::size_t size_;     // storage bytes
  std::size_t kept_;     // storage bytes that are not written again
  std::size_t written_ = 0;
};

}  // namespace picture
