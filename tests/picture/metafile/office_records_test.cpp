// The records that pictures written by Office lean on: raster operations of pens, brushes and
// blits, clip regions, alpha-blended bitmaps, inside-frame pens and monochrome pattern
// brushes, and lines and fills that keep together when the picture is scaled. Each behaviour
// is checked on small hand-made records by their pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "metafile/clip_region.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

constexpr std::uint16_t kWmfSetRop2 = 0x0104;
constexpr std::uint16_t kWmfSaveDc = 0x001E;
constexpr std::uint16_t kWmfRestoreDc = 0x0127;
constexpr std::uint16_t kWmfSetBkColor = 0x0201;
constexpr std::uint16_t kWmfPatBlt = 0x061D;
constexpr std::uint16_t kWmfDibBitBlt = 0x0940;
constexpr std::uint16_t kWmfDibStretchBlt = 0x0B41;
constexpr std::uint16_t kWmfDibCreatePatternBrush = 0x0142;
constexpr std::uint16_t kWmfExcludeClipRect = 0x0415;
constexpr std::uint16_t kWmfIntersectClipRect = 0x0416;
constexpr std::uint16_t kWmfSelectClipRegion = 0x012C;
constexpr std::uint16_t kWmfCreateRegion = 0x06FF;
constexpr std::uint16_t kWmfRoundRect = 0x061C;

constexpr std::uint32_t kEmfSetMapMode = 17;
constexpr std::uint32_t kEmfSetWindowExt = 9;
constexpr std::uint32_t kEmfSetViewportExt = 11;
constexpr std::uint32_t kEmfSetRop2 = 20;
constexpr std::uint32_t kEmfSetMetaRgn = 28;
constexpr std::uint32_t kEmfExcludeClipRect = 29;
constexpr std::uint32_t kEmfIntersectClipRect = 30;
constexpr std::uint32_t kEmfSaveDc = 33;
constexpr std::uint32_t kEmfRestoreDc = 34;
constexpr std::uint32_t kEmfBeginPath = 59;
constexpr std::uint32_t kEmfEndPath = 60;
constexpr std::uint32_t kEmfSelectClipPath = 67;
constexpr std::uint32_t kEmfExtSelectClipRgn = 75;
constexpr std::uint32_t kEmfBitBlt = 76;
constexpr std::uint32_t kEmfAlphaBlend = 114;

constexpr std::uint32_t kPenInsideFrame = 6;
constexpr std::uint32_t kMapAnisotropic = 8;
constexpr std::uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5;
constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kPatInvert = 0x005A0049;
constexpr std::uint32_t kDstInvert = 0x00550009;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;
constexpr std::uint32_t kNop = 0x00AA0029;

constexpr Color kCyan{0, 255, 255};
constexpr Color kMagenta{255, 0, 255};
constexpr Color kYellow{255, 255, 0};

int lo(std::uint32_t v) { return int(v & 0xFFFF); }
int hi(std::uint32_t v) { return int(v >> 16); }

// A Windows metafile of 100 by 80 units over a blue background, the brush red and no pen.
WmfBuilder blueWmf() {
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0).brush(kBlue).select(1);
  wmf.record(kRectangle, {80, 100, 0, 0});
  wmf.brush(kRed).select(2);
  return wmf;
}

// The same as an enhanced metafile (brush slot 2 red).
EmfBuilder blueEmf() {
  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockNullPen});
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kBlue), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfRectangle, {0, 0, 100, 80});
  emf.record(kEmfCreateBrush, {2, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {2});
  return emf;
}

// ---- raster operations ----

