#include "metafile/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace picture::internal {
namespace {

// Hatch styles: lines every 8 pixels, laid out in target coordinates.
constexpr int kHatchHorizontal = 0;
constexpr int kHatchVertical = 1;
constexpr int kHatchForwardDiagonal = 2;
constexpr int kHatchBackwardDiagonal = 3;
constexpr int kHatchCross = 4;
constexpr int kHatchDiagonalCross = 5;

bool onHatch(int hatch, std::int64_t x, std::int64_t y) {
  const bool horizontal = (y & 7) == 0;
  const bool vertical = (x & 7) == 0;
  const bool forward = ((x - y) & 7) == 0;
  const bool backward = ((x + y) & 7) == 0;
  switch (hatch) {
    case kHatchHorizontal:
      return horizontal;
    case kHatchVertical:
      return vertical;
    case kHatchForwardDiagonal:
      return forward;
    case kHatchBackwardDiagonal:
      return backward;
    case kHatchCross:
      return horizontal || vertical;
    case kHatchDiagonalCross:
      return forward || backward;
    default:
      return true;
  }
}

// Points further out than this are pulled in before any rounding to integers; the clip is
// never more than 2^15 pixels from the origin, so nothing that is drawn moves.
constexpr double kFarAway = 1 << 26;

constexpr double kMaxWidth = 1 << 16;

double pullIn(double v) { return std::isnan(v) ? 0 : std::clamp(v, -kFarAway, kFarAway); }

struct Edge {
  double x0, y0, x1, y1;
  int direction;  // +1 going down, -1 going up
};

}  // namespace

Raster::Raster(TBitmap& target, Rect clip, std::uint64_t budget)
    : target_(target), budget_(budget), codec_(target.format()), bits_(target.bitsPerPixel()) {
  clip_.left = std::max(clip.left, 0);
  clip_.top = std::max(clip.top, 0);
  clip_.right = std::min(clip.right, target.hasPixels() ? target.width() : 0);
  clip_.bottom = std::min(clip.bottom, target.hasPixels() ? target.height() : 0);
  if (clip_.right < clip_.left) clip_.right = clip_.left;
  if (clip_.bottom < clip_.top) clip_.bottom = clip_.top;
  base_ = clip_;
}

void Raster::limitTo(std::shared_ptr<const ClipRegion> limit) {
  clip_ = base_;
  region_.reset();
  if (!limit) return;
  const Rect box = limit->bounds();
  clip_.left = std::clamp(box.left, base_.left, base_.right);
  clip_.right = std::clamp(box.right, clip_.left, base_.right);
  clip_.top = std::clamp(box.top, base_.top, base_.bottom);
  clip_.bottom = std::clamp(box.bottom, clip_.top, base_.bottom);
  if (!limit->isRectangle()) region_ = std::move(limit);
}

bool Raster::spend(std::uint64_t units) {
  if (units >= budget_) {
    budget_ = 0;
    return false;
  }
  budget_ -= units;
  return true;
}

std::uint32_t Raster::valueOf(Color color) {
  if (!haveLast_ || !(color == lastColor_)) {
    lastValue_ = codec_.encode(color);
    lastColor_ = color;
    haveLast_ = true;
  }
  return lastValue_;
}

Color Raster::pixel(int x, int y) const {
  return codec_.decode(readValue(target_.scanLine(y), x, bits_));
}

void Raster::plot(int x, int y, Color color) {
  if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
  if ((region_ && !region_->contains(x, y)) || !spend(1)) return;
  if (op_ != kOpPatternCopy) {
    if (op_ == kOpDestination) return;
    color = combine(op_, color, Color{}, pixel(x, y));
  }
  writeValue(target_.scanLine(y), x, bits_, valueOf(color));
}

std::optional<Color> paintAt(const Paint& paint, std::int64_t x, std::int64_t y) {
  if (const Pattern* pattern = paint.pattern.get()) {
    return pattern->colors[static_cast<std::size_t>((y % pattern->height) * pattern->width +
                                                    x % pattern->width)];
  }
  if (paint.hatch < 0 || onHatch(paint.hatch, x, y)) return paint.color;
  return paint.gaps;
}

