/*
 * Turns the metafile's drawing calls, given in logical units, into pixel work on a Raster, using
 * the DeviceContext for the mapping, pen, brush and text state. Between beginPath and endPath or
 * abortPath, inPath_ is set and each figure is stored in path_ as pixel points instead of being
 * drawn; endPath then fills and/or outlines the stored figures and clears them. Fills take their
 * paint from brushPaint, and outlines go through strokeFigure, which lays out the pen's dash
 * pattern against the raster's clip and work budget. Axis-aligned rectangles, ellipses and rounded
 * rectangles are drawn directly from their pixel rectangle, while rotated ones, or ones inside a
 * path, are turned into logical polygons and passed to polygons. Text uses the font engine, and
 * the raster's built-in bitmap font is used only when no outline face loads.
 */
#include "metafile/metafile_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "metafile/metafile_text.h"
#include "metafile/record_fields.h"
#include "metafile/record_types.h"

namespace picture::internal {
namespace {

// Largest whole-number enlargement of the built-in bitmap font's cells in the fallback branch of
// text.
constexpr int kMaxTextScale = 64;
// Straight segments per cubic curve in flattenBeziers, so each group of three points adds 16
// points.
constexpr int kBezierSteps = 16;

// Pixels of the picture's rectangle at (x, y) that lie on the target.
std::uint64_t visiblePixels(const TBitmap& target, int x, int y, int width, int height) {
  // The rectangle's overlap with the target, worked out in 64 bits so that x + width cannot
  // overflow. Example: x = -10, width = 30 on a 15-wide target gives min(20, 15) - 0 = 15 columns.
  const std::int64_t columns =
      std::min<std::int64_t>(std::int64_t{x} + width, target.width()) - std::max(x, 0);
  const std::int64_t rows =
      std::min<std::int64_t>(std::int64_t{y} + height, target.height()) - std::max(y, 0);
  // A rectangle lying wholly off the target makes a difference zero or negative, which counts as
  // no pixels.
  if (columns <= 0 || rows <= 0) return 0;
  return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
}

// Two sides per pixel of the summed radii, kept between 16 and 2048. Radii of 5 + 5 give 20 sides,
// and radii of 1 + 2 give 16.
int ellipseSides(double pixelRadii) {
  return static_cast<int>(std::clamp(pixelRadii * 2, 16.0, 2048.0));
}

}  // namespace

// Each curve starts at the end of the one before it (out.back()). Points left over beyond a
// multiple of three are ignored, and t = 0 is not pushed, because it is already the last point.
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
      // Bernstein weights, which sum to 1. At step 8 (t = 0.5) they are 0.125, 0.375, 0.375 and
      // 0.125.
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out.push_back(
          {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
    }
  }
  return out;
}

// Raster is a member declared before dc_, so it is built first. A budget of 0 means one is derived
// from the visible pixel count.
Painter::Painter(TBitmap& target, int x, int y, int width, int height, const MetafileLayout& layout,
                 std::uint64_t budget)
    : raster_(target, Rect{x, y, x + width, y + height},
              budget != 0 ? budget : workBudget(visiblePixels(target, x, y, width, height))),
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
    // Any other style gives an empty pattern, which strokeFigure draws as a solid line.
    default:
      return {};
  }
}

