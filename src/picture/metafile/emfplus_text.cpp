// The EMF+ text records: a string laid out in a rectangle by a string format (wrapped,
// trimmed, tabbed, aligned and clipped), and a string whose characters or glyphs are placed
// one by one. Both draw with the font engine of the GDI records, in the colour of the brush,
// smooth unless the text rendering hint asks for one-bit glyphs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "metafile/emfplus_layout.h"
#include "metafile/emfplus_records.h"
#include "metafile/metafile_records.h"
#include "metafile/metafile_text.h"

namespace picture::internal {
namespace {

constexpr std::uint32_t kMaxCharacters = 32768;
enum : std::uint32_t { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4, kStyleStrikeOut = 8 };
// Driver strings: the glyphs are characters to look up (else glyph numbers); only the first
// has a position.
enum : std::uint32_t { kDriverCharacters = 0x1, kDriverRealizedAdvance = 0x4 };
// How far apart lines are, in ems.
constexpr double kLineSpacing = 1.15;

PointD apply(const Transform& t, double x, double y) {
  return {t.m11 * x + t.m21 * y + t.dx, t.m12 * x + t.m22 * y + t.dy};
}

// The style of `font` under the transform `t`, the em's height in pixels in `emPixels`.
TextStyle styleOf(PlusContext& c, const PlusFont& font, const Transform& t, double& emPixels) {
  const double scale = std::sqrt(std::abs(t.m11 * t.m22 - t.m12 * t.m21));
  emPixels = c.pixelsOf(std::abs(font.emSize), font.unit);
  TextStyle style;
  style.face = font.family;
  style.weight = (font.style & kStyleBold) ? 700 : 400;
  style.italic = (font.style & kStyleItalic) != 0;
  style.underline = (font.style & kStyleUnderline) != 0;
  style.strikeOut = (font.style & kStyleStrikeOut) != 0;
  style.antialias = c.state().smoothText;
  style.height = -emPixels;
  if (scale > 1e-9) {
    style.xx = t.m11 / scale, style.xy = t.m12 / scale;
    style.yx = t.m21 / scale, style.yy = t.m22 / scale;
  }
  return style;
}

// The layout rectangle's width and height (world units) with the format's line breaking and
// trimming, and the advances of a space and an ellipsis in world units.
TextBox textBox(PlusContext& c, const TextStyle& style, const PlusStringFormat& format,
                double width, double height, double lineHeight, double scale) {
  TextBox box{width, height, lineHeight, format.flags, format.trimming, format.firstTabOffset,
              format.tabStops, 0, 0};
  const std::vector<double> marks = measureAdvances(c.raster(), c.fonts(), style, u" \u2026");
  if (marks.size() == 2) box.spaceStep = marks[0] / scale, box.ellipsisStep = marks[1] / scale;
  return box;
}

std::u16string charactersAt(const Fields& f, std::size_t at, std::uint32_t length) {
  std::u16string chars;
  if (length > kMaxCharacters || !f.has(at, std::size_t{length} * 2)) return chars;
  for (std::uint32_t i = 0; i < length; ++i) chars.push_back(char16_t(f.u16(at + 2 * i)));
  return chars;
}

const PlusFont* fontIn(PlusContext& c, const PlusRecord& r) {
  const PlusObject* o = c.object(static_cast<std::uint8_t>(r.flags), PlusObject::Type::Font);
  return o ? &o->font : nullptr;
}

}  // namespace

// The font in the flags; the brush, the string format, the length, the layout rectangle, the
// characters. The lines are laid out in the rectangle (less the format's margins) by the
// format, and clipped to it unless the format says not to or it has no width or height.
void plusDrawString(PlusContext& c, const PlusRecord& r) {
  const PlusFont* font = fontIn(c, r);
  const std::optional<PlusBrush> brush = c.brushOf(r.flags & kFlagSolid, r.data.u32(0));
  const std::u16string chars = charactersAt(r.data, 28, r.data.u32(8));
  if (!font || !brush || chars.empty() || !r.data.has(12, 16)) return;
  const PlusObject* format = c.object(r.data.u32(4), PlusObject::Type::StringFormat);
  const PlusStringFormat layout = format ? format->format : PlusStringFormat{};
  const double x = r.data.f32(12), y = r.data.f32(16), w = r.data.f32(20), h = r.data.f32(24);
  if (!sane(x) || !sane(y) || !sane(w) || !sane(h)) return;
  const Transform t = c.toTarget();
  double em = 0;
  const TextStyle style = styleOf(c, *font, t, em);
  const double scale = std::sqrt(std::abs(t.m11 * t.m22 - t.m12 * t.m21));
  if (scale < 1e-9) return;
  const double emWorld = em / scale;
  const double lead = layout.leadingMargin * emWorld, trail = layout.trailingMargin * emWorld;
  const TextBox box = textBox(c, style, layout, w > 0 ? std::max(w - lead - trail, 0.0) : 0, h,
                              emWorld * kLineSpacing, scale);
  if (c.raster().exhausted()) return;
  std::vector<double> steps = measureAdvances(c.raster(), c.fonts(), style, chars);
  if (steps.size() != chars.size()) return;
  for (double& step : steps) step /= scale;
  const std::vector<TextLine> lines = layOutText(chars, steps, box);
  const double block = box.lineHeight * double(lines.size());
  double top = y;
  if (layout.lineAlign == 1) top = y + (h - block) / 2;
  if (layout.lineAlign == 2) top = y + h - block;
  // Right-to-left text starts at the far side.
  std::uint32_t align = layout.align;
  if ((layout.flags & kTextRightToLeft) && align != 1) align = align == 2 ? 0 : 2;
  c.drawPlus();
  const bool clipped = !(layout.flags & kTextNoClip) && w > 0 && h > 0;
  if (clipped) c.clipDrawingTo(rectanglePath(x, y, w, h));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    if (line.text.empty()) continue;
    double along = x + lead;
    if (align == 1) along = w > 0 ? x + lead + (box.width - line.width) / 2 : x - line.width / 2;
    if (align == 2) along = w > 0 ? x + w - trail - line.width : x - line.width;
    std::vector<double> pixels(line.steps);
    for (double& step : pixels) step *= scale;
    const PointD at = apply(t, along, top + box.lineHeight * double(i));
    drawText(c.raster(), c.fonts(), style, line.text, at, 0, std::nullopt, brush->fore.color,
             pixels);
  }
  if (clipped) c.drawPlus();
}