void Raster::fillSpan(int y, std::int64_t left, std::int64_t right, const Paint& paint) {
  if (y < clip_.top || y >= clip_.bottom) return;
  left = std::max<std::int64_t>(left, clip_.left);
  right = std::min<std::int64_t>(right, clip_.right);
  if (left >= right) return;
  std::uint8_t* row = target_.scanLine(y);
  if (!region_) {
    fillRun(row, y, left, right, paint);
    return;
  }
  for (const Run& run : region_->runsAt(y)) {
    if (run.right <= left) continue;
    if (run.left >= right || !spend(1)) break;
    fillRun(row, y, std::max<std::int64_t>(left, run.left),
            std::min<std::int64_t>(right, run.right), paint);
  }
}

void Raster::mixRun(std::uint8_t* row, int y, std::int64_t left, std::int64_t right,
                    const Paint& paint) {
  if (op_ == kOpDestination) return;
  for (std::int64_t x = left; x < right; ++x) {
    const std::optional<Color> color = paintAt(paint, x, y);
    if (!color) continue;
    const Color under = codec_.decode(readValue(row, x, bits_));
    writeValue(row, x, bits_, valueOf(combine(op_, *color, Color{}, under)));
  }
}

void Raster::fillRun(std::uint8_t* row, int y, std::int64_t left, std::int64_t right,
                     const Paint& paint) {
  if (left >= right || !spend(static_cast<std::uint64_t>(right - left))) return;
  if (op_ != kOpPatternCopy) {
    mixRun(row, y, left, right, paint);
    return;
  }
  if (const Pattern* pattern = paint.pattern.get()) {
    const auto width = static_cast<std::int64_t>(pattern->width);
    const Color* tileRow = pattern->colors.data() + (y % pattern->height) * width;
    for (std::int64_t x = left; x < right; ++x) {
      writeValue(row, x, bits_, valueOf(tileRow[x % width]));
    }
    return;
  }
  const std::uint32_t value = valueOf(paint.color);
  if (bits_ == 32 && paint.hatch < 0) {  // the display format: whole values in a row
    for (std::int64_t x = left; x < right; ++x) std::memcpy(row + 4 * x, &value, 4);
    return;
  }
  if (paint.hatch < 0) {
    for (std::int64_t x = left; x < right; ++x) writeValue(row, x, bits_, value);
    return;
  }
  const std::uint32_t gaps = paint.gaps ? valueOf(*paint.gaps) : 0;
  for (std::int64_t x = left; x < right; ++x) {
    if (onHatch(paint.hatch, x, y)) {
      writeValue(row, x, bits_, value);
    } else if (paint.gaps) {
      writeValue(row, x, bits_, gaps);
    }
  }
}

void Raster::fillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                      const Paint& paint) {
  top = std::max<std::int64_t>(top, clip_.top);
  bottom = std::min<std::int64_t>(bottom, clip_.bottom);
  for (std::int64_t y = top; y < bottom && !exhausted(); ++y) {
    fillSpan(static_cast<int>(y), left, right, paint);
  }
}