// A blit without a source fills its rectangle by the raster operation alone: the brush, its
// inverse over what is there, the target inverted, black, white or nothing. Windows metafiles
// hold such blits as PATBLT and as DIBBITBLT or DIBSTRETCHBLT without a bitmap, enhanced ones as
// BITBLT without a source.
TEST(MetafileRasterOps, BlitsWithoutASourceCombineTheBrushAndTheTarget) {
  struct Row {
    const char* what;
    std::uint32_t rop;
    Color inside;  // red brush over blue
  };
  const Row rows[] = {{"PATCOPY", kPatCopy, kRed},        {"PATINVERT", kPatInvert, kMagenta},
                      {"DSTINVERT", kDstInvert, kYellow}, {"BLACKNESS", kBlackness, kBlack},
                      {"WHITENESS", kWhiteness, kWhite},  {"NOP", kNop, kBlue}};
  enum class Kind { PatBlt, DibBitBlt, DibStretchBlt, EmfBitBlt };
  for (const Kind kind : {Kind::PatBlt, Kind::DibBitBlt, Kind::DibStretchBlt, Kind::EmfBitBlt}) {
    SCOPED_TRACE("record kind " + std::to_string(int(kind)));
    WmfBuilder wmf = blueWmf();
    EmfBuilder emf = blueEmf();
    std::vector<PixelCheck> checks;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const int x = 10 + 14 * int(i), y = 10;
      const std::uint32_t rop = rows[i].rop;
      if (kind == Kind::PatBlt) wmf.record(kWmfPatBlt, {lo(rop), hi(rop), 10, 10, y, x});
      if (kind == Kind::DibBitBlt) {
        wmf.record(kWmfDibBitBlt, {lo(rop), hi(rop), 0, 0, 0, 10, 10, y, x});
      }
      if (kind == Kind::DibStretchBlt) {
        wmf.record(kWmfDibStretchBlt, {lo(rop), hi(rop), 4, 4, 0, 0, 0, 10, 10, y, x});
      }
      std::vector<std::uint32_t> values = {0, 0, 0, 0, std::uint32_t(x), 10, 10, 10, rop, 0, 0};
      values.resize(values.size() + 6 + 2 + 4, 0);  // transform, colour, usage, no source DIB
      emf.record(kEmfBitBlt, values);
      checks.push_back({x, y, rows[i].inside, rows[i].what});
      checks.push_back({x + 9, y + 9, rows[i].inside, rows[i].what});
      checks.push_back({x + 10, y + 5, kBlue, "past the width"});
      checks.push_back({x + 5, y + 10, kBlue, "past the height"});
    }
    expectPixels(render(kind == Kind::EmfBitBlt ? emf.eof().build() : wmf.eof().plain()), checks);
  }
}

// The mix mode combines every pen and brush with the target as its number says; text and
// blits are not mixed. Each mode draws a yellow brush and pen over magenta, whose channels
// hold the pen/target bits 1/1 (red), 1/0 (green) and 0/1 (blue), and a black brush over
// black for 0/0.
TEST(MetafileRasterOps, MixModesCombinePensAndBrushesWithTheTarget) {
  struct Row {
    int mode;
    const char* name;
    Color overMagenta;
    Color overBlack;
  };
  const Row rows[] = {
      {1, "BLACK", kBlack, kBlack},      {2, "NOTMERGEPEN", kBlack, kWhite},
      {3, "MASKNOTPEN", kBlue, kBlack},  {4, "NOTCOPYPEN", kBlue, kWhite},
      {5, "MASKPENNOT", kGreen, kBlack}, {6, "NOT", kGreen, kWhite},
      {7, "XORPEN", kCyan, kBlack},      {8, "NOTMASKPEN", kCyan, kWhite},
      {9, "MASKPEN", kRed, kBlack},      {10, "NOTXORPEN", kRed, kWhite},
      {11, "NOP", kMagenta, kBlack},     {12, "MERGENOTPEN", kMagenta, kWhite},
      {13, "COPYPEN", kYellow, kBlack},  {14, "MERGEPENNOT", kYellow, kWhite},
      {15, "MERGEPEN", kWhite, kBlack},  {16, "WHITE", kWhite, kWhite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0);
    wmf.brush(kMagenta).select(1).record(kRectangle, {40, 100, 0, 0});
    wmf.brush(kBlack).select(2).record(kRectangle, {80, 100, 40, 0});
    wmf.record(kWmfSetRop2, {row.mode});
    wmf.brush(kYellow).select(3).record(kRectangle, {30, 30, 10, 10});
    wmf.brush(kBlack).select(4).record(kRectangle, {70, 70, 50, 50});
    wmf.pen(kPenSolid, 1, kYellow).select(5);
    wmf.record(kMoveTo, {35, 40}).record(kLineTo, {35, 90});  // a thin line at y = 35
    wmf.pen(kPenSolid, 3, kYellow).select(6);
    wmf.record(kMoveTo, {20, 40}).record(kLineTo, {20, 90});  // a wide one at y = 20
    wmf.select(3).record(kWmfPatBlt, {lo(kPatCopy), hi(kPatCopy), 5, 5, 5, 90});
    const TBitmap mixed = render(wmf.eof().plain());
    expectPixels(mixed, {{20, 20, row.overMagenta, "brush over magenta"},
                         {60, 60, row.overBlack, "black brush over black"},
                         {60, 35, row.overMagenta, "thin pen over magenta"},
                         {80, 20, row.overMagenta, "wide pen over magenta"},
                         {92, 7, kYellow, "a pattern blit takes no mix"},
                         {5, 5, kMagenta, "outside"}});

    EmfBuilder emf;
    emf.record(kEmfSelectObject, {kStockNullPen});
    emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kMagenta), 0});
    emf.record(kEmfSelectObject, {1}).record(kEmfRectangle, {0, 0, 100, 40});
    emf.record(kEmfSetRop2, {std::uint32_t(row.mode)});
    emf.record(kEmfCreateBrush, {2, kBrushSolid, colorRef(kYellow), 0});
    emf.record(kEmfSelectObject, {2}).record(kEmfRectangle, {10, 10, 30, 30});
    expectPixels(render(emf.eof().build()), {{20, 20, row.overMagenta, "brush over magenta"}});
  }
}

