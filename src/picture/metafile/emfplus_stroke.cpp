#include "metafile/emfplus_stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace picture::internal {
namespace {

// Dashes a line may be cut into, at most; the rest of a longer line is not drawn.
constexpr std::size_t kMaxDashes = 20000;

PointD operator+(PointD a, PointD b) { return {a.x + b.x, a.y + b.y}; }
PointD operator-(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }
PointD operator*(PointD a, double k) { return {a.x * k, a.y * k}; }

class Outline {
 public:
  Outline(StrokeOutline& out, double halfWidth) : out_(out), half_(halfWidth) {}

  // Adds a figure, turned round where it runs the other way.
  void add(std::initializer_list<PointD> corners) {
    add(std::span(corners.begin(), corners.size()));
  }
  void add(std::span<const PointD> corners) {
    const std::size_t first = out_.points.size();
    out_.points.insert(out_.points.end(), corners.begin(), corners.end());
    finish(first);
  }
  void disc(PointD centre) {
    const std::size_t first = out_.points.size();
    const int sides = static_cast<int>(std::clamp(half_ * 4, 8.0, 256.0));
    for (int i = 0; i < sides; ++i) {
      const double a = 2 * std::numbers::pi * i / sides;
      out_.points.push_back({centre.x + half_ * std::cos(a), centre.y + half_ * std::sin(a)});
    }
    finish(first);
  }
  // The cap at `end` of a line leaving it along the unit direction `away`.
  void cap(PointD end, PointD away, LineCap cap) {
    const PointD n{-away.y * half_, away.x * half_};
    const PointD out = away * half_;
    if (cap == LineCap::Round) disc(end);
    if (cap == LineCap::Square) add({end + n, end - n, end - n + out, end + n + out});
  }
  // The join at `at` between segments along the unit directions `in` and `out`.
  void join(PointD at, PointD in, PointD out, const StrokeStyle& style) {
    if (style.join == LineJoin::Round) {
      disc(at);
      return;
    }
    const PointD n1{-in.y * half_, in.x * half_};
    const PointD n2{-out.y * half_, out.x * half_};
    const double turn = out.x * n1.x + out.y * n1.y;
    if (std::abs(in.x * out.y - in.y * out.x) < 1e-9 && turn >= 0) return;  // straight on
    const double side = turn > 0 ? -1 : 1;  // the outer side, where the segments part
    const PointD a = at + n1 * side;
    const PointD b = at + n2 * side;
    const PointD mid = (n1 + n2) * (0.5 * side);
    const double midLength = std::hypot(mid.x, mid.y);
    const double reach = midLength > 1e-9 ? half_ * half_ / midLength : 0;
    if (style.join == LineJoin::Miter && midLength > 1e-9 && reach <= style.miterLimit * half_) {
      add({at, a, at + mid * (reach / midLength), b});
    } else {
      add({at, a, b});
    }
  }

 private:
  void finish(std::size_t first) {
    double area = 0;
    const std::size_t n = out_.points.size() - first;
    for (std::size_t i = 0; i < n; ++i) {
      const PointD p = out_.points[first + i];
      const PointD q = out_.points[first + (i + 1) % n];
      area += p.x * q.y - q.x * p.y;
    }
    if (area < 0) std::reverse(out_.points.begin() + std::ptrdiff_t(first), out_.points.end());
    out_.counts.push_back(n);
  }

  StrokeOutline& out_;
  double half_;
};

PointD unit(PointD from, PointD to) {
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  return {(to.x - from.x) / length, (to.y - from.y) / length};
}

// One solid piece of the line, its points apart from one another.
void strokePiece(std::span<const PointD> p, bool closed, const StrokeStyle& style,
                 LineCap startCap, LineCap endCap, Outline& outline) {
  if (p.size() < 2) {
    if (p.size() == 1 && startCap == LineCap::Round) outline.disc(p[0]);
    return;
  }
  const double half = style.width / 2;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const PointD d = unit(p[i], p[i + 1]);
    const PointD n{-d.y * half, d.x * half};
    outline.add({p[i] + n, p[i + 1] + n, p[i + 1] - n, p[i] - n});
    if (i > 0) outline.join(p[i], unit(p[i - 1], p[i]), d, style);
  }
  const std::size_t last = p.size() - 1;
  if (closed) {
    outline.join(p[0], unit(p[last - 1], p[last]), unit(p[0], p[1]), style);
    return;
  }
  outline.cap(p[0], unit(p[1], p[0]), startCap);
  outline.cap(p[last], unit(p[last - 1], p[last]), endCap);
}

