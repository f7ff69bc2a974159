// The records of enhanced metafiles. A record is its type and size (32 bits each) and its
// fields; points are 32-bit x and y pairs, or 16-bit in the records whose names end in 16.
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "metafile/metafile_dib.h"
#include "metafile/metafile_records.h"
#include "metafile/metafile_text.h"
#include "metafile/record_types.h"

namespace picture::internal {
namespace {

// The first value after the record's type and size, unsigned or signed.
std::int64_t value(const Fields& r) { return r.u32(8); }
std::int64_t signedValue(const Fields& r) { return r.s32(8); }

// A point size: 16 bits a coordinate, or 32.
enum class Coords : std::uint8_t { Small, Large };

// `count` points from `at`; none when they do not fit.
std::vector<LogicalPoint> points(const Fields& r, std::size_t at, std::uint64_t count,
                                 Coords coords) {
  const bool small = coords == Coords::Small;
  const std::size_t size = small ? 4 : 8;
  std::vector<LogicalPoint> out;
  if (count > r.size() / size || !r.has(at, static_cast<std::size_t>(count) * size)) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t q = at + i * size;
    if (small) {
      out.push_back({double(r.s16(q)), double(r.s16(q + 2))});
    } else {
      out.push_back({double(r.s32(q)), double(r.s32(q + 4))});
    }
  }
  return out;
}

// The points of the records that hold one figure: bounds, count, points.
std::vector<LogicalPoint> figure(const Fields& r, Coords coords) {
  return points(r, 28, r.u32(24), coords);
}

// A DIB given by offsets and sizes inside the record (header offset and size, bits offset and
// size, from `offsetsAt`), its colour table of the colour usage `usage`.
std::optional<TBitmap> dibAt(Painter& p, const Fields& r, std::size_t offsetsAt,
                             std::uint32_t usage) {
  const std::uint32_t offInfo = r.u32(offsetsAt);
  const std::uint32_t infoSize = r.u32(offsetsAt + 4);
  const std::uint32_t offBits = r.u32(offsetsAt + 8);
  const std::uint32_t bitsSize = r.u32(offsetsAt + 12);
  if (infoSize == 0 || !r.has(offInfo, infoSize) || !r.has(offBits, bitsSize)) {
    return std::nullopt;
  }
  return readDib(Fields(r.bytes(offInfo, infoSize)), r.bytes(offBits, bitsSize), p.raster(),
                 dibColorsOf(usage, p.state().palette != nullptr), p.state().palette.get());
}

// Enhanced metafiles name the slot; slot 0 is the metafile itself.
void putObject(Painter& p, std::uint32_t index, const Object& object) {
  if (index == 0 || !p.raster().spend(kObjectWork)) return;
  p.dc().objects().put(index, object);
}

// ---- figures ----

template <Coords C>
void polygon(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> corners = figure(r, C);
  if (corners.empty()) return;
  const std::size_t counts[1] = {corners.size()};
  p.polygons(corners, counts);
}

template <Coords C>
void polyline(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> line = figure(r, C);
  if (!line.empty()) p.polyline(line);
}

template <Coords C>
void polylineTo(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> line = figure(r, C);
  if (!line.empty()) p.polylineTo(line);
}

template <Coords C>
void polyBezier(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> curve = figure(r, C);
  if (!curve.empty()) p.polyline(flattenBeziers(curve[0], std::span(curve).subspan(1)));
}

// The Bézier curves on from the current position.
template <Coords C>
void polyBezierTo(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> curve = figure(r, C);
  if (curve.empty()) return;
  const std::vector<LogicalPoint> flat =
      flattenBeziers({p.state().currentX, p.state().currentY}, curve);
  p.polylineTo(std::span(flat).subspan(1));
}

// Bounds, the number of figures, the number of points, the points of each, the points.
template <bool Closed, Coords C>
void polyPoly(Painter& p, const Fields& r) {
  const std::uint32_t figures = r.u32(24);
  const std::uint32_t total = r.u32(28);
  if (figures > r.size() / 4 || !r.has(32, std::size_t{figures} * 4)) return;
  std::vector<std::size_t> counts;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < figures; ++i) {
    counts.push_back(r.u32(32 + 4 * i));
    sum += counts.back();
  }
  if (sum != total) return;
  const std::vector<LogicalPoint> all = points(r, 32 + std::size_t{figures} * 4, total, C);
  if (all.empty()) return;
  if (Closed) {
    p.polygons(all, counts);
    return;
  }
  std::size_t at = 0;
  for (std::size_t count : counts) {
    p.polyline(std::span(all).subspan(at, count));
    at += count;
  }
}