// The font in the flags; the brush, the options, whether a transform follows, the number of
// glyphs, the glyphs, their positions (the baseline's start of each), then the transform,
// which maps the glyphs and their positions before the world transform does. The glyphs are
// characters, or with the lookup option clear glyph numbers of the font's own face: those are
// drawn only where that very face is installed, since another face numbers its glyphs
// otherwise.
void plusDrawDriverString(PlusContext& c, const PlusRecord& r) {
  const PlusFont* font = fontIn(c, r);
  const std::optional<PlusBrush> brush = c.brushOf(r.flags & kFlagSolid, r.data.u32(0));
  const std::uint32_t options = r.data.u32(4);
  const std::uint32_t count = r.data.u32(12);
  if (!font || !brush) return;
  const std::u16string chars = charactersAt(r.data, 16, count);
  const std::size_t placesAt = 16 + std::size_t{count} * 2;
  const std::vector<LogicalPoint> places = plusPoints(r.data, placesAt, count, false);
  if (chars.empty() || places.size() != chars.size()) return;
  Transform t = c.toTarget();
  if (r.data.u32(8) != 0) {
    const std::optional<Transform> text = transformAt(r.data, placesAt + std::size_t{count} * 8);
    if (text) t = text->followedBy(t);
  }
  double em = 0;
  TextStyle style = styleOf(c, *font, t, em);
  style.glyphIndexes = !(options & kDriverCharacters);
  if (style.glyphIndexes && !hasOwnFace(style)) return;
  c.drawPlus();
  if (options & kDriverRealizedAdvance) {
    drawText(c.raster(), c.fonts(), style, chars, apply(t, places[0].x, places[0].y),
             kAlignBaseline, std::nullopt, brush->fore.color);
    return;
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    drawText(c.raster(), c.fonts(), style, std::u16string_view(chars).substr(i, 1),
             apply(t, places[i].x, places[i].y), kAlignBaseline, std::nullopt, brush->fore.color);
  }
}

// GDI+ takes the contrast as the gamma its smoothed glyphs are blended with; ours blend their
// coverage linearly, where the contrast changes nothing, so the record is taken and left.
void plusSetTextContrast(PlusContext&, const PlusRecord&) {}

}  // namespace picture::internal
