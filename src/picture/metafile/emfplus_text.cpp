// The EMF+ text records: a string laid out in a rectangle by a string format, and a string
// whose characters are placed one by one. Both draw with the font engine of the GDI records,
// in the colour of the brush, smooth unless the text rendering hint asks for one-bit glyphs.
#include <cmath>
#include <string>
#include <vector>

#include "metafile/emfplus_records.h"
#include "metafile/metafile_text.h"

namespace picture::internal {
namespace {

constexpr std::uint32_t kMaxCharacters = 32768;
enum : std::uint32_t { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4, kStyleStrikeOut = 8 };
// Driver strings: the glyphs are characters to look up; only the first has a position.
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
// characters. Lines break at line feeds; a line is placed in the rectangle by the format.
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
  std::vector<std::u16string_view> lines;
  for (std::size_t from = 0; from <= chars.size();) {
    const std::size_t end = std::min(chars.find(u'\n', from), chars.size());
    lines.push_back(std::u16string_view(chars).substr(from, end - from));
    from = end + 1;
  }
  const double lineWorld = em * kLineSpacing / scale;
  const double block = lineWorld * double(lines.size());
  double top = y;
  if (layout.lineAlign == 1) top = y + (h - block) / 2;
  if (layout.lineAlign == 2) top = y + h - block;
  const double along = layout.align == 1 ? x + w / 2 : layout.align == 2 ? x + w : x;
  const std::uint32_t align = layout.align == 1 ? kAlignCenter : layout.align == 2 ? kAlignRight : 0;
  c.drawPlus();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u16string_view line = lines[i];
    if (line.empty()) continue;
    const PointD at = apply(t, along, top + lineWorld * double(i));
    drawText(c.raster(), c.fonts(), style, line, at, align, std::nullopt, brush->fore.color);
  }
}

// The font in the flags; the brush, the options, whether a transform follows, the number of
// glyphs, the glyphs, their positions (the baseline's start of each).
void plusDrawDriverString(PlusContext& c, const PlusRecord& r) {
  const PlusFont* font = fontIn(c, r);
  const std::optional<PlusBrush> brush = c.brushOf(r.flags & kFlagSolid, r.data.u32(0));
  const std::uint32_t options = r.data.u32(4);
  const std::uint32_t count = r.data.u32(12);
  // Glyph numbers of a face cannot be told apart from characters without that face.
  if (!font || !brush || !(options & kDriverCharacters)) return;
  const std::u16string chars = charactersAt(r.data, 16, count);
  const std::vector<LogicalPoint> places = plusPoints(r.data, 16 + std::size_t{count} * 2, count,
                                                      false);
  if (chars.empty() || places.size() != chars.size()) return;
  const Transform t = c.toTarget();
  double em = 0;
  const TextStyle style = styleOf(c, *font, t, em);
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

}  // namespace picture::internal
