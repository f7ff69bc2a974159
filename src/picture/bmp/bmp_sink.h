// A sheet's rows into a BMP file: the headers that the sheet's shape gives, then the rows in the
// order the file stores them. The file's 4 GiB limit is checked when the sink is made, so a
// sheet too large for the format fails before any file is touched.
#pragma once

#include <cstdint>
#include <vector>

#include "io/row_sink.h"

namespace picture {

class Formats;

// Registers BMP: read by TBitmap's own loading, written by BmpRowSink; no output options.
void registerBmp(Formats& formats);

class BmpRowSink : public FileRowSink {
 public:
  // Throws EWriteError ("The picture is too large for a BMP file") when the file would pass
  // 4 GiB - 1 bytes.
  explicit BmpRowSink(const SheetShape& shape);

  bool topRowFirst() const override { return topRowFirst_; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  void writeRowPieces(std::span<const BytePiece> pieces) override;

 private:
  std::vector<std::uint8_t> headers_;
  bool topRowFirst_ = false;
  ByteSink* out_ = nullptr;
};

}  // namespace picture
