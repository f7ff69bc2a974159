#include "metafile/font_engine.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "metafile/code_pages.h"
#include "metafile/symbol_fonts.h"

namespace picture::internal {
namespace {

// Characters a face's fallbacks are remembered for, at most; past that the answers are
// forgotten and found again.
constexpr std::size_t kMaxFallbackAnswers = 1 << 16;

// Styles from the weight of 600 on look for bold faces to stand in; lighter ones for regular
// faces.
constexpr int kBoldFrom = 600;

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a face has the letters of text. A dingbats face that fontconfig puts in place of a
// missing one maps the codes of letters to its signs, named as the Zapf Dingbats signs are
// named: "a" and a number.
bool hasLetters(FT_Face face) {
  const FT_UInt glyph = FT_Get_Char_Index(face, 'a');
  if (glyph == 0) return false;
  char name[32] = {};
  if (!FT_HAS_GLYPH_NAMES(face) || FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0) {
    return true;
  }
  const std::string_view n(name);
  return !(n.size() > 1 && n[0] == 'a' &&
           n.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

}  // namespace

FontEngine& FontEngine::instance() {
  static FontEngine engine;
  return engine;
}

FontEngine::FontEngine() {
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  fontconfig_ = FcInit() == FcTrue;
}

FontEngine::~FontEngine() {
  for (auto& [key, fallbacks] : fallbacks_) {
    if (fallbacks.fonts) FcFontSetDestroy(fallbacks.fonts);
  }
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

FcPattern* FontEngine::pattern(const TextStyle& style, const char* family) const {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  const std::string name = family               ? std::string(family)
                           : style.face.empty() ? std::string("Arial")
                                                : style.face;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  const int weight = style.weight <= 0 ? 400 : std::clamp(style.weight, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  const std::string language(languageOf(style.charset));
  if (!language.empty()) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

std::pair<std::string, int> FontEngine::match(const TextStyle& style) {
  if (!fontconfig_) return {};
  FcPattern* wanted = pattern(style);
  if (!wanted) return {};
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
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

FT_Face FontEngine::open(const std::string& file, int index) {
  const std::string key = file + '\n' + std::to_string(index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(library_, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  faces_[key] = face;
  return face;
}

FT_Face FontEngine::face(const TextStyle& style) {
  if (!library_) return nullptr;
  const auto key = std::make_tuple(lowerCase(style.face), style.weight, style.italic,
                                   std::string(languageOf(style.charset)));
  if (auto it = styles_.find(key); it != styles_.end()) return it->second;
  const auto [file, index] = match(style);
  FT_Face result = file.empty() ? nullptr : open(file, index);
  // Text in a set of letters never falls to a symbol face that stands in for the face asked
  // for (fontconfig may give D050000L for Impact); the default face draws it.
  if (result && !hasLetters(result) && !style.face.empty() && style.charset != kCharsetSymbol &&
      symbolFaceOf(style.face) == SymbolFace::None) {
    TextStyle plain = style;
    plain.face.clear();
    const auto [plainFile, plainIndex] = match(plain);
    if (!plainFile.empty()) result = open(plainFile, plainIndex);
  }
  styles_[key] = result;
  return result;
}

FT_Face FontEngine::fallback(const TextStyle& style, FT_Face primary, char32_t c) {
  if (!fontconfig_ || !primary) return nullptr;
  // The list depends on the face the style found rather than on the name it asked for, so
  // that however many names a file holds, only as many lists are made as there are faces.
  const bool bold = style.weight >= kBoldFrom;
  const FallbackKey key{primary, bold, style.italic, std::string(languageOf(style.charset))};
  Fallbacks& fallbacks = fallbacks_[key];
  if (!fallbacks.fonts) {
    TextStyle like = style;
    like.weight = bold ? 700 : 400;
    if (FcPattern* wanted = pattern(like, primary->family_name)) {
      FcResult result = FcResultNoMatch;
      // Trimmed: a face that adds no character to those before it is left out.
      fallbacks.fonts = FcFontSort(nullptr, wanted, FcTrue, nullptr, &result);
      FcPatternDestroy(wanted);
    }
    if (!fallbacks.fonts) fallbacks.fonts = FcFontSetCreate();
    if (!fallbacks.fonts) return nullptr;
  }
  if (auto it = fallbacks.found.find(c); it != fallbacks.found.end()) return it->second;
  if (fallbacks.found.size() >= kMaxFallbackAnswers) fallbacks.found.clear();
  FT_Face found = nullptr;
  for (int i = 0; i < fallbacks.fonts->nfont && !found; ++i) {
    FcPattern* font = fallbacks.fonts->fonts[i];
    FcCharSet* charset = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, c) ||
        FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) {
      continue;
    }
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = open(reinterpret_cast<const char*>(file), index);
    if (face && face != primary && FT_Get_Char_Index(face, c) != 0) found = face;
  }
  fallbacks.found[c] = found;
  return found;
}

}  // namespace picture::internal
