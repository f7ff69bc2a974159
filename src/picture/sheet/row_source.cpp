#include "sheet/row_source.h"

#include <algorithm>

namespace picture {
namespace {

// Repetitions of a band handed over in one call cover about this many bytes, so that progress
// is heard of between calls on a large sheet.
constexpr std::uint64_t kBytesPerCall = std::uint64_t{256} << 20;

// Hands `band` to `sink`, after `before` rows of the sheet's `total`.
void writeBand(const RepeatedBand& band, RowSink& sink, std::uint64_t before, std::uint64_t total,
               const Progress& progress) {
  std::uint64_t bandBytes = 0;
  for (const BytePiece& piece : band.pieces) bandBytes += piece.count;
  const std::uint64_t perCall = std::max<std::uint64_t>(1, kBytesPerCall / bandBytes);
  for (std::uint64_t done = 0; done < band.times;) {
    const std::uint64_t now = std::min(perCall, band.times - done);
    sink.writeRepeatedRows(band.pieces, now);
    done += now;
    if (progress) progress(before + done * band.rows, total);
  }
}

}  // namespace

void writeSourceRows(RowSource& source, RowSink& sink, const Progress& progress) {
  const std::uint64_t total = source.rows();
  RowPieces batch;
  std::uint64_t i = 0;
  while (i < total) {
    if (const RepeatedBand band = source.repeatedBand(i); band.times > 0) {
      writeBand(band, sink, i, total, progress);
      i += band.rows * band.times;
      source.handedOver();
      continue;
    }
    source.addRow(i, batch);
    ++i;
    if (batch.full() || i == total || source.full()) {
      sink.writeRowPieces(batch.pieces());
      batch.clear();
      source.handedOver();
      if (progress) progress(i, total);
    }
  }
}

}  // namespace picture