// A mix mode is part of the saved state.
TEST(MetafileRasterOps, MixModeIsSavedAndRestored) {
  WmfBuilder wmf = blueWmf();
  wmf.record(kWmfSaveDc, {}).record(kWmfSetRop2, {7}).record(kWmfRestoreDc, {-1});
  wmf.record(kRectangle, {30, 30, 10, 10});
  expectPixels(render(wmf.eof().plain()), {{20, 20, kRed, "copied, not XORed"}});
}

// ---- clip regions ----

// Rectangle records of each mode cut the clip: an excluded rectangle keeps what was there, and
// selecting no region (index 0 where no region is) lets the whole picture be drawn again.
TEST(MetafileClip, ExcludedRectanglesAndTheSelectionOfNoRegion) {
  const std::vector<PixelCheck> excluded = {{30, 30, kBlue, "inside the excluded rectangle"},
                                            {49, 49, kBlue, "its last pixel"},
                                            {50, 30, kRed, "right of it"},
                                            {9, 9, kRed, "above and left of it"}};
  WmfBuilder wmf = blueWmf();
  wmf.record(kWmfExcludeClipRect, {50, 50, 10, 10}).record(kRectangle, {80, 100, 0, 0});
  expectPixels(render(wmf.eof().plain()), excluded);

  EmfBuilder emf = blueEmf();
  emf.record(kEmfExcludeClipRect, {10, 10, 50, 50}).record(kEmfRectangle, {0, 0, 100, 80});
  expectPixels(render(emf.eof().build()), excluded);

  // Object 0 is the pen: the selection of region 0 ends the clip as a program reading the
  // records in turn must take it.
  WmfBuilder reset = blueWmf();
  reset.record(kWmfIntersectClipRect, {20, 20, 10, 10});
  reset.record(kWmfSelectClipRegion, {0}).record(kRectangle, {80, 100, 0, 0});
  expectPixels(render(reset.eof().plain()), {{50, 50, kRed, "drawn after the reset"}});

  // A clip cut out inside a saved state goes with it.
  WmfBuilder saved = blueWmf();
  saved.record(kWmfSaveDc, {}).record(kWmfExcludeClipRect, {50, 50, 10, 10});
  saved.record(kWmfRestoreDc, {-1}).record(kRectangle, {80, 100, 0, 0});
  expectPixels(render(saved.eof().plain()), {{30, 30, kRed, "the restored clip is whole"}});
}

// A region object of a Windows metafile: scans of runs, which its selection makes the clip.
TEST(MetafileClip, RegionObjectsBecomeTheClip) {
  WmfBuilder wmf = blueWmf();  // objects 0, 1, 2: the region is object 3
  // Rows 10 to 30 hold the runs 10-20 and 40-60; rows 30 to 60 the run 10-60.
  wmf.record(kWmfCreateRegion, {0, 6,  0,  0,  0,  2,  4,  10, 10, 60, 60,  //
                                4, 10, 30, 10, 20, 40, 60, 4,               //
                                2, 30, 60, 10, 60, 2});
  wmf.record(kWmfSelectClipRegion, {3}).record(kRectangle, {80, 100, 0, 0});
  expectPixels(render(wmf.eof().plain()), {{15, 15, kRed, "first run of the first scan"},
                                           {30, 15, kBlue, "between its runs"},
                                           {50, 25, kRed, "its second run"},
                                           {30, 45, kRed, "the second scan"},
                                           {70, 45, kBlue, "right of the region"},
                                           {30, 65, kBlue, "below it"}});
}