void setPixel(Painter& p, const Fields& r) {
  if (r.has(8, 12)) p.plot(r.s32(8), r.s32(12), colorRef(r.u32(16)));
}

void moveTo(Painter& p, const Fields& r) {
  if (r.has(8, 8)) p.moveTo(r.s32(8), r.s32(12));
}

void lineTo(Painter& p, const Fields& r) {
  if (!r.has(8, 8)) return;
  const LogicalPoint to{double(r.s32(8)), double(r.s32(12))};
  p.polylineTo(std::span(&to, 1));
}

// Also RoundRect, drawn with square corners.
void rectangle(Painter& p, const Fields& r) {
  if (r.has(8, 16)) p.rectangle(r.s32(8), r.s32(12), r.s32(16), r.s32(20));
}

// The box (left, top, right, bottom), then the corner's width and height.
void roundRect(Painter& p, const Fields& r) {
  if (r.has(8, 24)) p.roundRect(r.s32(8), r.s32(12), r.s32(16), r.s32(20), r.s32(24), r.s32(28));
}

void ellipse(Painter& p, const Fields& r) {
  if (r.has(8, 16)) p.ellipse(r.s32(8), r.s32(12), r.s32(16), r.s32(20));
}

// The rectangle (left, top, right, bottom), the start point, the end point.
template <Painter::ArcShape Shape, bool Connected = false>
void arc(Painter& p, const Fields& r) {
  if (!r.has(8, 32)) return;
  p.arc(r.s32(8), r.s32(12), r.s32(16), r.s32(20), {double(r.s32(24)), double(r.s32(28))},
        {double(r.s32(32)), double(r.s32(36))}, Shape, Connected);
}

// The centre, the radius, the start and sweep angles in degrees.
void angleArc(Painter& p, const Fields& r) {
  if (!r.has(8, 20)) return;
  p.angleArc({double(r.s32(8)), double(r.s32(12))}, r.u32(16), r.f32(20), r.f32(24));
}

void beginPath(Painter& p, const Fields&) { p.beginPath(); }
void closeFigure(Painter& p, const Fields&) { p.closeFigure(); }
void fillPath(Painter& p, const Fields&) { p.endPath(true, false); }
void strokeAndFillPath(Painter& p, const Fields&) { p.endPath(true, true); }
void strokePath(Painter& p, const Fields&) { p.endPath(false, true); }
void abortPath(Painter& p, const Fields&) { p.abortPath(); }

// ---- state and mapping ----

// The window's or viewport's origin or extent: two 32-bit values into two fields.
template <double DcState::*First, double DcState::*Second>
void setPair(Painter& p, const Fields& r) {
  if (!r.has(8, 8)) return;
  p.state().*First = r.s32(8);
  p.state().*Second = r.s32(12);
}

void setMapMode(Painter& p, const Fields& r) { p.state().mapMode = r.u32(8); }

void setWorldTransform(Painter& p, const Fields& r) {
  if (auto t = transformAt(r, 8)) p.state().world = *t;
}

// The transform, then how it combines with the one in use.
void modifyWorldTransform(Painter& p, const Fields& r) {
  Transform& world = p.state().world;
  const std::uint32_t mode = r.u32(32);
  if (mode == kModifyIdentity) {
    world = Transform{};
  } else if (auto t = transformAt(r, 8)) {
    if (mode == kModifyLeft) world = t->followedBy(world);
    if (mode == kModifyRight) world = world.followedBy(*t);
    if (mode == kModifySet) world = *t;
  }
}

