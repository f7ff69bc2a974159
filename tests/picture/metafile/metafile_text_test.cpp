#include "metafile/metafile.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "metafile/metafile_text.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// ---- text ----

constexpr std::uint16_t kCreateFontIndirect = 0x02FB;
constexpr std::uint16_t kSetTextAlign = 0x012E;
constexpr std::uint16_t kSetBkColor = 0x0201;
constexpr std::uint16_t kWmfExtTextOutRecord = 0x0A32;
constexpr std::uint32_t kEmfCreateFont = 82;
constexpr std::uint32_t kEmfExtTextOutA = 83;
constexpr std::uint32_t kEmfSetTextAlignRecord = 22;
constexpr std::uint8_t kMonoQuality = 3;  // one-bit glyphs: each pixel inked or not
constexpr std::uint32_t kAlignCentre = 6, kAlignRight = 2, kAlignBottom = 8, kAlignBaseline = 24;
constexpr std::uint32_t kAlignUpdate = 1;

// A font record's fields, as both kinds of metafile store them.
struct FontSpec {
  int height = -100;
  int width = 0;
  int escapement = 0;
  int weight = 400;
  bool italic = false;
  std::uint8_t charset = 0;
  std::uint8_t quality = kMonoQuality;
  std::string face = "Arial";
  bool underline = false;
  bool strikeOut = false;
};

// The style the player should derive from `font` at one logical unit a pixel.
internal::TextStyle styleOf(const FontSpec& font) {
  internal::TextStyle style;
  style.face = font.face;
  style.weight = font.weight;
  style.italic = font.italic;
  style.charset = font.charset;
  style.antialias = font.quality != kMonoQuality;
  style.height = font.height;
  style.width = font.width;
  style.angle = font.escapement / 10.0;
  return style;
}

std::vector<std::uint8_t> wmfFontParams(const FontSpec& f) {
  std::vector<std::uint8_t> out;
  for (int v : {f.height, f.width, f.escapement, f.escapement, f.weight}) {
    appendU16(out, static_cast<std::uint16_t>(v));
  }
  for (int b : {int(f.italic), int(f.underline), int(f.strikeOut), int(f.charset), 0, 0,
                int(f.quality), 0}) {
    out.push_back(static_cast<std::uint8_t>(b));
  }
  for (std::size_t i = 0; i < 32; ++i) {
    out.push_back(i < f.face.size() ? static_cast<std::uint8_t>(f.face[i]) : 0);
  }
  return out;
}

// A 400 by 200 Windows metafile at a pixel a unit, black text on a clear background.
WmfBuilder wmfText(const FontSpec& font, std::uint32_t align = 0) {
  WmfBuilder wmf;
  wmf.window(0, 0, 400, 200);
  wmf.rawRecord(kCreateFontIndirect, wmfFontParams(font)).select(0);
  wmf.record(kSetBkMode, {1}).record(kSetTextColor, {0, 0});
  wmf.record(kSetTextAlign, {int(align), 0});
  return wmf;
}

WmfBuilder& wmfTextOut(WmfBuilder& wmf, int x, int y, const std::string& bytes) {
  std::vector<std::uint8_t> params;
  appendU16(params, static_cast<std::uint16_t>(bytes.size()));
  params.insert(params.end(), bytes.begin(), bytes.end());
  if (bytes.size() % 2) params.push_back(0);
  appendU16(params, static_cast<std::uint16_t>(y));
  appendU16(params, static_cast<std::uint16_t>(x));
  return wmf.rawRecord(kTextOut, params);
}

TBitmap renderWmf(const WmfBuilder& wmf) {
  WmfBuilder copy = wmf;
  return render(copy.eof().placeable(0, 0, 400, 200, 96));
}

TBitmap wmfTextBitmap(const FontSpec& font, int x, int y, const std::string& bytes,
                      std::uint32_t align = 0) {
  WmfBuilder wmf = wmfText(font, align);
  wmfTextOut(wmf, x, y, bytes);
  return renderWmf(wmf);
}

// An enhanced metafile's font record for `f` in slot 1, selected. The face name's bytes are
// its UTF-16 units (Latin-1).
EmfBuilder& emfFont(EmfBuilder& emf, const FontSpec& f) {
  std::vector<std::uint32_t> font{1,
                                  static_cast<std::uint32_t>(f.height),
                                  static_cast<std::uint32_t>(f.width),
                                  static_cast<std::uint32_t>(f.escapement),
                                  static_cast<std::uint32_t>(f.escapement),
                                  static_cast<std::uint32_t>(f.weight),
                                  std::uint32_t{f.italic} | (std::uint32_t{f.underline} << 8) |
                                      (std::uint32_t{f.strikeOut} << 16) |
                                      (std::uint32_t{f.charset} << 24),
                                  std::uint32_t{f.quality} << 16};
  for (std::size_t i = 0; i < 32; i += 2) {
    const auto at = [&](std::size_t k) {
      return k < f.face.size() ? std::uint32_t{static_cast<std::uint8_t>(f.face[k])} : 0u;
    };
    font.push_back(at(i) | (at(i + 1) << 16));
  }
  return emf.record(kEmfCreateFont, font).record(kEmfSelectObject, {1});
}

// An enhanced metafile's wide text record at (x, y), or its 8-bit one when `narrow` is given;
// `dx`, when given, its spacing array (a value a character or byte).
EmfBuilder& emfText(EmfBuilder& emf, int x, int y, const std::u16string& wide,
                    const std::string& narrow = {}, const std::vector<int>& dx = {}) {
  const bool isWide = narrow.empty();
  const std::size_t length = isWide ? wide.size() : narrow.size();
  std::vector<std::uint8_t> chars;
  if (isWide) {
    for (char16_t c : wide) appendU16(chars, c);
  } else {
    chars.assign(narrow.begin(), narrow.end());
  }
  while (chars.size() % 4) chars.push_back(0);
  const auto offDx = static_cast<std::uint32_t>(dx.empty() ? 0 : 76 + chars.size());
  std::vector<std::uint32_t> text{0,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,
                                  0,
                                  static_cast<std::uint32_t>(x),
                                  static_cast<std::uint32_t>(y),
                                  std::uint32_t(length),
                                  76,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  offDx};
  for (std::size_t i = 0; i < chars.size(); i += 4) text.push_back(u32At(chars, i));
  for (int step : dx) text.push_back(static_cast<std::uint32_t>(step));
  return emf.record(isWide ? kEmfExtTextOutW : kEmfExtTextOutA, text);
}