// The dashes of the line, as open pieces.
std::vector<std::vector<PointD>> dashesOf(std::span<const PointD> p, const StrokeStyle& style) {
  std::vector<std::vector<PointD>> pieces;
  std::vector<double> lengths;
  for (double d : style.dashes) lengths.push_back(std::max(d, 0.01) * style.width);
  double pattern = 0;
  for (double l : lengths) pattern += l;
  std::size_t index = 0;
  double left = lengths[0];
  double offset = std::fmod(std::max(style.dashOffset * style.width, 0.0), pattern);
  while (offset > 0) {  // the pattern starts `offset` into itself
    const double step = std::min(offset, left);
    offset -= step;
    left -= step;
    if (left <= 0) left = lengths[index = (index + 1) % lengths.size()];
  }
  std::vector<PointD> piece{p[0]};
  for (std::size_t i = 0; i + 1 < p.size() && pieces.size() < kMaxDashes; ++i) {
    PointD at = p[i];
    double rest = std::hypot(p[i + 1].x - at.x, p[i + 1].y - at.y);
    const PointD d = unit(p[i], p[i + 1]);
    while (rest > left && pieces.size() < kMaxDashes) {
      at = at + d * left;
      rest -= left;
      if (index % 2 == 0) {
        piece.push_back(at);
        pieces.push_back(std::move(piece));
      }
      piece.assign(1, at);
      left = lengths[index = (index + 1) % lengths.size()];
    }
    left -= rest;
    piece.push_back(p[i + 1]);
  }
  if (index % 2 == 0 && piece.size() > 1) pieces.push_back(std::move(piece));
  return pieces;
}

// A custom cap's `shape` (in widths of the line) at `end` of a line leaving it along the unit
// direction `away`: filled, or outlined with the line's width.
void capShape(PointD end, PointD away, std::span<const PointD> shape, bool outlined,
              const StrokeStyle& style, StrokeOutline& out) {
  if (shape.size() < 3) return;
  const PointD across{-away.y, away.x};
  std::vector<PointD> placed;
  for (const PointD& s : shape) {
    placed.push_back(end + across * (s.x * style.width) + away * (s.y * style.width));
  }
  Outline outline(out, style.width / 2);
  if (outlined) {
    placed.push_back(placed[0]);
    strokePiece(placed, true, style, LineCap::Flat, LineCap::Flat, outline);
  } else {
    outline.add(placed);
  }
}

// The points of `p` with `from` pixels of its length gone from its start and `to` from its
// end; none when nothing is left.
std::vector<PointD> trimmed(std::span<const PointD> p, double from, double to) {
  std::vector<PointD> line(p.begin(), p.end());
  for (int side = 0; side < 2; ++side) {
    double cut = side == 0 ? from : to;
    while (cut > 0 && line.size() >= 2) {
      const double length = std::hypot(line[1].x - line[0].x, line[1].y - line[0].y);
      if (length > cut) {
        line[0] = line[0] + unit(line[0], line[1]) * cut;
        break;
      }
      cut -= length;
      line.erase(line.begin());
    }
    if (line.size() < 2) return {};
    std::reverse(line.begin(), line.end());
  }
  return line;
}

