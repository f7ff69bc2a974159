// The EMF+ records that draw figures and images. Rectangles are x, y, width and height;
// points are floats, or 16-bit integers with the compressed flag, or relative steps.
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "metafile/emfplus_records.h"

namespace picture::internal {
namespace {

// Points a curve or figure may have, at most (a curve is drawn through 16 points a segment).
constexpr std::uint32_t kMaxPoints = 65536;
constexpr int kMaxEllipseSides = 1024;

std::uint8_t slot(const PlusRecord& r) { return static_cast<std::uint8_t>(r.flags); }
bool compressed(const PlusRecord& r) { return (r.flags & kFlagCompressed) != 0; }
bool relative(const PlusRecord& r) { return (r.flags & kFlagRelative) != 0; }

// `count` rectangles from `at`, each as a closed figure.
std::optional<PlusPath> rectanglesAt(const PlusRecord& r, std::size_t at, std::uint32_t count) {
  const std::vector<LogicalPoint> corners = plusPoints(r.data, at, std::uint64_t{count} * 2,
                                                       compressed(r));
  if (count == 0 || corners.size() != std::size_t{count} * 2) return std::nullopt;
  PlusPath path;
  for (std::size_t i = 0; i < corners.size(); i += 2) {
    const PlusPath one = rectanglePath(corners[i].x, corners[i].y, corners[i + 1].x,
                                       corners[i + 1].y);
    path.points.insert(path.points.end(), one.points.begin(), one.points.end());
    path.counts.push_back(4);
    path.closed.push_back(true);
  }
  return path;
}

// One figure of `points`.
PlusPath figure(std::vector<LogicalPoint> points, bool closed) {
  const std::size_t count = points.size();
  return PlusPath{std::move(points), {count}, {closed}};
}

// The part of the ellipse in the box (x, y, width, height) from `start` degrees, `sweep`
// on (clockwise on the page), closed through the centre for a pie; the whole ellipse for a
// sweep of 360 or more.
PlusPath ellipseArc(const Fields& f, std::size_t at, bool compressedBox, double start, double sweep,
                    bool pie, bool closed) {
  const std::vector<LogicalPoint> box = plusPoints(f, at, 2, compressedBox);
  if (box.size() != 2 || !sane(start) || !sane(sweep)) return {};
  for (const LogicalPoint& p : box) {
    if (!sane(p.x) || !sane(p.y)) return {};
  }
  const double rx = box[1].x / 2, ry = box[1].y / 2;
  const LogicalPoint centre{box[0].x + rx, box[0].y + ry};
  sweep = std::clamp(sweep, -360.0, 360.0);
  const int sides = int(std::clamp((std::abs(rx) + std::abs(ry)) * 2, 16.0, double(kMaxEllipseSides)));
  const int steps = std::max(2, int(sides * std::abs(sweep) / 360));
  std::vector<LogicalPoint> points;
  if (pie) points.push_back(centre);
  for (int i = 0; i <= steps; ++i) {
    const double a = (start + sweep * i / steps) * std::numbers::pi / 180;
    points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return figure(std::move(points), closed);
}

// The points of a cardinal spline through `p` with `tension`, as straight segments.
std::vector<LogicalPoint> cardinal(const std::vector<LogicalPoint>& p, double tension, bool closed) {
  const std::size_t n = p.size();
  if (n < 2) return p;
  auto at = [&](std::ptrdiff_t i) {
    if (closed) return p[std::size_t((i % std::ptrdiff_t(n) + std::ptrdiff_t(n)) % std::ptrdiff_t(n))];
    return p[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
  };
  const double k = tension / 3;
  std::vector<LogicalPoint> controls;
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto s = std::ptrdiff_t(i);
    const LogicalPoint a = at(s), b = at(s + 1), before = at(s - 1), after = at(s + 2);
    controls.push_back({a.x + (b.x - before.x) * k, a.y + (b.y - before.y) * k});
    controls.push_back({b.x - (after.x - a.x) * k, b.y - (after.y - a.y) * k});
    controls.push_back(b);
  }
  return flattenBeziers(p[0], controls);
}

const PlusPen* penIn(PlusContext& c, std::size_t id) {
  const PlusObject* o = c.object(id, PlusObject::Type::Pen);
  return o ? &o->pen : nullptr;
}

void fillWith(PlusContext& c, const PlusRecord& r, const PlusPath& path,
              FillRule rule = FillRule::EvenOdd) {
  const std::optional<PlusBrush> brush = c.brushOf(r.flags & kFlagSolid, r.data.u32(0));
  if (!brush || path.points.empty()) return;
  c.drawPlus();
  c.fill(path, rule, *brush);
}

void strokeWith(PlusContext& c, std::size_t penId, const PlusPath& path) {
  const PlusPen* pen = penIn(c, penId);
  if (!pen || path.points.empty()) return;
  c.drawPlus();
  c.stroke(path, *pen);
}

// The image's source rectangle (pixels) and the parallelogram it goes onto.
void drawImageOnto(PlusContext& c, const PlusRecord& r, std::span<const LogicalPoint, 3> dest) {
  const PlusObject* image = c.object(slot(r), PlusObject::Type::Image);
  double source[4];
  for (int i = 0; i < 4; ++i) source[i] = r.data.f32(8 + 4 * std::size_t(i));
  if (!image) return;
  for (double v : source) {
    if (!sane(v)) return;
  }
  const PlusObject* attributes = c.object(r.data.u32(0), PlusObject::Type::ImageAttributes);
  c.drawPlus();
  c.image(image->image, source, dest, attributes ? &attributes->attributes : nullptr);
}

}  // namespace

// The colour (blue, green, red, alpha) over the whole clip.
void plusClear(PlusContext& c, const PlusRecord& r) {
  const Rect& a = c.raster().area();
  const PointD corners[4] = {{double(a.left), double(a.top)}, {double(a.right), double(a.top)},
                             {double(a.right), double(a.bottom)}, {double(a.left), double(a.bottom)}};
  const std::size_t counts[1] = {4};
  c.drawPlus();
  fillCovered(c.raster(), corners, counts, FillRule::Winding, Shade{argbOf(r.data.u32(0)), {}},
              false);
}

// The brush, the number of rectangles, the rectangles.
void plusFillRects(PlusContext& c, const PlusRecord& r) {
  if (std::optional<PlusPath> rects = rectanglesAt(r, 8, r.data.u32(4))) {
    for (std::size_t i = 0; i < rects->counts.size(); ++i) {
      const auto first = rects->points.begin() + std::ptrdiff_t(4 * i);
      fillWith(c, r, figure({first, first + 4}, true), FillRule::Winding);
    }
  }
}

// The pen in the flags; the number of rectangles, the rectangles.
void plusDrawRects(PlusContext& c, const PlusRecord& r) {
  if (std::optional<PlusPath> rects = rectanglesAt(r, 4, r.data.u32(0))) {
    strokeWith(c, slot(r), *rects);
  }
}

// The brush, the number of points, the points.
void plusFillPolygon(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(4);
  if (count > kMaxPoints) return;
  fillWith(c, r, figure(plusPoints(r.data, 8, count, compressed(r), relative(r)), true));
}

// The pen in the flags, closed with 0x2000; the number of points, the points.
void plusDrawLines(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(0);
  if (count > kMaxPoints) return;
  strokeWith(c, slot(r),
             figure(plusPoints(r.data, 4, count, compressed(r), relative(r)), r.flags & 0x2000));
}

void plusFillEllipse(PlusContext& c, const PlusRecord& r) {
  fillWith(c, r, ellipseArc(r.data, 4, compressed(r), 0, 360, false, true));
}

void plusDrawEllipse(PlusContext& c, const PlusRecord& r) {
  strokeWith(c, slot(r), ellipseArc(r.data, 0, compressed(r), 0, 360, false, true));
}

// The brush, the start and sweep angles, the box.
void plusFillPie(PlusContext& c, const PlusRecord& r) {
  fillWith(c, r, ellipseArc(r.data, 12, compressed(r), r.data.f32(4), r.data.f32(8), true, true));
}

// The pen in the flags; the start and sweep angles, the box.
void plusDrawPie(PlusContext& c, const PlusRecord& r) {
  strokeWith(c, slot(r),
             ellipseArc(r.data, 8, compressed(r), r.data.f32(0), r.data.f32(4), true, true));
}

void plusDrawArc(PlusContext& c, const PlusRecord& r) {
  strokeWith(c, slot(r),
             ellipseArc(r.data, 8, compressed(r), r.data.f32(0), r.data.f32(4), false, false));
}

// The region in the flags; the brush.
void plusFillRegion(PlusContext& c, const PlusRecord& r) {
  const PlusObject* region = c.object(slot(r), PlusObject::Type::Region);
  if (!region) return;
  const std::optional<ClipRegion> pixels = c.regionOf(region->region);
  const std::optional<PlusBrush> brush = c.brushOf(r.flags & kFlagSolid, r.data.u32(0));
  if (!pixels || !brush) return;
  // The region's runs as figures of pixels of the target, filled as they are.
  std::vector<PointD> points;
  std::vector<std::size_t> counts;
  for (const ClipRegion::Band& band : pixels->bands()) {
    for (const Run& run : band.runs) {
      const double l = run.left, t = band.top, rt = run.right, b = band.bottom;
      points.insert(points.end(), {{l, t}, {rt, t}, {rt, b}, {l, b}});
      counts.push_back(4);
    }
  }
  c.drawPlus();
  c.fillPixels(points, counts, *brush);
}

// The path in the flags; the brush.
void plusFillPath(PlusContext& c, const PlusRecord& r) {
  if (const PlusObject* path = c.object(slot(r), PlusObject::Type::Path)) {
    fillWith(c, r, path->path);
  }
}

// The path in the flags; the pen.
void plusDrawPath(PlusContext& c, const PlusRecord& r) {
  if (const PlusObject* path = c.object(slot(r), PlusObject::Type::Path)) {
    strokeWith(c, r.data.u32(0), path->path);
  }
}

// The brush, the tension, the number of points, the points; winding with 0x2000.
void plusFillClosedCurve(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(8);
  if (count > kMaxPoints) return;
  const std::vector<LogicalPoint> p = plusPoints(r.data, 12, count, compressed(r), relative(r));
  fillWith(c, r, figure(cardinal(p, r.data.f32(4), true), true),
           (r.flags & 0x2000) ? FillRule::Winding : FillRule::EvenOdd);
}

// The pen in the flags; the tension, the number of points, the points.
void plusDrawClosedCurve(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(4);
  if (count > kMaxPoints) return;
  const std::vector<LogicalPoint> p = plusPoints(r.data, 8, count, compressed(r), relative(r));
  strokeWith(c, slot(r), figure(cardinal(p, r.data.f32(0), true), true));
}

// The pen in the flags; the tension, the first point drawn, the segments drawn, the number
// of points, the points.
void plusDrawCurve(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(12);
  const std::uint32_t offset = r.data.u32(4), segments = r.data.u32(8);
  if (count > kMaxPoints || offset >= count || segments > count - offset - 1) return;
  const std::vector<LogicalPoint> all = plusPoints(r.data, 16, count, compressed(r));
  if (all.size() != count || segments == 0) return;
  // Each segment takes its shape from the points beside it, so the spline runs through all.
  const std::vector<LogicalPoint> curve = cardinal(all, r.data.f32(0), false);
  constexpr std::size_t kStepsPerSegment = 16;  // flattenBeziers' steps
  const std::size_t from = offset * kStepsPerSegment;
  const std::size_t to = std::min(curve.size(), (offset + segments) * kStepsPerSegment + 1);
  strokeWith(c, slot(r), figure({curve.begin() + std::ptrdiff_t(from),
                                 curve.begin() + std::ptrdiff_t(to)}, false));
}

// The pen in the flags; the number of points, the points: a start and three a curve.
void plusDrawBeziers(PlusContext& c, const PlusRecord& r) {
  const std::uint32_t count = r.data.u32(0);
  if (count > kMaxPoints) return;
  const std::vector<LogicalPoint> p = plusPoints(r.data, 4, count, compressed(r), relative(r));
  if (p.empty()) return;
  strokeWith(c, slot(r), figure(flattenBeziers(p[0], std::span(p).subspan(1)), false));
}

// The image in the flags; the image attributes, the source's unit and rectangle, the
// destination rectangle.
void plusDrawImage(PlusContext& c, const PlusRecord& r) {
  const std::vector<LogicalPoint> box = plusPoints(r.data, 24, 2, compressed(r));
  if (box.size() != 2) return;
  const LogicalPoint dest[3] = {
      box[0], {box[0].x + box[1].x, box[0].y}, {box[0].x, box[0].y + box[1].y}};
  drawImageOnto(c, r, dest);
}

// As DrawImage, with the number of points (3) and the parallelogram's corners.
void plusDrawImagePoints(PlusContext& c, const PlusRecord& r) {
  if (r.data.u32(24) != 3) return;
  const std::vector<LogicalPoint> p = plusPoints(r.data, 28, 3, compressed(r), relative(r));
  if (p.size() != 3) return;
  const LogicalPoint dest[3] = {p[0], p[1], p[2]};
  drawImageOnto(c, r, dest);
}

}  // namespace picture::internal