// A 400 by 200 enhanced metafile, black text on a clear background in font `f`.
EmfBuilder emfTextPicture(const FontSpec& f) {
  EmfBuilder emf;
  emf.bounds[2] = 399;
  emf.bounds[3] = 199;
  emfFont(emf, f);
  return emf.record(kEmfSetBkMode, {1}).record(kEmfSetTextColor, {0});
}

// The same text drawn by an enhanced metafile's wide or 8-bit text record.
// A `world` transform (six floats) is set before the text when given.
TBitmap emfTextBitmap(const FontSpec& f, int x, int y, const std::u16string& wide,
                      const std::string& narrow = {}, const std::vector<float>& world = {}) {
  EmfBuilder emf = emfTextPicture(f);
  if (!world.empty()) {
    constexpr std::uint32_t kEmfSetWorldTransform = 35;
    std::vector<std::uint32_t> values;
    for (float v : world) values.push_back(std::bit_cast<std::uint32_t>(v));
    emf.record(kEmfSetWorldTransform, values);
  }
  emfText(emf, x, y, wide, narrow);
  return render(emf.eof().build());
}

// The box of the pixels text has inked (anything not white).
struct Ink {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; right < left when none
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

Ink inkOf(const TBitmap& bitmap) {
  Ink ink;
  bool any = false;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (bitmap.pixel(x, y) == kWhite) continue;
      if (!any) ink = {x, y, x, y};
      any = true;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// The Liberation faces stand in for Arial, Times New Roman and Courier New; without them the
// sizes below do not hold.
bool haveLiberationFaces() {
  for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
    internal::TextStyle style;
    style.face = face;
    if (internal::matchedFontFile(style).find("Liberation") == std::string::npos) return false;
  }
  return true;
}

#define REQUIRE_LIBERATION()                                \
  if (!haveLiberationFaces())                               \
  GTEST_SKIP() << "the Liberation faces are not installed " \
                  "(fonts-liberation2)"

TEST(MetafileText, InkedBoxMatchesTheFaceMeasure) {
  REQUIRE_LIBERATION();
  struct Case {
    const char* what;
    FontSpec font;
    std::string text;
  } cases[] = {
      {"Arial, character height", {.height = -40}, "Label"},
      {"Arial, cell height", {.height = 40}, "Label"},
      {"Times New Roman bold italic",
       {.height = -48, .weight = 700, .italic = true, .face = "Times New Roman"},
       "Quiltora"},
      {"Courier New", {.height = -30, .face = "Courier New"}, "AbcXyz"},
      {"Arial at twice its average width", {.height = -40, .width = 36}, "Label"},
      {"anti-aliased", {.height = -40, .quality = 4}, "Label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<internal::InkExtent> expected =
        internal::measureInk(styleOf(c.font), std::u16string(c.text.begin(), c.text.end()));
    ASSERT_TRUE(expected);
    for (bool enhanced : {false, true}) {
      SCOPED_TRACE(enhanced ? "EMF" : "WMF");
      const TBitmap bitmap =
          enhanced ? emfTextBitmap(c.font, 20, 20, std::u16string(c.text.begin(), c.text.end()))
                   : wmfTextBitmap(c.font, 20, 20, c.text);
      const Ink ink = inkOf(bitmap);
      // Anti-aliased edges ink the partly covered pixels on either side as well.
      const double slack = c.font.quality == kMonoQuality ? 1.0 : 2.0;
      EXPECT_NEAR(ink.width(), expected->width, slack);
      EXPECT_NEAR(ink.height(), expected->height, slack);
      EXPECT_GE(ink.left, 20);
      EXPECT_GE(ink.top, 20);
    }
  }
}

// The size rules by the face's own figures: Liberation Sans has 2048 units to the em, a cell
// of 1854 + 434 and capitals 1409 high.
TEST(MetafileText, HeightIsTheEmWhenNegativeAndTheCellWhenPositive) {
  REQUIRE_LIBERATION();
  struct Case {
    int height;
    double capital;
  } cases[] = {{-100, 100 * 1409 / 2048.0}, {100, 100 * 1409 / 2288.0}, {-20, 20 * 1409 / 2048.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const Ink ink = inkOf(wmfTextBitmap({.height = c.height}, 20, 20, "H"));
    EXPECT_NEAR(ink.height(), c.capital, 1.0);
  }
}

TEST(MetafileText, EscapementTurnsTheTextCounterClockwise) {
  REQUIRE_LIBERATION();
  const FontSpec level{.height = -40};
  const FontSpec turned{.height = -40, .escapement = 900};
  const std::optional<internal::InkExtent> measure = internal::measureInk(styleOf(level), u"Label");
  ASSERT_TRUE(measure);
  // Left and baseline aligned at (100, 180): turned by 90 degrees the text runs upwards from
  // there, its ink just left of x = 100.
  const Ink wmf = inkOf(wmfTextBitmap(turned, 100, 180, "Label", kAlignBaseline));
  EXPECT_NEAR(wmf.height(), measure->width, 1.0);
  EXPECT_NEAR(wmf.width(), measure->height, 1.0);
  EXPECT_LE(wmf.right, 100);
  EXPECT_GT(wmf.right, 95);
  EXPECT_LE(wmf.bottom, 180);
  EXPECT_GT(wmf.bottom, 170);
  // With the top aligned, the cell's top edge lies on x = 100 and the ink to its right.
  const Ink emf = inkOf(emfTextBitmap(turned, 100, 180, u"Label"));
  EXPECT_NEAR(emf.height(), measure->width, 1.0);
  EXPECT_NEAR(emf.width(), measure->height, 1.0);
  EXPECT_GE(emf.left, 100);
  EXPECT_LE(emf.bottom, 180);
}

// An enhanced metafile's world transform turns and slants text as it does figures: a quarter
// turn makes text run down the page from its reference point, with its top to the right; a
// shear slants the glyphs by as much as it moves their tops.
TEST(MetafileText, WorldTransformTurnsAndSlantsTheText) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -40};
  const std::optional<internal::InkExtent> measure = internal::measureInk(styleOf(font), u"Label");
  ASSERT_TRUE(measure);
  const Ink level = inkOf(emfTextBitmap(font, 100, 60, u"Label"));

  // (x, y) to (-y + 200, x + 20): logical (0, 0) lies at (200, 20), logical x runs down.
  const Ink turned = inkOf(emfTextBitmap(font, 0, 0, u"Label", {}, {0, 1, -1, 0, 200, 20}));
  EXPECT_NEAR(turned.height(), measure->width, 1.0);
  EXPECT_NEAR(turned.width(), measure->height, 1.0);
  EXPECT_GE(turned.top, 20);
  EXPECT_LE(turned.right, 200);  // the cell hangs from the baseline, which now runs down

  // (x, y) to (x - y / 2 + 50, y): each pixel up moves half a pixel right.
  const Ink slanted = inkOf(emfTextBitmap(font, 100, 60, u"Label", {}, {1, 0, -0.5f, 1, 50, 0}));
  EXPECT_NEAR(slanted.height(), level.height(), 1.0);
  EXPECT_NEAR(slanted.width(), level.width() + level.height() / 2.0, 2.0);
}

// Underline and strike-out are lines the text's whole length: below the baseline, and above
// it through the middle of the lower-case letters.
TEST(MetafileText, UnderlineAndStrikeOutRunTheWholeText) {
  REQUIRE_LIBERATION();
  const FontSpec plain{.height = -40};
  const std::optional<internal::InkExtent> measure = internal::measureInk(styleOf(plain), u"Label");
  ASSERT_TRUE(measure);
  const TBitmap base = wmfTextBitmap(plain, 100, 100, "Label", kAlignBaseline);
  struct Row {
    bool underline;
    int top, bottom;  // the rows the line may take, inclusive
    const char* what;
  };
  const Row rows[] = {{true, 101, 108, "underline"}, {false, 80, 95, "strike-out"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FontSpec lined = plain;
    lined.underline = row.underline;
    lined.strikeOut = !row.underline;
    const TBitmap bitmap = wmfTextBitmap(lined, 100, 100, "Label", kAlignBaseline);
    Ink added;
    bool any = false;
    for (int y = 0; y < bitmap.height(); ++y) {
      for (int x = 0; x < bitmap.width(); ++x) {
        if (bitmap.pixel(x, y) == base.pixel(x, y)) continue;
        if (!any) added = {x, y, x, y};
        any = true;
        added = {std::min(added.left, x), std::min(added.top, y), std::max(added.right, x),
                 std::max(added.bottom, y)};
      }
    }
    ASSERT_TRUE(any);
    EXPECT_GE(added.top, row.top);
    EXPECT_LE(added.bottom, row.bottom);
    EXPECT_GT(added.width(), 0.9 * measure->width);
  }
}

TEST(MetafileText, EightBitTextIsReadThroughTheFontsCharacterSet) {
  REQUIRE_LIBERATION();
  struct Case {
    const char* what;
    FontSpec font;
    std::string bytes;    // a WMF string and an EMF 8-bit string
    std::u16string wide;  // the same text as an EMF wide string
    bool notLatin1;       // the bytes read as Latin-1 draw other characters
  } cases[] = {
      {"Windows-1252 letters",
       {.height = -40},
       "Gr\xFC\xDF"
       "e",
       u"Gr\u00FC\u00DFe",
       false},
      {"Windows-1252 euro and quotes",
       {.height = -40},
       "\x80 \x93x\x94",
       u"\u20AC \u201Cx\u201D",
       true},
      {"symbol set as Greek",
       {.height = -40, .charset = 2, .face = "Symbol"},
       "abg",
       u"\u03B1\u03B2\u03B3",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same text in UTF-16 under the default set, where a symbol face stays itself.
    FontSpec unicode = c.font;
    unicode.charset = 1;
    const std::vector<std::vector<Color>> expected =
        pixelsOf(emfTextBitmap(unicode, 20, 20, c.wide));
    EXPECT_GT(inkOf(emfTextBitmap(unicode, 20, 20, c.wide)).width(), 10);
    EXPECT_TRUE(pixelsOf(wmfTextBitmap(c.font, 20, 20, c.bytes)) == expected);
    EXPECT_TRUE(pixelsOf(emfTextBitmap(c.font, 20, 20, {}, c.bytes)) == expected);
    // Latin-1 in a plain face: the same for the letters, other characters for the rest.
    std::u16string latin;
    for (char ch : c.bytes) latin.push_back(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(pixelsOf(emfTextBitmap({.height = -40}, 20, 20, latin)) != expected, c.notLatin1);
  }
  // The umlaut's dots: the u with them reaches higher than without, on the same baseline.
  const Ink plain = inkOf(emfTextBitmap({.height = -40}, 20, 20, u"u"));
  const Ink dotted = inkOf(emfTextBitmap({.height = -40}, 20, 20, u"\u00FC"));
  EXPECT_LT(dotted.top, plain.top - 3);
  EXPECT_EQ(dotted.bottom, plain.bottom);
  const Ink wmfDotted = inkOf(wmfTextBitmap({.height = -40}, 20, 20, "\xFC"));
  EXPECT_EQ(wmfDotted.top, dotted.top);
}

// Liberation Sans's "H": 1479 units of advance; ascent 1854, descent 434, 2048 to the em.
TEST(MetafileText, AlignmentPlacesTheReferencePoint) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -100};
  const Ink home = inkOf(wmfTextBitmap(font, 200, 100, "H"));  // left and top
  const double advance = 100 * 1479 / 2048.0;
  const double ascent = 100 * 1854 / 2048.0;
  const double descent = 100 * 434 / 2048.0;
  struct Case {
    std::uint32_t align;
    double dx, dy;
  } cases[] = {{kAlignCentre, -advance / 2, 0},
               {kAlignRight, -advance, 0},
               {kAlignBaseline, 0, -ascent},
               {kAlignBottom, 0, -ascent - descent},
               {kAlignCentre | kAlignBaseline, -advance / 2, -ascent},
               {kAlignRight | kAlignBottom, -advance, -ascent - descent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    const Ink ink = inkOf(wmfTextBitmap(font, 200, 100, "H", c.align));
    EXPECT_NEAR(ink.left - home.left, c.dx, 1.0);
    EXPECT_NEAR(ink.top - home.top, c.dy, 1.0);
    EXPECT_EQ(ink.width(), home.width());
    EXPECT_EQ(ink.height(), home.height());
  }
}

TEST(MetafileText, SpacingArraysSetTheAdvances) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -40};
  const Ink one = inkOf(wmfTextBitmap(font, 20, 20, "H"));
  // WMF ExtTextOut: y, x, length, no options, "HH", then a step of 70 after each character.
  WmfBuilder wmf = wmfText(font);
  wmf.rawRecord(kWmfExtTextOutRecord, {20, 0, 20, 0, 2, 0, 0, 0, 'H', 'H', 70, 0, 70, 0});
  const Ink wmfInk = inkOf(renderWmf(wmf));
  EXPECT_EQ(wmfInk.left, one.left);
  EXPECT_EQ(wmfInk.width(), 70 + one.width());
  // A spacing array cut short by the record's end is not used.
  WmfBuilder cut = wmfText(font);
  cut.rawRecord(kWmfExtTextOutRecord, {20, 0, 20, 0, 2, 0, 0, 0, 'H', 'H', 70, 0});
  EXPECT_TRUE(pixelsOf(renderWmf(cut)) == pixelsOf(wmfTextBitmap(font, 20, 20, "HH")));
}

TEST(MetafileText, UpdateCurrentPositionContinuesTheRun) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -40};
  WmfBuilder pieces = wmfText(font, kAlignUpdate);
  pieces.record(kMoveTo, {30, 20});
  wmfTextOut(pieces, 0, 0, "Til");
  wmfTextOut(pieces, 0, 0, "ed");
  WmfBuilder whole = wmfText(font);
  wmfTextOut(whole, 20, 30, "Tiled");
  EXPECT_EQ(pixelsOf(renderWmf(pieces)), pixelsOf(renderWmf(whole)));
}

