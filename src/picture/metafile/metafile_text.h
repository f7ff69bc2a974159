// Metafile text drawn with outline fonts: the face is matched by fontconfig from the record's
// face name, weight, slant and character set, a character the face lacks is taken from the
// best installed face that has it, and the glyphs are rendered by FreeType at the requested
// size, width and angle and blended onto a Raster in the text colour. Symbol, Wingdings and
// Webdings text is drawn from its own face where that is installed and otherwise as the
// Unicode characters its signs stand for.
//
//   TextStyle style{.face = "Arial", .height = -16};
//   FontUse fonts;  // one a draw
//   TextRun run = drawText(raster, fonts, style, u"Label", PointD{10, 20}, kAlignBaseline, ...);
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metafile/code_pages.h"
#include "metafile/metafile_raster.h"

namespace picture::internal {

struct TextStyle {
  std::string face;  // the face name of the record, UTF-8; empty for Arial
  int weight = 400;  // 100 (thin) to 900 (black); 0 is normal
  bool italic = false;
  std::uint8_t charset = kCharsetAnsi;  // the record's character set: the Asian sets prefer
                                        // faces made for their language
  bool antialias = true;                // false: one-bit glyphs
  double height = 0;   // device pixels: negative, the character (em) height; positive, the
                       // cell height (ascent plus descent); 0, the default size
  double width = 0;    // average character width in device pixels; 0 keeps the face's shape
  double stretch = 1;  // with no width: how much wider than the face's shape, as a world
                       // transform that scales x and y apart makes it
  double angle = 0;    // degrees, counter-clockwise on the page
  bool underline = false;
  bool strikeOut = false;
  // How text space (x along the baseline, y down across it, in pixels) lies on the page after
  // the angle: a unit step along x goes to (xx, xy) and one along y to (yx, yy). The identity
  // keeps text upright; a world transform turns, slants or mirrors it.
  double xx = 1, xy = 0, yx = 0, yy = 1;
  // The UTF-16 units are glyph numbers of the style's own face rather than characters: each
  // is drawn as that glyph, with no other face looked in.
  bool glyphIndexes = false;
};

struct TextRun {
  bool drawn = false;  // false when no face could be loaded (nothing was drawn)
  double advance = 0;  // the pen's travel along the baseline, in pixels
};

// The faces one draw has asked for. Finding a face costs fontconfig about a millisecond,
// however often it was found before, so a draw pays for each style it uses once from its work
// budget, and once more for the first of the style's characters that must be looked for in
// other faces. What earlier draws left in the font engine's caches never changes what a draw
// draws.
class FontUse {
 public:
  // Takes `units` from `raster`'s budget the first time `what` is asked for; false when the
  // budget is gone.
  bool pay(Raster& raster, const std::string& what, std::uint64_t units);

 private:
  std::set<std::string> paid_;
};

// Draws `chars` with the reference point at `reference` (pixels), placed by the text alignment
// flags (left, centre or right; top, baseline or bottom). When `background` is set, the text
// box (the advance by the ascent plus the descent) is filled with it first. `advances`, when
// given, are the pen's steps after each UTF-16 unit in pixels, as a record's spacing array
// sets them (a surrogate pair steps by both of its own); characters past its end step by
// their own advance.
TextRun drawText(Raster& raster, FontUse& fonts, const TextStyle& style, std::u16string_view chars,
                 PointD reference, std::uint32_t align, std::optional<Color> background,
                 Color color, std::span<const double> advances = {});

// The pen's step after each UTF-16 unit of `chars` set with `style`, in pixels, as drawText
// would set them (the second unit of a surrogate pair steps nothing); paid from `raster`'s
// budget as drawText pays. Empty when no face can be loaded or the budget is gone.
std::vector<double> measureAdvances(Raster& raster, FontUse& fonts, const TextStyle& style,
                                    std::u16string_view chars);

// Whether fontconfig finds a face of the family `style` names itself, not one standing in.
bool hasOwnFace(const TextStyle& style);

// The box FreeType's outlines of `chars` cover when set with `style` at the left of the
// baseline, unrotated, in pixels, with how many of the characters come from faces other than
// the style's own and how many no installed face has; nullopt when no face can be loaded.
// For checking renders.
struct InkExtent {
  double width = 0;
  double height = 0;
  int elsewhere = 0;
  int missing = 0;
};
std::optional<InkExtent> measureInk(const TextStyle& style, std::u16string_view chars);

// The glyph number of `c` in the face of `style`, 0 when it has none or no face loads. For
// checking renders.
unsigned glyphIndexOf(const TextStyle& style, char32_t c);

// The file fontconfig picks for `style`, or empty when none.
std::string matchedFontFile(const TextStyle& style);

}  // namespace picture::internal
