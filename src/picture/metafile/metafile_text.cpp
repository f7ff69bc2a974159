#include "metafile/metafile_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include "metafile/record_types.h"
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>
#include <vector>

namespace picture::internal {

namespace {

// The largest em drawn, in pixels: bigger text would cost a glyph bitmap of many megabytes.
constexpr double kMaxEm = 2048;
// The size of a font record that leaves its height at 0.
constexpr double kDefaultEm = 12;

// Windows-1252's characters at 0x80 to 0x9F; the unassigned five stay as C1 controls.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Symbol face's letters and common signs as Unicode, for faces that lack its code points.
char16_t symbolToUnicode(std::uint8_t b) {
  static constexpr char16_t kUpper[26] = {
      0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3D1, 0x39A, 0x39B, 0x39C,
      0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
  static constexpr char16_t kLower[26] = {
      0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9, 0x3D5, 0x3BA, 0x3BB, 0x3BC,
      0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
  if (b >= 'A' && b <= 'Z') return kUpper[b - 'A'];
  if (b >= 'a' && b <= 'z') return kLower[b - 'a'];
  switch (b) {
    case 0x22:
      return 0x2200;
    case 0x24:
      return 0x2203;
    case 0x27:
      return 0x220B;
    case 0x2D:
      return 0x2212;
    case 0xA2:
      return 0x2032;
    case 0xA3:
      return 0x2264;
    case 0xA5:
      return 0x221E;
    case 0xAC:
      return 0x2190;
    case 0xAD:
      return 0x2191;
    case 0xAE:
      return 0x2192;
    case 0xAF:
      return 0x2193;
    case 0xB0:
      return 0x00B0;
    case 0xB1:
      return 0x00B1;
    case 0xB3:
      return 0x2265;
    case 0xB4:
      return 0x00D7;
    case 0xB6:
      return 0x2202;
    case 0xB7:
      return 0x2022;
    case 0xB8:
      return 0x00F7;
    case 0xB9:
      return 0x2260;
    case 0xBB:
      return 0x2248;
    case 0xC6:
      return 0x2205;
    case 0xCE:
      return 0x2208;
    case 0xD1:
      return 0x2207;
    case 0xD6:
      return 0x221A;
    case 0xE5:
      return 0x2211;
    case 0xF2:
      return 0x222B;
    default:
      return b;
  }
}

// FreeType and fontconfig, started once, with the faces opened so far. FreeType faces are not
// safe to share between threads, so every use holds the mutex.
class FontEngine {
 public:
  FontEngine() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    fontconfig_ = FcInit() == FcTrue;
  }
  ~FontEngine() {
    for (auto& [key, face] : faces_) {
      if (face) FT_Done_Face(face);
    }
    if (library_) FT_Done_FreeType(library_);
#if defined(QUILTORA_SANITIZED_BUILD)
    // Gives back fontconfig's configuration and caches, so that leak checkers see none. Only
    // there: fontconfig is one library-wide state, which the window's toolkit uses too, and
    // finishing it while the toolkit still holds its caches aborts the program at exit.
    if (fontconfig_) FcFini();
#endif
  }
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  std::mutex& mutex() { return mutex_; }

  // The file and face index fontconfig picks for the style.
  std::pair<std::string, int> match(const TextStyle& style) {
    if (!fontconfig_) return {};
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    const std::string family = style.face.empty() ? std::string("Arial") : style.face;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const int weight = style.weight <= 0 ? 400 : std::clamp(style.weight, 1, 1000);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) return {};
    std::pair<std::string, int> out;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
      out.first = reinterpret_cast<const char*>(file);
      int index = 0;
      if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) out.second = index;
    }
    FcPatternDestroy(found);
    return out;
  }

  // The face for the style, opened once; nullptr when none loads.
  FT_Face face(const TextStyle& style) {
    if (!library_) return nullptr;
    std::string name = style.face;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto key = std::make_tuple(name, style.weight, style.italic);
    if (auto it = styles_.find(key); it != styles_.end()) return it->second;
    FT_Face result = nullptr;
    const auto [file, index] = match(style);
    if (!file.empty()) {
      const std::string fileKey = file + '\n' + std::to_string(index);
      if (auto it = faces_.find(fileKey); it != faces_.end()) {
        result = it->second;
      } else {
        if (FT_New_Face(library_, file.c_str(), index, &result) != 0 || !FT_IS_SCALABLE(result)) {
          if (result) FT_Done_Face(result);
          result = nullptr;
        }
        faces_[fileKey] = result;
      }
    }
    styles_[key] = result;
    return result;
  }

 private:
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  bool fontconfig_ = false;
  std::map<std::string, FT_Face> faces_;
  std::map<std::tuple<std::string, int, bool>, FT_Face> styles_;
};

FontEngine& engine() {
  static FontEngine instance;
  return instance;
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
  double ascent = 0;
  double descent = 0;
  // Lines through the text, below and above the baseline (positive is below), and their
  // thickness.
  double underline = 0;
  double strikeOut = 0;
  double lineThickness = 1;
};