TEST(MetafileText, OpaqueBackgroundFillsTheTextCell) {
  REQUIRE_LIBERATION();
  WmfBuilder wmf = wmfText({.height = -100});
  const std::uint32_t red = colorRef(kRed);
  wmf.record(kSetBkMode, {2}).record(kSetBkColor, {int(red & 0xFFFF), int(red >> 16)});
  wmfTextOut(wmf, 20, 30, "H");
  const TBitmap bitmap = renderWmf(wmf);
  // The cell: the advance (72.2) by the ascent and descent (90.5 + 21.2).
  expectPixels(bitmap, {{21, 31, kRed, "cell top left"},
                        {91, 31, kRed, "cell top right"},
                        {21, 140, kRed, "cell bottom left"},
                        {94, 60, kWhite, "right of the cell"},
                        {21, 143, kWhite, "below the cell"},
                        {19, 60, kWhite, "left of the cell"},
                        {50, 29, kWhite, "above the cell"}});
}

TEST(MetafileText, HugeAndDegenerateFontsAreDrawnWithinBounds) {
  // A font taller than the picture, one of height zero, and a face that does not exist.
  const FontSpec cases[] = {{.height = -32000},
                            {.height = 0},
                            {.height = 32000, .width = 32000},
                            {.height = -40, .face = "No Such Face Anywhere"}};
  for (const FontSpec& font : cases) {
    SCOPED_TRACE(font.height);
    const TBitmap bitmap = wmfTextBitmap(font, 20, 20, "Wide text");
    EXPECT_EQ(bitmap.width(), 400);
  }
}

