#include "metafile/metafile_text.h"

#include "metafile/font_engine.h"
#include "metafile/record_types.h"
#include "metafile/symbol_fonts.h"
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace picture::internal {

namespace {

// The largest em drawn, in pixels: bigger text would cost a glyph bitmap of many megabytes.
constexpr double kMaxEm = 2048;
// The size of a font record that leaves its height at 0.
constexpr double kDefaultEm = 12;
// What a draw pays the first time it uses a style, and the first time a character of the
// style must be looked for in other faces: fontconfig takes about a millisecond for either,
// which this many units of pixel work take too.
constexpr std::uint64_t kFaceWork = std::uint64_t{1} << 17;
// What each character of a run costs besides its pixels: FreeType loads its outline twice,
// to lay the run out and to draw it, which takes about as long as this many units of pixel
// work, and more for each point of the outline (Han characters have hundreds).
constexpr std::uint64_t kGlyphWork = 1024;
constexpr std::uint64_t kPointWork = 16;

// Weights from this one on ask for a bold face; a face of a weight up to kRegularWeight drawn
// for them is made bold by widening its outlines by a 24th of the em, as FreeType and
// desktops do where a family has no bold face.
constexpr int kBoldWeight = 600;
constexpr int kRegularWeight = 500;

bool setSize(FT_Face face, double em, double emX) {
  return FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emX * 64)),
                          static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) == 0;
}

// The face's vertical metrics in font units: Windows sets a cell from the OS/2 table's
// Windows ascent and descent, and takes the average width from there too.
struct FaceMetrics {
  double unitsPerEm = 1000;
  double ascent = 800;
  double descent = 200;
  double averageWidth = 500;
};

FaceMetrics metricsOf(FT_Face face) {
  FaceMetrics m;
  if (face->units_per_EM > 0) m.unitsPerEm = face->units_per_EM;
  m.ascent = face->ascender;
  m.descent = -face->descender;
  m.averageWidth = m.unitsPerEm / 2;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      m.ascent = os2->usWinAscent;
      m.descent = os2->usWinDescent;
    }
    if (os2->xAvgCharWidth > 0) m.averageWidth = os2->xAvgCharWidth;
  }
  if (m.ascent + m.descent <= 0) {
    m.ascent = m.unitsPerEm * 0.8;
    m.descent = m.unitsPerEm * 0.2;
  }
  return m;
}

// A face set to the style's size, with its metrics in pixels.
struct SizedFace {
  FT_Face face = nullptr;
  bool bold = false;  // the style asks for a bold face
  // The em's height and width in pixels, which faces standing in for missing characters take.
  double em = 0;
  double emX = 0;
  double ascent = 0;
  double descent = 0;
  // Lines through the text, below and above the baseline (positive is below), and their
  // thickness.
  double underline = 0;
  double strikeOut = 0;
  double lineThickness = 1;
};

SizedFace sized(const TextStyle& style) {
  FT_Face face = FontEngine::instance().face(style);
  if (!face) return {};
  const FaceMetrics m = metricsOf(face);
  double em = kDefaultEm;
  if (style.height < 0) {
    em = -style.height;
  } else if (style.height > 0) {
    em = style.height * m.unitsPerEm / (m.ascent + m.descent);
  }
  double emX = em * style.stretch;
  if (style.width > 0) emX = style.width * m.unitsPerEm / m.averageWidth;
  if (!std::isfinite(em) || !std::isfinite(emX)) return {};
  em = std::clamp(em, 1.0, kMaxEm);
  emX = std::clamp(emX, 1.0, kMaxEm);
  if (!setSize(face, em, emX)) return {};
  const double scale = em / m.unitsPerEm;
  SizedFace sf{face, style.weight >= kBoldWeight, em, emX, m.ascent * scale, m.descent * scale};
  // The face's own lines where it has them; else a tenth of the em below the baseline, and
  // a quarter of it above, a twentieth thick.
  double underline = face->underline_position != 0 ? -face->underline_position : m.unitsPerEm / 10;
  double thickness = face->underline_thickness > 0 ? face->underline_thickness : m.unitsPerEm / 20;
  double strikeOut = m.unitsPerEm / 4;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0) {
    strikeOut = os2->yStrikeoutPosition;
  }
  sf.underline = underline * scale;
  sf.strikeOut = -strikeOut * scale;
  sf.lineThickness = std::max(1.0, thickness * scale);
  return sf;
}

