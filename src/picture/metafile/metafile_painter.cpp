#include "metafile/metafile_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "metafile/metafile_text.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"
#include "core/pixel_codec.h"

namespace picture::internal {
namespace {

constexpr int kMaxTextScale = 64;
constexpr int kBezierSteps = 16;

// Pixels of the picture's rectangle at (x, y) that lie on the target.
std::uint64_t visiblePixels(const TBitmap& target, int x, int y, int width, int height) {
  const std::int64_t columns =
      std::min<std::int64_t>(std::int64_t{x} + width, target.width()) - std::max(x, 0);
  const std::int64_t rows =
      std::min<std::int64_t>(std::int64_t{y} + height, target.height()) - std::max(y, 0);
  if (columns <= 0 || rows <= 0) return 0;
  return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
}

constexpr double kFarOut = 1e18;

int ellipseSides(double pixelRadii) {
  return static_cast<int>(std::clamp(pixelRadii * 2, 16.0, 2048.0));
}

}  // namespace

std::vector<LogicalPoint> flattenBeziers(LogicalPoint start, std::span<const LogicalPoint> rest) {
  std::vector<LogicalPoint> out{start};
  for (std::size_t i = 0; i + 3 <= rest.size(); i += 3) {
    const LogicalPoint p0 = out.back();
    const LogicalPoint c1 = rest[i];
    const LogicalPoint c2 = rest[i + 1];
    const LogicalPoint p3 = rest[i + 2];
    for (int step = 1; step <= kBezierSteps; ++step) {
      const double t = static_cast<double>(step) / kBezierSteps;
      const double u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out.push_back(
          {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
    }
  }
  return out;
}

Painter::Painter(TBitmap& target, int x, int y, int width, int height, const MetafileLayout& layout)
    : raster_(target, Rect{x, y, x + width, y + height},
              workBudget(visiblePixels(target, x, y, width, height))),
      dc_(layout, x, y, width, height) {}

namespace {

// The dash patterns of the styled pens, in pixels of a one-pixel pen, on and off in turn.
std::span<const double> dashPattern(std::uint8_t style) {
  static constexpr double kDash[] = {18, 6};
  static constexpr double kDot[] = {3, 3};
  static constexpr double kDashDot[] = {9, 6, 3, 6};
  static constexpr double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case kPenDash:
      return kDash;
    case kPenDot:
      return kDot;
    case kPenDashDot:
      return kDashDot;
    case kPenDashDotDot:
      return kDashDotDot;
    default:
      return {};
  }
}

PointD along(PointD a, PointD b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

Paint Painter::brushPaint() {
  const Brush& brush = state().brush;
  // A one-bit pattern takes its colours anew at each fill, at a unit of work a pixel.
  if (brush.monochrome && brush.paint.pattern &&
      !raster_.spend(brush.paint.pattern->colors.size())) {
    return brush.paint;
  }
  return dc_.fillPaint();
}

void Painter::strokeFigure(std::span<const PointD> points, bool closed) {
  const DcState& s = state();
  if (!s.pen.visible) return;
  const double width = dc_.penPixels();
  const StrokeShape shape{width, s.pen.cap, s.pen.join, s.miterLimit};
  const std::span<const double> pattern = dashPattern(s.pen.dash);
  if (pattern.empty() || points.size() < 2) {
    raster_.stroke(points, closed, shape, s.pen.color);
    return;
  }
  // Over an opaque background, the gaps of a thin styled line are the background colour.
  if (s.opaqueBackground && width < 1.5) raster_.stroke(points, closed, shape, s.backColor);
  // The dashes run on along the whole figure, scaled with a wide pen; each is drawn as an open
  // piece of it. Where the figure runs outside the picture, the pattern is moved on by the
  // length it runs there without walking its dashes one by one.
  const double scale = std::max(1.0, std::round(width));
  double period = 0;
  for (double d : pattern) period += d * scale;
  std::size_t phase = 0;
  double left = pattern[0] * scale;  // of the current dash or gap
  auto skip = [&](double distance) {
    if (distance < left) {
      left -= distance;
      return;
    }
    distance = std::fmod(distance - left, period);
    phase = (phase + 1) % pattern.size();
    while (distance >= pattern[phase] * scale) {
      distance -= pattern[phase] * scale;
      phase = (phase + 1) % pattern.size();
    }
    left = pattern[phase] * scale - distance;
  };
  std::vector<PointD> piece{points[0]};
  auto finishPiece = [&] {
    if (phase % 2 == 0 && piece.size() >= 2) raster_.stroke(piece, false, shape, s.pen.color);
  };
  const double margin = width + 2;  // a dash's ends and joins stay within this of the picture
  const std::size_t segments = closed ? points.size() : points.size() - 1;
  for (std::size_t i = 0; i < segments && !raster_.exhausted(); ++i) {
    PointD a = points[i];
    const PointD b = points[(i + 1) % points.size()];
    const double full = std::hypot(b.x - a.x, b.y - a.y);
    if (!sane(full)) return;
    const auto [t0, t1] = partInside(a, b, raster_.clip(), margin);
    if (t0 > t1) {  // wholly outside
      finishPiece();
      skip(full);
      piece.assign(1, b);
      continue;
    }
    if (t0 > 0) {  // comes in from outside
      finishPiece();
      skip(full * t0);
      a = along(points[i], b, t0);
      piece.assign(1, a);
    }
    const PointD end = t1 < 1 ? along(points[i], b, t1) : b;
    double length = full * (t1 - t0);
    while (length >= left) {
      const double t = left / length;
      a = along(a, end, t);
      length -= left;
      if (phase % 2 == 0) {
        piece.push_back(a);
        raster_.stroke(piece, false, shape, s.pen.color);
      }
      piece.assign(1, a);
      phase = (phase + 1) % pattern.size();
      left = pattern[phase] * scale;
      if (!raster_.spend(1)) return;
    }
    left -= length;
    if (phase % 2 == 0) piece.push_back(end);
    if (t1 < 1) {  // goes out
      finishPiece();
      skip(full * (1 - t1));
      piece.assign(1, b);
    }
  }
  finishPiece();
}

void Painter::polygons(std::span<const LogicalPoint> points, std::span<const std::size_t> counts) {
  const std::vector<PointD> pixels = dc_.toPixels(points);
  if (inPath_) {
    std::size_t at = 0;
    for (std::size_t count : counts) {
      path_.push_back(Figure{{pixels.begin() + static_cast<std::ptrdiff_t>(at),
                              pixels.begin() + static_cast<std::ptrdiff_t>(at + count)},
                             true});
      at += count;
    }
    return;
  }
  const DcState& s = state();
  if (s.brush.visible) raster_.fillPolygons(pixels, counts, s.fillRule, brushPaint());
  std::size_t at = 0;
  for (std::size_t count : counts) {
    if (count >= 2) strokeFigure(std::span(pixels).subspan(at, count), true);
    at += count;
  }
}

void Painter::polyline(std::span<const LogicalPoint> points) {
  if (points.empty()) return;
  const std::vector<PointD> pixels = dc_.toPixels(points);
  if (inPath_) {
    path_.push_back(Figure{pixels, false});
    return;
  }
  if (pixels.size() >= 2) strokeFigure(pixels, false);
}

void Painter::polylineTo(std::span<const LogicalPoint> points) {
  if (points.empty()) return;
  DcState& s = state();
  std::vector<PointD> pixels{dc_.toPixel(s.currentX, s.currentY)};
  for (const LogicalPoint& p : points) pixels.push_back(dc_.toPixel(p));
  s.currentX = points.back().x;
  s.currentY = points.back().y;
  if (inPath_) {
    if (path_.empty() || path_.back().closed) path_.push_back(Figure{{pixels[0]}, false});
    path_.back().points.insert(path_.back().points.end(), pixels.begin() + 1, pixels.end());
    return;
  }
  strokeFigure(pixels, false);
}

void Painter::moveTo(double x, double y) {
  state().currentX = x;
  state().currentY = y;
  if (inPath_) path_.push_back(Figure{{dc_.toPixel(x, y)}, false});
}

void Painter::patternBlit(double x, double y, double width, double height, std::uint32_t rop) {
  Paint paint;
  if (rop == kRopPatCopy) {
    if (!state().brush.visible) return;
    paint = brushPaint();
  } else if (rop == kRopBlackness || rop == kRopWhiteness) {
    const std::uint8_t level = rop == kRopWhiteness ? 255 : 0;
    paint.color = Color{level, level, level};
  } else {
    return;
  }
  const LogicalPoint corners[4] = {
      {x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  const std::vector<PointD> pixels = dc_.toPixels(corners);
  for (const PointD& p : pixels) {
    if (!sane(p.x) || !sane(p.y)) return;
  }
  const std::size_t four = 4;
  raster_.fillPolygons(pixels, std::span<const std::size_t>(&four, 1), FillRule::Winding, paint);
}

void Painter::rectangle(double left, double top, double right, double bottom) {
  if (!dc_.axisAligned() || inPath_) {
    const LogicalPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const std::size_t four = 4;
    polygons(corners, std::span<const std::size_t>(&four, 1));
    return;
  }
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (state().brush.visible) raster_.fillRect(r.left, r.top, r.right, r.bottom, brushPaint());
  const PointD outline[4] = {{double(r.left), double(r.top)},
                             {double(r.right - 1), double(r.top)},
                             {double(r.right - 1), double(r.bottom - 1)},
                             {double(r.left), double(r.bottom - 1)}};
  strokeFigure(outline, true);
}

// Filled where pixel centres lie inside the ellipse, outlined half a pixel inside its edge so
// that the outline stays within the rectangle. Under a rotation or in a path, a polygon.
void Painter::ellipse(double left, double top, double right, double bottom) {
  if (!dc_.axisAligned() || inPath_) {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const int sides = ellipseSides(dc_.pixelsAlongX(std::abs(rx)) + dc_.pixelsAlongY(std::abs(ry)));
    std::vector<LogicalPoint> ring;
    for (int i = 0; i < sides; ++i) {
      const double angle = 2 * std::numbers::pi * i / sides;
      ring.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    const std::size_t count = ring.size();
    polygons(ring, std::span<const std::size_t>(&count, 1));
    return;
  }
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
  const int sides = ellipseSides(rx + ry);
  auto ring = [&](double ax, double ay) {
    std::vector<PointD> points;
    for (int i = 0; i < sides; ++i) {
      const double angle = 2 * std::numbers::pi * i / sides;
      points.push_back({cx + ax * std::cos(angle), cy + ay * std::sin(angle)});
    }
    return points;
  };
  if (state().brush.visible) {
    const std::vector<PointD> fill = ring(rx, ry);
    const std::size_t count = fill.size();
    raster_.fillPolygons(fill, std::span<const std::size_t>(&count, 1), FillRule::Winding,
                         brushPaint());
  }
  strokeFigure(ring(std::max(rx - 0.5, 0.0), std::max(ry - 0.5, 0.0)), true);
}

namespace {

// The outline of a rectangle with rounded corners, clockwise on the page from the top
// right corner's start, each corner a quarter of the ellipse of radii rx and ry in `steps`.
template <typename Point>
std::vector<Point> roundedOutline(double left, double top, double right, double bottom, double rx,
                                  double ry, int steps) {
  rx = std::min(rx, std::abs(right - left) / 2);
  ry = std::min(ry, std::abs(bottom - top) / 2);
  const Point centres[4] = {{right - rx, top + ry},
                            {right - rx, bottom - ry},
                            {left + rx, bottom - ry},
                            {left + rx, top + ry}};
  std::vector<Point> points;
  for (int corner = 0; corner < 4; ++corner) {
    for (int i = 0; i <= steps; ++i) {
      const double angle = std::numbers::pi / 2 * (corner - 1 + double(i) / steps);
      points.push_back(
          {centres[corner].x + rx * std::cos(angle), centres[corner].y + ry * std::sin(angle)});
    }
  }
  return points;
}

}  // namespace

void Painter::roundRect(double left, double top, double right, double bottom, double cornerWidth,
                        double cornerHeight) {
  if (cornerWidth == 0 || cornerHeight == 0) {
    rectangle(left, top, right, bottom);
    return;
  }
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const double rx = std::abs(cornerWidth) / 2;
  const double ry = std::abs(cornerHeight) / 2;
  const int steps = std::max(2, ellipseSides(dc_.pixelsAlongX(rx) + dc_.pixelsAlongY(ry)) / 4);
  if (!dc_.axisAligned() || inPath_) {
    const std::vector<LogicalPoint> outline =
        roundedOutline<LogicalPoint>(left, top, right, bottom, rx, ry, steps);
    const std::size_t count = outline.size();
    polygons(outline, std::span<const std::size_t>(&count, 1));
    return;
  }
  // As for a plain rectangle and an ellipse: the fill covers the pixels inside, the outline
  // runs along the outermost of them.
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const double pixelsX = dc_.pixelsAlongX(rx);
  const double pixelsY = dc_.pixelsAlongY(ry);
  if (state().brush.visible) {
    const std::vector<PointD> fill =
        roundedOutline<PointD>(r.left, r.top, r.right, r.bottom, pixelsX, pixelsY, steps);
    const std::size_t count = fill.size();
    raster_.fillPolygons(fill, std::span<const std::size_t>(&count, 1), FillRule::Winding,
                         brushPaint());
  }
  strokeFigure(
      roundedOutline<PointD>(r.left + 0.5, r.top + 0.5, r.right - 0.5, r.bottom - 0.5,
                             std::max(pixelsX - 0.5, 0.0), std::max(pixelsY - 0.5, 0.0), steps),
      true);
}

namespace {

// Whether the mapping from logical units to pixels mirrors (one axis flipped).
bool mirrors(const DeviceContext& dc) {
  const PointD o = dc.toPixel(0, 0);
  const PointD x = dc.toPixel(1, 0);
  const PointD y = dc.toPixel(0, 1);
  return (x.x - o.x) * (y.y - o.y) - (x.y - o.y) * (y.x - o.x) < 0;
}

}  // namespace

void Painter::arc(double left, double top, double right, double bottom, LogicalPoint start,
                  LogicalPoint end, ArcShape shape, bool connected) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::abs(right - left) / 2, ry = std::abs(bottom - top) / 2;
  if (!sane(cx) || !sane(cy) || rx == 0 || ry == 0) return;
  // The parameter of the ellipse point on the radial through p: (cx + rx cos t, cy + ry sin t).
  auto parameter = [&](LogicalPoint p) { return std::atan2((p.y - cy) / ry, (p.x - cx) / rx); };
  const double from = parameter(start);
  double sweep = from - parameter(end);  // seen on the pixels with y down, counterclockwise
  constexpr double kTurn = 2 * std::numbers::pi;  // is decreasing t
  sweep = std::fmod(sweep + 2 * kTurn, kTurn);
  if (sweep <= 1e-12) sweep = kTurn;
  const double direction = mirrors(dc_) ? 1 : -1;
  const int sides = ellipseSides(dc_.pixelsAlongX(rx) + dc_.pixelsAlongY(ry));
  const int steps = std::max(2, static_cast<int>(std::ceil(sides * sweep / kTurn)));
  std::vector<LogicalPoint> points;
  if (shape == ArcShape::Pie) points.push_back({cx, cy});
  for (int i = 0; i <= steps; ++i) {
    const double t = from + direction * sweep * i / steps;
    points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  if (shape == ArcShape::Arc) {
    if (connected) {
      polylineTo(points);
    } else {
      polyline(points);
    }
    return;
  }
  const std::size_t count = points.size();
  polygons(points, std::span<const std::size_t>(&count, 1));
}

void Painter::angleArc(LogicalPoint centre, double radius, double startDegrees,
                       double sweepDegrees) {
  if (!sane(centre.x) || !sane(centre.y) || !sane(radius) || !sane(startDegrees) ||
      !sane(sweepDegrees)) {
    return;
  }
  constexpr double kRadians = std::numbers::pi / 180;
  const double sweep = std::clamp(sweepDegrees, -360.0, 360.0) * kRadians;
  const int sides = ellipseSides(2 * dc_.pixelsAlongX(std::abs(radius)));
  const int steps =
      std::max(1, static_cast<int>(std::ceil(sides * std::abs(sweep) / (2 * std::numbers::pi))));
  std::vector<LogicalPoint> points;
  for (int i = 0; i <= steps; ++i) {
    const double a = startDegrees * kRadians + sweep * i / steps;
    // Counterclockwise on a y-down page: y decreases as the angle grows.
    points.push_back({centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)});
  }
  polylineTo(points);
}

void Painter::plot(double x, double y, Color color) {
  if (inPath_) return;
  const PointD p = dc_.toPixel(x, y);
  if (sane(p.x) && sane(p.y)) {
    raster_.plot(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)), color);
  }
}

void Painter::intersectClip(double left, double top, double right, double bottom) {
  const LogicalPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  double minX = kFarOut, minY = kFarOut, maxX = -kFarOut, maxY = -kFarOut;
  for (const PointD& p : dc_.toPixels(corners)) {
    if (!sane(p.x) || !sane(p.y)) return;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  Rect box{static_cast<int>(std::lround(minX)), static_cast<int>(std::lround(minY)),
           static_cast<int>(std::lround(maxX)), static_cast<int>(std::lround(maxY))};
  if (const std::optional<Rect>& now = state().clip) {
    box = {std::max(box.left, now->left), std::max(box.top, now->top),
           std::min(box.right, now->right), std::min(box.bottom, now->bottom)};
  }
  box.right = std::max(box.right, box.left);
  box.bottom = std::max(box.bottom, box.top);
  state().clip = box;
  raster_.limitTo(state().clip);
}

void Painter::resetClip() {
  state().clip.reset();
  raster_.limitTo(std::nullopt);
}

void Painter::saveDc() { dc_.save(); }

void Painter::restoreDc(std::int64_t which) {
  dc_.restore(which);
  raster_.limitTo(state().clip);
}

void Painter::beginPath() {
  path_.clear();
  inPath_ = true;
}

void Painter::closeFigure() {
  if (inPath_ && !path_.empty()) path_.back().closed = true;
}

void Painter::abortPath() {
  path_.clear();
  inPath_ = false;
}

void Painter::endPath(bool fill, bool stroke) {
  const DcState& s = state();
  if (fill && s.brush.visible) {
    std::vector<PointD> points;
    std::vector<std::size_t> counts;
    for (const Figure& f : path_) {
      points.insert(points.end(), f.points.begin(), f.points.end());
      counts.push_back(f.points.size());
    }
    raster_.fillPolygons(points, counts, s.fillRule, brushPaint());
  }
  if (stroke) {
    for (const Figure& f : path_) {
      if (f.points.size() >= 2) strokeFigure(f.points, f.closed || fill);
    }
  }
  abortPath();
}

// In outline faces found by the font engine; the built-in bitmap font only where none loads.
void Painter::text(double x, double y, std::u16string_view chars, std::span<const double> dx) {
  DcState& s = state();
  if (s.textAlign & kAlignUpdateCurrent) {
    x = s.currentX;
    y = s.currentY;
  }
  const PointD reference = dc_.toPixel(x, y);
  if (!sane(reference.x) || !sane(reference.y)) return;
  TextStyle style;
  style.face = s.font.face;
  style.weight = s.font.weight;
  style.italic = s.font.italic;
  style.charset = s.font.charset;
  style.antialias = s.font.quality != kQualityNonAntialiased;
  style.height = std::copysign(dc_.pixelsAlongY(std::abs(s.font.height)), s.font.height);
  style.width = s.font.width != 0 ? dc_.pixelsAlongX(std::abs(s.font.width)) : 0;
  style.angle = s.font.escapement / 10;
  style.underline = s.font.underline;
  style.strikeOut = s.font.strikeOut;
  // The world transform turns, slants or mirrors the text as it does the figures, seen through
  // the mapping's own flips (which alone leave text upright).
  const Transform& w = s.world;
  const double alongX = std::hypot(w.m11, w.m12);
  const double alongY = std::hypot(w.m21, w.m22);
  if (alongX > 0 && alongY > 0 && sane(1 / alongX) && sane(1 / alongY)) {
    const PointD sign = dc_.mappingSigns();
    style.xx = w.m11 / alongX;
    style.xy = sign.x * sign.y * w.m12 / alongX;
    style.yx = sign.x * sign.y * w.m21 / alongY;
    style.yy = w.m22 / alongY;
    style.stretch = alongX / alongY;
  }
  std::vector<double> advances;
  advances.reserve(dx.size());
  for (double step : dx) advances.push_back(std::copysign(dc_.pixelsAlongX(std::abs(step)), step));
  const TextRun run = drawText(
      raster_, fonts_, style, chars, reference, s.textAlign,
      s.opaqueBackground ? std::optional<Color>(s.backColor) : std::nullopt, s.textColor, advances);
  if (run.drawn) {
    if (s.textAlign & kAlignUpdateCurrent) {
      s.currentX += run.advance / std::max(dc_.pixelsAlongX(1), 1e-9);
    }
    return;
  }
  // No outline face could be loaded at all: the built-in bitmap font stands in.
  const double fontPixels = dc_.pixelsAlongY(std::abs(s.font.height));
  const int scale = static_cast<int>(
      std::round(std::clamp(fontPixels / Raster::kCellHeight, 1.0, double{kMaxTextScale})));
  const PointD at = dc_.toPixel(x, y);
  if (!sane(at.x) || !sane(at.y)) return;
  const std::int64_t width = static_cast<std::int64_t>(chars.size()) * Raster::kCellWidth * scale;
  auto left = static_cast<std::int64_t>(std::floor(at.x));
  auto top = static_cast<std::int64_t>(std::floor(at.y));
  if ((s.textAlign & kAlignCenter) == kAlignCenter) {
    left -= width / 2;
  } else if (s.textAlign & kAlignRight) {
    left -= width;
  }
  if ((s.textAlign & kAlignBaseline) == kAlignBaseline) {
    top -= Raster::kGlyphHeight * scale;
  } else if (s.textAlign & kAlignBottom) {
    top -= Raster::kCellHeight * scale;
  }
  if (s.opaqueBackground) {
    raster_.fillRect(left, top, left + width, top + Raster::kCellHeight * scale,
                     Paint{s.backColor});
  }
  raster_.text(left, top, chars, scale, s.textColor);
  if (s.textAlign & kAlignUpdateCurrent) {
    s.currentX += width / std::max(dc_.pixelsAlongX(1), 1e-9);
  }
}

void Painter::opaqueBox(double left, double top, double right, double bottom) {
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  raster_.fillRect(r.left, r.top, r.right, r.bottom, Paint{state().backColor});
}

void Painter::bitmap(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY,
                     std::int64_t srcWidth, std::int64_t srcHeight, double x, double y,
                     double width, double height, std::uint32_t rop, bool fromBottom) {
  if (srcWidth < 0) {  // a mirrored source is the same as a mirrored destination
    srcX += srcWidth;
    srcWidth = -srcWidth;
    x += width;
    width = -width;
  }
  if (srcHeight < 0) {
    srcY += srcHeight;
    srcHeight = -srcHeight;
    y += height;
    height = -height;
  }
  const std::int64_t top = fromBottom && !dib.topDown() ? dib.height() - srcY - srcHeight : srcY;
  drawDib(dib, srcX, top, srcWidth, srcHeight, x, y, width, height, rop);
}

// Rows `srcTop` to `srcTop + srcHeight` and columns `srcLeft` on; every target pixel takes
// the source pixel under its centre.
void Painter::drawDib(const TBitmap& dib, std::int64_t srcLeft, std::int64_t srcTop,
                      std::int64_t srcWidth, std::int64_t srcHeight, double x, double y,
                      double width, double height, std::uint32_t rop) {
  if (inPath_) return;
  srcLeft = std::clamp<std::int64_t>(srcLeft, 0, dib.width());
  srcTop = std::clamp<std::int64_t>(srcTop, 0, dib.height());
  srcWidth = std::min<std::int64_t>(srcWidth, dib.width() - srcLeft);
  srcHeight = std::min<std::int64_t>(srcHeight, dib.height() - srcTop);
  if (srcWidth <= 0 || srcHeight <= 0) return;
  const PointD a = dc_.toPixel(x, y);
  const PointD b = dc_.toPixel(x + width, y + height);
  if (!sane(a.x) || !sane(a.y) || !sane(b.x) || !sane(b.y)) return;
  const double ax = std::round(a.x), ay = std::round(a.y);
  const double bx = std::round(b.x), by = std::round(b.y);
  if (ax == bx || ay == by) return;
  const Rect& clip = raster_.clip();
  const auto left = std::max<std::int64_t>(clip.left, static_cast<std::int64_t>(std::min(ax, bx)));
  const auto right =
      std::min<std::int64_t>(clip.right, static_cast<std::int64_t>(std::max(ax, bx)));
  const auto top = std::max<std::int64_t>(clip.top, static_cast<std::int64_t>(std::min(ay, by)));
  const auto bottom =
      std::min<std::int64_t>(clip.bottom, static_cast<std::int64_t>(std::max(ay, by)));
  if (left >= right || top >= bottom) return;

  const PixelCodec codec(dib.format());
  std::vector<std::int64_t> columns(static_cast<std::size_t>(right - left));
  for (std::int64_t px = left; px < right; ++px) {
    const double fraction = (static_cast<double>(px) + 0.5 - ax) / (bx - ax);
    columns[static_cast<std::size_t>(px - left)] =
        srcLeft +
        std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * srcWidth), 0, srcWidth - 1);
  }
  for (std::int64_t py = top; py < bottom; ++py) {
    if (!raster_.spend(static_cast<std::uint64_t>(right - left))) return;
    const double fraction = (static_cast<double>(py) + 0.5 - ay) / (by - ay);
    const std::int64_t sy =
        srcTop +
        std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * srcHeight), 0, srcHeight - 1);
    const std::uint8_t* row = dib.scanLine(static_cast<int>(sy));
    for (std::int64_t px = left; px < right; ++px) {
      const Color source =
          codec.decode(readValue(row, columns[static_cast<std::size_t>(px - left)], codec.bits()));
      const Color color = applyRop(rop, source, static_cast<int>(px), static_cast<int>(py));
      raster_.plot(static_cast<int>(px), static_cast<int>(py), color);
    }
  }
}

Color Painter::applyRop(std::uint32_t rop, Color source, int x, int y) const {
  auto combine = [&](auto op) {
    const Color dest = raster_.pixel(x, y);
    return Color{static_cast<std::uint8_t>(op(dest.red, source.red)),
                 static_cast<std::uint8_t>(op(dest.green, source.green)),
                 static_cast<std::uint8_t>(op(dest.blue, source.blue))};
  };
  switch (rop) {
    case kRopSourcePaint:
      return combine([](int d, int s) { return d | s; });
    case kRopSourceAnd:
      return combine([](int d, int s) { return d & s; });
    case kRopSourceInvert:
      return combine([](int d, int s) { return d ^ s; });
    case kRopNotSourceCopy:
      return Color{static_cast<std::uint8_t>(~source.red), static_cast<std::uint8_t>(~source.green),
                   static_cast<std::uint8_t>(~source.blue)};
    case kRopSourceCopy:
    default:  // every other operation that uses the source copies it too
      return source;
  }
}

}  // namespace picture::internal