// The line through `p` moved `distance` pixels to its left (along the turned segments'
// normals), each corner along its bisector; a closed line ends where it starts.
std::vector<PointD> offsetLine(std::span<const PointD> p, bool closed, double distance) {
  const std::size_t n = p.size();
  std::vector<PointD> out;
  for (std::size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i + 1 == n;
    const PointD before = first ? (closed ? p[n - 2] : p[0]) : p[i - 1];
    const PointD after = last ? (closed ? p[1] : p[i]) : p[i + 1];
    const PointD in = first && !closed ? unit(p[0], p[1]) : unit(before, p[i]);
    const PointD onward = last && !closed ? unit(p[i - 1], p[i]) : unit(p[i], after);
    const PointD n1{-in.y, in.x}, n2{-onward.y, onward.x};
    const PointD sum = n1 + n2;
    const double length = std::hypot(sum.x, sum.y);
    const PointD mid = length > 1e-9 ? sum * (1 / length) : n1;
    const double reach = std::min(1 / std::max(mid.x * n1.x + mid.y * n1.y, 1e-9), 4.0);
    out.push_back(p[i] + mid * (distance * reach));
  }
  if (closed) out.back() = out.front();
  return out;
}

// The line through `p`, solid or dashed, with its caps and joins, the custom shapes aside.
void strokeLine(std::span<const PointD> p, bool closed, const StrokeStyle& style,
                StrokeOutline& out) {
  Outline outline(out, style.width / 2);
  if (style.dashes.size() < 2 || p.size() < 2) {
    strokePiece(p, closed, style, style.startCap, style.endCap, outline);
    return;
  }
  for (const std::vector<PointD>& dash : dashesOf(p, style)) {
    strokePiece(dash, false, style, LineCap::Flat, LineCap::Flat, outline);
  }
}

// The line, or its stripes side by side, stopping short of the ends where the shapes ask.
void strokeStripes(std::span<const PointD> p, bool closed, const StrokeStyle& style,
                   StrokeOutline& out) {
  std::vector<PointD> line(p.begin(), p.end());
  if (!closed && (style.startInset > 0 || style.endInset > 0)) {
    line = trimmed(p, style.startInset * style.width, style.endInset * style.width);
    if (line.empty()) return;
  }
  if (style.compound.size() < 2 || line.size() < 2) {
    strokeLine(line, closed, style, out);
    return;
  }
  for (std::size_t i = 0; i + 1 < style.compound.size(); i += 2) {
    StrokeStyle stripe = style;
    stripe.width = (style.compound[i + 1] - style.compound[i]) * style.width;
    if (stripe.width <= 0) continue;
    const double centre = ((style.compound[i] + style.compound[i + 1]) / 2 - 0.5) * style.width;
    strokeLine(offsetLine(line, closed, centre), closed, stripe, out);
  }
}

// Twice the area inside the closed line `p`, positive where its inside lies to its left.
double signedArea(std::span<const PointD> p) {
  double area = 0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) area += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
  return area;
}

}  // namespace

StrokeOutline strokeOutline(std::span<const PointD> points, bool closed, const StrokeStyle& style) {
  StrokeOutline out;
  std::vector<PointD> p;
  for (const PointD& q : points) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    if (p.empty() || std::hypot(q.x - p.back().x, q.y - p.back().y) > 1e-6) p.push_back(q);
  }
  if (closed && p.size() > 2 && std::hypot(p[0].x - p.back().x, p[0].y - p.back().y) > 1e-6) {
    p.push_back(p[0]);
  }
  closed = closed && p.size() > 2;
  if (closed && style.inset) {  // the line moved in by half its width
    const double area = signedArea(p);
    if (area != 0) p = offsetLine(p, true, (area > 0 ? 0.5 : -0.5) * style.width);
  }
  strokeStripes(p, closed, style, out);
  if (!closed && p.size() >= 2) {
    const std::size_t last = p.size() - 1;
    capShape(p[0], unit(p[1], p[0]), style.startShape, style.startOutlined, style, out);
    capShape(p[last], unit(p[last - 1], p[last]), style.endShape, style.endOutlined, style, out);
  }
  return out;
}

}  // namespace picture::internal