// A symbol-set code point (U+F000 plus the code) in the face's own maps: the symbol map, or
// the code itself where a symbol face files its signs under Latin code points.
FT_UInt symbolGlyph(FT_Face face, char32_t c, bool byCode) {
  FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0 && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
    glyph = FT_Get_Char_Index(face, c);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  }
  if (glyph == 0 && byCode) glyph = FT_Get_Char_Index(face, c & 0xFF);
  return glyph;
}

bool isSymbolFace(FT_Face face) {
  return face->family_name &&
         std::string_view(face->family_name).find("Symbol") != std::string_view::npos;
}

// A glyph and the face it is drawn from.
struct Glyph {
  FT_Face face = nullptr;
  FT_UInt index = 0;
};

// Finds each character's glyph: in the style's face, through the symbol face's table where
// the style asks for one, and else in the best installed face that has the character.
// `mayLookElsewhere` is asked before the first look in other faces; once it says no, missing
// characters draw as the face's missing glyph.
template <typename MayLookElsewhere>
class GlyphFinder {
 public:
  GlyphFinder(const TextStyle& style, FT_Face face, MayLookElsewhere mayLookElsewhere)
      : style_(style),
        face_(face),
        symbols_(symbolFaceOf(style.face)),
        // The face found is the symbol face itself (or, for Symbol, a face of its signs).
        ownFace_(symbols_ != SymbolFace::None && face->family_name &&
                 (symbolFaceOf(face->family_name) == symbols_ ||
                  (symbols_ == SymbolFace::Symbol && isSymbolFace(face)))),
        mayLookElsewhere_(mayLookElsewhere) {}

  Glyph find(char32_t c) {
    if (style_.glyphIndexes) return {face_, static_cast<FT_UInt>(c)};
    // Symbol faces take their codes with U+F000 added or without.
    if (symbols_ != SymbolFace::None && c >= 0x20 && c <= 0xFF) c += 0xF000;
    if (c >= 0xF000 && c <= 0xF0FF) {
      // The symbol face itself, where it was found; else the sign's Unicode character, or for
      // any other face the code itself.
      if (const FT_UInt glyph = symbolGlyph(face_, c, ownFace_)) return {face_, glyph};
      const auto code = static_cast<std::uint8_t>(c & 0xFF);
      c = symbols_ == SymbolFace::None ? code : symbolToUnicode(symbols_, code);
      if (c == 0) return {face_, 0};
    }
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, c)) return {face_, glyph};
    // Unicode text in a symbol face that files its signs under symbol code points.
    if (c >= 0x80 && isSymbolFace(face_)) {
      for (unsigned code = 0x20; code <= 0xFF; ++code) {
        if (symbolToUnicode(SymbolFace::Symbol, static_cast<std::uint8_t>(code)) == c) {
          if (const FT_UInt glyph = symbolGlyph(face_, 0xF000 + code, true)) return {face_, glyph};
        }
      }
    }
    if (c < 0x20 || !lookElsewhere_) return {face_, 0};
    if (!askedElsewhere_) {
      askedElsewhere_ = true;
      lookElsewhere_ = mayLookElsewhere_();
      if (!lookElsewhere_) return {face_, 0};
    }
    if (FT_Face other = FontEngine::instance().fallback(style_, face_, c)) {
      return {other, FT_Get_Char_Index(other, c)};
    }
    return {face_, 0};
  }

 private:
  const TextStyle& style_;
  FT_Face face_;
  SymbolFace symbols_;
  bool ownFace_;
  MayLookElsewhere mayLookElsewhere_;
  bool askedElsewhere_ = false;
  bool lookElsewhere_ = true;
};

// A character of UTF-16 text and how many units it takes (2 for a surrogate pair).
struct CodePoint {
  char32_t c;
  std::size_t units;
};

// UTF-16 to code points; a lone surrogate stands for itself (and draws as a missing glyph).
// Glyph numbers (`pairs` false) are one a unit.
std::vector<CodePoint> codePoints(std::u16string_view chars, bool pairs) {
  std::vector<CodePoint> out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    if (pairs && c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] < 0xE000) {
      out.push_back(
          {0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(chars[i + 1]) - 0xDC00), 2});
      ++i;
    } else {
      out.push_back({c, 1});
    }
  }
  return out;
}

struct Placed {
  Glyph glyph;
  double pen = 0;     // pixels along the baseline from the run's start
  FT_Pos bolden = 0;  // how much wider the outline is made, 26.6 pixels; 0 for none
};

