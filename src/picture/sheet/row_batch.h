// The one place where a sheet's producers hand their rows to a sink: a producer adds the pieces
// of each row (spans of copies, built rows, padding) and says when a row is done; the batch
// goes to the sink as one gathered write once it holds as many pieces as such a write takes,
// and progress is reported in rows after every hand-over.
//
//   RowBatch batch(sink, rows, progress);
//   for (std::uint64_t i = 0; i < rows; ++i) {
//     batch.add({row, rowBytes});
//     batch.rowDone(i + 1);  // hands over when full, and after the last row
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/byte_sink.h"
#include "io/row_sink.h"
#include "sheet/progress.h"

namespace picture {

class RowBatch {
 public:
  static constexpr std::size_t kPieces = 1024;  // pieces a gathered write takes at once (IOV_MAX)

  // For a sheet of `totalRows`; `extra` more pieces than a batch may be added for one row.
  RowBatch(RowSink& sink, std::uint64_t totalRows, const Progress& progress, std::size_t extra = 0)
      : sink_(sink), totalRows_(totalRows), progress_(progress) {
    pieces_.reserve(kPieces + extra);
  }

  void add(const BytePiece& piece) { pieces_.push_back(piece); }
  bool full() const { return pieces_.size() >= kPieces; }

  // `done` rows have been added: they are handed over when the batch is full, when `now`, and
  // after the sheet's last row.
  void rowDone(std::uint64_t done, bool now = false) {
    if (now || full() || done == totalRows_) handOver(done);
  }

  // Hands over what has been added: the first `done` rows of the sheet.
  void handOver(std::uint64_t done) {
    sink_.writeRowPieces(pieces_);
    pieces_.clear();
    if (progress_) progress_(done, totalRows_);
  }

 private:
  RowSink& sink_;
  std::uint64_t totalRows_;
  const Progress& progress_;
  std::vector<BytePiece> pieces_;
};

}  // namespace picture