// An enhanced metafile's region combines with the clip by each mode. The clip is A =
// (10, 10)-(60, 60) and the region B = (40, 40)-(90, 70), in the units of the reference device
// whatever the mapping: here the logical units are half pixels.
TEST(MetafileClip, EnhancedRegionsCombineByTheirMode) {
  struct Row {
    std::uint32_t mode;
    const char* name;
    Color onlyA, both, onlyB, neither;
  };
  const Row rows[] = {{kRgnAnd, "AND", kBlue, kRed, kBlue, kBlue},
                      {kRgnOr, "OR", kRed, kRed, kRed, kBlue},
                      {kRgnXor, "XOR", kRed, kBlue, kRed, kBlue},
                      {kRgnDiff, "DIFF", kRed, kBlue, kBlue, kBlue},
                      {kRgnCopy, "COPY", kBlue, kRed, kRed, kBlue}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmfBuilder emf = blueEmf();
    emf.record(kEmfSetMapMode, {kMapAnisotropic});
    emf.record(kEmfSetWindowExt, {200, 160}).record(kEmfSetViewportExt, {100, 80});
    emf.record(kEmfIntersectClipRect, {20, 20, 120, 120});  // A in logical units
    emf.record(kEmfExtSelectClipRgn, {48, row.mode, 32, 1, 1, 16, 40, 40, 90, 70, 40, 40, 90, 70});
    emf.record(kEmfRectangle, {0, 0, 200, 160});
    expectPixels(render(emf.eof().build()), {{20, 20, row.onlyA, "A only"},
                                             {50, 50, row.both, "A and B"},
                                             {80, 65, row.onlyB, "B only"},
                                             {5, 75, row.neither, "neither"}});
  }
  // A region selected inside a saved state goes with it.
  EmfBuilder saved = blueEmf();
  saved.record(kEmfSaveDc, {});
  saved.record(kEmfExtSelectClipRgn, {48, kRgnCopy, 32, 1, 1, 16, 40, 40, 90, 70, 40, 40, 90, 70});
  saved.record(kEmfRestoreDc, {0xFFFFFFFF}).record(kEmfRectangle, {0, 0, 100, 80});
  expectPixels(render(saved.eof().build()), {{20, 20, kRed, "the restored clip is whole"}});
}

// The meta region limits every clip after it, and the copy of no region only ends the clip.
TEST(MetafileClip, MetaRegionLimitsEveryLaterClip) {
  EmfBuilder emf = blueEmf();
  emf.record(kEmfIntersectClipRect, {10, 10, 60, 60}).record(kEmfSetMetaRgn, {});
  emf.record(kEmfExtSelectClipRgn, {0, kRgnCopy});
  emf.record(kEmfExtSelectClipRgn, {48, kRgnOr, 32, 1, 1, 16, 40, 40, 90, 70, 40, 40, 90, 70});
  emf.record(kEmfRectangle, {0, 0, 100, 80});
  expectPixels(render(emf.eof().build()), {{20, 20, kRed, "inside the meta region"},
                                           {80, 65, kBlue, "in the region, outside the meta"},
                                           {70, 20, kBlue, "outside both"}});
}

// A path selected as the clip: the inside of its figures by the fill mode.
TEST(MetafileClip, PathsBecomeTheClip) {
  EmfBuilder emf = blueEmf();
  emf.record(kEmfBeginPath, {});
  emf.points16(kEmfPolygon16, {{10, 10}, {90, 10}, {10, 70}});
  emf.record(kEmfEndPath, {}).record(kEmfSelectClipPath, {kRgnCopy});
  emf.record(kEmfRectangle, {0, 0, 100, 80});
  expectPixels(render(emf.eof().build()), {{20, 20, kRed, "inside the triangle"},
                                           {80, 60, kBlue, "beyond its long edge"},
                                           {5, 5, kBlue, "outside"}});
}

