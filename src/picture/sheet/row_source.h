// What makes a sheet's rows, and the one loop that hands them to a sink. A row source says,
// row by row in the order the sink takes them, either "a band of rows repeats from here" or
// "these are the pieces of the next row"; the driver gathers the pieces into batches of one
// gathered write, hands repeated bands over in calls of a bounded size, and reports progress.
//
//   std::unique_ptr<RowSource> rows = gridRows(tile, across, down, sink.topRowFirst());
//   writeSourceRows(*rows, sink, progress);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/byte_sink.h"
#include "io/row_sink.h"
#include "sheet/progress.h"

namespace picture {

// The pieces of the rows a source has made since the last hand-over.
class RowPieces {
 public:
  static constexpr std::size_t kPieces = 1024;  // pieces a gathered write takes at once (IOV_MAX)

  void add(const BytePiece& piece) { pieces_.push_back(piece); }
  // Adds `piece`, as part of the last piece when it follows on from it in memory.
  void append(const BytePiece& piece) {
    if (!pieces_.empty() &&
        static_cast<const std::uint8_t*>(pieces_.back().bytes) + pieces_.back().count ==
            piece.bytes) {
      pieces_.back().count += piece.count;
    } else {
      pieces_.push_back(piece);
    }
  }
  bool full() const { return pieces_.size() >= kPieces; }
  bool empty() const { return pieces_.empty(); }
  std::span<const BytePiece> pieces() const { return pieces_; }
  void clear() { pieces_.clear(); }

 private:
  std::vector<BytePiece> pieces_;
};

// A band of `rows` rows, given as pieces that together make whole rows, that the sheet shows
// `times` times in a row.
struct RepeatedBand {
  std::span<const BytePiece> pieces;
  std::uint64_t rows = 0;
  std::uint64_t times = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows of the sheet.
  virtual std::uint64_t rows() const = 0;
  // The band that repeats from row `next` on (counted in the sink's order), if the source
  // knows one there; `times` 0 where it does not.
  virtual RepeatedBand repeatedBand(std::uint64_t /*next*/) { return {}; }
  // Adds the pieces of row `i` (counted in the sink's order) to `out`.
  virtual void addRow(std::uint64_t i, RowPieces& out) = 0;
  // True when the room the pieces added so far point into is used up: they are handed over
  // before another row is made.
  virtual bool full() const { return false; }
  // What was added has gone to the sink: the room it pointed into may be used again.
  virtual void handedOver() {}
};

// Hands every row of `source` to `sink`, with progress in rows after each hand-over.
void writeSourceRows(RowSource& source, RowSink& sink, const Progress& progress = {});

}  // namespace picture