SizedFace sized(const TextStyle& style) {
  FT_Face face = engine().face(style);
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
  if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emX * 64)),
                       static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) {
    return {};
  }
  const double scale = em / m.unitsPerEm;
  SizedFace sf{face, m.ascent * scale, m.descent * scale};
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

// The glyph of a character: symbol-set code points first through the face's symbol map, then
// as the Unicode characters they stand for.
// A symbol-set code point (U+F000 plus the byte) in the face's own maps: the symbol map, or
// the byte itself where a symbol face files its signs under Latin code points.
FT_UInt symbolGlyph(FT_Face face, char32_t c, bool byByte) {
  FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0 && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
    glyph = FT_Get_Char_Index(face, c);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  }
  if (glyph == 0 && byByte) glyph = FT_Get_Char_Index(face, c & 0xFF);
  return glyph;
}

bool isSymbolFace(FT_Face face) {
  return face->family_name &&
         std::string_view(face->family_name).find("Symbol") != std::string_view::npos;
}

// The glyph of a character. Symbol-set code points go to the face's symbol map, then to the
// Unicode characters they stand for; Unicode text in a symbol face finds its signs there.
FT_UInt glyphOf(FT_Face face, char32_t c) {
  if (c >= 0xF000 && c <= 0xF0FF) {
    FT_UInt glyph = symbolGlyph(face, c, false);
    if (glyph == 0) glyph = FT_Get_Char_Index(face, symbolToUnicode(c & 0xFF));
    if (glyph == 0) glyph = FT_Get_Char_Index(face, c & 0xFF);
    return glyph;
  }
  FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0 && c >= 0x80 && isSymbolFace(face)) {
    for (unsigned b = 0x20; b <= 0xFF && glyph == 0; ++b) {
      if (symbolToUnicode(static_cast<std::uint8_t>(b)) == c) {
        glyph = symbolGlyph(face, 0xF000 + b, true);
      }
    }
  }
  return glyph;
}

// UTF-16 to code points; a lone surrogate stands for itself (and draws as a missing glyph).
std::vector<char32_t> codePoints(std::u16string_view chars) {
  std::vector<char32_t> out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(chars[i + 1]) - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct Placed {
  FT_UInt glyph = 0;
  double pen = 0;  // pixels along the baseline from the run's start
};

// The glyphs of the run and the pen's travel, unrotated and unhinted.
std::vector<Placed> layout(FT_Face face, std::u16string_view chars, double& advance,
                           std::span<const double> advances = {}) {
  FT_Set_Transform(face, nullptr, nullptr);
  std::vector<Placed> glyphs;
  double pen = 0;
  for (char32_t c : codePoints(chars)) {
    const FT_UInt glyph = glyphOf(face, c);
    const std::size_t index = glyphs.size();
    glyphs.push_back({glyph, pen});
    if (index < advances.size() && std::isfinite(advances[index])) {
      pen += std::clamp(advances[index], -1e6, 1e6);
    } else if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      pen += face->glyph->advance.x / 64.0;
    }
  }
  advance = pen;
  return glyphs;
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

std::u16string decodeText(std::span<const std::uint8_t> bytes, std::uint8_t charset) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (charset == kCharsetSymbol) {
      out.push_back(static_cast<char16_t>(0xF000 + b));
    } else if (b >= 0x80 && b < 0xA0) {
      out.push_back(kCp1252High[b - 0x80]);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

std::string utf8Of(std::u16string_view chars) {
  std::string out;
  for (char32_t c : codePoints(chars)) {
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

TextRun drawText(Raster& raster, const TextStyle& style, std::u16string_view chars,
                 PointD reference, std::uint32_t align, std::optional<Color> background,
                 Color color, std::span<const double> advances) {
  std::lock_guard lock(engine().mutex());
  const SizedFace sf = sized(style);
  if (!sf.face) return {};
  FT_Face face = sf.face;
  TextRun run;
  run.drawn = true;
  const std::vector<Placed> glyphs = layout(face, chars, run.advance, advances);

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
    FT_Set_Transform(face, &matrix, &delta);
    if (FT_Load_Glyph(face, placed.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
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
  FT_Set_Transform(face, nullptr, nullptr);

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

std::optional<InkExtent> measureInk(const TextStyle& style, std::u16string_view chars) {
  std::lock_guard lock(engine().mutex());
  const SizedFace sf = sized(style);
  if (!sf.face) return std::nullopt;
  double advance = 0;
  const std::vector<Placed> glyphs = layout(sf.face, chars, advance);
  double left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  for (const Placed& placed : glyphs) {
    if (FT_Load_Glyph(sf.face, placed.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      continue;
    }
    FT_BBox box;
    if (FT_Outline_Get_BBox(&sf.face->glyph->outline, &box) != 0 || box.xMax <= box.xMin) continue;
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
  return InkExtent{right - left, top - bottom};
}

std::string matchedFontFile(const TextStyle& style) {
  std::lock_guard lock(engine().mutex());
  return engine().match(style).first;
}

}  // namespace picture::internal