// The regions themselves, combined row by row.
TEST(MetafileClip, RegionsCombineBandByBand) {
  using internal::ClipRegion;
  using internal::RegionOp;
  const internal::SpendWork unlimited = [](std::uint64_t) { return true; };
  const ClipRegion a = ClipRegion::rectangle({0, 0, 10, 10});
  const ClipRegion b = ClipRegion::rectangle({5, 5, 15, 15});
  struct Row {
    RegionOp op;
    const char* name;
    int pixels;
    std::vector<std::pair<int, int>> in, out;
  };
  const Row rows[] = {
      {RegionOp::And, "AND", 25, {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}}},
      {RegionOp::Or, "OR", 175, {{0, 0}, {14, 14}, {9, 12}}, {{12, 2}, {2, 12}, {15, 15}}},
      {RegionOp::Xor, "XOR", 150, {{0, 0}, {14, 14}, {9, 4}}, {{5, 5}, {9, 9}, {12, 2}}},
      {RegionOp::Diff, "DIFF", 75, {{0, 0}, {4, 9}, {9, 4}}, {{5, 5}, {14, 14}}},
      {RegionOp::Copy, "COPY", 100, {{5, 5}, {14, 14}}, {{0, 0}, {4, 4}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<ClipRegion> c = a.combined(b, row.op, unlimited);
    ASSERT_TRUE(c);
    int pixels = 0;
    for (const ClipRegion::Band& band : c->bands()) {
      for (const internal::Run& run : band.runs)
        pixels += (band.bottom - band.top) * (run.right - run.left);
    }
    EXPECT_EQ(pixels, row.pixels);
    for (auto [x, y] : row.in) EXPECT_TRUE(c->contains(x, y)) << x << "," << y;
    for (auto [x, y] : row.out) EXPECT_FALSE(c->contains(x, y)) << x << "," << y;
  }
  // Overlapping rectangles merge; work runs out before a region of many is made.
  const Rect rects[] = {{0, 0, 10, 10}, {5, 0, 20, 10}, {0, 10, 20, 20}};
  const std::optional<ClipRegion> merged = ClipRegion::ofRectangles(rects, unlimited);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->bands().size(), 1u);
  EXPECT_EQ(merged->bands()[0].runs.size(), 1u);
  EXPECT_FALSE(ClipRegion::ofRectangles(rects, [](std::uint64_t) { return false; }));
}

// ---- alpha blending ----

// A 32-bit bitmap with bit fields, bottom-up, of `pixels` (alpha, red, green, blue, already
// multiplied by alpha), drawn by AlphaBlend over a green picture: the record, its BITMAPINFO
// and the bits.
std::vector<std::uint8_t> alphaBlendEmf(const std::vector<std::uint32_t>& pixels, int destWidth,
                                        std::uint8_t constantAlpha, bool sourceAlpha,
                                        bool bitFields = true) {
  const auto width = static_cast<std::uint32_t>(pixels.size());
  const std::uint32_t infoSize = bitFields ? 52 : 40;
  const std::uint32_t blend =
      (std::uint32_t{sourceAlpha ? 1u : 0u} << 24) | (std::uint32_t{constantAlpha} << 16);
  std::vector<std::uint32_t> values = {0,  0,     0, 0, 10, 10, std::uint32_t(destWidth),
                                       10, blend, 0, 0};
  for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
    values.push_back(std::bit_cast<std::uint32_t>(f));
  values.insert(values.end(), {0, 0, 108, infoSize, 108 + infoSize, 4 * width, width, 1});
  values.insert(values.end(), {40, width, 1, 1 | (32u << 16), bitFields ? 3u : 0u, 0, 0, 0, 0, 0});
  if (bitFields) values.insert(values.end(), {0x00FF0000, 0x0000FF00, 0x000000FF});
  values.insert(values.end(), pixels.begin(), pixels.end());
  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockNullPen});
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kGreen), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfRectangle, {0, 0, 100, 80});
  emf.record(kEmfAlphaBlend, values);
  return emf.eof().build();
}