// ---- files written by other programs ----

std::vector<std::uint8_t> otherFile(const std::string& name) {
  std::ifstream in(std::string(QUILTORA_METAFILE_SAMPLES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Region {
  int left, top, width, height;
};

// How many pixels of `region` are `color`.
int countOf(const TBitmap& bitmap, const Region& r, Color color) {
  int count = 0;
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = r.left; x < r.left + r.width; ++x) count += bitmap.pixel(x, y) == color;
  }
  return count;
}

// The box of the pixels of `region` that are `color`, or any but white when none is given.
Ink boxOf(const TBitmap& bitmap, const Region& r, std::optional<Color> color = std::nullopt) {
  Ink box;
  bool any = false;
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = r.left; x < r.left + r.width; ++x) {
      const Color c = bitmap.pixel(x, y);
      if (color ? !(c == *color) : c == kWhite) continue;
      if (!any) box = {x, y, x, y};
      any = true;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
             std::max(box.bottom, y)};
    }
  }
  return box;
}

// Charts and drawings that gnuplot and fig2dev wrote (see others/README.md) come out with
// what they draw: hatched and pattern fills with their gaps, filled curves, dotted wide lines,
// arcs, and text level and turned.
TEST(MetafileOthers, ChartsAndDrawingsOfOtherProgramsDrawWhatTheyHold) {
  REQUIRE_LIBERATION();
  const Color purple{148, 0, 211}, teal{0, 158, 115}, rose{255, 128, 128};
  const Color lime{0, 255, 0}, arcGreen{0, 144, 0};

  const TBitmap bars = render(otherFile("bars.emf"));
  ASSERT_EQ(bars.width(), 498);
  // January's sales bar: purple hatch lines with the white background between them.
  const Region salesBar{108, 250, 22, 90};
  EXPECT_GT(countOf(bars, salesBar, purple), 22 * 90 / 3);
  EXPECT_GT(countOf(bars, salesBar, kWhite), 22 * 90 / 4);
  // January's costs bar: a solid fill.
  EXPECT_EQ(countOf(bars, Region{137, 300, 20, 40}, teal), 20 * 40);
  // The title "Quarterly" above the plot, about 60 pixels long.
  const Ink title = boxOf(bars, Region{150, 20, 200, 32});
  EXPECT_GT(title.width(), 50);
  EXPECT_LT(title.width(), 110);

  const TBitmap polar = render(otherFile("polar.emf"));
  // The filled rose covers about a quarter of the picture; the dotted circle is drawn in its
  // colour in dots, so it keeps gaps.
  const Region whole{0, 0, polar.width(), polar.height()};
  EXPECT_GT(countOf(polar, whole, rose), polar.width() * polar.height() / 5);
  const int dotted = countOf(polar, whole, teal);
  EXPECT_GT(dotted, 400);
  EXPECT_LT(dotted, 3 * 2 * 3142 * 130 / 1000 / 2);  // under half of a solid ring 3 pixels wide

  const TBitmap shapes = render(otherFile("shapes.emf"));
  // The rectangle's pattern: blue lines over green.
  const Region inside{255, 80, 170, 120};
  EXPECT_GT(countOf(shapes, inside, lime), 170 * 120 / 2);
  EXPECT_GT(countOf(shapes, inside, kBlue), 170 * 120 / 8);
  // The arc, and the text turned by 30 degrees: its ink runs up to the right, as high as it is
  // long would make it at that angle.
  EXPECT_GT(countOf(shapes, Region{0, 0, shapes.width(), shapes.height()}, arcGreen), 800);
  const Ink turned = boxOf(shapes, Region{249, 260, 200, 150}, kBlue);
  EXPECT_GT(turned.width(), 80);
  EXPECT_GT(turned.height(), 45);
}

