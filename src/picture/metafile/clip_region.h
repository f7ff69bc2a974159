// The clip of the metafile player: a set of pixels of the target made of rectangles, kept as
// bands of rows that share the same runs of columns, top to bottom. A row finds its runs by one
// search, and two regions combine band by band, as regions do on Windows.
//
//   ClipRegion box = ClipRegion::rectangle(Rect{0, 0, 50, 50});
//   auto cut = box.combined(ClipRegion::rectangle(Rect{20, 20, 40, 40}), RegionOp::Diff, spend);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/canvas.h"

namespace picture::internal {

// How a region combines with the clip, numbered as the clipping records number them.
enum class RegionOp : std::uint8_t { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// Columns [left, right) of a row.
struct Run {
  int left = 0;
  int right = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

// Takes units of work from a budget; false when it is gone.
using SpendWork = std::function<bool(std::uint64_t)>;

class ClipRegion {
 public:
  // Rows [top, bottom) that all hold the same runs, left to right, apart and not touching.
  struct Band {
    int top = 0;
    int bottom = 0;
    std::vector<Run> runs;
  };

  ClipRegion() = default;  // no pixels
  static ClipRegion rectangle(const Rect& r);
  // The pixels that any of `rects` covers, paying a unit a rectangle in each band it makes;
  // nothing when the work runs out.
  static std::optional<ClipRegion> ofRectangles(std::span<const Rect> rects,
                                                const SpendWork& spend);

  // The pixels of this region combined with `other`'s by `op` (Copy gives `other`), paying a
  // unit a run looked at; nothing when the work runs out.
  std::optional<ClipRegion> combined(const ClipRegion& other, RegionOp op,
                                     const SpendWork& spend) const;

  // Adds row `y`, below every row added so far, with `runs` in any order (they may overlap).
  void appendRow(int y, std::vector<Run> runs);

  bool empty() const { return bands_.empty(); }
  // The smallest rectangle that holds every pixel; an empty rectangle for no pixels.
  Rect bounds() const;
  // Whether the region is one rectangle (or no pixels).
  bool isRectangle() const { return bands_.size() <= 1 && (empty() || bands_[0].runs.size() == 1); }
  // The runs of row y, left to right; none outside the region.
  std::span<const Run> runsAt(int y) const;
  bool contains(int x, int y) const;
  const std::vector<Band>& bands() const { return bands_; }

 private:
  // Adds a band below the last, joining it to the last when it continues it with the same runs.
  void appendBand(int top, int bottom, std::vector<Run> runs);

  std::vector<Band> bands_;
};

}  // namespace picture::internal