// How much wider a bold style makes the outlines of `face`: nothing for a face that is bold
// itself.
FT_Pos boldening(const SizedFace& sf, FT_Face face) {
  if (!sf.bold) return 0;
  int weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass > 0) weight = os2->usWeightClass;
  return weight <= kRegularWeight ? static_cast<FT_Pos>(std::lround(sf.em * 64 / 24)) : 0;
}

// The glyphs of the run and the pen's travel, unrotated and unhinted. Faces standing in for
// missing characters are set to the style's em.
template <typename Finder>
std::vector<Placed> layout(const SizedFace& sf, Finder& finder, std::u16string_view chars,
                           double& advance, std::span<const double> advances = {},
                           bool pairs = true) {
  FT_Set_Transform(sf.face, nullptr, nullptr);
  // The faces of the run, each with how much wider its outlines are made.
  std::vector<std::pair<FT_Face, FT_Pos>> faces{{sf.face, boldening(sf, sf.face)}};
  std::vector<Placed> glyphs;
  double pen = 0;
  std::size_t at = 0;  // the unit of `chars` the character starts at
  for (const auto [c, units] : codePoints(chars, pairs)) {
    Glyph glyph = finder.find(c);
    auto known = std::find_if(faces.begin(), faces.end(),
                              [&](const auto& f) { return f.first == glyph.face; });
    if (known == faces.end()) {
      FT_Set_Transform(glyph.face, nullptr, nullptr);
      if (!setSize(glyph.face, sf.em, sf.emX)) glyph = {sf.face, 0};
      faces.emplace_back(glyph.face, boldening(sf, glyph.face));
      known = std::prev(faces.end());
    }
    glyphs.push_back({glyph, pen, known->second});
    // The spacing array's step, one a unit (a surrogate pair steps by both of its own); none
    // past the array's end or where it is not finite.
    std::optional<double> step;
    if (at + units <= advances.size()) {
      double sum = 0;
      for (std::size_t k = 0; k < units; ++k) sum += advances[at + k];
      if (std::isfinite(sum)) step = sum;
    }
    at += units;
    if (step) {
      pen += std::clamp(*step, -1e6, 1e6);
    } else if (FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ==
               0) {
      pen += (glyph.face->glyph->advance.x + known->second) / 64.0;
    }
  }
  advance = pen;
  return glyphs;
}

// What a draw pays for a style by: the face name, weight, slant and language it is matched by.
std::string styleKey(const TextStyle& style) {
  std::string key = style.face;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key + '\n' + std::to_string(style.weight) + (style.italic ? "i" : "") + '\n' +
         std::string(languageOf(style.charset));
}

std::uint8_t mix(std::uint8_t under, std::uint8_t over, unsigned coverage) {
  return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

// Blends a rendered glyph bitmap with its top-left pixel at (x, y).
void blend(Raster& raster, const FT_Bitmap& bitmap, std::int64_t x, std::int64_t y, Color color) {
  const Rect& clip = raster.clip();
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const std::int64_t py = y + row;
    if (py < clip.top || py >= clip.bottom) continue;
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const std::int64_t px = x + column;
      if (px < clip.left || px >= clip.right) continue;
      unsigned coverage = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        coverage = (line[column / 8] >> (7 - column % 8)) & 1 ? 255 : 0;
      } else {
        coverage = line[column];
      }
      if (coverage == 0) continue;
      const int ix = static_cast<int>(px);
      const int iy = static_cast<int>(py);
      if (coverage >= 255) {
        raster.plot(ix, iy, color);
      } else {
        const Color under = raster.pixel(ix, iy);
        raster.plot(
            ix, iy,
            Color{mix(under.red, color.red, coverage), mix(under.green, color.green, coverage),
                  mix(under.blue, color.blue, coverage)});
      }
    }
  }
}

}  // namespace

bool FontUse::pay(Raster& raster, const std::string& what, std::uint64_t units) {
  if (paid_.contains(what)) return !raster.exhausted();
  paid_.insert(what);
  return raster.spend(units);
}