// ---- text in other character sets, fallback faces and symbol faces ----

// A WMF ExtTextOut record at (x, y): the bytes, then `dx`, one step a byte, when given.
WmfBuilder& wmfExtTextOut(WmfBuilder& wmf, int x, int y, const std::string& bytes,
                          const std::vector<int>& dx = {}) {
  std::vector<std::uint8_t> params;
  for (int v : {y, x, int(bytes.size()), 0}) appendU16(params, static_cast<std::uint16_t>(v));
  params.insert(params.end(), bytes.begin(), bytes.end());
  if (bytes.size() % 2) params.push_back(0);
  for (int step : dx) appendU16(params, static_cast<std::uint16_t>(step));
  return wmf.rawRecord(kWmfExtTextOutRecord, params);
}

// Each byte as the UTF-16 unit of the same number, as Latin-1 reads it.
std::u16string latin1(const std::string& bytes) {
  std::u16string out;
  for (char c : bytes) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// How many characters of `text` no installed face has, in the style of `font`.
int missingGlyphs(const FontSpec& font, const std::u16string& text) {
  const std::optional<internal::InkExtent> ink = internal::measureInk(styleOf(font), text);
  return ink ? ink->missing : static_cast<int>(text.size());
}

// Whether fontconfig lists an installed face with a glyph for `c`.
bool someFaceHas(FcChar32 c) {
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, c);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* faces = FcFontList(nullptr, pattern, objects);
  const bool found = faces && faces->nfont > 0;
  if (faces) FcFontSetDestroy(faces);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(chars);
  return found;
}

// Whether installed faces draw Japanese, Korean and Chinese text of their own.
bool haveCjkFaces() {
  const std::pair<std::uint8_t, std::u16string> samples[] = {
      {128, u"\u65E5\uFF76"}, {129, u"\uD55C"}, {134, u"\u4E2D"}};
  for (const auto& [charset, text] : samples) {
    const std::optional<internal::InkExtent> ink =
        internal::measureInk(styleOf({.charset = charset, .face = "No Such Face"}), text);
    if (!ink || ink->missing != 0 || ink->elsewhere != 0) return false;
  }
  return true;
}

#define REQUIRE_CJK_FACE() \
  if (!haveCjkFaces()) GTEST_SKIP() << "no installed face draws CJK text (fonts-wqy-microhei)"

TEST(MetafileText, EightBitTextIsReadThroughWindowsCodePages) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  struct Case {
    const char* what;
    std::uint8_t charset;
    std::string bytes;    // a WMF string and an EMF 8-bit string
    std::u16string wide;  // the same text as an EMF wide string
  } cases[] = {
      {"Shift_JIS: kanji, a full-width letter, a half-width katakana, cp932's Roman one", 128,
       "\x93\xFA\x96\x7B\x82\x60\xB6\x87\x54", u"\u65E5\u672C\uFF21\uFF76\u2160"},
      {"Shift_JIS: single bytes between double-byte characters", 128, "A\x93\xFA\x42", u"A\u65E5B"},
      {"Shift_JIS: a lead byte at the end and an undefined pair", 128, "\xEB\x40\x41\x93",
       u"\uFFFDA\uFFFD"},
      {"Hangul: a syllable of EUC-KR and one only cp949 has", 129, "\xC7\xD1\x8C\x63",
       u"\uD55C\uB620"},
      {"Johab", 130, "\xD0\x65", u"\uD55C"},
      {"GB2312 (cp936)", 134, "\xD6\xD0\xCE\xC4\xB7\xD6", u"\u4E2D\u6587\u5206"},
      {"Big5 (cp950)", 136, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {"Greek (cp1253)", 161, "\xE1\xE2\xE3", u"\u03B1\u03B2\u03B3"},
      {"Turkish (cp1254)", 162, "\xD0\xFE", u"\u011E\u015F"},
      {"Vietnamese (cp1258)", 163, "\xD0\xF0", u"\u0110\u0111"},
      {"Hebrew (cp1255)", 177, "\xF9\xEC", u"\u05E9\u05DC"},
      {"Arabic (cp1256)", 178, "\xC7\xE1", u"\u0627\u0644"},
      {"Baltic (cp1257)", 186, "\xE0\xE8", u"\u0105\u010D"},
      {"Russian (cp1251)", 204, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {"Thai (cp874)", 222, "\xA1", u"\u0E01"},
      {"Central European (cp1250)", 238, "\x8A\xB9", u"\u0160\u0105"},
  };
  const bool thaiDrawn = someFaceHas(0x0E01);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FontSpec font{.height = -40, .charset = c.charset};
    // Where no installed face draws Thai, that row tells the characters by where the missing
    // glyph stands.
    std::u16string drawable = c.wide;
    std::erase(drawable, u'\uFFFD');
    EXPECT_EQ(missingGlyphs(font, drawable), c.charset == 222 && !thaiDrawn ? 1 : 0);
    const std::vector<std::vector<Color>> expected = pixelsOf(emfTextBitmap(font, 20, 20, c.wide));
    EXPECT_TRUE(pixelsOf(wmfTextBitmap(font, 20, 20, c.bytes)) == expected);
    EXPECT_TRUE(pixelsOf(emfTextBitmap(font, 20, 20, {}, c.bytes)) == expected);
    EXPECT_FALSE(pixelsOf(emfTextBitmap(font, 20, 20, latin1(c.bytes))) == expected);
  }
}

