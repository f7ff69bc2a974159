#include "io/row_sink.h"

#include <algorithm>
#include <cstring>

namespace picture {

void RowSink::writeRowPieces(std::span<const BytePiece> pieces) {
  const std::size_t stride = stride_;
  for (const BytePiece& piece : pieces) {
    const auto* at = static_cast<const std::uint8_t*>(piece.bytes);
    std::size_t left = piece.count;
    if (!partial_.empty()) {
      const std::size_t taken = std::min(left, stride - partial_.size());
      partial_.insert(partial_.end(), at, at + taken);
      at += taken;
      left -= taken;
      if (partial_.size() < stride) continue;
      writeRows(partial_.data(), 1, stride);
      partial_.clear();
    }
    // Whole rows straight from the piece; the start of a row waits for the next pieces.
    if (const std::size_t whole = left / stride; whole > 0) {
      writeRows(at, whole, stride);
      at += whole * stride;
      left -= whole * stride;
    }
    if (left > 0) {
      partial_.reserve(stride);
      partial_.assign(at, at + left);
    }
  }
}

void RowSink::writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) {
  for (std::uint64_t i = 0; i < times; ++i) writeRowPieces(band);
}

}  // namespace picture
