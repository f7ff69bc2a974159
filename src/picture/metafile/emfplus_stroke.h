// The outline of a line drawn with a wide pen, as figures to fill: a quadrilateral for each
// segment, the pieces its joins and caps add, each turned the same way round so that a fill
// by the winding rule covers every pixel of the line once. Dashes cut the line first.
//
//   StrokeOutline out = strokeOutline(line, /*closed=*/false, StrokeStyle{.width = 3});
//   fillCovered(raster, out.points, out.counts, FillRule::Winding, shade, smooth);
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "metafile/metafile_raster.h"

namespace picture::internal {

struct StrokeStyle {
  double width = 1;  // pixels
  LineCap startCap = LineCap::Flat;
  LineCap endCap = LineCap::Flat;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;  // in widths
  // Dashes and gaps in turn, in widths; none for a solid line.
  std::vector<double> dashes;
  double dashOffset = 0;  // in widths
  // Shapes filled at the start and the end of an open line in place of their caps, in widths:
  // x across the line, y out along it from the end.
  std::vector<PointD> startShape;
  std::vector<PointD> endShape;
  // Shapes outlined with the line's width rather than filled, and how far (in widths) the
  // line stops short of each end for them.
  bool startOutlined = false, endOutlined = false;
  double startInset = 0, endInset = 0;
  bool inset = false;  // a closed line inside its figure rather than on it
  // Parallel stripes in place of one line: each one's edges across it in pairs, 0 to 1.
  std::vector<double> compound;
};

struct StrokeOutline {
  std::vector<PointD> points;
  std::vector<std::size_t> counts;
};

// The outline of the polyline through `points` (pixels), back to its first point when
// `closed` is set.
StrokeOutline strokeOutline(std::span<const PointD> points, bool closed, const StrokeStyle& style);

}  // namespace picture::internal
