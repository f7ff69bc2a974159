// The font engine behind metafile text: FreeType and fontconfig, started once, with every
// face opened so far. A style's face is matched by fontconfig from its face name, weight,
// slant and (for the Asian character sets) language; a character that face lacks is drawn
// from the best installed face that has it, found in fontconfig's list of faces sorted for the
// style, as desktops find their fallback fonts.
//
// FreeType faces are not safe to share between threads, so every use holds mutex().
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "metafile/metafile_text.h"

namespace picture::internal {

class FontEngine {
 public:
  static FontEngine& instance();

  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  std::mutex& mutex() { return mutex_; }

  // The file and face index fontconfig picks for the style; an empty file when none.
  std::pair<std::string, int> match(const TextStyle& style);
  // The face for the style, opened once; nullptr when none loads.
  FT_Face face(const TextStyle& style);
  // The best installed face other than `primary` (the style's face) with a glyph for `c`;
  // nullptr when there is none. The answer for each character is kept.
  FT_Face fallback(const TextStyle& style, FT_Face primary, char32_t c);

 private:
  FontEngine();
  ~FontEngine();

  // The style as fontconfig's pattern, with the configuration's substitutions made; `family`
  // in place of the style's face name when given.
  FcPattern* pattern(const TextStyle& style, const char* family = nullptr) const;
  // The scalable face at `file` and `index`, opened once; nullptr when it does not load.
  FT_Face open(const std::string& file, int index);

  // The faces that may stand in for one face: fontconfig's list for its family, weight, slant
  // and language, and what was found in it for each character so far.
  using FallbackKey = std::tuple<FT_Face, bool, bool, std::string>;
  struct Fallbacks {
    FcFontSet* fonts = nullptr;
    std::map<char32_t, FT_Face> found;
  };

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  bool fontconfig_ = false;
  std::map<std::string, FT_Face> faces_;
  std::map<std::tuple<std::string, int, bool, std::string>, FT_Face> styles_;
  std::map<FallbackKey, Fallbacks> fallbacks_;
};

}  // namespace picture::internal
