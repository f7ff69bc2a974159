// The painter's clipping: the clip region and the meta region of the device context, combined
// with rectangles, regions and paths, and what the raster draws through.
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "metafile/metafile_painter.h"
#include "metafile/record_fields.h"

namespace picture::internal {
namespace {

constexpr double kFarOut = 1e18;

}  // namespace

void Painter::combineClip(const ClipRegion& region, RegionOp op) {
  DcState& s = state();
  const SpendWork spend = spendFrom(raster_);
  // No clip is the whole picture; nothing outside it is drawn, so no clip holds more.
  const ClipRegion whole = ClipRegion::rectangle(raster_.area());
  std::optional<ClipRegion> next = (s.clip ? *s.clip : whole).combined(region, op, spend);
  if (next) next = next->combined(whole, RegionOp::And, spend);
  if (!next) return;
  s.clip = std::make_shared<const ClipRegion>(std::move(*next));
  updateDrawClip();
}

void Painter::updateDrawClip() {
  DcState& s = state();
  if (!s.metaClip || !s.clip) {
    s.drawClip = s.metaClip ? s.metaClip : s.clip;
  } else if (std::optional<ClipRegion> both =
                 s.metaClip->combined(*s.clip, RegionOp::And, spendFrom(raster_))) {
    s.drawClip = std::make_shared<const ClipRegion>(std::move(*both));
  }
  raster_.limitTo(s.drawClip);
}

void Painter::clipRectangle(double left, double top, double right, double bottom, RegionOp op) {
  const LogicalPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  double minX = kFarOut, minY = kFarOut, maxX = -kFarOut, maxY = -kFarOut;
  for (const PointD& p : dc_.toPixels(corners)) {
    if (!sane(p.x) || !sane(p.y)) return;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const Rect box{static_cast<int>(std::lround(minX)), static_cast<int>(std::lround(minY)),
                 static_cast<int>(std::lround(maxX)), static_cast<int>(std::lround(maxY))};
  combineClip(ClipRegion::rectangle(box), op);
}

void Painter::clipRegion(std::span<const Rect> rects, RegionOp op) {
  // Cut to the picture first, so that no region holds more runs than the picture has pixels.
  const Rect& area = raster_.area();
  std::vector<Rect> inside;
  inside.reserve(rects.size());
  for (const Rect& r : rects) {
    inside.push_back({std::max(r.left, area.left), std::max(r.top, area.top),
                      std::min(r.right, area.right), std::min(r.bottom, area.bottom)});
  }
  if (std::optional<ClipRegion> region = ClipRegion::ofRectangles(inside, spendFrom(raster_))) {
    combineClip(*region, op);
  }
}

void Painter::clipPath(RegionOp op) {
  if (!inPath_) return;
  std::vector<PointD> points;
  std::vector<std::size_t> counts;
  pathFigures(points, counts);
  abortPath();
  if (std::optional<ClipRegion> inside = raster_.regionOf(points, counts, state().fillRule)) {
    combineClip(*inside, op);
  }
}

void Painter::resetClip() {
  state().clip.reset();
  updateDrawClip();
}

void Painter::setMetaClip() {
  DcState& s = state();
  s.metaClip = s.drawClip;
  s.clip.reset();
  updateDrawClip();
}

void Painter::saveDc() { dc_.save(); }

void Painter::restoreDc(std::int64_t which) {
  dc_.restore(which);
  raster_.limitTo(state().drawClip);
}

}  // namespace picture::internal