// AlphaBlend lays a premultiplied source "over" the picture, stretched to its destination,
// weighted by the constant alpha and by each pixel's own alpha where the source has it.
TEST(MetafileAlphaBlend, PremultipliedSourceIsLaidOverThePicture) {
  const std::uint32_t opaqueRed = 0xFFFF0000, halfBlue = 0x80000080, clear = 0x00000000;
  struct Row {
    const char* what;
    std::uint8_t constantAlpha;
    bool sourceAlpha;
    bool bitFields;
    Color first, second, third;
  };
  const Row rows[] = {
      {"own alpha", 255, true, true, kRed, Color{0, 127, 128}, kGreen},
      {"own alpha, no bit fields", 255, true, false, kRed, Color{0, 127, 128}, kGreen},
      {"own alpha at half", 128, true, true, Color{128, 127, 0}, Color{0, 191, 64}, kGreen},
      {"constant alpha only", 255, false, true, kRed, Color{0, 0, 128}, kBlack},
      {"constant alpha at half", 128, false, true, Color{128, 127, 0}, Color{0, 127, 64},
       Color{0, 127, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Three source pixels stretched over 30 destination pixels: 10 each.
    const TBitmap drawn = render(alphaBlendEmf({opaqueRed, halfBlue, clear}, 30, row.constantAlpha,
                                               row.sourceAlpha, row.bitFields));
    expectPixels(drawn, {{10, 10, row.first, "first source pixel"},
                         {19, 19, row.first, "its last destination pixel"},
                         {25, 15, row.second, "second"},
                         {35, 15, row.third, "third"},
                         {40, 15, kGreen, "right of the destination"},
                         {15, 20, kGreen, "below it"}});
  }
  // A constant alpha of 0 leaves the picture as it is.
  expectPixels(render(alphaBlendEmf({opaqueRed}, 10, 0, true)), {{15, 15, kGreen, "nothing"}});
}

// ---- pens and brushes ----

// An inside-frame pen wider than a pixel draws the outline of a rectangle, an ellipse or a
// rounded rectangle inside its bounding box; a solid pen is centred on the box's edge pixels.
TEST(MetafilePens, InsideFramePensStayInsideTheBox) {
  struct Row {
    const char* figure;
    std::uint32_t style;
    std::vector<PixelCheck> checks;
  };
  const Row rows[] = {
      {"rectangle",
       kPenInsideFrame,
       {{20, 20, kBlack, "the frame's outer pixel"},
        {23, 30, kBlack, "its fourth pixel inward"},
        {24, 30, kRed, "the fill inside it"},
        {19, 30, kWhite, "outside the box"},
        {30, 59, kBlack, "the bottom row of the box"},
        {30, 60, kWhite, "below the box"}}},
      {"rectangle", kPenSolid, {{19, 30, kBlack, "a solid pen reaches out of the box"}}},
      {"ellipse",
       kPenInsideFrame,
       {{19, 40, kWhite, "left of the box"}, {21, 40, kBlack, "the frame"}}},
      {"round rectangle",
       kPenInsideFrame,
       {{19, 40, kWhite, "left of the box"}, {20, 40, kBlack, "the frame"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.figure);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 80).pen(row.style, 4, kBlack).select(0).brush(kRed).select(1);
    const std::string figure = row.figure;
    if (figure == "rectangle") wmf.record(kRectangle, {60, 80, 20, 20});
    if (figure == "ellipse") wmf.record(kEllipse, {60, 80, 20, 20});
    if (figure == "round rectangle") wmf.record(kWmfRoundRect, {10, 10, 60, 80, 20, 20});
    expectPixels(render(wmf.eof().plain()), row.checks);
  }
}

// A packed DIB of 8 by 8 pixels, one bit each, its table red (0) and green (1): columns of
// 0 bits on the left half, 1 bits on the right.
std::vector<std::uint8_t> halvesDib() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {40u, 8u, 8u}) appendU32(out, v);
  appendU16(out, 1);
  appendU16(out, 1);
  for (int i = 0; i < 6; ++i) appendU32(out, 0);
  for (const Color c : {kRed, kGreen}) {
    out.insert(out.end(), {c.blue, c.green, c.red, 0});
  }
  for (int row = 0; row < 8; ++row) out.insert(out.end(), {0x0F, 0, 0, 0});
  return out;
}

// DIBCREATEPATTERNBRUSH of BS_PATTERN makes a monochrome brush, whose 0 bits take the text
// colour and 1 bits the background colour; of BS_DIBPATTERNPT a brush of the DIB's colours.
TEST(MetafileBrushes, PatternBrushOfStylePatternIsMonochrome) {
  struct Row {
    const char* what;
    int style;
    Color zeros, ones;
  };
  const Row rows[] = {{"BS_PATTERN", 3, kBlue, kYellow}, {"BS_DIBPATTERNPT", 6, kRed, kGreen}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0);
    wmf.record(kSetTextColor, {int(colorRef(kBlue) & 0xFFFF), int(colorRef(kBlue) >> 16)});
    wmf.record(kWmfSetBkColor, {int(colorRef(kYellow) & 0xFFFF), int(colorRef(kYellow) >> 16)});
    std::vector<std::uint8_t> params = {std::uint8_t(row.style), 0, 0, 0};
    const std::vector<std::uint8_t> dib = halvesDib();
    params.insert(params.end(), dib.begin(), dib.end());
    wmf.rawRecord(kWmfDibCreatePatternBrush, params).select(1);
    wmf.record(kRectangle, {80, 100, 0, 0});
    expectPixels(render(wmf.eof().plain()), {{1, 1, row.zeros, "a 0 bit"},
                                             {6, 1, row.ones, "a 1 bit"},
                                             {9, 9, row.zeros, "the pattern repeats"}});
  }
}