// ---- objects ----

void selectObject(Painter& p, const Fields& r) {
  const std::uint32_t index = r.u32(8);
  if (index & kStockObject) {
    p.dc().selectStock(index & ~kStockObject);
  } else if (const Object* object = p.dc().objects().find(index)) {
    p.dc().select(*object);
  }
}

void deleteObject(Painter& p, const Fields& r) { p.dc().objects().remove(r.u32(8)); }

// The rectangle (left, top, right, bottom), in logical units.
template <RegionOp Op>
void clipRect(Painter& p, const Fields& r) {
  if (r.has(8, 16)) p.clipRectangle(r.s32(8), r.s32(12), r.s32(16), r.s32(20), Op);
}

// How a region combines with the clip; nothing for a number out of range.
std::optional<RegionOp> regionOp(std::uint32_t mode) {
  if (mode < std::uint32_t(RegionOp::And) || mode > std::uint32_t(RegionOp::Copy)) return {};
  return static_cast<RegionOp>(mode);
}

// The size of the region's data, the mode, then the region: a header (its size, type, the
// number of rectangles, their bytes and their bounds) and the rectangles (left, top, right,
// bottom), in units of the device the picture was made for. The copy of no region ends the
// clip.
void extSelectClipRgn(Painter& p, const Fields& r) {
  constexpr std::size_t kRegionHeader = 32;
  constexpr std::size_t kRects = 16 + kRegionHeader;
  const std::optional<RegionOp> op = regionOp(r.u32(12));
  if (!r.has(8, 8) || !op) return;
  const std::uint32_t count = r.u32(24);
  if (r.u32(8) < kRegionHeader || !r.has(16, kRegionHeader)) {
    if (op == RegionOp::Copy) p.resetClip();
    return;
  }
  if (count > r.size() / 16 || !r.has(kRects, std::size_t{count} * 16)) return;
  std::vector<Rect> rects;
  rects.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kRects + 16 * i;
    rects.push_back(p.dc().deviceRect(r.s32(at), r.s32(at + 4), r.s32(at + 8), r.s32(at + 12)));
  }
  p.clipRegion(rects, *op);
}

// The mode: the inside of the path combined with the clip.
void selectClipPath(Painter& p, const Fields& r) {
  if (const std::optional<RegionOp> op = regionOp(r.u32(8))) p.clipPath(*op);
}

void setMetaRgn(Painter& p, const Fields&) { p.setMetaClip(); }

// The longest miter, in line widths; below 1 every join is a bevel.
void setMiterLimit(Painter& p, const Fields& r) {
  if (r.has(8, 4)) p.state().miterLimit = double(r.u32(8));
}

// Slot, style, width (x and y), colour.
void createPen(Painter& p, const Fields& r) {
  if (!r.has(8, 20)) return;
  Object object;
  object.type = Object::Type::Pen;
  object.pen = penOf(r.u32(12), std::abs(double(r.s32(16))), r.u32(24));
  putObject(p, r.u32(8), object);
}

// Slot, the DIB's offsets and sizes, style, width, brush style, colour, hatch.
void extCreatePen(Painter& p, const Fields& r) {
  if (!r.has(8, 36)) return;
  Object object;
  object.type = Object::Type::Pen;
  const std::uint32_t style = r.u32(28);
  const double width = (style & kPenGeometric) ? double(r.u32(32)) : 0;
  object.pen = penOf(style, width, r.u32(40));
  if (r.u32(36) == kBrushNull) object.pen.visible = false;
  putObject(p, r.u32(8), object);
}

void createBrush(Painter& p, const Fields& r) {
  if (!r.has(8, 16)) return;
  Object object;
  object.type = Object::Type::Brush;
  object.brush = brushOf(r.u32(12), r.u32(16), r.u32(20));
  putObject(p, r.u32(8), object);
}