// A WMF font's face name is read through the font's own character set: WenQuanYi Micro Hei
// Mono, whose Chinese names fontconfig knows, is found by them in GB2312 and Big5 bytes.
TEST(MetafileText, FaceNamesAreReadThroughTheFontsCharacterSet) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  struct Case {
    const char* what;
    std::uint8_t charset;
    std::string face;  // 文泉驿等宽微米黑 and 文泉驛等寬微米黑
  } cases[] = {
      {"GB2312", 134, "\xCE\xC4\xC8\xAA\xE6\xE4\xB5\xC8\xBF\xED\xCE\xA2\xC3\xD7\xBA\xDA"},
      {"Big5", 136, "\xA4\xE5\xAC\x75\xC5\xE6\xB5\xA5\xBC\x65\xB7\x4C\xA6\xCC\xB6\xC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FontSpec named{.height = -40, .charset = c.charset, .face = "WenQuanYi Micro Hei Mono"};
    const FontSpec font{.height = -40, .charset = c.charset, .face = c.face};
    const std::vector<std::vector<Color>> expected = pixelsOf(emfTextBitmap(named, 20, 20, u"Wii"));
    // The same bytes as Latin-1 name no face: the language's face draws the text.
    const std::vector<std::vector<Color>> misread = pixelsOf(emfTextBitmap(font, 20, 20, u"Wii"));
    if (expected == misread) GTEST_SKIP() << "WenQuanYi Micro Hei Mono is not installed";
    EXPECT_TRUE(pixelsOf(wmfTextBitmap(font, 20, 20, "Wii")) == expected);
  }
}

// A spacing array has a step for each byte: a two-byte character steps by both of its own.
TEST(MetafileText, TwoByteCharactersStepByTheSumOfTheirPair) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  const FontSpec font{.height = -40, .charset = 128};
  const std::string bytes = "A\x93\xFA\x96\x7B\x42";  // A, 日, 本, B
  const std::vector<int> perByte = {30, 20, 15, 40, 5, 9};
  const std::vector<int> perCharacter = {30, 35, 45, 9};
  EmfBuilder reference = emfTextPicture(font);
  emfText(reference, 20, 20, u"A\u65E5\u672CB", {}, perCharacter);
  const std::vector<std::vector<Color>> expected = pixelsOf(render(reference.eof().build()));
  WmfBuilder wmf = wmfText(font);
  wmfExtTextOut(wmf, 20, 20, bytes, perByte);
  EXPECT_TRUE(pixelsOf(renderWmf(wmf)) == expected);
  EmfBuilder emf = emfTextPicture(font);
  emfText(emf, 20, 20, {}, bytes, perByte);
  EXPECT_TRUE(pixelsOf(render(emf.eof().build())) == expected);
  // The same steps taken a character each put the characters elsewhere.
  EmfBuilder misread = emfTextPicture(font);
  emfText(misread, 20, 20, u"A\u65E5\u672CB", {}, {30, 20, 15, 40});
  EXPECT_FALSE(pixelsOf(render(misread.eof().build())) == expected);
}

// A wide record's spacing array has a step for each UTF-16 unit: a character beyond the
// Basic Multilingual Plane steps by both of its surrogates' steps.
TEST(MetafileText, SurrogatePairsStepByBothOfTheirUnits) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -40};
  // A at 20, the face with sunglasses at 50, B at 110 and C at 20 + 30 + 60 + 0 + 40 = 150.
  EmfBuilder pair = emfTextPicture(font);
  emfText(pair, 20, 20, u"A\U0001F60EBC", {}, {30, 60, 0, 40, 7});
  EmfBuilder alone = emfTextPicture(font);
  emfText(alone, 150, 20, u"C");
  const TBitmap drawn = render(pair.eof().build());
  const TBitmap c = render(alone.eof().build());
  bool same = true;
  for (int y = 0; y < 200; ++y) {
    for (int x = 146; x < 400; ++x) same = same && drawn.pixel(x, y) == c.pixel(x, y);
  }
  EXPECT_TRUE(same);
  EXPECT_GT(inkOf(c).width(), 10);
}

