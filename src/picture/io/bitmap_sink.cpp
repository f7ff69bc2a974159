/*
 * Streams rows into a bitmap's storage through one running byte offset, written_, which every
 * write advances in the bitmap's own row order. put is where all bytes land: it refuses writes
 * past the storage and skips bytes that fall below kept_. writeRows and writeRowPieces feed put,
 * and writeRepeatedRows writes one band and then copies it forward inside the storage.
 */
#include "io/bitmap_sink.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace picture {

BitmapRowSink::BitmapRowSink(TBitmap& bitmap, std::size_t keptRows)
    : RowSink(bitmap.stride()), topDown_(bitmap.topDown()),
      storage_(bitmap.hasPixels() ? bitmap.bits() : nullptr), size_(bitmap.imageSize()),
      kept_(std::min(keptRows * bitmap.stride(), bitmap.imageSize())) {}

void BitmapRowSink::put(const std::uint8_t* bytes, std::size_t count) {
  if (count > size_ - written_) throw std::logic_error("more rows than the bitmap holds");
  if (written_ + count > kept_) {
    // For example, with kept_ 100, written_ 80 and count 50, the first 20 bytes are skipped and 30
    // are copied to offset 100.
    const std::size_t skipped = written_ < kept_ ? kept_ - written_ : 0;
    std::memcpy(storage_ + written_ + skipped, bytes + skipped, count - skipped);
  }
  written_ += count;
}

void BitmapRowSink::writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) {
  const std::size_t bytes = rowBytes();
  if (stride == bytes) {
    put(rows, count * bytes);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) put(rows + i * stride, bytes);
}

void BitmapRowSink::writeRowPieces(std::span<const BytePiece> pieces) {
  for (const BytePiece& piece : pieces) put(static_cast<const std::uint8_t*>(piece.bytes), piece.count);
}

void BitmapRowSink::writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) {
  std::size_t bandBytes = 0;
  for (const BytePiece& piece : band) bandBytes += piece.count;
  if (times == 0 || bandBytes == 0) return;
  // The check divides instead of multiplying, so times * bandBytes cannot overflow.
  if (times > (size_ - written_) / bandBytes) {
    throw std::logic_error("more rows than the bitmap holds");
  }
  const std::size_t start = written_;
  writeRowPieces(band);
  // [start, start + done) holds whole bands; the next `count` bytes repeat its start. Bytes
  // among the kept rows are there already.
  const std::size_t total = bandBytes * static_cast<std::size_t>(times);
  std::size_t done = bandBytes;
  while (done < total) {
    // Each step copies either everything done so far or everything left, whichever is smaller; 5
    // bands take copies of 1, 2 and then 1 band after the first.
    const std::size_t count = std::min(done, total - done);
    // Source and target never overlap: the copy reads from exactly `done` bytes back, and its
    // length never exceeds `done`.
    const std::size_t from = std::max(start + done, kept_);
    const std::size_t end = start + done + count;
    if (from < end) std::memcpy(storage_ + from, storage_ + from - done, end - from);
    done += count;
  }
  written_ = start + total;
}

}  // namespace picture