// Slot, colour usage, the DIB's offsets and sizes. A monochrome brush takes the text and
// background colours of each fill; any other keeps the bitmap's colours.
template <bool Monochrome>
void createPatternBrush(Painter& p, const Fields& r) {
  Object object;
  object.type = Object::Type::Brush;
  // A monochrome brush keeps only the bits, whatever its table.
  if (const std::optional<TBitmap> bitmap = dibAt(p, r, 16, Monochrome ? 0 : r.u32(12))) {
    object.brush = patternBrushOf(*bitmap, Monochrome);
  } else {
    object.brush.visible = false;
  }
  putObject(p, r.u32(8), object);
}

// Slot, then the palette: its version, the number of its entries, the entries.
void createPalette(Painter& p, const Fields& r) {
  constexpr std::size_t kEntries = 16;
  const std::size_t held = r.size() > kEntries ? r.size() - kEntries : 0;
  const std::size_t count = std::min<std::size_t>(r.u16(14), held / 4);
  if (p.raster().spend(count)) putObject(p, r.u32(8), paletteObject(r.bytes(kEntries, 4 * count)));
}

// The palette DIBs of palette indexes take their colours from; the stock default palette
// gives them none.
void selectPalette(Painter& p, const Fields& r) {
  const std::uint32_t index = r.u32(8);
  if (index == (kStockObject | kStockDefaultPalette)) {
    p.state().palette.reset();
  } else if (const Object* object = p.dc().objects().find(index);
             object && object->type == Object::Type::Palette) {
    p.state().palette = object->palette;
  }
}

// Slot, then the LOGFONT: height, width, escapement, orientation, weight, italic, underline,
// strike-out, character set, precisions, quality, pitch, then the face name (32 UTF-16 units,
// NUL-ended).
void createFont(Painter& p, const Fields& r) {
  if (!r.has(8, 8)) return;
  Object object;
  object.type = Object::Type::Font;
  std::u16string face;
  for (std::size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
    const auto c = static_cast<char16_t>(r.u16(40 + 2 * i));
    if (c == 0) break;
    face.push_back(c);
  }
  object.font = fontOf(r.s32(12), r.s32(16), r.s32(20), r.s32(28), r.bytes(32, 8), utf8Of(face));
  putObject(p, r.u32(8), object);
}

// ---- text and bitmaps ----

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// A surrogate pair that a writer split over two records is drawn as its one character, by
// the second record: the first half is held back from the end of one record's text and put
// before the start of the next one's, stepping by nothing of its own.
void joinSplitSurrogates(char16_t& held, std::u16string& chars, std::vector<double>& dx) {
  if (held != 0 && !chars.empty() && isLowSurrogate(chars.front())) {
    chars.insert(chars.begin(), held);
    if (!dx.empty()) dx.insert(dx.begin(), 0.0);
  }
  held = 0;
  if (!chars.empty() && isHighSurrogate(chars.back()) &&
      (chars.size() < 2 || !isHighSurrogate(chars[chars.size() - 2]))) {
    held = chars.back();
    chars.pop_back();
    if (dx.size() > chars.size()) dx.resize(chars.size());
  }
}