template <typename SpanFunction>
bool Raster::scanPolygons(std::span<const PointD> points, std::span<const std::size_t> counts,
                          FillRule rule, std::int64_t firstRow, std::int64_t endRow,
                          SpanFunction span) {
  std::vector<Edge> edges;
  std::size_t at = 0;
  double top = kFarAway;
  double bottom = -kFarAway;
  for (std::size_t count : counts) {
    if (count > points.size() - at) break;
    for (std::size_t i = 0; i < count; ++i) {
      PointD a = points[at + i];
      PointD b = points[at + (i + 1) % count];
      a = {pullIn(a.x), pullIn(a.y)};
      b = {pullIn(b.x), pullIn(b.y)};
      if (a.y == b.y) continue;  // a level edge crosses no pixel centre row
      Edge edge = a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1};
      top = std::min(top, edge.y0);
      bottom = std::max(bottom, edge.y1);
      edges.push_back(edge);
    }
    at += count;
  }
  if (edges.empty()) return true;
  if (!spend(edges.size())) return false;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

  // Rows whose centres lie in [top, bottom): row y has its centre at y + 0.5.
  firstRow = std::max<std::int64_t>(firstRow, static_cast<std::int64_t>(std::ceil(top - 0.5)));
  endRow = std::min<std::int64_t>(endRow, static_cast<std::int64_t>(std::ceil(bottom - 0.5)));
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> crossings;
  std::size_t next = 0;
  for (std::int64_t y = firstRow; y < endRow && !exhausted(); ++y) {
    const double centre = static_cast<double>(y) + 0.5;
    while (next < edges.size() && edges[next].y0 <= centre) active.push_back(&edges[next++]);
    std::erase_if(active, [centre](const Edge* e) { return e->y1 <= centre; });
    crossings.clear();
    for (const Edge* e : active) {
      if (e->y0 > centre) continue;
      double x = e->x0 + (centre - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0);
      crossings.emplace_back(x, e->direction);
    }
    if (!spend(crossings.size() + 1)) return false;
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += rule == FillRule::Winding ? crossings[i].second : 1;
      const bool inside = rule == FillRule::Winding ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      // Pixels whose centres lie in [left crossing, right crossing).
      auto from = static_cast<std::int64_t>(std::ceil(crossings[i].first - 0.5));
      auto to = static_cast<std::int64_t>(std::ceil(crossings[i + 1].first - 0.5));
      span(static_cast<int>(y), from, to);
    }
  }
  return !exhausted();
}

void Raster::fillPolygons(std::span<const PointD> points, std::span<const std::size_t> counts,
                          FillRule rule, const Paint& paint) {
  scanPolygons(points, counts, rule, clip_.top, clip_.bottom,
               [&](int y, std::int64_t from, std::int64_t to) { fillSpan(y, from, to, paint); });
}

std::optional<ClipRegion> Raster::regionOf(std::span<const PointD> points,
                                           std::span<const std::size_t> counts, FillRule rule) {
  ClipRegion region;
  std::vector<Run> runs;
  int row = base_.top;
  const bool done = scanPolygons(points, counts, rule, base_.top, base_.bottom,
                                 [&](int y, std::int64_t from, std::int64_t to) {
                                   if (y != row) {
                                     region.appendRow(row, std::move(runs));
                                     runs.clear();
                                     row = y;
                                   }
                                   from = std::max<std::int64_t>(from, base_.left);
                                   to = std::min<std::int64_t>(to, base_.right);
                                   if (from < to) runs.push_back({int(from), int(to)});
                                 });
  if (!done) return std::nullopt;
  region.appendRow(row, std::move(runs));
  return region;
}

std::pair<double, double> partInside(PointD a, PointD b, const Rect& clip, double margin) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - (clip.left - margin), (clip.right + margin) - a.x,
                       a.y - (clip.top - margin), (clip.bottom + margin) - a.y};
  double t0 = 0;
  double t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return {1, 0};
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return {t0, t1};
}

void Raster::line(PointD from, PointD to, bool last, Color color) {
  // Cut the segment to the clip widened by a pixel, so that the rounded ends stay near it and
  // the loop below runs over visible pixels only.
  from = {pullIn(from.x), pullIn(from.y)};
  to = {pullIn(to.x), pullIn(to.y)};
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const auto [t0, t1] = partInside(from, to, clip_, 1.0);
  if (t0 > t1) return;
  const bool cutEnd = t1 < 1;
  std::int64_t x0 = pixelOf(from.x + t0 * dx);
  std::int64_t y0 = pixelOf(from.y + t0 * dy);
  const std::int64_t x1 = pixelOf(from.x + t1 * dx);
  const std::int64_t y1 = pixelOf(from.y + t1 * dy);

  const std::int64_t stepsX = std::abs(x1 - x0);
  const std::int64_t stepsY = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  std::int64_t error = stepsX + stepsY;
  while (!exhausted()) {
    const bool atEnd = x0 == x1 && y0 == y1;
    if (atEnd && !last && !cutEnd) return;
    plot(static_cast<int>(x0), static_cast<int>(y0), color);
    if (atEnd) return;
    const std::int64_t twice = 2 * error;
    if (twice >= stepsY) {
      error += stepsY;
      x0 += sx;
    }
    if (twice <= stepsX) {
      error += stepsX;
      y0 += sy;
    }
  }
}