// A character the face lacks is drawn from an installed face that has it, at the style's
// size, on the style's baseline and at its place in the run.
TEST(MetafileText, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  struct Case {
    const char* what;
    std::string face;
    char16_t missing;  // a character the face lacks
  } cases[] = {
      {"a kanji in Arial", "Arial", u'\u65E5'},
      {"a Hangul syllable in Courier New", "Courier New", u'\uD55C'},
      {"a Roman numeral in the Chinese face", "Droid Sans Fallback", u'\u2160'},
  };
  constexpr char16_t kUnassigned = u'\u0378';  // no face has it: the face's missing glyph
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FontSpec font{.height = -60, .face = c.face};
    const std::optional<internal::InkExtent> measure =
        internal::measureInk(styleOf(font), std::u16string(1, c.missing));
    ASSERT_TRUE(measure);
    EXPECT_EQ(measure->elsewhere, 1);
    EXPECT_EQ(measure->missing, 0);
    // At a fixed step after "H", on the baseline at y = 120.
    const auto draw = [&](const std::u16string& text, int height) {
      FontSpec sized = font;
      sized.height = height;
      EmfBuilder emf = emfTextPicture(sized);
      emf.record(kEmfSetTextAlignRecord, {kAlignBaseline});
      emfText(emf, 20, 120, text, {}, {100, 0});
      return render(emf.eof().build());
    };
    const TBitmap drawn = draw(std::u16string(u"H") + c.missing, -60);
    const TBitmap plain = draw(u"H", -60);
    EXPECT_TRUE(pixelsOf(drawn) != pixelsOf(draw(std::u16string(u"H") + kUnassigned, -60)));
    // "H" is drawn as before; the character's ink lies after its step, about an em high,
    // resting on the baseline.
    const Ink h = boxOf(plain, Region{0, 0, 400, 200});
    EXPECT_EQ(boxOf(drawn, Region{0, 0, 119, 200}).right, h.right);
    const Ink ink = boxOf(drawn, Region{119, 0, 281, 200});
    EXPECT_GE(ink.left, 119);
    EXPECT_LT(ink.left, 135);
    EXPECT_GT(ink.height(), 60 * 0.6);
    EXPECT_LE(ink.height(), 60);
    EXPECT_NEAR(ink.bottom, 120, 60 * 0.15);
    // Twice the em, twice the glyph.
    const Ink big = boxOf(draw(std::u16string(u"H") + c.missing, -120), Region{119, 0, 281, 200});
    EXPECT_NEAR(big.height(), 2 * ink.height(), 3);
  }
}

