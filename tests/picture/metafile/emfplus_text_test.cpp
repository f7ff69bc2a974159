// EMF+ text: lines laid out in a layout rectangle (wrapped, trimmed, tabbed, aligned and
// clipped by the string format), driver strings of glyph numbers, and the text contrast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "metafile/emfplus_builders.h"
#include "metafile/emfplus_layout.h"
#include "metafile/metafile_builders.h"
#include "metafile/metafile_text.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using internal::layOutText;
using internal::TextBox;
using internal::TextLine;

constexpr std::uint16_t kDrawStringRecord = 0x401C;
constexpr std::uint16_t kDriverStringRecord = 0x4036;
constexpr std::uint16_t kTextContrastRecord = 0x4020;
constexpr std::uint16_t kFontObject = 6, kFormatObject = 7;
constexpr std::uint32_t kUnitPixel = 2;

// ---- the layout, every character a unit wide ----

std::vector<std::u16string> textsOf(const std::vector<TextLine>& lines) {
  std::vector<std::u16string> texts;
  for (const TextLine& line : lines) texts.push_back(line.text);
  return texts;
}

TEST(EmfPlusTextLayout, LinesAreWrappedTrimmedAndTabbedAsTheFormatAsks) {
  struct Row {
    const char* what;
    std::u16string text;
    TextBox box;
    std::vector<std::u16string> lines;
  };
  using internal::kTextLineLimit;
  using internal::kTextNoWrap;
  const auto box = [](double width, double height, std::uint32_t flags, std::uint32_t trimming) {
    TextBox b;
    b.width = width, b.height = height, b.flags = flags, b.trimming = trimming;
    b.spaceStep = 1, b.ellipsisStep = 1;
    return b;
  };
  TextBox tabbed = box(0, 0, 0, 1);
  tabbed.firstTabOffset = 1;
  tabbed.tabStops = {3, 2};
  const Row rows[] = {
      {"wrapped at the space", u"aaa bbb ccc", box(7, 0, 0, 1), {u"aaa bbb", u"ccc"}},
      {"the spaces at a break hang", u"aa    bb", box(3, 0, 0, 1), {u"aa", u"bb"}},
      {"a word wider than the line broken", u"abcdefghij", box(4, 0, 0, 1),
       {u"abcd", u"efgh", u"ij"}},
      {"line feeds, alone or after a return", u"one\r\ntwo\nthree", box(0, 0, 0, 1),
       {u"one", u"two", u"three"}},
      {"no wrap, cut at a character", u"hello world", box(5, 0, kTextNoWrap, 1), {u"hello"}},
      {"no wrap, cut at a word", u"ab cdef", box(5, 0, kTextNoWrap, 2), {u"ab"}},
      {"no wrap, ellipsis after a character", u"hello world", box(5, 0, kTextNoWrap, 3),
       {u"hell\u2026"}},
      {"no wrap, ellipsis after a word", u"ab cdef", box(5, 0, kTextNoWrap, 4), {u"ab\u2026"}},
      {"no wrap, ellipsis in the middle of a path", u"C:\\a\\bcdef\\file",
       box(12, 0, kTextNoWrap, 5), {u"C:\\a\\b\u2026\\file"}},
      {"a path whose last part does not fit: after a character", u"a/bcdefghij",
       box(5, 0, kTextNoWrap, 5), {u"a/bc\u2026"}},
      {"an ellipsis where lines after are not shown, spaces before it left out", u"ab   \ncd",
       box(10, 1, 0, 3), {u"ab\u2026"}},
      {"no trimming: the line as it is", u"abcdef", box(3, 0, kTextNoWrap, 0), {u"abcdef"}},
      {"a part of a line shows", u"a b c d", box(1, 2.5, 0, 1), {u"a", u"b", u"c"}},
      {"a rectangle far higher than the lines", u"a b", box(1, 1e300, 0, 1), {u"a", u"b"}},
      {"only whole lines with the line limit", u"a b c d", box(1, 2.5, kTextLineLimit, 1),
       {u"a", u"b"}},
      {"the last line shown takes the rest, trimmed", u"aaa bbb ccc",
       box(3, 2, kTextLineLimit, 3), {u"aaa", u"bb\u2026"}},
      {"tabs step to the stops, the last repeating", u"a\tb\tc\td", tabbed,
       {u"a b c d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<double> steps(row.text.size(), 1.0);
    EXPECT_EQ(textsOf(layOutText(row.text, steps, row.box)), row.lines);
  }
  // The tabs: to 4 (the first offset and 3), 6, then every 2 on.
  const std::u16string text = u"a\tb\tc\td";
  const std::vector<TextLine> lines = layOutText(text, std::vector<double>(7, 1.0), tabbed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].steps, (std::vector<double>{1, 3, 1, 1, 1, 1, 1}));
  EXPECT_EQ(lines[0].width, 9);
}

// ---- drawn ----

std::vector<std::uint32_t> utf16Words(const std::u16string& text) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    words.push_back(text[i] | (i + 1 < text.size() ? std::uint32_t{text[i + 1]} << 16 : 0));
  }
  return words;
}

