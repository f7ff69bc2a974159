#include "bmp/bmp_sink.h"

#include <memory>
#include <string>

#include "bmp/bmp_reader.h"
#include "bmp/bmp_writer.h"
#include "core/errors.h"
#include "io/formats.h"

namespace picture {

BmpRowSink::BmpRowSink(const SheetShape& shape) : FileRowSink(shape.stride()) {
  BmpLayout layout;
  layout.width = shape.width;
  layout.height = shape.height;
  layout.format = &shape.format;
  layout.palette = &shape.palette;
  layout.topDown = shape.topDown;
  layout.header = shape.header;
  headers_ = bmpHeaders(layout);
  topRowFirst_ = layout.fileTopDown();
}

void BmpRowSink::begin(ByteSink& out) {
  out_ = &out;
  out.write(headers_.data(), headers_.size());
}

void BmpRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  if (stride == rowBytes()) {
    out_->write(rows, count * stride);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out_->write(rows + i * stride, rowBytes());
}

// The file stores the rows as they come: the pieces go out in one gathered write.
void BmpRowSink::writeRowPieces(std::span<const BytePiece> pieces) { out_->writePieces(pieces); }

}  // namespace picture

namespace picture {
namespace {

std::unique_ptr<FileRowSink> openBmpSink(const SheetShape& shape) {
  return std::make_unique<BmpRowSink>(shape);
}

void saveBmp(const TBitmap& bitmap, const OutputTarget& target, const SheetShape&) {
  saveBmpFile(bitmap, target);
}

// A BMP file holds its width and height as signed 32-bit numbers: a side past that range is
// the format's limit before it is a question of memory.
[[noreturn]] void refuseBmpSheet(std::int64_t, std::int64_t, int) {
  throw EWriteError(kTooLargeForBmp);
}

}  // namespace

void registerBmp(Formats& formats) {
  Format bmp = readFormat("bmp", "BMP", "Bitmaps", {"bmp"}, kBitmapClass, &isBmpFile);
  bmp.describe = &describeBitmapFile;
  bmp.openSink = &openBmpSink;
  bmp.saveBitmap = &saveBmp;
  bmp.refuseSheet = &refuseBmpSheet;
  bmp.holds.indexed = true;
  bmp.holds.largestFile = 0xFFFFFFFFull;  // the file's size is held in 32 bits
  formats.add(std::move(bmp));
}

}  // namespace picture