// ---- DIBs of palette indexes ----

// A 2 by 1, 8-bit DIB whose colour table is given as `colors` (0 RGB, 1 palette indexes, 2
// none), its pixels `first` and `second`: the BITMAPINFO and the bits.
std::vector<std::uint8_t> paletteDib(int colors, std::uint8_t first, std::uint8_t second) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {40u, 2u, 1u}) appendU32(out, v);
  appendU16(out, 1);
  appendU16(out, 8);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) appendU32(out, v);  // two colours used
  if (colors == 1) {
    appendU16(out, 2);  // palette entries 2 and 0
    appendU16(out, 0);
  }
  out.insert(out.end(), {first, second, 0, 0});
  return out;
}

// A DIB of palette indexes, or one without a table whose pixels are indexes, takes its colours
// from the palette selected (here red, green, blue); without a palette the first is not drawn.
TEST(MetafileBitmaps, PaletteIndexesTakeTheSelectedPalettesColours) {
  struct Row {
    const char* what;
    int colors;
    bool palette;
    std::uint8_t first, second;
    Color left, right;
  };
  const Row rows[] = {
      {"a table of palette indexes", 1, true, 0, 1, kBlue, kRed},
      {"pixels that are palette indexes", 2, true, 1, 2, kGreen, kBlue},
      {"a table of palette indexes, no palette", 1, false, 0, 1, kWhite, kWhite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<std::uint8_t> dib = paletteDib(row.colors, row.first, row.second);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 80);
    wmf.record(0x00F7, {0x0300, 3, 0x00FF, 0, 0xFF00, 0, 0, 0x00FF});  // CREATEPALETTE
    if (row.palette) wmf.record(0x0234, {0});                          // SELECTPALETTE
    std::vector<std::uint8_t> params = {0x20, 0x00, 0xCC, 0x00, std::uint8_t(row.colors),
                                        0,    1,    0,    2,    0,
                                        0,    0,    0,    0,  // source
                                        10,   0,    20,   0,    10,
                                        0,    10,   0};  // destination
    params.insert(params.end(), dib.begin(), dib.end());
    wmf.rawRecord(kStretchDib, params);
    const std::vector<PixelCheck> checks = {{12, 15, row.left, "the first pixel"},
                                            {25, 15, row.right, "the second"}};
    expectPixels(render(wmf.eof().plain()), checks);

    EmfBuilder emf;
    emf.record(49, {1, 0x0300 | (3u << 16), 0x0000FF, 0x00FF00, 0xFF0000});  // CREATEPALETTE
    if (row.palette) emf.record(48, {1});                                    // SELECTPALETTE
    const auto infoSize = static_cast<std::uint32_t>(dib.size() - 4);
    std::vector<std::uint32_t> values = {0,
                                         0,
                                         0,
                                         0,
                                         10,
                                         10,
                                         0,
                                         0,
                                         2,
                                         1,
                                         80,
                                         infoSize,
                                         80 + infoSize,
                                         4,
                                         std::uint32_t(row.colors),
                                         0x00CC0020,
                                         20,
                                         10};
    std::vector<std::uint8_t> padded = dib;
    while (padded.size() % 4) padded.push_back(0);
    for (std::size_t i = 0; i < padded.size(); i += 4) values.push_back(u32At(padded, i));
    emf.record(kEmfStretchDibits, values);
    expectPixels(render(emf.eof().build()), checks);
  }
}

// ---- lines and fills on a scaled picture ----