// A font object of `em` pixels.
PlusBuilder& font(PlusBuilder& plus, std::uint8_t slot, float em, const std::u16string& family) {
  std::vector<std::uint32_t> data{kPlusVersion, f32(em), kUnitPixel, 0, 0,
                                  static_cast<std::uint32_t>(family.size())};
  const std::vector<std::uint32_t> name = utf16Words(family);
  data.insert(data.end(), name.begin(), name.end());
  return plus.record(kPlusObjectRecord, std::uint16_t((kFontObject << 8) | slot), data);
}

// A string format of these flags, alignments and trimming, without margins.
PlusBuilder& format(PlusBuilder& plus, std::uint8_t slot, std::uint32_t flags, std::uint32_t align,
                    std::uint32_t lineAlign, std::uint32_t trimming) {
  return plus.record(kPlusObjectRecord, std::uint16_t((kFormatObject << 8) | slot),
                     {kPlusVersion, flags, 0, align, lineAlign, 0, 0, 0, 0, 0, 0, 0, trimming, 0,
                      0});
}

PlusBuilder& drawString(PlusBuilder& plus, std::uint8_t fontSlot, std::uint32_t formatSlot,
                        const std::u16string& text, float x, float y, float w, float h) {
  std::vector<std::uint32_t> data{argb(kBlack), formatSlot, static_cast<std::uint32_t>(text.size()),
                                  f32(x), f32(y), f32(w), f32(h)};
  const std::vector<std::uint32_t> chars = utf16Words(text);
  data.insert(data.end(), chars.begin(), chars.end());
  return plus.record(kDrawStringRecord, std::uint16_t(0x8000 | fontSlot), data);
}

struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool any() const { return right >= 0; }
};

