// What an EMF+ brush puts on each pixel of the target: one colour, a hatch's pattern of two,
// a gradient's colour at the pixel's place along it (blended evenly, by factors or through
// preset colours, and wrapped as the brush says) or a texture's pixel.
//
//   Shade shade = brushShade(brush, context.toTarget(), PointD{0, 0});
//   fillCovered(raster, points, counts, FillRule::Winding, shade, smooth);
#pragma once

#include <cstdint>
#include <optional>

#include "metafile/emfplus_objects.h"

namespace picture::internal {

// The transform that undoes `t`; none when it squashes the plane flat.
std::optional<Transform> inverse(const Transform& t);
PointD apply(const Transform& t, double x, double y);

// Where pixel `i` of a row or column `size` long is found when it repeats past its ends,
// every other repeat mirrored where `mirror` is set.
std::int64_t tiledIndex(std::int64_t i, std::int64_t size, bool mirror);

// `a` mixed with `b` in the measure `t` (0 all `a`, 1 all `b`).
Tint mixTints(Tint a, Tint b, double t);

// The shade of `brush`, whose space `toTarget` maps onto pixels of the target after the
// brush's own transform; a hatch's pattern starts at `origin` (pixels of the target).
Shade brushShade(const PlusBrush& brush, const Transform& toTarget, PointD origin);

}  // namespace picture::internal