// Bounds, mode, scales, then the text: reference point, length, offset, options, rectangle.
template <bool Wide>
void extTextOut(Painter& p, const Fields& r) {
  if (!r.has(8, 68)) return;
  const double x = r.s32(36);
  const double y = r.s32(40);
  const std::uint32_t length = r.u32(44);
  const std::uint32_t offString = r.u32(48);
  const std::uint32_t options = r.u32(52);
  if (options & kTextOpaque) p.opaqueBox(r.s32(56), r.s32(60), r.s32(64), r.s32(68));
  const std::size_t unit = Wide ? 2 : 1;
  if (length > r.size() || !r.has(offString, std::size_t{length} * unit)) return;
  // The spacing array: one value a character (a byte of 8-bit text), or two (x and y) with
  // the pixel-delta option.
  std::vector<double> dx;
  const std::uint32_t offDx = r.has(72, 4) ? r.u32(72) : 0;
  const std::size_t stride = (options & kTextPixelDelta) ? 8 : 4;
  if (offDx != 0 && length > 0 && r.has(offDx, std::size_t{length} * stride)) {
    for (std::size_t i = 0; i < length; ++i) dx.push_back(r.s32(offDx + stride * i));
  }
  if constexpr (Wide) {
    std::u16string chars;
    for (std::size_t i = 0; i < length; ++i) {
      chars.push_back(static_cast<char16_t>(r.u16(offString + 2 * i)));
    }
    joinSplitSurrogates(p.heldHighSurrogate(), chars, dx);
    p.text(x, y, chars, dx);
  } else {
    const DecodedText text = decodeText(r.bytes(offString, length), p.state().font.charset);
    p.text(x, y, text.chars, characterSpacing(dx, text));
  }
}

void stretchDibits(Painter& p, const Fields& r) {
  if (!r.has(8, 72)) return;
  if (auto dib = dibAt(p, r, 48, r.u32(64))) {
    p.bitmap(*dib, r.s32(32), r.s32(36), r.s32(40), r.s32(44), r.s32(24), r.s32(28), r.s32(72),
             r.s32(76), r.u32(68), true);
  }
}

// Bounds, the destination's corner and size, the raster operation, the source's corner, its
// transform and background colour, then the source DIB's offsets and sizes, and for
// StretchBlt the source's size (BitBlt's is the destination's); without a source DIB, a fill
// by the operation alone.
template <bool Stretch>
void blit(Painter& p, const Fields& r) {
  if (!r.has(8, Stretch ? 100 : 92)) return;
  if (r.u32(88) == 0) {
    p.patternBlit(r.s32(24), r.s32(28), r.s32(32), r.s32(36), r.u32(40));
    return;
  }
  if (auto dib = dibAt(p, r, 84, r.u32(80))) {
    const std::size_t sourceSize = Stretch ? 100 : 32;
    p.bitmap(*dib, r.s32(44), r.s32(48), r.s32(sourceSize), r.s32(sourceSize + 4), r.s32(24),
             r.s32(28), r.s32(32), r.s32(36), r.u32(40), false);
  }
}
constexpr RecordFunction bitBlt = blit<false>;
constexpr RecordFunction stretchBlt = blit<true>;

// Laid out as StretchBlt, with the blend function (operation, flags, constant alpha, alpha
// format) in place of the raster operation.
void alphaBlend(Painter& p, const Fields& r) {
  if (!r.has(8, 100)) return;
  const std::uint32_t blend = r.u32(40);
  if ((blend & 0xFF) != kBlendOver) return;
  const auto constantAlpha = static_cast<std::uint8_t>(blend >> 16);
  const bool sourceAlpha = ((blend >> 24) & kSourceAlpha) != 0;
  if (auto dib = dibAt(p, r, 84, r.u32(80))) {
    p.alphaBlend(*dib, r.s32(44), r.s32(48), r.s32(100), r.s32(104), r.s32(24), r.s32(28),
                 r.s32(32), r.s32(36), constantAlpha, sourceAlpha);
  }
}

using RecordsByType = std::array<RecordFunction, kEmfLastType + 1>;

// The seven records of points, in their order from `first`.
template <Coords C>
constexpr void addPointRecords(RecordsByType& byType, std::uint32_t first) {
  constexpr RecordFunction kInOrder[] = {polyBezier<C>,    polygon<C>,    polyline<C>,
                                         polyBezierTo<C>,  polylineTo<C>, polyPoly<false, C>,
                                         polyPoly<true, C>};
  for (std::size_t i = 0; i < std::size(kInOrder); ++i) byType[first + i] = kInOrder[i];
}