// The point a fraction t of the way from a to b.
PointD along(PointD a, PointD b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

// Only a monochrome pattern brush costs work here. When the budget cannot cover it, the brush's
// stored paint is returned in place of dc_.fillPaint().
Paint Painter::brushPaint() {
  const Brush& brush = state().brush;
  // A one-bit pattern takes its colours anew at each fill, at a unit of work a pixel.
  if (brush.monochrome && brush.paint.pattern &&
      !raster_.spend(brush.paint.pattern->colors.size())) {
    return brush.paint;
  }
  return dc_.fillPaint();
}

// Example: an inside-frame pen 5 pixels wide gives (5 - 1) / 2 = 2. A pen of one pixel or less
// gives 0.
double Painter::frameInset() const {
  const Pen& pen = dc_.state().pen;
  return pen.visible && pen.insideFrame ? std::max(0.0, (dc_.penPixels() - 1) / 2) : 0;
}

void Painter::strokeFigure(std::span<const PointD> points, bool closed) {
  const DcState& s = state();
  if (!s.pen.visible) return;
  const ScopedOp mix(raster_, binaryOp(s.mix));
  const double width = dc_.penPixels();
  const StrokeShape shape{width, s.pen.cap, s.pen.join, s.miterLimit};
  const std::span<const double> pattern = dashPattern(s.pen.dash);
  // Solid pens and single points are stroked whole, with no dash pattern.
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
  // Index into the pattern. Even entries are dashes and odd entries are gaps.
  std::size_t phase = 0;
  double left = pattern[0] * scale;  // of the current dash or gap
  // Moves the pattern on by `distance` without drawing. fmod drops whole periods, so a long run
  // costs no loop per dash. Example: Dash at scale 1 with 18 left, skipping 50: fmod(32, 24) = 8,
  // the 6-long gap uses 6 of that, and the next dash is left with 18 - 2 = 16.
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
  // The points of the current dash, begun at the figure's first point.
  std::vector<PointD> piece{points[0]};
  // Draws the pending piece as an open line, but only while in a dash and only when it has at
  // least two points.
  auto finishPiece = [&] {
    if (phase % 2 == 0 && piece.size() >= 2) raster_.stroke(piece, false, shape, s.pen.color);
  };
  const double margin = width + 2;  // a dash's ends and joins stay within this of the picture
  // A closed figure also has the segment from the last point back to the first.
  const std::size_t segments = closed ? points.size() : points.size() - 1;
  // The loop stops as soon as the raster reports its budget exhausted.
  for (std::size_t i = 0; i < segments && !raster_.exhausted(); ++i) {
    PointD a = points[i];
    const PointD b = points[(i + 1) % points.size()];
    const double full = std::hypot(b.x - a.x, b.y - a.y);
    // A segment length that sane rejects ends the whole stroke here, and the pending piece is not
    // drawn.
    if (!sane(full)) return;
    // [t0, t1] is the part of the segment inside the clip grown by `margin`. When t0 > t1, no part
    // of it is inside.
    const auto [t0, t1] = partInside(a, b, raster_.clip(), margin);
    if (t0 > t1) {  // wholly outside
      finishPiece();
      skip(full);
      // The next piece starts at b, so a dash that runs on past a corner continues from there.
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
    // Only the inside part of the segment is walked dash by dash.
    double length = full * (t1 - t0);
    // Each time the remaining length reaches the end of the current dash or gap, the segment is
    // cut there. Example: 18 left on a 40-long segment cuts at 18/40; 22 remains, the 6-long gap
    // takes 6, and the loop exits with 16 < 18.
    while (length >= left) {
      // The fraction is taken of the remaining part from `a` to `end`, because `a` moves forward
      // at each cut.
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
      // Each dash or gap boundary costs one unit of work. When the budget runs out, the stroke
      // stops.
      if (!raster_.spend(1)) return;
    }
    // What remains carries into the next segment, so the pattern runs on unbroken across corners.
    left -= length;
    if (phase % 2 == 0) piece.push_back(end);
    if (t1 < 1) {  // goes out
      finishPiece();
      skip(full * (1 - t1));
      piece.assign(1, b);
    }
  }
  // Draws the dash that is still open at the figure's end.
  finishPiece();
}

// Consecutive runs of `points`, `counts[i]` long each, form the polygons. In a path, each one
// becomes a closed figure. Otherwise all of them are filled together under the fill rule, and then
// each is outlined.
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
  const ScopedOp mix(raster_, binaryOp(s.mix));
  if (s.brush.visible) raster_.fillPolygons(pixels, counts, s.fillRule, brushPaint());
  std::size_t at = 0;
  for (std::size_t count : counts) {
    if (count >= 2) strokeFigure(std::span(pixels).subspan(at, count), true);
    at += count;
  }
}

// Inside a path, a single point becomes a one-point figure. Outside a path it draws nothing.
void Painter::polyline(std::span<const LogicalPoint> points) {
  if (points.empty()) return;
  const std::vector<PointD> pixels = dc_.toPixels(points);
  if (inPath_) {
    path_.push_back(Figure{pixels, false});
    return;
  }
  if (pixels.size() >= 2) strokeFigure(pixels, false);
}

// The current position moves in logical units before any drawing, whether or not a path is open.
void Painter::polylineTo(std::span<const LogicalPoint> points) {
  if (points.empty()) return;
  DcState& s = state();
  std::vector<PointD> pixels{dc_.toPixel(s.currentX, s.currentY)};
  for (const LogicalPoint& p : points) pixels.push_back(dc_.toPixel(p));
  s.currentX = points.back().x;
  s.currentY = points.back().y;
  if (inPath_) {
    // Inside a path, the points continue the last open figure. A new figure starts at the current
    // position when there is none or the last one is closed.
    if (path_.empty() || path_.back().closed) path_.push_back(Figure{{pixels[0]}, false});
    path_.back().points.insert(path_.back().points.end(), pixels.begin() + 1, pixels.end());
    return;
  }
  strokeFigure(pixels, false);
}

void Painter::moveTo(double x, double y) {
  state().currentX = x;
  state().currentY = y;
  // A one-point figure, so that a following polylineTo continues from here.
  if (inPath_) path_.push_back(Figure{{dc_.toPixel(x, y)}, false});
}

void Painter::rectangle(double left, double top, double right, double bottom) {
  // A rotated mapping, or an open path, needs the exact corners, so the rectangle becomes a
  // logical polygon.
  if (!dc_.axisAligned() || inPath_) {
    const LogicalPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const std::size_t four = 4;
    polygons(corners, std::span<const std::size_t>(&four, 1));
    return;
  }
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  // A pixel rectangle with no width or height draws nothing, pen included.
  if (r.right <= r.left || r.bottom <= r.top) return;
  const ScopedOp mix(raster_, binaryOp(state().mix));
  if (state().brush.visible) raster_.fillRect(r.left, r.top, r.right, r.bottom, brushPaint());
  if (frameInset() > 0) {
    // The frame's outer edge is the rectangle's: four bands of the pen's width inside it.
    const double pixels = dc_.penPixels();
    // The width is capped at 65536 before lround so that it fits in an int.
    const int w = pixels < (1 << 16) ? static_cast<int>(std::lround(pixels)) : 1 << 16;
    const Paint pen{state().pen.color};
    const int innerTop = std::min(r.top + w, r.bottom);
    // The bands are kept from crossing. Example: a 5-pixel pen on rows 0..10 gives a top band of
    // 0..5, a bottom band of 5..10, and side bands of no height.
    const int innerBottom = std::max(r.bottom - w, innerTop);
    raster_.fillRect(r.left, r.top, r.right, innerTop, pen);
    raster_.fillRect(r.left, innerBottom, r.right, r.bottom, pen);
    raster_.fillRect(r.left, innerTop, std::min(r.left + w, r.right), innerBottom, pen);
    // The right band never starts left of the left band's end, so on narrow rectangles the two do
    // not overlap.
    raster_.fillRect(std::max(r.right - w, r.left + w), innerTop, r.right, innerBottom, pen);
    return;
  }
  // Corner coordinates of the last column and row inside r, so the outline runs along the
  // outermost pixels.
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
    // The number of sides comes from the radii in pixels, while the points stay logical so the
    // mapping can turn them.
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
  // Example: pixel columns 0..10 give cx = 5 and rx = 5.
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
  const ScopedOp mix(raster_, binaryOp(state().mix));
  if (state().brush.visible) {
    const std::vector<PointD> fill = ring(rx, ry);
    const std::size_t count = fill.size();
    raster_.fillPolygons(fill, std::span<const std::size_t>(&count, 1), FillRule::Winding,
                         brushPaint());
  }
  // With a one-pixel pen the ring is 0.5 smaller than the fill. The max in the line below keeps
  // the radii from going negative.
  const double inset = 0.5 + frameInset();
  strokeFigure(ring(std::max(rx - inset, 0.0), std::max(ry - inset, 0.0)), true);
}

namespace {

// The outline of a rectangle with rounded corners, clockwise on the page from the top
// right corner's start, each corner a quarter of the ellipse of radii rx and ry in `steps`.
template <typename Point>
std::vector<Point> roundedOutline(double left, double top, double right, double bottom, double rx,
                                  double ry, int steps) {
  // Corners are limited to half the box. Example: rx = 30 on a box 20 wide becomes 10.
  rx = std::min(rx, std::abs(right - left) / 2);
  ry = std::min(ry, std::abs(bottom - top) / 2);
  // Corner centres in drawing order: top right, bottom right, bottom left, top left.
  const Point centres[4] = {{right - rx, top + ry},
                            {right - rx, bottom - ry},
                            {left + rx, bottom - ry},
                            {left + rx, top + ry}};
  std::vector<Point> points;
  for (int corner = 0; corner < 4; ++corner) {
    for (int i = 0; i <= steps; ++i) {
      // Corner 0 runs from -π/2 to 0, corner 1 from 0 to π/2, and so on. Each corner gives steps +
      // 1 points, for 4 * (steps + 1) points in all.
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
  // A zero corner size in either direction gives a plain rectangle.
  if (cornerWidth == 0 || cornerHeight == 0) {
    rectangle(left, top, right, bottom);
    return;
  }
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // The corner sizes are full ellipse diameters, so the radii are half of them.
  const double rx = std::abs(cornerWidth) / 2;
  const double ry = std::abs(cornerHeight) / 2;
  // Each quarter gets a quarter of the ellipse's sides, and at least 2 steps.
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
  // The corner radii are scaled through the mapping, while the box comes from the pixel rectangle.
  const double pixelsX = dc_.pixelsAlongX(rx);
  const double pixelsY = dc_.pixelsAlongY(ry);
  const ScopedOp mix(raster_, binaryOp(state().mix));
  if (state().brush.visible) {
    const std::vector<PointD> fill =
        roundedOutline<PointD>(r.left, r.top, r.right, r.bottom, pixelsX, pixelsY, steps);
    const std::size_t count = fill.size();
    raster_.fillPolygons(fill, std::span<const std::size_t>(&count, 1), FillRule::Winding,
                         brushPaint());
  }
  const double inset = 0.5 + frameInset();
  strokeFigure(
      roundedOutline<PointD>(r.left + inset, r.top + inset, r.right - inset, r.bottom - inset,
                             std::max(pixelsX - inset, 0.0), std::max(pixelsY - inset, 0.0), steps),
      true);
}

namespace {

// Whether the mapping from logical units to pixels mirrors (one axis flipped).
bool mirrors(const DeviceContext& dc) {
  const PointD o = dc.toPixel(0, 0);
  const PointD x = dc.toPixel(1, 0);
  const PointD y = dc.toPixel(0, 1);
  // The sign of the cross product of the mapped unit axes. Example: y flipped gives 1 * -1 - 0 * 0
  // = -1, which counts as a mirror.
  return (x.x - o.x) * (y.y - o.y) - (x.y - o.y) * (y.x - o.x) < 0;
}

}  // namespace

void Painter::arc(double left, double top, double right, double bottom, LogicalPoint start,
                  LogicalPoint end, ArcShape shape, bool connected) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::abs(right - left) / 2, ry = std::abs(bottom - top) / 2;
  // A degenerate ellipse draws nothing, and a connected arc then leaves the current position where
  // it was.
  if (!sane(cx) || !sane(cy) || rx == 0 || ry == 0) return;
  // The parameter of the ellipse point on the radial through p: (cx + rx cos t, cy + ry sin t).
  auto parameter = [&](LogicalPoint p) { return std::atan2((p.y - cy) / ry, (p.x - cx) / rx); };
  const double from = parameter(start);
  double sweep = from - parameter(end);  // seen on the pixels with y down, counterclockwise
  constexpr double kTurn = 2 * std::numbers::pi;  // is decreasing t
  // The raw difference lies in (-2π, 2π), and adding two turns folds it into [0, 2π). Equal
  // radials give a full turn.
  sweep = std::fmod(sweep + 2 * kTurn, kTurn);
  if (sweep <= 1e-12) sweep = kTurn;
  // The parameter normally decreases. A mirrored mapping reverses this, so the arc still runs
  // counterclockwise on the pixels.
  const double direction = mirrors(dc_) ? 1 : -1;
  const int sides = ellipseSides(dc_.pixelsAlongX(rx) + dc_.pixelsAlongY(ry));
  // Steps are in proportion to the swept fraction. Example: a quarter of a 64-sided ellipse takes
  // 16 steps.
  const int steps = std::max(2, static_cast<int>(std::ceil(sides * sweep / kTurn)));
  std::vector<LogicalPoint> points;
  // A pie starts and ends at the centre. A chord is closed by the polygon's last edge.
  if (shape == ArcShape::Pie) points.push_back({cx, cy});
  for (int i = 0; i <= steps; ++i) {
    const double t = from + direction * sweep * i / steps;
    points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  // Open arcs go through polyline or polylineTo, so they are stroked and never filled.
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
  // Sweeps beyond a full turn either way are clamped to 360 degrees.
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
  // polylineTo also draws the straight line from the current position to the start of the arc.
  polylineTo(points);
}

void Painter::plot(double x, double y, Color color) {
  // Plotting is ignored inside a path. The point goes to the pixel that contains it.
  if (inPath_) return;
  const PointD p = dc_.toPixel(x, y);
  if (sane(p.x) && sane(p.y)) {
    raster_.plot(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)), color);
  }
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

// Appends to `points` and `counts` without clearing them first.
void Painter::pathFigures(std::vector<PointD>& points, std::vector<std::size_t>& counts) const {
  for (const Figure& f : path_) {
    points.insert(points.end(), f.points.begin(), f.points.end());
    counts.push_back(f.points.size());
  }
}

void Painter::endPath(bool fill, bool stroke) {
  const DcState& s = state();
  const ScopedOp mix(raster_, binaryOp(s.mix));
  // All figures are filled together in one call, so the fill rule decides where they overlap.
  if (fill && s.brush.visible) {
    std::vector<PointD> points;
    std::vector<std::size_t> counts;
    pathFigures(points, counts);
    raster_.fillPolygons(points, counts, s.fillRule, brushPaint());
  }
  if (stroke) {
    for (const Figure& f : path_) {
      // When the path is also filled, every figure is outlined closed.
      if (f.points.size() >= 2) strokeFigure(f.points, f.closed || fill);
    }
  }
  // Clears the figures and leaves path mode.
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
  // The height keeps its sign and is scaled along y. The escapement is in tenths of a degree.
  style.height = std::copysign(dc_.pixelsAlongY(std::abs(s.font.height)), s.font.height);
  style.width = s.font.width != 0 ? dc_.pixelsAlongX(std::abs(s.font.width)) : 0;
  style.angle = s.font.escapement / 10;
  style.underline = s.font.underline;
  style.strikeOut = s.font.strikeOut;
  // The world transform turns, slants or mirrors the text as it does the figures, seen through
  // the mapping's own flips (which alone leave text upright).
  const Transform& w = s.world;
  // Lengths of the transform's rows. Dividing by them keeps only direction, and their ratio
  // becomes the stretch. Example: a scale of (2, 1) gives xx = yy = 1 and stretch 2.
  const double alongX = std::hypot(w.m11, w.m12);
  const double alongY = std::hypot(w.m21, w.m22);
  if (alongX > 0 && alongY > 0 && sane(1 / alongX) && sane(1 / alongY)) {
    const PointD sign = dc_.mappingSigns();
    style.xx = w.m11 / alongX;
    // The cross terms change sign when exactly one mapping axis flips.
    style.xy = sign.x * sign.y * w.m12 / alongX;
    style.yx = sign.x * sign.y * w.m21 / alongY;
    style.yy = w.m22 / alongY;
    style.stretch = alongX / alongY;
  }
  std::vector<double> advances;
  advances.reserve(dx.size());
  // Each logical step is scaled along x, keeping its sign.
  for (double step : dx) advances.push_back(std::copysign(dc_.pixelsAlongX(std::abs(step)), step));
  const TextRun run = drawText(
      raster_, fonts_, style, chars, reference, s.textAlign,
      s.opaqueBackground ? std::optional<Color>(s.backColor) : std::nullopt, s.textColor, advances);
  if (run.drawn) {
    if (s.textAlign & kAlignUpdateCurrent) {
      // The pixel advance is turned back into logical units. The max keeps a zero scale from
      // dividing by zero.
      s.currentX += run.advance / std::max(dc_.pixelsAlongX(1), 1e-9);
    }
    return;
  }
  // No outline face could be loaded at all: the built-in bitmap font stands in.
  const double fontPixels = dc_.pixelsAlongY(std::abs(s.font.height));
  // The cell enlargement is rounded and kept between 1 and 64.
  const int scale = static_cast<int>(
      std::round(std::clamp(fontPixels / Raster::kCellHeight, 1.0, double{kMaxTextScale})));
  const PointD at = dc_.toPixel(x, y);
  if (!sane(at.x) || !sane(at.y)) return;
  const std::int64_t width = static_cast<std::int64_t>(chars.size()) * Raster::kCellWidth * scale;
  auto left = static_cast<std::int64_t>(std::floor(at.x));
  auto top = static_cast<std::int64_t>(std::floor(at.y));
  // All of kAlignCenter's bits must be present, and this is tested before the kAlignRight bit.
  if ((s.textAlign & kAlignCenter) == kAlignCenter) {
    left -= width / 2;
  } else if (s.textAlign & kAlignRight) {
    left -= width;
  }
  // For baseline alignment, the cell moves up by the glyph height so that the glyphs sit on y.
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
    // As in the outline-font branch, the current position moves by the run's width converted back
    // to logical units.
    s.currentX += width / std::max(dc_.pixelsAlongX(1), 1e-9);
  }
}

// Fills the pixel rectangle with the background colour, with no pen and no mix set here.
void Painter::opaqueBox(double left, double top, double right, double bottom) {
  const Rect r = dc_.pixelRect(left, top, right, bottom);
  raster_.fillRect(r.left, r.top, r.right, r.bottom, Paint{state().backColor});
}

}  // namespace picture::internal
