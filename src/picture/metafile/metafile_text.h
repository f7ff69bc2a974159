// Metafile text drawn with outline fonts: the face is matched by fontconfig from the record's
// face name, weight and slant, the glyphs are rendered by FreeType at the requested size, width
// and angle and blended onto a Raster in the text colour. FreeType and fontconfig are started
// once, and faces are kept open once loaded.
//
//   TextStyle style{.face = "Arial", .height = -16};
//   TextRun run = drawText(raster, style, u"Label", PointD{10, 20}, kAlignBaseline, ...);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metafile/metafile_raster.h"

namespace picture::internal {

// Character sets of a font record that change how 8-bit strings are read.
constexpr std::uint8_t kCharsetAnsi = 0;
constexpr std::uint8_t kCharsetDefault = 1;
constexpr std::uint8_t kCharsetSymbol = 2;

struct TextStyle {
  std::string face;  // the face name of the record, UTF-8; empty for Arial
  int weight = 400;  // 100 (thin) to 900 (black); 0 is normal
  bool italic = false;
  bool antialias = true;  // false: one-bit glyphs
  double height = 0;      // device pixels: negative, the character (em) height; positive, the
                          // cell height (ascent plus descent); 0, the default size
  double width = 0;       // average character width in device pixels; 0 keeps the face's shape
  double stretch = 1;     // with no width: how much wider than the face's shape, as a world
                          // transform that scales x and y apart makes it
  double angle = 0;       // degrees, counter-clockwise on the page
  bool underline = false;
  bool strikeOut = false;
  // How text space (x along the baseline, y down across it, in pixels) lies on the page after
  // the angle: a unit step along x goes to (xx, xy) and one along y to (yx, yy). The identity
  // keeps text upright; a world transform turns, slants or mirrors it.
  double xx = 1, xy = 0, yx = 0, yy = 1;
};

struct TextRun {
  bool drawn = false;  // false when no face could be loaded (nothing was drawn)
  double advance = 0;  // the pen's travel along the baseline, in pixels
};

// An 8-bit string of a record read through the font's character set: Windows-1252 for ANSI and
// the other Western sets, and U+F000 plus the byte for the symbol set, as symbol fonts map them.
std::u16string decodeText(std::span<const std::uint8_t> bytes, std::uint8_t charset);

// UTF-16 as UTF-8, up to the first NUL; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view chars);

// Draws `chars` with the reference point at `reference` (pixels), placed by the text alignment
// flags (left, centre or right; top, baseline or bottom). When `background` is set, the text
// box (the advance by the ascent plus the descent) is filled with it first. `advances`, when
// given, are the pen's steps after each character in pixels, as a record's spacing array
// sets them; characters past its end step by their own advance.
TextRun drawText(Raster& raster, const TextStyle& style, std::u16string_view chars,
                 PointD reference, std::uint32_t align, std::optional<Color> background,
                 Color color, std::span<const double> advances = {});

// The box FreeType's outlines of `chars` cover when set with `style` at the left of the
// baseline, unrotated, in pixels; nullopt when no face can be loaded. For checking renders.
struct InkExtent {
  double width = 0;
  double height = 0;
};
std::optional<InkExtent> measureInk(const TextStyle& style, std::u16string_view chars);

// The file fontconfig picks for `style`, or empty when none.
std::string matchedFontFile(const TextStyle& style);

}  // namespace picture::internal