// A bold style drawn with a face that has no bold face of its own (the CJK faces) widens the
// outlines by a 24th of the em, its own face's or a fallback's.
TEST(MetafileText, BoldStylesWidenFacesWithoutABoldFace) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  struct Case {
    const char* what;
    FontSpec font;
  } cases[] = {
      {"the style's own face", {.height = -96, .charset = 128, .face = "No Such Face"}},
      {"a fallback face", {.height = -96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontSpec bold = c.font;
    bold.weight = 700;
    const Ink regular = inkOf(emfTextBitmap(c.font, 20, 20, u"\u65E5"));
    const Ink wide = inkOf(emfTextBitmap(bold, 20, 20, u"\u65E5"));
    EXPECT_NEAR(wide.width() - regular.width(), 96 / 24.0, 1.5);
    EXPECT_NEAR(wide.height() - regular.height(), 96 / 24.0, 1.5);
  }
}

// Symbol faces that are not installed draw the Unicode characters of their signs. The Symbol
// face's Greek letters are its own: another face under the symbol set draws the codes as
// they are.
TEST(MetafileText, SymbolFacesDrawTheCharactersOfTheirSigns) {
  REQUIRE_LIBERATION();
  struct Case {
    const char* what;
    std::string face;
    char code;
    char16_t sign;
  } cases[] = {
      {"Webdings n, a black circle", "Webdings", 'n', u'\u25CF'},
      {"Webdings g, a black square", "Webdings", 'g', u'\u25A0'},
      {"Wingdings l, a black circle", "Wingdings", 'l', u'\u25CF'},
      {"Wingdings a, the sign of Cancer", "Wingdings", 'a', u'\u264B'},
      {"Wingdings 0xA7, a square bullet", "Wingdings", '\xA7', u'\u25AA'},
      {"Wingdings 0xFC, a check mark", "Wingdings", '\xFC', u'\u2714'},
      {"Wingdings 2 P, a check mark", "Wingdings 2", 'P', u'\u2713'},
      {"Wingdings 3 p, a triangle", "Wingdings 3", 'p', u'\u25B2'},
      {"Symbol a, alpha", "Symbol", 'a', u'\u03B1'},
      {"another face keeps the code", "Arial", 'a', u'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    internal::TextStyle asked;
    asked.face = c.face;
    std::string file = internal::matchedFontFile(asked);
    std::transform(file.begin(), file.end(), file.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (file.find("dings") != std::string::npos) continue;  // the face itself is installed
    const FontSpec font{.height = -60, .charset = 2, .face = c.face};
    ASSERT_EQ(missingGlyphs({.height = -60}, std::u16string(1, c.sign)), 0);
    const std::string code(1, c.code);
    const std::vector<std::vector<Color>> expected =
        pixelsOf(emfTextBitmap(font, 20, 20, std::u16string(1, c.sign)));
    EXPECT_TRUE(pixelsOf(wmfTextBitmap(font, 20, 20, code)) == expected);
    // The face's own set is the symbol set whichever set the record asks for, and its text
    // takes the codes with U+F000 added or without.
    FontSpec byDefault = font;
    byDefault.charset = 1;
    EXPECT_TRUE(pixelsOf(emfTextBitmap(byDefault, 20, 20, {}, code)) == expected);
    EXPECT_TRUE(pixelsOf(emfTextBitmap(font, 20, 20, latin1(code))) == expected);
    EXPECT_EQ(pixelsOf(emfTextBitmap({.height = -60}, 20, 20, latin1(code))) == expected,
              c.sign == static_cast<std::uint8_t>(c.code));
  }
}

// The font mapper weighs the character set above the face name: a symbol face asked for
// under the ANSI set draws its text in an ordinary face, under the symbol set its signs.
TEST(MetafileText, SymbolFaceUnderTheAnsiSetDrawsAnOrdinaryFace) {
  REQUIRE_LIBERATION();
  const std::vector<std::vector<Color>> plain =
      pixelsOf(wmfTextBitmap({.height = -40, .face = ""}, 20, 20, "Mail"));
  for (const char* face : {"Wingdings", "Symbol", "Webdings"}) {
    SCOPED_TRACE(face);
    EXPECT_TRUE(pixelsOf(wmfTextBitmap({.height = -40, .face = face}, 20, 20, "Mail")) == plain);
    EXPECT_FALSE(pixelsOf(wmfTextBitmap({.height = -40, .charset = 2, .face = face}, 20, 20,
                                        "Mail")) == plain);
  }
}

// Under the default set, 8-bit text in a face made for an Asian code page is read through
// that page, as the writer's system read it.
TEST(MetafileText, DefaultSetTextInAnAsianFaceIsReadThroughItsCodePage) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  struct Case {
    const char* face;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"MS Gothic", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {"SimSun", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {"Microsoft YaHei", "\xD6\xD0", u"\u4E2D"},
      {"PMingLiU", "\xA4\xA4", u"\u4E2D"},
      {"Batang", "\xC7\xD1", u"\uD55C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    const FontSpec font{.height = -40, .charset = 1, .face = c.face};
    const std::vector<std::vector<Color>> expected = pixelsOf(emfTextBitmap(font, 20, 20, c.text));
    EXPECT_TRUE(pixelsOf(wmfTextBitmap(font, 20, 20, c.bytes)) == expected);
    EXPECT_TRUE(pixelsOf(emfTextBitmap(font, 20, 20, {}, c.bytes)) == expected);
  }
}

// A face that fontconfig replaces by a face without letters (here Impact by the dingbats
// face D050000L) gives way to the default face, which has them.
TEST(MetafileText, FaceReplacedByOneWithoutLettersGivesWayToTheDefaultFace) {
  REQUIRE_LIBERATION();
  internal::TextStyle impact;
  impact.face = "Impact";
  if (internal::matchedFontFile(impact).find("D050000L") == std::string::npos) {
    GTEST_SKIP() << "fontconfig does not give the dingbats face for Impact here";
  }
  const TBitmap drawn = wmfTextBitmap({.height = -40, .face = "Impact"}, 20, 20, "Title");
  EXPECT_GT(inkOf(drawn).width(), 40);
  EXPECT_TRUE(pixelsOf(drawn) == pixelsOf(wmfTextBitmap({.height = -40, .face = ""}, 20, 20,
                                                        "Title")));
}

// A surrogate pair split over two wide text records draws its one character, as the second
// record would draw the whole pair, not two boxes.
TEST(MetafileText, SurrogatePairSplitOverTwoRecordsDrawsOneCharacter) {
  REQUIRE_LIBERATION();
  const FontSpec font{.height = -40};
  EmfBuilder split = emfTextPicture(font);
  emfText(split, 20, 20, u"A\xD835");
  emfText(split, 80, 20, u"\xDC00" u"B");
  EmfBuilder joined = emfTextPicture(font);
  emfText(joined, 20, 20, u"A");
  emfText(joined, 80, 20, u"\xD835\xDC00" u"B");
  const TBitmap drawn = render(split.eof().build());
  EXPECT_TRUE(pixelsOf(drawn) == pixelsOf(render(joined.eof().build())));
  EmfBuilder alone = emfTextPicture(font);
  emfText(alone, 20, 20, u"A");
  emfText(alone, 80, 20, u"B");
  EXPECT_FALSE(pixelsOf(drawn) == pixelsOf(render(alone.eof().build())));
}

// Text pays from the draw's work budget for each style it uses, once, and for each of its
// characters: more styles or characters than the budget pays for leave the records after
// them undrawn, while the same style used as often costs nothing more.
TEST(MetafileText, TextPaysForItsStylesAndCharactersFromTheBudget) {
  struct Case {
    const char* what;
    int runs;
    bool newStyles;
    int length;
    bool drawnAfter;
  } cases[] = {
      {"one style for many runs", 540, false, 1, true},
      {"a new style for each run", 540, true, 1, false},
      {"long runs", 70, false, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WmfBuilder wmf;
    wmf.window(0, 0, 400, 200);
    for (int i = 0; i < c.runs; ++i) {
      const FontSpec font{.height = -10, .weight = c.newStyles ? 1 + i : 400};
      wmf.rawRecord(kCreateFontIndirect, wmfFontParams(font)).select(0).record(kDeleteObject, {0});
      wmfTextOut(wmf, 0, 0, std::string(c.length, ' '));
    }
    wmf.brush(kRed).select(0).record(kRectangle, {190, 390, 10, 10});
    EXPECT_EQ(renderWmf(wmf).pixel(200, 100) == kRed, c.drawnAfter);
  }
}

// Metafiles that Office wrote with Japanese and Chinese text (see others/README.md).
TEST(MetafileOthers, OfficeTextInAsianCodePagesIsDrawnInPlace) {
  REQUIRE_LIBERATION();
  REQUIRE_CJK_FACE();
  // The year headers "2005年度" to "2013年度" of a Shift_JIS plan, where LibreOffice draws
  // them too (its render at this size); read as Windows-1252 they ran 15 pixels longer.
  const TBitmap plan = render(otherFile("office-plan-shift-jis.wmf"));
  ASSERT_EQ(plan.width(), 1693);
  const int lefts[] = {43, 230, 419, 606, 794, 983, 1170, 1359, 1546};
  for (int left : lefts) {
    SCOPED_TRACE(left);
    const Ink header = boxOf(plan, Region{left - 30, 95, 170, 40});
    EXPECT_NEAR(header.left, left, 4);
    EXPECT_NEAR(header.right, left + 110, 4);
    EXPECT_NEAR(header.top, 102, 4);
  }
  // "4s(5分)" of a GB2312 formula: 分 stands between "5" and ")", where a dot stood; the
  // multiplication sign of its Symbol text keeps its place.
  const TBitmap formula = render(otherFile("office-formula-gb2312.wmf"));
  ASSERT_EQ(formula.width(), 195);
  const Ink fen = boxOf(formula, Region{171, 0, 15, 49});
  EXPECT_GE(fen.width(), 10);
  EXPECT_GE(fen.height(), 10);
  const Ink times = boxOf(formula, Region{91, 8, 10, 14});
  EXPECT_GE(times.width(), 7);
  EXPECT_GE(times.height(), 7);
}

}  // namespace
}  // namespace picture