Ink inkOf(const TBitmap& view) {
  Ink ink;
  for (int y = 0; y < view.height(); ++y) {
    for (int x = 0; x < view.width(); ++x) {
      if (view.pixel(x, y) == kWhite) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TBitmap drawn(const std::u16string& text, std::uint32_t flags, std::uint32_t align,
              std::uint32_t lineAlign, float x, float y, float w, float h,
              std::uint32_t trimming = 0) {
  EmfBuilder emf;
  emf.bounds[2] = 199;
  emf.bounds[3] = 99;
  PlusBuilder plus;
  plus.header().halfPixelOffset();
  font(plus, 1, 12, u"DejaVu Sans");
  format(plus, 2, flags, align, lineAlign, trimming);
  drawString(plus, 1, 2, text, x, y, w, h).into(emf);
  return render(emf.eof().build());
}

// Text wraps inside its rectangle (60 wide from x 10) and is clipped to it; without wrapping it
// runs on, cut at the rectangle's edge unless the format says not to clip, or trimmed.
TEST(EmfPlusText, DrawStringWrapsAndClipsInItsLayoutRectangle) {
  constexpr std::uint32_t kNoWrap = 0x1000, kNoClip = 0x4000;
  struct Row {
    const char* what;
    std::uint32_t flags;
    std::uint32_t trimming;
    bool severalLines;
    bool pastTheRight;
  };
  const Row rows[] = {{"wrapped", 0, 0, true, false},
                      {"not wrapped", kNoWrap, 0, false, false},
                      {"neither wrapped nor clipped", kNoWrap | kNoClip, 0, false, true},
                      {"not clipped but trimmed", kNoWrap | kNoClip, 1, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Ink ink = inkOf(
        drawn(u"many words wrapped in a box", row.flags, 0, 0, 10, 10, 60, 80, row.trimming));
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, 10);
    EXPECT_EQ(ink.bottom - ink.top > 20, row.severalLines) << ink.top << " " << ink.bottom;
    EXPECT_EQ(ink.right >= 70, row.pastTheRight) << ink.right;
  }
  // Lines below the rectangle are clipped away, or drawn with the clip turned off (unless the
  // format limits the lines to the rectangle).
  const Ink clipped = inkOf(drawn(u"one\ntwo\nthree\nfour", 0, 0, 0, 10, 10, 100, 30));
  const Ink free = inkOf(drawn(u"one\ntwo\nthree\nfour", kNoClip, 0, 0, 10, 10, 100, 30));
  const Ink limited =
      inkOf(drawn(u"one\ntwo\nthree\nfour", kNoClip | 0x2000, 0, 0, 10, 10, 100, 30));
  EXPECT_LT(clipped.bottom, 40);
  EXPECT_GT(free.bottom, 50);
  EXPECT_LT(limited.bottom, 40);
}

// Near, centre and far along the line and across it, in a rectangle 180 by 80 from (10, 10).
TEST(EmfPlusText, DrawStringIsAlignedInItsRectangle) {
  struct Row {
    const char* what;
    std::uint32_t flags, align, lineAlign;
    int centreX, centreY;  // where the ink's middle lies, to within 6 pixels
  };
  constexpr std::uint32_t kRightToLeft = 1;
  const Row rows[] = {{"near, near", 0, 0, 0, 18, 17},
                      {"centre, centre", 0, 1, 1, 100, 50},
                      {"far, far", 0, 2, 2, 182, 83},
                      {"right to left: near is right", kRightToLeft, 0, 0, 182, 17}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Ink ink = inkOf(drawn(u"Hi", row.flags, row.align, row.lineAlign, 10, 10, 180, 80));
    ASSERT_TRUE(ink.any());
    EXPECT_NEAR((ink.left + ink.right) / 2, row.centreX, 6);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, row.centreY, 6);
  }
}

// Glyph numbers of the font's own face draw the glyphs the characters would; a face that is not
// installed numbers its glyphs otherwise, so its glyph numbers are not drawn by another.
TEST(EmfPlusText, DriverStringsOfGlyphNumbersDrawThoseGlyphs) {
  const auto driver = [](const std::u16string& family, bool characters) {
    internal::TextStyle style;
    style.face = "DejaVu Sans";
    std::vector<std::uint32_t> glyphs;
    for (char16_t c : std::u16string(u"Hey!")) {
      glyphs.push_back(characters ? c : internal::glyphIndexOf(style, c));
    }
    // Four glyphs, so that the positions after them fall on a word.
    std::vector<std::uint32_t> data{argb(kBlack), characters ? 1u : 0u, 0, 4,
                                    glyphs[0] | (glyphs[1] << 16), glyphs[2] | (glyphs[3] << 16)};
    for (int i = 0; i < 4; ++i) data.insert(data.end(), {f32(20 + 12.0f * i), f32(40)});
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    font(plus, 1, 16, family).record(kDriverStringRecord, 0x8001, data).into(emf);
    return render(emf.eof().build());
  };
  const TBitmap byCharacters = driver(u"DejaVu Sans", true);
  ASSERT_TRUE(inkOf(byCharacters).any());
  EXPECT_EQ(pixelsOf(driver(u"DejaVu Sans", false)), pixelsOf(byCharacters));
  EXPECT_FALSE(inkOf(driver(u"No Such Face Here", false)).any());
  EXPECT_TRUE(inkOf(driver(u"No Such Face Here", true)).any());
}

// The text contrast is taken and changes nothing of what is drawn.
TEST(EmfPlusText, TextContrastIsTaken) {
  const auto picture = [](bool contrast) {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    if (contrast) plus.record(kTextContrastRecord, 1000, {});
    font(plus, 1, 14, u"DejaVu Sans");
    drawString(plus, 1, 0xFFFFFFFF, u"contrast", 10, 10, 0, 0).into(emf);
    return render(emf.eof().build());
  };
  const TBitmap plain = picture(false);
  ASSERT_TRUE(inkOf(plain).any());
  EXPECT_EQ(pixelsOf(picture(true)), pixelsOf(plain));
}

}  // namespace
}  // namespace picture
