#include "metafile/emfplus_fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "metafile/record_fields.h"

namespace picture::internal {
namespace {

// Rows of samples across each pixel of a smooth fill.
constexpr int kSmoothRows = 4;
// Work a pixel laid over what is there costs beyond the unit of writing it: reading,
// mixing and writing it back take several times a span's pixel.
constexpr std::uint64_t kBlendWork = 7;

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int direction;          // +1 downwards, -1 upwards
};

// The edges of the figures that are not level, none with a coordinate that is not sane.
std::vector<Edge> edgesOf(std::span<const PointD> points, std::span<const std::size_t> counts) {
  std::vector<Edge> edges;
  std::size_t first = 0;
  for (std::size_t count : counts) {
    if (count > points.size() - first) break;
    for (std::size_t i = 0; i < count; ++i) {
      const PointD a = points[first + i];
      const PointD b = points[first + (i + 1) % count];
      if (!sane(a.x) || !sane(a.y) || !sane(b.x) || !sane(b.y) || a.y == b.y) continue;
      if (a.y < b.y) {
        edges.push_back({a.x, a.y, b.x, b.y, 1});
      } else {
        edges.push_back({b.x, b.y, a.x, a.y, -1});
      }
    }
    first += count;
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  return edges;
}

// One row's cover of each column from `left`, built from the spans of its sample rows.
class RowCover {
 public:
  RowCover(std::int64_t left, std::int64_t right)
      : left_(left), cover_(static_cast<std::size_t>(right - left) + 1, 0.0) {}

  // Adds `weight` times the part of each pixel that [a, b) covers; a hard fill covers the
  // pixels whose centres lie in it.
  void add(double a, double b, double weight, bool smooth) {
    const auto right = static_cast<double>(left_ + static_cast<std::int64_t>(cover_.size()) - 1);
    a = std::clamp(a, static_cast<double>(left_), right);
    b = std::clamp(b, static_cast<double>(left_), right);
    if (!smooth) {
      addWhole(static_cast<std::int64_t>(std::ceil(a - 0.5)),
               static_cast<std::int64_t>(std::ceil(b - 0.5)), weight);
      return;
    }
    if (b <= a) return;
    const auto ia = static_cast<std::int64_t>(std::floor(a));
    const auto ib = static_cast<std::int64_t>(std::floor(b));
    if (ia == ib) {
      addPart(ia, (b - a) * weight);
      return;
    }
    addPart(ia, (static_cast<double>(ia) + 1 - a) * weight);
    addWhole(ia + 1, ib, weight);
    addPart(ib, (b - static_cast<double>(ib)) * weight);
  }

  // Calls `put(x, cover)` for each column where the cover changes and `run(from, to,
  // cover)` for the columns between, which share the cover of whole runs, left to right;
  // then clears the row. Only the columns something touched are visited one by one.
  template <typename Put, typename Run>
  void flush(Put put, Run run) {
    std::sort(touched_.begin(), touched_.end());
    touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    const std::int64_t columns = std::ssize(cover_) - 1;
    double whole = 0;
    std::int64_t previous = -1;
    for (const std::int64_t i : touched_) {
      const auto at = static_cast<std::size_t>(i);
      if (previous >= 0 && i > previous + 1 && whole > 1e-6) {
        run(left_ + previous + 1, left_ + std::min(i, columns), std::min(whole, 1.0));
      }
      if (!wholes_.empty()) {
        whole += wholes_[at];
        wholes_[at] = 0;
      }
      const double cover = cover_[at] + whole;
      cover_[at] = 0;
      if (i < columns && cover > 1e-6) put(left_ + i, std::min(cover, 1.0));
      previous = i;
    }
    touched_.clear();
  }

 private:
  void touch(std::int64_t i) { touched_.push_back(i); }
  void addPart(std::int64_t x, double amount) {
    const std::int64_t i = x - left_;
    if (i < 0 || i >= std::ssize(cover_) - 1) return;
    cover_[static_cast<std::size_t>(i)] += amount;
    touch(i);
  }
  // Columns [from, to) each take `weight`: a step up at `from` and down at `to`.
  void addWhole(std::int64_t from, std::int64_t to, double weight) {
    from = std::max(from - left_, std::int64_t{0});
    to = std::min(to - left_, std::ssize(cover_) - 1);
    if (from >= to) return;
    if (wholes_.empty()) wholes_.assign(cover_.size(), 0.0);
    wholes_[static_cast<std::size_t>(from)] += weight;
    wholes_[static_cast<std::size_t>(to)] -= weight;
    touch(from);
    touch(to);
  }

  std::int64_t left_;
  std::vector<double> cover_;
  std::vector<double> wholes_;
  std::vector<std::int64_t> touched_;  // columns with a part cover or a step, unsorted
};

// Where the sample row at `y` crosses the active edges, with the direction of each.
void crossings(std::span<const Edge* const> active, double y,
               std::vector<std::pair<double, int>>& out) {
  out.clear();
  for (const Edge* e : active) {
    if (y < e->y0 || y >= e->y1) continue;
    out.emplace_back(e->x0 + (y - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->direction);
  }
  std::sort(out.begin(), out.end());
}

// Adds the inside spans of one sample row to the row's cover.
void coverSampleRow(std::span<const std::pair<double, int>> cuts, FillRule rule, double weight,
                    bool smooth, RowCover& row) {
  int winding = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    winding += rule == FillRule::Winding ? cuts[i].second : 1;
    const bool inside = rule == FillRule::Winding ? winding != 0 : (winding & 1) != 0;
    if (inside) row.add(cuts[i].first, cuts[i + 1].first, weight, smooth);
  }
}

// Puts the row's covered pixels down: whole runs of an opaque tint as spans, the others one
// by one over what is there.
void putRow(Raster& raster, int y, RowCover& row, const Shade& shade) {
  const Rect& clip = raster.clip();
  std::int64_t runStart = -1, runEnd = -1;
  auto flushRun = [&] {
    if (runStart < runEnd) raster.fillSpan(y, runStart, runEnd, Paint{shade.tint.color});
    runStart = runEnd = -1;
  };
  const bool opaque = !shade.at && shade.tint.alpha == 255;
  const auto put = [&](std::int64_t x, double cover) {
    if (opaque && cover >= 1.0) {
      if (x != runEnd) flushRun();
      if (runStart < 0) runStart = x;
      runEnd = x + 1;
      return;
    }
    flushRun();
    if (x < clip.left || x >= clip.right) return;
    const int px = static_cast<int>(x);
    const Tint tint = shade.at ? shade.at(px + 0.5, y + 0.5) : shade.tint;
    if (tint.alpha == 0 || !raster.spend(kBlendWork)) return;
    raster.plot(px, y, blendOver(raster.pixel(px, y), tint, cover));
  };
  row.flush(put, [&](std::int64_t from, std::int64_t to, double cover) {
    if (opaque && cover >= 1.0) {
      if (from != runEnd) flushRun();
      if (runStart < 0) runStart = from;
      runEnd = to;
      return;
    }
    for (std::int64_t x = from; x < to; ++x) put(x, cover);
  });
  flushRun();
}

}  // namespace

Color blendOver(Color under, Tint tint, double cover) {
  const int a = static_cast<int>(std::clamp(cover, 0.0, 1.0) * tint.alpha + 0.5);
  auto mix = [a](std::uint8_t below, std::uint8_t above) {
    return static_cast<std::uint8_t>((below * (255 - a) + above * a + 127) / 255);
  };
  return Color{mix(under.red, tint.color.red), mix(under.green, tint.color.green), mix(under.blue, tint.color.blue)};
}

void fillCovered(Raster& raster, std::span<const PointD> points,
                 std::span<const std::size_t> counts, FillRule rule, const Shade& shade,
                 bool smooth) {
  const std::vector<Edge> edges = edgesOf(points, counts);
  const Rect& clip = raster.clip();
  if (edges.empty() || clip.left >= clip.right || clip.top >= clip.bottom) return;
  double bottom = edges.front().y1;
  for (const Edge& e : edges) bottom = std::max(bottom, e.y1);
  const auto firstRow = std::max<std::int64_t>(clip.top, std::int64_t(std::floor(edges[0].y0)));
  const auto endRow = std::min<std::int64_t>(clip.bottom, std::int64_t(std::ceil(bottom)));
  RowCover row(clip.left, clip.right);
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> cuts;
  std::size_t next = 0;
  const int samples = smooth ? kSmoothRows : 1;
  for (std::int64_t y = firstRow; y < endRow; ++y) {
    while (next < edges.size() && edges[next].y0 < double(y + 1)) active.push_back(&edges[next++]);
    std::erase_if(active, [y](const Edge* e) { return e->y1 <= double(y); });
    if (!raster.spend(active.size() * samples + 1)) return;
    for (int k = 0; k < samples; ++k) {
      crossings(active, double(y) + (k + 0.5) / samples, cuts);
      coverSampleRow(cuts, rule, 1.0 / samples, smooth, row);
    }
    putRow(raster, static_cast<int>(y), row, shade);
  }
}

}  // namespace picture::internal