namespace {

// Pieces of a wide line are gathered and filled together up to about this many edges, so that
// a long polyline needs no more memory than this at once.
constexpr std::size_t kPieceEdges = std::size_t{1} << 16;

PointD plus(PointD a, PointD b) { return {a.x + b.x, a.y + b.y}; }
PointD minus(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }
PointD times(PointD a, double k) { return {a.x * k, a.y * k}; }
double dot(PointD a, PointD b) { return a.x * b.x + a.y * b.y; }
double cross(PointD a, PointD b) { return a.x * b.y - a.y * b.x; }

// The outline of a wide line as closed pieces (segments, joins, ends) that all wind the same
// way, so that their union fills by the winding rule with each pixel written once. A piece
// that lies wholly outside the clip adds nothing inside it and is left out.
class Outline {
 public:
  explicit Outline(const Rect& clip)
      : left_(clip.left - 1.0),
        top_(clip.top - 1.0),
        right_(clip.right + 1.0),
        bottom_(clip.bottom + 1.0) {}

  void add(std::initializer_list<PointD> piece) { add(std::span<const PointD>(piece)); }
  void add(std::span<const PointD> piece) {
    if (piece.empty()) return;
    double minX = piece[0].x, maxX = piece[0].x, minY = piece[0].y, maxY = piece[0].y;
    for (const PointD& p : piece) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    if (maxX < left_ || minX > right_ || maxY < top_ || minY > bottom_) return;
    double area = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      area += cross(piece[i], piece[(i + 1) % piece.size()]);
    }
    if (area >= 0) {
      points.insert(points.end(), piece.begin(), piece.end());
    } else {
      points.insert(points.end(), piece.rbegin(), piece.rend());
    }
    counts.push_back(piece.size());
  }
  void disc(PointD centre, double radius) {
    if (!near(centre, radius)) return;
    const int sides = sidesOf(radius);
    ring_.resize(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) {
      const double angle = 2 * std::numbers::pi * i / sides;
      ring_[static_cast<std::size_t>(i)] = {centre.x + radius * std::cos(angle),
                                            centre.y + radius * std::sin(angle)};
    }
    add(ring_);
  }
  // The slice of the disc around `centre` from `from` to `to` (offsets of the disc's radius
  // from the centre, the short way round): the outer side of a round join, which the two
  // segments' own pieces leave open. A smooth curve turns little at each point, so its joins
  // cost a few edges each rather than a whole disc.
  void wedge(PointD centre, PointD from, PointD to) {
    const double radius = std::hypot(from.x, from.y);
    if (!near(centre, radius)) return;
    const double start = std::atan2(from.y, from.x);
    double sweep = std::atan2(to.y, to.x) - start;
    if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
    if (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
    const int steps = std::max(
        1, static_cast<int>(std::ceil(std::abs(sweep) / (2 * std::numbers::pi) * sidesOf(radius))));
    ring_.assign(1, centre);
    for (int i = 0; i <= steps; ++i) {
      const double angle = start + sweep * i / steps;
      ring_.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
    add(ring_);
  }
  bool full() const { return points.size() >= kPieceEdges; }

  std::vector<PointD> points;
  std::vector<std::size_t> counts;

 private:
  static int sidesOf(double radius) { return static_cast<int>(std::clamp(radius * 2, 8.0, 256.0)); }
  bool near(PointD centre, double radius) const {
    return centre.x + radius >= left_ && centre.x - radius <= right_ && centre.y + radius >= top_ &&
           centre.y - radius <= bottom_;
  }

  double left_, top_, right_, bottom_;
  std::vector<PointD> ring_;
};

}  // namespace

void Raster::fillPieces(std::vector<PointD>& points, std::vector<std::size_t>& counts,
                        Color color) {
  fillPolygons(points, counts, FillRule::Winding, Paint{color});
  points.clear();
  counts.clear();
}

void Raster::stroke(std::span<const PointD> points, bool closed, const StrokeShape& shape,
                    Color color) {
  if (points.empty()) return;
  const std::size_t segments = closed ? points.size() : points.size() - 1;
  if (shape.width < 1.5) {
    for (std::size_t i = 0; i < segments && !exhausted(); ++i) {
      line(points[i], points[(i + 1) % points.size()], false, color);
    }
    if (!closed && points.size() == 1) line(points[0], points[0], true, color);
    return;
  }
  // A wide line is centred on the centres of the pixels its thin form would draw; points that
  // fall on the same centre as the one before make no segment. No line is drawn wider than
  // the largest picture, which it would cover anyway.
  const double half = std::min(shape.width, kMaxWidth) / 2;
  std::vector<PointD> centres;
  centres.reserve(points.size());
  for (const PointD& p : points) {
    const PointD c{double(pixelOf(pullIn(p.x))) + 0.5, double(pixelOf(pullIn(p.y))) + 0.5};
    if (centres.empty() || c.x != centres.back().x || c.y != centres.back().y) {
      centres.push_back(c);
    }
  }
  if (closed && centres.size() > 1 && centres.front().x == centres.back().x &&
      centres.front().y == centres.back().y) {
    centres.pop_back();
  }
  const std::size_t n = centres.size();
  Outline outline(clip_);
  if (n == 1) {  // a dot: the ends alone
    const PointD c = centres[0];
    if (shape.cap == LineCap::Round) outline.disc(c, half);
    if (shape.cap == LineCap::Square) {
      outline.add({{c.x - half, c.y - half},
                   {c.x + half, c.y - half},
                   {c.x + half, c.y + half},
                   {c.x - half, c.y + half}});
    }
    fillPieces(outline.points, outline.counts, color);
    return;
  }

  const bool openEnds = !closed;
  const std::size_t edgeCount = closed ? n : n - 1;
  // The unit direction of segment i, from centre i to the next.
  auto direction = [&](std::size_t i) {
    const PointD d = minus(centres[(i + 1) % n], centres[i]);
    return times(d, 1 / std::hypot(d.x, d.y));
  };
  for (std::size_t i = 0; i < edgeCount && !exhausted(); ++i) {
    PointD a = centres[i];
    PointD b = centres[(i + 1) % n];
    const PointD d = direction(i);
    if (openEnds && shape.cap == LineCap::Square) {
      if (i == 0) a = minus(a, times(d, half));
      if (i + 1 == edgeCount) b = plus(b, times(d, half));
    }
    const PointD normal{-d.y * half, d.x * half};
    outline.add({plus(a, normal), plus(b, normal), minus(b, normal), minus(a, normal)});
    if (outline.full()) fillPieces(outline.points, outline.counts, color);
  }

  // Joins where two segments meet: every centre of a closed figure, the inner ones of an open.
  for (std::size_t i = openEnds ? 1 : 0; i < (openEnds ? n - 1 : n) && !exhausted(); ++i) {
    const PointD p = centres[i];
    const PointD in = direction((i + n - 1) % n);
    const PointD out = direction(i);
    const double turn = cross(in, out);
    // The outer side of the turn is away from where the line turns to.
    const double side = turn > 0 ? -half : half;
    const PointD o1{-in.y * side, in.x * side};
    const PointD o2{-out.y * side, out.x * side};
    if (shape.join == LineJoin::Round) {
      if (turn != 0) {
        outline.wedge(p, o1, o2);
      } else if (dot(in, out) < 0) {  // straight back: the round end of a hairpin
        outline.disc(p, half);
      }
    } else {
      const double cosHalf = std::sqrt(std::max(0.0, (1 + dot(in, out)) / 2));
      if (turn == 0) {
        // Straight on, or straight back: no corner to fill.
      } else if (shape.join == LineJoin::Miter && cosHalf > 0 && 1 / cosHalf <= shape.miterLimit) {
        const PointD towards = plus(o1, o2);
        const PointD tip =
            plus(p, times(towards, half / cosHalf / std::hypot(towards.x, towards.y)));
        outline.add({p, plus(p, o1), tip, plus(p, o2)});
      } else {
        outline.add({p, plus(p, o1), plus(p, o2)});
      }
    }
    if (outline.full()) fillPieces(outline.points, outline.counts, color);
  }
  if (openEnds && shape.cap == LineCap::Round) {
    outline.disc(centres.front(), half);
    outline.disc(centres.back(), half);
  }
  if (!exhausted()) fillPieces(outline.points, outline.counts, color);
}

}  // namespace picture::internal
