// A sheet's rows into a bitmap in memory, in the bitmap's own storage order, so that every row
// is one copy: the sink a sheet is built in when it has to be held, shown or saved whole.
#pragma once

#include "core/bitmap.h"
#include "io/row_sink.h"

namespace picture {

class BitmapRowSink : public RowSink {
 public:
  // Makes the bitmap of the shape (all pixel bytes zero); throws EOutOfResources naming the size
  // when it does not fit in memory.
  explicit BitmapRowSink(const SheetShape& shape);

  bool topRowFirst() const override { return bitmap_.topDown(); }
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;

  // The bitmap the rows went into.
  TBitmap take() { return std::move(bitmap_); }

 private:
  TBitmap bitmap_;
  std::size_t written_ = 0;  // storage rows filled
};

}  // namespace picture
