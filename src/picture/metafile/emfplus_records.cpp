// The EMF+ records that change the state: objects, modes, saved states and containers,
// transforms and the clip; and the table of every record's function.
#include "metafile/emfplus_records.h"

#include <array>
#include <cmath>
#include <numbers>

#include "metafile/metafile_records.h"

namespace picture::internal {
namespace {

// The low byte of the flags: an object's slot, a unit or a mode.
std::uint8_t lowByte(const PlusRecord& r) { return static_cast<std::uint8_t>(r.flags); }
// Multiplied after the world transform rather than before it.
bool appended(const PlusRecord& r) { return (r.flags & 0x2000) != 0; }

void multiply(PlusContext& c, const PlusRecord& r, const Transform& t) {
  Transform& world = c.state().world;
  world = appended(r) ? world.followedBy(t) : t.followedBy(world);
}

// ---- objects and modes ----

// The slot, the object's type and whether it continues in the next record; a continued
// object's data begin with its whole size.
void object(PlusContext& c, const PlusRecord& r) {
  const bool continued = (r.flags & 0x8000) != 0;
  const std::size_t from = continued ? 4 : 0;
  if (!r.data.has(from, 0)) return;
  c.takeObject(lowByte(r), (r.flags >> 8) & 0x7F, r.data.bytes(from, r.data.size() - from),
               continued, continued ? r.data.u32(0) : 0);
}

void setAntiAliasMode(PlusContext& c, const PlusRecord& r) { c.state().smooth = r.flags & 1; }

// System default, anti-aliased and ClearType text is smooth; the two one-bit hints are not.
void setTextRenderingHint(PlusContext& c, const PlusRecord& r) {
  c.state().smoothText = lowByte(r) != 1 && lowByte(r) != 2;
}

// Half and high quality put pixel centres at half coordinates.
void setPixelOffsetMode(PlusContext& c, const PlusRecord& r) {
  c.state().halfPixelOffset = lowByte(r) == 2 || lowByte(r) == 4;
}

void setInterpolationMode(PlusContext& c, const PlusRecord& r) {
  c.state().smoothImages = lowByte(r) != 5;  // all but nearest neighbour
}

// ---- saved states and containers ----

void save(PlusContext& c, const PlusRecord& r) { c.save(r.data.u32(0)); }
void restore(PlusContext& c, const PlusRecord& r) { c.restore(r.data.u32(0)); }

// The destination and source rectangles, then the state's index; the unit in the flags.
void beginContainer(PlusContext& c, const PlusRecord& r) {
  if (!r.data.has(0, 36)) return;
  double rects[8];
  for (int i = 0; i < 8; ++i) {
    rects[i] = r.data.f32(4 * std::size_t(i));
    if (!sane(rects[i])) return;
  }
  c.beginContainer(r.data.u32(32), rects, rects + 4, lowByte(r));
}

void beginContainerNoParams(PlusContext& c, const PlusRecord& r) {
  c.beginContainer(r.data.u32(0));
}

// ---- transforms ----

void setWorldTransform(PlusContext& c, const PlusRecord& r) {
  if (auto t = transformAt(r.data, 0)) c.state().world = *t;
}

void resetWorldTransform(PlusContext& c, const PlusRecord&) { c.state().world = Transform{}; }

void multiplyWorldTransform(PlusContext& c, const PlusRecord& r) {
  if (auto t = transformAt(r.data, 0)) multiply(c, r, *t);
}

void translateWorldTransform(PlusContext& c, const PlusRecord& r) {
  const double dx = r.data.f32(0), dy = r.data.f32(4);
  if (r.data.has(0, 8) && sane(dx) && sane(dy)) multiply(c, r, Transform{1, 0, 0, 1, dx, dy});
}

void scaleWorldTransform(PlusContext& c, const PlusRecord& r) {
  const double sx = r.data.f32(0), sy = r.data.f32(4);
  if (r.data.has(0, 8) && sane(sx) && sane(sy)) multiply(c, r, Transform{sx, 0, 0, sy, 0, 0});
}

// The angle in degrees, clockwise on the page (y down).
void rotateWorldTransform(PlusContext& c, const PlusRecord& r) {
  const double degrees = r.data.f32(0);
  if (!r.data.has(0, 4) || !sane(degrees)) return;
  const double a = degrees * std::numbers::pi / 180;
  multiply(c, r, Transform{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0});
}

// The unit in the flags, the scale in the data.
void setPageTransform(PlusContext& c, const PlusRecord& r) {
  const double scale = r.data.f32(0);
  if (!r.data.has(0, 4) || !sane(scale) || scale == 0) return;
  c.state().pageUnit = lowByte(r);
  c.state().pageScale = scale;
}

// ---- clip ----

// The combine mode, in bits 8 to 11 of the flags.
std::uint32_t combineMode(const PlusRecord& r) { return (r.flags >> 8) & 0x0F; }

void resetClip(PlusContext& c, const PlusRecord&) { c.state().clip.reset(); }

void setClipRect(PlusContext& c, const PlusRecord& r) {
  if (!r.data.has(0, 16)) return;
  const PlusPath box = rectanglePath(r.data.f32(0), r.data.f32(4), r.data.f32(8), r.data.f32(12));
  if (std::optional<ClipRegion> region = c.regionOf(box, FillRule::Winding)) {
    c.combineClip(*region, combineMode(r));
  }
}

void setClipPath(PlusContext& c, const PlusRecord& r) {
  const PlusObject* path = c.object(lowByte(r), PlusObject::Type::Path);
  if (!path) return;
  if (std::optional<ClipRegion> region = c.regionOf(path->path, FillRule::EvenOdd)) {
    c.combineClip(*region, combineMode(r));
  }
}

void setClipRegion(PlusContext& c, const PlusRecord& r) {
  const PlusObject* region = c.object(lowByte(r), PlusObject::Type::Region);
  if (!region) return;
  if (std::optional<ClipRegion> pixels = c.regionOf(region->region)) {
    c.combineClip(*pixels, combineMode(r));
  }
}

// The clip moved by (dx, dy) world units.
void offsetClip(PlusContext& c, const PlusRecord& r) {
  const double dx = r.data.f32(0), dy = r.data.f32(4);
  if (!r.data.has(0, 8) || !sane(dx) || !sane(dy) || !c.state().clip) return;
  const Transform t = c.toTarget();
  const double px = t.m11 * dx + t.m21 * dy, py = t.m12 * dx + t.m22 * dy;
  if (!sane(px) || !sane(py)) return;
  const int sx = static_cast<int>(std::lround(px)), sy = static_cast<int>(std::lround(py));
  std::vector<Rect> moved;
  for (const ClipRegion::Band& band : c.state().clip->bands()) {
    for (const Run& run : band.runs) {
      moved.push_back({run.left + sx, band.top + sy, run.right + sx, band.bottom + sy});
    }
  }
  if (std::optional<ClipRegion> region = ClipRegion::ofRectangles(moved, spendFrom(c.raster()))) {
    c.combineClip(*region, 0);
  }
}

using PlusRecords = std::array<PlusRecordFunction, kPlusLastType - kPlusHeader + 1>;

constexpr PlusRecords kRecords = [] {
  PlusRecords byType{};
  auto set = [&byType](std::uint16_t type, PlusRecordFunction f) { byType[type - kPlusHeader] = f; };
  set(kPlusObject, object);
  set(kPlusClear, plusClear);
  set(kPlusFillRects, plusFillRects);
  set(kPlusDrawRects, plusDrawRects);
  set(kPlusFillPolygon, plusFillPolygon);
  set(kPlusDrawLines, plusDrawLines);
  set(kPlusFillEllipse, plusFillEllipse);
  set(kPlusDrawEllipse, plusDrawEllipse);
  set(kPlusFillPie, plusFillPie);
  set(kPlusDrawPie, plusDrawPie);
  set(kPlusDrawArc, plusDrawArc);
  set(kPlusFillRegion, plusFillRegion);
  set(kPlusFillPath, plusFillPath);
  set(kPlusDrawPath, plusDrawPath);
  set(kPlusFillClosedCurve, plusFillClosedCurve);
  set(kPlusDrawClosedCurve, plusDrawClosedCurve);
  set(kPlusDrawCurve, plusDrawCurve);
  set(kPlusDrawBeziers, plusDrawBeziers);
  set(kPlusDrawImage, plusDrawImage);
  set(kPlusDrawImagePoints, plusDrawImagePoints);
  set(kPlusDrawString, plusDrawString);
  set(kPlusSetAntiAliasMode, setAntiAliasMode);
  set(kPlusSetTextRenderingHint, setTextRenderingHint);
  set(kPlusSetInterpolationMode, setInterpolationMode);
  set(kPlusSetPixelOffsetMode, setPixelOffsetMode);
  set(kPlusSave, save);
  set(kPlusRestore, restore);
  set(kPlusBeginContainer, beginContainer);
  set(kPlusBeginContainerNoParams, beginContainerNoParams);
  set(kPlusEndContainer, restore);
  set(kPlusSetWorldTransform, setWorldTransform);
  set(kPlusResetWorldTransform, resetWorldTransform);
  set(kPlusMultiplyWorldTransform, multiplyWorldTransform);
  set(kPlusTranslateWorldTransform, translateWorldTransform);
  set(kPlusScaleWorldTransform, scaleWorldTransform);
  set(kPlusRotateWorldTransform, rotateWorldTransform);
  set(kPlusSetPageTransform, setPageTransform);
  set(kPlusResetClip, resetClip);
  set(kPlusSetClipRect, setClipRect);
  set(kPlusSetClipPath, setClipPath);
  set(kPlusSetClipRegion, setClipRegion);
  set(kPlusOffsetClip, offsetClip);
  set(kPlusDrawDriverString, plusDrawDriverString);
  set(kPlusSetTextContrast, plusSetTextContrast);
  set(kPlusSetCompositingMode, plusSetCompositingMode);
  set(kPlusSetRenderingOrigin, plusSetRenderingOrigin);
  set(kPlusSetTsGraphics, plusSetTsGraphics);
  set(kPlusSetTsClip, plusSetTsClip);
  // Left alone, as the walk has checked their sizes: the compositing quality (blending here is
  // that of high speed), the stroke-and-fill record, which names no pen or brush, and image
  // effects, whose filters are not applied.
  return byType;
}();

}  // namespace

PlusRecordFunction plusRecordFunction(std::uint16_t type) {
  if (type < kPlusHeader || type > kPlusLastType) return nullptr;
  return kRecords[type - kPlusHeader];
}

}  // namespace picture::internal
