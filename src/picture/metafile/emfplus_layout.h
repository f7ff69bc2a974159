// Lines of EMF+ text laid out in a layout rectangle: broken at line feeds, wrapped at spaces
// (within a word where a word alone is wider than the rectangle), tabs stepped to the string
// format's stops, the lines that do not fit dropped and the last one kept trimmed as the
// format asks (lines past the rectangle are kept where nothing is clipped and the format does
// not limit the lines to the rectangle). Everything is measured in the units of the steps
// given, along the line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picture::internal {

// The string format's flags the layout takes.
enum : std::uint32_t {
  kTextRightToLeft = 0x1, kTextNoWrap = 0x1000, kTextLineLimit = 0x2000, kTextNoClip = 0x4000,
};
// The trimmings, as string formats number them.
enum : std::uint32_t {
  kTrimNone = 0, kTrimCharacter = 1, kTrimWord = 2, kTrimEllipsisCharacter = 3,
  kTrimEllipsisWord = 4, kTrimEllipsisPath = 5,  // the ellipsis in the middle of a path
};

struct TextBox {
  double width = 0;   // 0 or less: lines are not wrapped nor trimmed
  double height = 0;  // 0 or less: no line is dropped
  double lineHeight = 1;
  std::uint32_t flags = 0;
  std::uint32_t trimming = kTrimCharacter;
  double firstTabOffset = 0;
  std::vector<double> tabStops;  // each from the one before; the last repeats
  double spaceStep = 0;          // what a tab steps where there are no stops
  double ellipsisStep = 0;       // the advance of the ellipsis
};

struct TextLine {
  std::u16string text;        // as drawn: tabs and control characters as spaces, none at the end
  std::vector<double> steps;  // the pen's step after each unit
  double width = 0;           // the steps' sum
};

// The lines of `chars`, whose units step by `steps` (as many), in `box`.
std::vector<TextLine> layOutText(std::u16string_view chars, std::span<const double> steps,
                                 const TextBox& box);

}  // namespace picture::internal
