#include "metafile/clip_region.h"

#include <algorithm>
#include <utility>

namespace picture::internal {
namespace {

// Sorts runs and joins those that overlap or touch.
void normalize(std::vector<Run>& runs) {
  std::erase_if(runs, [](const Run& r) { return r.right <= r.left; });
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.left < b.left; });
  std::size_t kept = 0;
  for (const Run& r : runs) {
    if (kept > 0 && r.left <= runs[kept - 1].right) {
      runs[kept - 1].right = std::max(runs[kept - 1].right, r.right);
    } else {
      runs[kept++] = r;
    }
  }
  runs.resize(kept);
}

bool inside(bool a, bool b, RegionOp op) {
  switch (op) {
    case RegionOp::And:
      return a && b;
    case RegionOp::Or:
      return a || b;
    case RegionOp::Xor:
      return a != b;
    case RegionOp::Diff:
      return a && !b;
    case RegionOp::Copy:
      return b;
  }
  return false;
}

// The runs of one row of each region combined: a walk over the edges of both, left to right.
std::vector<Run> combineRuns(std::span<const Run> a, std::span<const Run> b, RegionOp op) {
  std::vector<Run> out;
  std::size_t i = 0;
  std::size_t j = 0;
  bool inA = false;
  bool inB = false;
  bool was = false;
  int start = 0;
  // Each run gives two edges; the next edge is the smaller of the two lists' next.
  auto edgeOf = [](std::span<const Run> runs, std::size_t k) {
    return k % 2 == 0 ? runs[k / 2].left : runs[k / 2].right;
  };
  while (i < 2 * a.size() || j < 2 * b.size()) {
    const bool takeA = j >= 2 * b.size() || (i < 2 * a.size() && edgeOf(a, i) <= edgeOf(b, j));
    const int x = takeA ? edgeOf(a, i) : edgeOf(b, j);
    // Every edge at x changes its side before the result is looked at.
    while (i < 2 * a.size() && edgeOf(a, i) == x) inA = ++i % 2 == 1;
    while (j < 2 * b.size() && edgeOf(b, j) == x) inB = ++j % 2 == 1;
    const bool now = inside(inA, inB, op);
    if (now && !was) start = x;
    if (!now && was && x > start) out.push_back({start, x});
    was = now;
  }
  return out;
}

}  // namespace

ClipRegion ClipRegion::rectangle(const Rect& r) {
  ClipRegion region;
  if (r.right > r.left && r.bottom > r.top)
    region.bands_.push_back({r.top, r.bottom, {{r.left, r.right}}});
  return region;
}

std::optional<ClipRegion> ClipRegion::ofRectangles(std::span<const Rect> rects,
                                                   const SpendWork& spend) {
  std::vector<Rect> sorted;
  std::vector<int> rows;
  for (const Rect& r : rects) {
    if (r.right <= r.left || r.bottom <= r.top) continue;
    sorted.push_back(r);
    rows.push_back(r.top);
    rows.push_back(r.bottom);
  }
  if (!spend(sorted.size() + 1)) return std::nullopt;
  std::sort(sorted.begin(), sorted.end(),
            [](const Rect& a, const Rect& b) { return a.top < b.top; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // A sweep down the rows: the rectangles that cover a band are those begun and not ended.
  ClipRegion region;
  std::vector<const Rect*> active;
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const int top = rows[k];
    while (next < sorted.size() && sorted[next].top <= top) active.push_back(&sorted[next++]);
    std::erase_if(active, [top](const Rect* r) { return r->bottom <= top; });
    if (!spend(active.size() + 1)) return std::nullopt;
    std::vector<Run> runs;
    runs.reserve(active.size());
    for (const Rect* r : active) runs.push_back({r->left, r->right});
    normalize(runs);
    region.appendBand(top, rows[k + 1], std::move(runs));
  }
  return region;
}

std::optional<ClipRegion> ClipRegion::combined(const ClipRegion& other, RegionOp op,
                                               const SpendWork& spend) const {
  if (op == RegionOp::Copy) {
    if (!spend(other.bands_.size() + 1)) return std::nullopt;
    return other;
  }
  std::vector<int> rows;
  for (const ClipRegion* region : {this, &other}) {
    for (const Band& band : region->bands_) {
      rows.push_back(band.top);
      rows.push_back(band.bottom);
    }
  }
  if (!spend(rows.size() + 1)) return std::nullopt;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  ClipRegion out;
  std::size_t i = 0;
  std::size_t j = 0;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const int top = rows[k];
    while (i < bands_.size() && bands_[i].bottom <= top) ++i;
    while (j < other.bands_.size() && other.bands_[j].bottom <= top) ++j;
    const bool inA = i < bands_.size() && bands_[i].top <= top;
    const bool inB = j < other.bands_.size() && other.bands_[j].top <= top;
    const std::span<const Run> a =
        inA ? std::span<const Run>(bands_[i].runs) : std::span<const Run>();
    const std::span<const Run> b =
        inB ? std::span<const Run>(other.bands_[j].runs) : std::span<const Run>();
    if (!spend(a.size() + b.size() + 1)) return std::nullopt;
    out.appendBand(top, rows[k + 1], combineRuns(a, b, op));
  }
  return out;
}

void ClipRegion::appendRow(int y, std::vector<Run> runs) {
  if (!bands_.empty() && y < bands_.back().bottom) return;
  normalize(runs);
  appendBand(y, y + 1, std::move(runs));
}

void ClipRegion::appendBand(int top, int bottom, std::vector<Run> runs) {
  if (runs.empty() || bottom <= top) return;
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().runs == runs) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back({top, bottom, std::move(runs)});
}

Rect ClipRegion::bounds() const {
  if (bands_.empty()) return Rect{};
  Rect box{bands_.front().runs.front().left, bands_.front().top, bands_.front().runs.back().right,
           bands_.back().bottom};
  for (const Band& band : bands_) {
    box.left = std::min(box.left, band.runs.front().left);
    box.right = std::max(box.right, band.runs.back().right);
  }
  return box;
}

std::span<const Run> ClipRegion::runsAt(int y) const {
  const auto band = std::upper_bound(bands_.begin(), bands_.end(), y,
                                     [](int row, const Band& b) { return row < b.bottom; });
  if (band == bands_.end() || band->top > y) return {};
  return band->runs;
}

bool ClipRegion::contains(int x, int y) const {
  const std::span<const Run> runs = runsAt(y);
  const auto run = std::upper_bound(runs.begin(), runs.end(), x,
                                    [](int column, const Run& r) { return column < r.right; });
  return run != runs.end() && run->left <= x;
}

}  // namespace picture::internal
