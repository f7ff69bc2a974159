// How the EMF+ player puts figures on the target: each pixel covered by the figures takes the
// shade's colour in the measure of its cover and the shade's alpha. A smooth fill measures the
// cover of a pixel by four rows of samples across its height, each cut exactly across its
// width, so that edges come out anti-aliased as GDI+ draws them; a hard fill covers a pixel
// whole when its centre lies inside, as the GDI records fill.
//
//   Shade red{Color{255, 0, 0}, 128};
//   fillCovered(raster, points, counts, FillRule::Winding, red, /*smooth=*/true);
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/canvas.h"
#include "metafile/metafile_raster.h"

namespace picture::internal {

// A colour with its opacity (0 transparent to 255 opaque).
struct Tint {
  Color color;
  std::uint8_t alpha = 255;
};

// What a fill puts down: one tint, or the tint `at` gives each pixel's centre (pixels of the
// target) where it is set.
struct Shade {
  Tint tint;
  std::function<Tint(double x, double y)> at;
};

// `tint` laid over `under` by its alpha times `cover` (0 to 1).
Color blendOver(Color under, Tint tint, double cover);

// Fills the figures of `counts` points each, taken in turn from `points` (pixels of the
// target) and each closed, inside the raster's clip and within its work budget.
void fillCovered(Raster& raster, std::span<const PointD> points,
                 std::span<const std::size_t> counts, FillRule rule, const Shade& shade,
                 bool smooth);

}  // namespace picture::internal