TextRun drawText(Raster& raster, FontUse& fonts, const TextStyle& style, std::u16string_view chars,
                 PointD reference, std::uint32_t align, std::optional<Color> background,
                 Color color, std::span<const double> advances) {
  std::lock_guard lock(FontEngine::instance().mutex());
  const std::string key = styleKey(style);
  // Nothing is drawn once the budget is gone, by the outline faces or any other.
  if (!fonts.pay(raster, key, kFaceWork) || !raster.spend(kGlyphWork * chars.size())) {
    return {.drawn = true};
  }
  const SizedFace sf = sized(style);
  if (!sf.face) return {};
  TextRun run;
  run.drawn = true;
  auto finder =
      GlyphFinder(style, sf.face, [&] { return fonts.pay(raster, key + "\n+", kFaceWork); });
  const std::vector<Placed> glyphs =
      layout(sf, finder, chars, run.advance, advances, !style.glyphIndexes);

  // Text space runs along the baseline (x) and down across it (y); on the page it is turned
  // counter-clockwise by the angle, with the page's y pointing down, then laid by the style's
  // map: m is the whole of it, text space to page offsets.
  const double radians = std::fmod(style.angle, 360.0) * std::numbers::pi / 180;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double m11 = style.xx * c - style.yx * s, m12 = style.xx * s + style.yx * c;
  const double m21 = style.xy * c - style.yy * s, m22 = style.xy * s + style.yy * c;
  const auto onPage = [&](double tx, double ty) {
    return PointD{reference.x + m11 * tx + m12 * ty, reference.y + m21 * tx + m22 * ty};
  };
  double startX = 0;
  if ((align & kAlignCenter) == kAlignCenter) {
    startX = -run.advance / 2;
  } else if (align & kAlignRight) {
    startX = -run.advance;
  }
  double baseline = sf.ascent;  // the top of the cell at the reference point
  if ((align & kAlignBaseline) == kAlignBaseline) {
    baseline = 0;
  } else if (align & kAlignBottom) {
    baseline = -sf.descent;
  }

  if (background) {
    const std::array<PointD, 4> box = {
        onPage(startX, baseline - sf.ascent), onPage(startX + run.advance, baseline - sf.ascent),
        onPage(startX + run.advance, baseline + sf.descent), onPage(startX, baseline + sf.descent)};
    const std::array<std::size_t, 1> counts = {4};
    raster.fillPolygons(box, counts, FillRule::Winding, Paint{*background});
  }

  // FreeType's y points up on both sides of the map.
  const auto fixed = [](double v) {
    return static_cast<FT_Fixed>(std::lround(std::clamp(v, -32767.0, 32767.0) * 65536));
  };
  FT_Matrix matrix;
  matrix.xx = fixed(m11);
  matrix.xy = fixed(-m12);
  matrix.yx = fixed(-m21);
  matrix.yy = fixed(m22);
  const FT_Render_Mode mode = style.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  const Rect& clip = raster.clip();
  for (const Placed& placed : glyphs) {
    if (!raster.spend(1)) break;
    const PointD origin = onPage(startX + placed.pen, baseline);
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || std::abs(origin.x) > 1e9 ||
        std::abs(origin.y) > 1e9) {
      continue;
    }
    const double fx = std::floor(origin.x);
    const double fy = std::floor(origin.y);
    // FreeType's y points up: the fraction below the pixel corner is a negative shift.
    FT_Vector delta{static_cast<FT_Pos>(std::lround((origin.x - fx) * 64)),
                    static_cast<FT_Pos>(std::lround(-(origin.y - fy) * 64))};
    FT_Face face = placed.glyph.face;
    FT_Set_Transform(face, &matrix, &delta);
    if (FT_Load_Glyph(face, placed.glyph.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      continue;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    if (!raster.spend(kPointWork * static_cast<std::uint64_t>(slot->outline.n_points))) break;
    if (placed.bolden > 0) FT_Outline_EmboldenXY(&slot->outline, placed.bolden, placed.bolden);
    // Skip glyphs wholly outside the clip before paying for their pixels.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const auto left = static_cast<std::int64_t>(fx) + (box.xMin >> 6) - 1;
    const auto right = static_cast<std::int64_t>(fx) + (box.xMax >> 6) + 2;
    const auto top = static_cast<std::int64_t>(fy) - (box.yMax >> 6) - 2;
    const auto bottom = static_cast<std::int64_t>(fy) - (box.yMin >> 6) + 1;
    if (right <= clip.left || left >= clip.right || bottom <= clip.top || top >= clip.bottom) {
      continue;
    }
    const auto area = static_cast<std::uint64_t>(std::max<std::int64_t>(right - left, 0)) *
                      static_cast<std::uint64_t>(std::max<std::int64_t>(bottom - top, 0));
    if (!raster.spend(area)) break;
    if (FT_Render_Glyph(slot, mode) != 0) continue;
    blend(raster, slot->bitmap, static_cast<std::int64_t>(fx) + slot->bitmap_left,
          static_cast<std::int64_t>(fy) - slot->bitmap_top, color);
  }
  for (const Placed& placed : glyphs) FT_Set_Transform(placed.glyph.face, nullptr, nullptr);
  FT_Set_Transform(sf.face, nullptr, nullptr);

  // Underline and strike-out run the whole advance, in the text colour.
  for (const auto& [on, at] :
       {std::pair{style.underline, sf.underline}, std::pair{style.strikeOut, sf.strikeOut}}) {
    if (!on || run.advance == 0) continue;
    const double top = baseline + at - sf.lineThickness / 2;
    const double bottom = top + sf.lineThickness;
    const std::array<PointD, 4> line = {onPage(startX, top), onPage(startX + run.advance, top),
                                        onPage(startX + run.advance, bottom),
                                        onPage(startX, bottom)};
    const std::array<std::size_t, 1> counts = {4};
    raster.fillPolygons(line, counts, FillRule::Winding, Paint{color});
  }
  return run;
}

std::vector<double> measureAdvances(Raster& raster, FontUse& fonts, const TextStyle& style,
                                    std::u16string_view chars) {
  std::lock_guard lock(FontEngine::instance().mutex());
  const std::string key = styleKey(style);
  if (!fonts.pay(raster, key, kFaceWork) || !raster.spend(kGlyphWork * chars.size())) return {};
  const SizedFace sf = sized(style);
  if (!sf.face) return {};
  auto finder =
      GlyphFinder(style, sf.face, [&] { return fonts.pay(raster, key + "\n+", kFaceWork); });
  double advance = 0;
  const std::vector<Placed> glyphs = layout(sf, finder, chars, advance, {}, !style.glyphIndexes);
  const std::vector<CodePoint> points = codePoints(chars, !style.glyphIndexes);
  std::vector<double> steps;
  steps.reserve(chars.size());
  for (std::size_t i = 0; i < glyphs.size() && i < points.size(); ++i) {
    const double next = i + 1 < glyphs.size() ? glyphs[i + 1].pen : advance;
    steps.push_back(next - glyphs[i].pen);
    if (points[i].units == 2) steps.push_back(0);
  }
  return steps;
}

bool hasOwnFace(const TextStyle& style) {
  std::lock_guard lock(FontEngine::instance().mutex());
  FT_Face face = FontEngine::instance().face(style);
  if (!face || !face->family_name || style.face.empty()) return false;
  std::string asked = style.face, found = face->family_name;
  for (std::string* name : {&asked, &found}) {
    for (char& c : *name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return asked == found;
}

std::optional<InkExtent> measureInk(const TextStyle& style, std::u16string_view chars) {
  std::lock_guard lock(FontEngine::instance().mutex());
  const SizedFace sf = sized(style);
  if (!sf.face) return std::nullopt;
  double advance = 0;
  auto finder = GlyphFinder(style, sf.face, [] { return true; });
  const std::vector<Placed> glyphs = layout(sf, finder, chars, advance);
  double left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  int elsewhere = 0;
  int missing = 0;
  for (const Placed& placed : glyphs) {
    elsewhere += placed.glyph.face != sf.face;
    missing += placed.glyph.index == 0;
    FT_Face face = placed.glyph.face;
    if (FT_Load_Glyph(face, placed.glyph.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      continue;
    }
    FT_Outline& outline = face->glyph->outline;
    if (placed.bolden > 0) FT_Outline_EmboldenXY(&outline, placed.bolden, placed.bolden);
    FT_BBox box;
    if (FT_Outline_Get_BBox(&outline, &box) != 0 || box.xMax <= box.xMin) continue;
    const double l = placed.pen + box.xMin / 64.0;
    const double r = placed.pen + box.xMax / 64.0;
    const double t = box.yMax / 64.0;
    const double b = box.yMin / 64.0;
    if (!any) {
      left = l, right = r, top = t, bottom = b;
      any = true;
    } else {
      left = std::min(left, l), right = std::max(right, r);
      top = std::max(top, t), bottom = std::min(bottom, b);
    }
  }
  return InkExtent{right - left, top - bottom, elsewhere, missing};
}

unsigned glyphIndexOf(const TextStyle& style, char32_t c) {
  std::lock_guard lock(FontEngine::instance().mutex());
  FT_Face face = FontEngine::instance().face(style);
  return face ? FT_Get_Char_Index(face, c) : 0;
}

std::string matchedFontFile(const TextStyle& style) {
  FontEngine& engine = FontEngine::instance();
  std::lock_guard lock(engine.mutex());
  return engine.match(style).first;
}

}  // namespace picture::internal
