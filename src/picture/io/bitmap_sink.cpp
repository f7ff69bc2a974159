#include "io/bitmap_sink.h"

#include <cstring>
#include <utility>

namespace picture {

BitmapRowSink::BitmapRowSink(const SheetShape& shape) : RowSink(shape.stride()) {
  if (shape.hasPixels()) {
    bitmap_ = TBitmap::create(shape.width, shape.height, shape.topDown, shape.format);
  }
  bitmap_.setPalette(shape.palette);
  bitmap_.setCoreHeader(shape.header.coreHeader);
  bitmap_.setHeaderValues(shape.header.xPelsPerMeter, shape.header.yPelsPerMeter,
                          shape.header.colorsUsed, shape.header.colorsImportant);
}

void BitmapRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  const std::size_t bytes = rowBytes();
  std::uint8_t* storage = bitmap_.bits();
  for (std::size_t i = 0; i < count; ++i, ++written_) {
    std::memcpy(storage + written_ * bytes, rows + i * stride, bytes);
  }
}

}  // namespace picture