// The functions by record type.
constexpr RecordsByType kRecords = [] {
  RecordsByType byType{};
  addPointRecords<Coords::Large>(byType, kEmfPolyBezier);
  addPointRecords<Coords::Small>(byType, kEmfPolyBezier16);
  byType[kEmfSetWindowExt] = setPair<&DcState::windowWidth, &DcState::windowHeight>;
  byType[kEmfSetWindowOrg] = setPair<&DcState::windowX, &DcState::windowY>;
  byType[kEmfSetViewportExt] = setPair<&DcState::viewportWidth, &DcState::viewportHeight>;
  byType[kEmfSetViewportOrg] = setPair<&DcState::viewportX, &DcState::viewportY>;
  byType[kEmfSetPixel] = setPixel;
  byType[kEmfSetMapMode] = setMapMode;
  byType[kEmfSetBkMode] = setBkMode<value>;
  byType[kEmfSetPolyFillMode] = setPolyFillMode<value>;
  byType[kEmfSetRop2] = setRop2<value>;
  byType[kEmfSetTextAlign] = setTextAlign<value>;
  byType[kEmfSetTextColor] = setTextColor<value>;
  byType[kEmfSetBkColor] = setBkColor<value>;
  byType[kEmfMoveTo] = moveTo;
  byType[kEmfSaveDc] = saveDc;
  byType[kEmfRestoreDc] = restoreDc<signedValue>;
  byType[kEmfSetWorldTransform] = setWorldTransform;
  byType[kEmfModifyWorldTransform] = modifyWorldTransform;
  byType[kEmfSelectObject] = selectObject;
  byType[kEmfCreatePen] = createPen;
  byType[kEmfCreateBrush] = createBrush;
  byType[kEmfDeleteObject] = deleteObject;
  byType[kEmfAngleArc] = angleArc;
  byType[kEmfEllipse] = ellipse;
  byType[kEmfRectangle] = rectangle;
  byType[kEmfRoundRect] = roundRect;
  byType[kEmfCreatePalette] = createPalette;
  byType[kEmfSelectPalette] = selectPalette;
  byType[kEmfArc] = arc<Painter::ArcShape::Arc>;
  byType[kEmfChord] = arc<Painter::ArcShape::Chord>;
  byType[kEmfPie] = arc<Painter::ArcShape::Pie>;
  byType[kEmfLineTo] = lineTo;
  byType[kEmfArcTo] = arc<Painter::ArcShape::Arc, true>;
  byType[kEmfSetMiterLimit] = setMiterLimit;
  byType[kEmfIntersectClipRect] = clipRect<RegionOp::And>;
  byType[kEmfExcludeClipRect] = clipRect<RegionOp::Diff>;
  byType[kEmfExtSelectClipRgn] = extSelectClipRgn;
  byType[kEmfSelectClipPath] = selectClipPath;
  byType[kEmfSetMetaRgn] = setMetaRgn;
  byType[kEmfBeginPath] = beginPath;
  byType[kEmfCloseFigure] = closeFigure;
  byType[kEmfFillPath] = fillPath;
  byType[kEmfStrokeAndFillPath] = strokeAndFillPath;
  byType[kEmfStrokePath] = strokePath;
  byType[kEmfAbortPath] = abortPath;
  byType[kEmfBitBlt] = bitBlt;
  byType[kEmfStretchBlt] = stretchBlt;
  byType[kEmfStretchDibits] = stretchDibits;
  byType[kEmfCreateFont] = createFont;
  byType[kEmfExtTextOutA] = extTextOut<false>;
  byType[kEmfExtTextOutW] = extTextOut<true>;
  byType[kEmfCreateMonoBrush] = createPatternBrush<true>;
  byType[kEmfCreateDibPatternBrush] = createPatternBrush<false>;
  byType[kEmfExtCreatePen] = extCreatePen;
  byType[kEmfAlphaBlend] = alphaBlend;
  return byType;
}();

}  // namespace

RecordFunction emfRecordFunction(std::uint32_t type) {
  return type < kRecords.size() ? kRecords[type] : nullptr;
}

}  // namespace picture::internal