// A one-pixel line at x lands on the first column of a fill from x when the picture is drawn
// larger than its units (here 111 pixels for 100 units), as it does at one pixel a unit.
TEST(MetafileScaled, ThinLinesAndFillsBesideThemKeepTogether) {
  for (int x = 40; x < 50; ++x) {
    SCOPED_TRACE("x = " + std::to_string(x));
    WmfBuilder line;
    line.window(0, 0, 100, 80).pen(kPenSolid, 0, kBlack).select(0);
    line.record(kMoveTo, {0, x}).record(kLineTo, {80, x});
    WmfBuilder fill;
    fill.window(0, 0, 100, 80).brush(kBlack).select(0);
    fill.record(kWmfPatBlt, {lo(kPatCopy), hi(kPatCopy), 80, 1, 0, x});
    const TBitmap lineDrawn = render(line.eof().placeable(0, 0, 111, 89, 96));
    const TBitmap fillDrawn = render(fill.eof().placeable(0, 0, 111, 89, 96));
    ASSERT_EQ(lineDrawn.width(), 111);
    std::vector<int> lineColumns, fillColumns;
    for (int column = 0; column < 111; ++column) {
      if (lineDrawn.pixel(column, 40) == kBlack) lineColumns.push_back(column);
      if (fillDrawn.pixel(column, 40) == kBlack) fillColumns.push_back(column);
    }
    // The fill covers one or two columns (1.11 pixels a unit); the line is its first.
    ASSERT_EQ(lineColumns.size(), 1u);
    ASSERT_FALSE(fillColumns.empty());
    EXPECT_EQ(lineColumns[0], fillColumns[0]);
  }
}

// ---- pictures Office wrote ----

std::vector<std::uint8_t> officeFile(const std::string& name) {
  std::ifstream in(std::string(QUILTORA_OFFICE_METAFILES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many pixels of `region` `wanted` says yes to.
int countWhere(const TBitmap& bitmap, const Region& r, const std::function<bool(Color)>& wanted) {
  int count = 0;
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = r.left; x < r.left + r.width; ++x) count += wanted(bitmap.pixel(x, y));
  }
  return count;
}

// The pictures of office/README.md show the cells, frames and bands their bitmap-less blits
// fill, the steps their clips cut, their inside-frame outlines, the icon their alpha blend
// lays down and grid lines one pixel wide.
TEST(MetafileOffice, OfficePicturesShowWhatTheirRecordsHold) {
  const Color cell{0xA9, 0xC4, 0xE9}, navy{0x33, 0x33, 0x99}, frameBlue{0, 0, 0xD0};
  struct Row {
    const char* file;
    std::vector<PixelCheck> checks;
  };
  const Row rows[] = {
      {"3918c835ce.wmf",
       {{3, 3, cell, "the select-all cell"},
        {12, 8, cell, "a step cut out of the gradient"},
        {18, 15, Color{0xD9, 0xDC, 0xE4}, "the gradient in the triangle"}}},
      {"0442752cfa.wmf",
       {{251, 130, kWhite, "left of an inside-frame box"},
        {252, 130, kBlack, "its outline's outer column"},
        {253, 130, kBlack, "the outline's second column"},
        {300, 136, kBlack, "its bottom row"},
        {300, 137, kWhite, "below the box"}}},
      {"80e9f7cc39.wmf",
       {{600, 1, frameBlue, "the frame along the top"},
        {2, 500, frameBlue, "the frame on the left"},
        {20, 20, navy, "the title band"},
        {600, 78, kBlack, "the bar under it"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    expectPixels(render(officeFile(row.file)), row.checks);
  }

  // The zip file's icon above its caption: hundreds of pixels, the yellow of its drawers among
  // them.
  const TBitmap icon = render(officeFile("19c826b6da.emf"));
  const Region iconBox{30, 0, 44, 44};
  EXPECT_GT(countWhere(icon, iconBox, [](Color c) { return !(c == kWhite); }), 1000);
  EXPECT_GT(countWhere(icon, iconBox,
                       [](Color c) { return c.red > 200 && c.green > 150 && c.blue < 100; }),
            100);

  // Every grid line of the table is one pixel wide at 1.107 pixels a unit.
  const TBitmap grid = render(officeFile("202648009e.emf"));
  const Color gridGrey{0xC0, 0xC0, 0xC0};
  int lines = 0;
  for (int x = 0; x < grid.width(); ++x) {
    if (!(grid.pixel(x, 10) == gridGrey)) continue;
    ++lines;
    EXPECT_FALSE(x + 1 < grid.width() && grid.pixel(x + 1, 10) == gridGrey) << "at " << x;
  }
  EXPECT_GE(lines, 8);
}

}  // namespace
}  // namespace picture
