// The records of Windows metafiles. A record is its size in 16-bit words (32 bits), its
// function (16 bits) and its parameters, which most records list last to first: a point is
// y then x, a rectangle bottom, right, top, left.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "metafile/metafile_dib.h"
#include "metafile/metafile_records.h"
#include "metafile/metafile_text.h"
#include "metafile/record_types.h"

namespace picture::internal {
namespace {

constexpr std::size_t kParams = 6;  // where a record's parameters start

// The first parameter as a word, a signed word or a double word (a COLORREF).
std::int64_t word(const Fields& r) { return r.u16(kParams); }
std::int64_t signedWord(const Fields& r) { return r.s16(kParams); }
std::int64_t doubleWord(const Fields& r) { return r.u32(kParams); }

// `count` points of two 16-bit words each (x, y) from `at`; none when they do not fit.
std::vector<LogicalPoint> points(const Fields& r, std::size_t at, std::size_t count) {
  std::vector<LogicalPoint> out;
  if (!r.has(at, count * 4)) return out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({double(r.s16(at + 4 * i)), double(r.s16(at + 4 * i + 2))});
  }
  return out;
}

// An 8-bit string read through the current font's character set.
DecodedText ansiText(Painter& p, std::span<const std::uint8_t> bytes) {
  return decodeText(bytes, p.state().font.charset);
}

// Objects take the lowest free slot; each costs a little of the work budget.
void addObject(Painter& p, const Object& object) {
  if (p.raster().spend(kObjectWork)) p.dc().objects().add(object);
}

// The packed DIB (a BITMAPINFO and its bits) stored from `at` to the end of the record, its
// colour table of `colors`.
std::optional<TBitmap> packedDibAt(Painter& p, const Fields& r, std::size_t at,
                                   DibColors colors = DibColors::Rgb) {
  if (!r.has(at, 4)) return std::nullopt;
  const Fields dib(r.bytes(at, r.size() - at));
  const std::optional<std::size_t> infoSize = bitmapInfoSize(dib, colors);
  if (!infoSize || !dib.has(0, *infoSize)) return std::nullopt;
  return readDib(Fields(dib.bytes(0, *infoSize)), dib.bytes(*infoSize, dib.size() - *infoSize),
                 p.raster(), colors, p.state().palette.get());
}

// A DIB stored from `at` to the end of the record, drawn from its source rectangle to the
// logical destination rectangle.
void drawDib(Painter& p, const Fields& r, std::size_t at, std::int64_t srcX, std::int64_t srcY,
             std::int64_t srcWidth, std::int64_t srcHeight, double x, double y, double width,
             double height, std::uint32_t rop, bool fromBottom, DibColors colors = DibColors::Rgb) {
  if (const std::optional<TBitmap> bitmap = packedDibAt(p, r, at, colors)) {
    p.bitmap(*bitmap, srcX, srcY, srcWidth, srcHeight, x, y, width, height, rop, fromBottom);
  }
}

// ---- state ----

void setWindowOrg(Painter& p, const Fields& r) {
  if (!r.has(kParams, 4)) return;
  p.state().windowY = r.s16(6);
  p.state().windowX = r.s16(8);
}

void setWindowExt(Painter& p, const Fields& r) {
  if (!r.has(kParams, 4)) return;
  p.state().windowHeight = r.s16(6);
  p.state().windowWidth = r.s16(8);
}

void offsetWindowOrg(Painter& p, const Fields& r) {
  if (!r.has(kParams, 4)) return;
  p.state().windowY += r.s16(6);
  p.state().windowX += r.s16(8);
}

// ---- objects ----

void createPenIndirect(Painter& p, const Fields& r) {
  if (!r.has(kParams, 10)) return;
  Object object;
  object.type = Object::Type::Pen;
  object.pen = penOf(r.u16(6), std::abs(r.s16(8)), r.u32(12));
  addObject(p, object);
}

void createBrushIndirect(Painter& p, const Fields& r) {
  if (!r.has(kParams, 8)) return;
  Object object;
  object.type = Object::Type::Brush;
  object.brush = brushOf(r.u16(6), r.u32(8), r.u16(12));
  addObject(p, object);
}

void createFontIndirect(Painter& p, const Fields& r) {
  Object object;
  object.type = Object::Type::Font;
  // The LOGFONT: height, width, escapement, orientation, weight, italic, underline, strike-out,
  // character set, precisions, quality, pitch, then the face name (32 bytes, NUL-ended, in
  // the font's own character set; a symbol face's name in Windows-1252).
  std::size_t length = 0;
  while (length < 32 && r.has(24 + length, 1) && r.bytes(24 + length, 1)[0] != 0) ++length;
  std::uint8_t charset = r.has(19, 1) ? r.bytes(19, 1)[0] : std::uint8_t{kCharsetAnsi};
  if (charset == kCharsetSymbol) charset = kCharsetAnsi;
  object.font = fontOf(r.s16(6), r.s16(8), r.s16(10), r.s16(14), r.bytes(16, 8),
                       utf8Of(decodeText(r.bytes(24, length), charset).chars));
  addObject(p, object);
}

// The brush style, the colour usage, then a packed DIB (a BITMAPINFO and its bits). A
// BS_PATTERN brush is monochrome: its bits take the text and background colours of each fill.
void dibCreatePatternBrush(Painter& p, const Fields& r) {
  Object object;
  object.type = Object::Type::Brush;
  object.brush.visible = false;
  // A BS_PATTERN brush's table is of RGB colours whatever its colour usage says.
  const bool monochrome = r.u16(kParams) == kBrushPattern;
  const DibColors colors =
      monochrome ? DibColors::Rgb : dibColorsOf(r.u16(kParams + 2), p.state().palette != nullptr);
  if (const std::optional<TBitmap> bitmap = packedDibAt(p, r, kParams + 4, colors)) {
    object.brush = patternBrushOf(*bitmap, monochrome);
  }
  addObject(p, object);
}

// The older pattern brush: a device bitmap's header (type, width, height, bytes a row, planes,
// bits a pixel, four bytes that held its address), 18 reserved bytes, then the rows from the
// top. Only one-bit bitmaps are device-independent enough to draw.
void createPatternBrush(Painter& p, const Fields& r) {
  Object object;
  object.type = Object::Type::Brush;
  object.brush.visible = false;
  constexpr std::size_t kBits = kParams + 14 + 18;
  const int width = r.s16(kParams + 2);
  const int height = r.s16(kParams + 4);
  const std::size_t stride = r.u16(kParams + 6);
  const bool onePlaneOneBit = r.u16(kParams + 8) == 0x0101;
  if (r.has(kBits, 0) && onePlaneOneBit && width > 0 && height > 0 &&
      p.raster().spend(std::uint64_t(width) * std::uint64_t(height))) {
    object.brush = monochromeBrushOf(width, height, stride, r.bytes(kBits, r.size() - kBits));
  }
  addObject(p, object);
}

// The raster operation, then height, width, top and left: a fill by the operation alone.
void patBlt(Painter& p, const Fields& r) {
  if (!r.has(kParams, 12)) return;
  p.patternBlit(r.s16(16), r.s16(14), r.s16(12), r.s16(10), r.u32(6));
}

// A region: a header (two words, the object count in two more, the region's size, the number
// of scans, the longest scan, the bounding rectangle), then the scans: the number of x
// coordinates, the top and the bottom, the left and right of each run, the number again; all in
// logical units. A scan that does not hold together ends the list.
void createRegion(Painter& p, const Fields& r) {
  constexpr std::size_t kScans = kParams + 22;
  Object object;
  object.type = Object::Type::Region;
  const std::size_t scans = r.u16(kParams + 10);
  std::size_t at = kScans;
  for (std::size_t i = 0; i < scans && r.has(at, 6); ++i) {
    const std::size_t count = r.u16(at);
    const std::size_t end = at + 6 + 2 * count;
    if (count % 2 != 0 || !r.has(end, 2) || r.u16(end) != count) break;
    for (std::size_t k = 0; k < count; k += 2) {
      object.region.push_back(
          Rect{r.s16(at + 6 + 2 * k), r.s16(at + 2), r.s16(at + 8 + 2 * k), r.s16(at + 4)});
    }
    at = end + 2;
  }
  if (p.raster().spend(object.region.size())) addObject(p, object);
}

// A palette: its version, the number of its entries, the entries.
void createPalette(Painter& p, const Fields& r) {
  constexpr std::size_t kEntries = kParams + 4;
  const std::size_t held = r.size() > kEntries ? r.size() - kEntries : 0;
  const std::size_t count = std::min<std::size_t>(r.u16(kParams + 2), held / 4);
  if (p.raster().spend(count)) addObject(p, paletteObject(r.bytes(kEntries, 4 * count)));
}

// The palette DIBs of palette indexes take their colours from.
void selectPalette(Painter& p, const Fields& r) {
  const Object* object = p.dc().objects().find(r.u16(kParams));
  if (object && object->type == Object::Type::Palette) p.state().palette = object->palette;
}

void selectObject(Painter& p, const Fields& r) {
  if (const Object* object = p.dc().objects().find(r.u16(6))) p.dc().select(*object);
}

void deleteObject(Painter& p, const Fields& r) { p.dc().objects().remove(r.u16(6)); }

// ---- figures ----

void moveTo(Painter& p, const Fields& r) {
  if (r.has(kParams, 4)) p.moveTo(r.s16(8), r.s16(6));
}

void lineTo(Painter& p, const Fields& r) {
  if (!r.has(kParams, 4)) return;
  const LogicalPoint to{double(r.s16(8)), double(r.s16(6))};
  p.polylineTo(std::span(&to, 1));
}

// Also RoundRect, drawn with square corners: the rectangle is the last four words.
void rectangle(Painter& p, const Fields& r) {
  if (r.size() < 14) return;
  const std::size_t at = r.size() - 8;
  p.rectangle(r.s16(at + 6), r.s16(at + 4), r.s16(at + 2), r.s16(at));
}

// Bottom, right, top and left.
template <RegionOp Op>
void clipRect(Painter& p, const Fields& r) {
  if (r.has(kParams, 8)) p.clipRectangle(r.s16(12), r.s16(10), r.s16(8), r.s16(6), Op);
}

// The index of a region object, which becomes the clip. Index 0 when no region is there, as
// writers record the selection of no region, lets the whole picture be drawn again.
void selectClipRegion(Painter& p, const Fields& r) {
  const std::uint16_t index = r.u16(kParams);
  const Object* object = p.dc().objects().find(index);
  if (object && object->type == Object::Type::Region) {
    std::vector<Rect> rects;
    rects.reserve(object->region.size());
    for (const Rect& logical : object->region) {
      rects.push_back(p.dc().pixelRect(logical.left, logical.top, logical.right, logical.bottom));
    }
    p.clipRegion(rects, RegionOp::Copy);
  } else if (index == 0) {
    p.resetClip();
  }
}

// The colour (a COLORREF), then y and x.
void setPixel(Painter& p, const Fields& r) {
  if (r.has(kParams, 8)) p.plot(r.s16(12), r.s16(10), colorRef(r.u32(6)));
}

// The corner's height and width, then bottom, right, top and left.
void roundRect(Painter& p, const Fields& r) {
  if (r.has(kParams, 12)) {
    p.roundRect(r.s16(16), r.s16(14), r.s16(12), r.s16(10), r.s16(8), r.s16(6));
  }
}

void ellipse(Painter& p, const Fields& r) {
  if (r.has(kParams, 8)) p.ellipse(r.s16(12), r.s16(10), r.s16(8), r.s16(6));
}

void polygon(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> corners = points(r, 8, r.u16(6));
  if (corners.empty()) return;
  const std::size_t counts[1] = {corners.size()};
  p.polygons(corners, counts);
}

void polyline(Painter& p, const Fields& r) {
  const std::vector<LogicalPoint> line = points(r, 8, r.u16(6));
  if (!line.empty()) p.polyline(line);
}

// The number of polygons, the points of each, then all the points.
void polyPolygon(Painter& p, const Fields& r) {
  const std::size_t figures = r.u16(6);
  if (!r.has(8, figures * 2)) return;
  std::vector<std::size_t> counts;
  std::size_t total = 0;
  for (std::size_t i = 0; i < figures; ++i) {
    counts.push_back(r.u16(8 + 2 * i));
    total += counts.back();
  }
  const std::vector<LogicalPoint> corners = points(r, 8 + 2 * figures, total);
  if (corners.size() == total && total > 0) p.polygons(corners, counts);
}

// The end point, the start point, then the rectangle (bottom, right, top, left).
template <Painter::ArcShape Shape>
void arc(Painter& p, const Fields& r) {
  if (!r.has(kParams, 16)) return;
  p.arc(r.s16(20), r.s16(18), r.s16(16), r.s16(14), {double(r.s16(12)), double(r.s16(10))},
        {double(r.s16(8)), double(r.s16(6))}, Shape);
}

// ---- text ----

// The length, the characters padded to a whole word, then y and x.
void textOut(Painter& p, const Fields& r) {
  const std::size_t length = r.u16(6);
  const std::size_t padded = length + (length & 1);
  if (!r.has(8, padded + 4)) return;
  p.text(r.s16(8 + padded + 2), r.s16(8 + padded), ansiText(p, r.bytes(8, length)).chars);
}

// y, x, the length, the options, the rectangle when an option needs it, the characters.
void extTextOut(Painter& p, const Fields& r) {
  if (!r.has(kParams, 8)) return;
  const double y = r.s16(6);
  const double x = r.s16(8);
  const std::size_t length = r.u16(10);
  const std::uint16_t options = r.u16(12);
  std::size_t at = 14;
  if (options & (kTextOpaque | kTextClipped)) {
    if (!r.has(at, 8)) return;
    if (options & kTextOpaque) p.opaqueBox(r.s16(at), r.s16(at + 2), r.s16(at + 4), r.s16(at + 6));
    at += 8;
  }
  if (!r.has(at, length)) return;
  // The spacing array, one word a byte, follows the string padded to a whole word.
  std::vector<double> dx;
  const std::size_t dxAt = at + length + (length & 1);
  if (length > 0 && r.has(dxAt, 2 * length)) {
    for (std::size_t i = 0; i < length; ++i) dx.push_back(r.s16(dxAt + 2 * i));
  }
  const DecodedText text = ansiText(p, r.bytes(at, length));
  p.text(x, y, text.chars, characterSpacing(dx, text));
}

// ---- bitmaps ----

// The raster operation, the colour usage, the source's height, width, y and x, the
// destination's height, width, y and x, then the packed DIB.
void stretchDib(Painter& p, const Fields& r) {
  if (!r.has(kParams, 22)) return;
  drawDib(p, r, 28, r.s16(18), r.s16(16), r.s16(14), r.s16(12), r.s16(26), r.s16(24), r.s16(22),
          r.s16(20), r.u32(6), true, dibColorsOf(r.u16(10), p.state().palette != nullptr));
}

// Without a bitmap the record is (function >> 8) + 3 words long, with a reserved word before
// the destination, and its raster operation fills the destination alone.
bool withoutBitmap(const Fields& r) { return r.size() == ((std::size_t{r.u16(4)} >> 8) + 3) * 2; }

// DibStretchBlt: the raster operation, the source's height, width, y and x, the
// destination's height, width, y and x, then the packed DIB. DibBitBlt has no source size (the
// destination's serves), so its later fields stand 4 bytes sooner.
template <bool Stretch>
void dibBlit(Painter& p, const Fields& r) {
  constexpr std::size_t shift = Stretch ? 4 : 0;
  if (withoutBitmap(r)) {
    p.patternBlit(r.s16(22 + shift), r.s16(20 + shift), r.s16(18 + shift), r.s16(16 + shift),
                  r.u32(6));
    return;
  }
  if (!r.has(kParams, 16 + shift)) return;
  const std::int16_t srcWidth = Stretch ? r.s16(12) : r.s16(16);
  const std::int16_t srcHeight = Stretch ? r.s16(10) : r.s16(14);
  drawDib(p, r, 22 + shift, r.s16(12 + shift), r.s16(10 + shift), srcWidth, srcHeight,
          r.s16(20 + shift), r.s16(18 + shift), r.s16(16 + shift), r.s16(14 + shift), r.u32(6),
          false);
}

// One row of the record table.
struct RecordEntry {
  std::uint16_t function;
  RecordFunction play;
};

// The functions, sorted by function number.
constexpr RecordEntry kRecords[] = {
    {kWmfSaveDc, saveDc},
    {kWmfCreatePalette, createPalette},
    {kWmfSetBkMode, setBkMode<word>},
    {kWmfSetRop2, setRop2<word>},
    {kWmfSetPolyFillMode, setPolyFillMode<word>},
    {kWmfRestoreDc, restoreDc<signedWord>},
    {kWmfSelectClipRegion, selectClipRegion},
    {kWmfSelectObject, selectObject},
    {kWmfSetTextAlign, setTextAlign<word>},
    {kWmfDibCreatePatternBrush, dibCreatePatternBrush},
    {kWmfDeleteObject, deleteObject},
    {kWmfCreatePatternBrush, createPatternBrush},
    {kWmfSetBkColor, setBkColor<doubleWord>},
    {kWmfSetTextColor, setTextColor<doubleWord>},
    {kWmfSetWindowOrg, setWindowOrg},
    {kWmfSetWindowExt, setWindowExt},
    {kWmfOffsetWindowOrg, offsetWindowOrg},
    {kWmfLineTo, lineTo},
    {kWmfMoveTo, moveTo},
    {kWmfSelectPalette, selectPalette},
    {kWmfCreatePenIndirect, createPenIndirect},
    {kWmfCreateFontIndirect, createFontIndirect},
    {kWmfCreateBrushIndirect, createBrushIndirect},
    {kWmfPolygon, polygon},
    {kWmfPolyline, polyline},
    {kWmfExcludeClipRect, clipRect<RegionOp::Diff>},
    {kWmfIntersectClipRect, clipRect<RegionOp::And>},
    {kWmfEllipse, ellipse},
    {kWmfRectangle, rectangle},
    {kWmfSetPixel, setPixel},
    {kWmfTextOut, textOut},
    {kWmfPolyPolygon, polyPolygon},
    {kWmfRoundRect, roundRect},
    {kWmfPatBlt, patBlt},
    {kWmfCreateRegion, createRegion},
    {kWmfArc, arc<Painter::ArcShape::Arc>},
    {kWmfPie, arc<Painter::ArcShape::Pie>},
    {kWmfChord, arc<Painter::ArcShape::Chord>},
    {kWmfDibBitBlt, dibBlit<false>},
    {kWmfExtTextOut, extTextOut},
    {kWmfDibStretchBlt, dibBlit<true>},
    {kWmfStretchDib, stretchDib},
};
static_assert(std::ranges::is_sorted(kRecords, {}, &RecordEntry::function));

}  // namespace

RecordFunction wmfRecordFunction(std::uint16_t function) {
  const auto* at = std::ranges::lower_bound(kRecords, function, {}, &RecordEntry::function);
  return at != std::end(kRecords) && at->function == function ? at->play : nullptr;
}

}  // namespace picture::internal
