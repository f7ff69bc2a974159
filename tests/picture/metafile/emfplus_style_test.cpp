// The EMF+ player's pens, brushes and compositing: pen alignment, compound lines and arrow
// caps; hatch patterns, gradient blends and wrap modes; source-copy compositing, the
// rendering origin and the terminal-server state records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "metafile/emfplus_builders.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

constexpr std::uint16_t kDrawRectsRecord = 0x400B;
constexpr std::uint16_t kRenderingOriginRecord = 0x401D;
constexpr std::uint16_t kCompositingModeRecord = 0x4023;
constexpr std::uint16_t kTsGraphicsRecord = 0x4039;
constexpr std::uint16_t kTsClipRecord = 0x403A;
constexpr std::uint16_t kBrushSlot1 = (kPlusBrushObject << 8) | 1;
constexpr std::uint16_t kPenSlot1 = (kPlusPenObject << 8) | 1;
constexpr std::uint32_t kInk = 0xFF000000;  // black, as EMF+ stores it
constexpr std::uint32_t kWhiteArgb = 0xFFFFFFFF;

// A stream of `records` after the header, pixel centres at half coordinates, drawn.
TBitmap drawn(PlusBuilder& plus) {
  EmfBuilder emf;
  PlusBuilder head;
  head.header().halfPixelOffset().into(emf);
  plus.into(emf);
  return render(emf.eof().build());
}

// A rectangle of the picture filled with brush object 1.
PlusBuilder& fillWithBrush(PlusBuilder& plus, float x, float y, float w, float h) {
  return plus.record(kPlusFillRectsRecord, 0, {1, 1, f32(x), f32(y), f32(w), f32(h)});
}

// A pen object of `width` with the optional fields `flags` names (`fields`), solid black.
PlusBuilder& penWith(PlusBuilder& plus, float width, std::uint32_t flags,
                     const std::vector<std::uint32_t>& fields) {
  std::vector<std::uint32_t> pen{kPlusVersion, 0, flags, 0, f32(width)};
  pen.insert(pen.end(), fields.begin(), fields.end());
  pen.insert(pen.end(), {kPlusVersion, 0, kInk});
  return plus.record(kPlusObjectRecord, kPenSlot1, pen);
}

// The rows of column `x` from `top` to `bottom` that are black.
std::vector<int> blackRows(const TBitmap& view, int x, int top, int bottom) {
  std::vector<int> rows;
  for (int y = top; y < bottom; ++y) {
    if (view.pixel(x, y) == kBlack) rows.push_back(y);
  }
  return rows;
}

// ---- pens ----

// An inset pen draws a closed figure's line inside it, a centred one on it; open lines are
// centred either way.
TEST(EmfPlusPens, InsetAlignmentDrawsInsideClosedFigures) {
  for (const bool inset : {false, true}) {
    SCOPED_TRACE(inset ? "inset" : "centred");
    PlusBuilder plus;
    penWith(plus, 6, 0x200, {inset ? 1u : 0u});
    plus.record(kDrawRectsRecord, 1, {1, f32(20), f32(20), f32(60), f32(40)});
    plus.drawLine(1, 10, 70.5f, 90, 70.5f);
    const TBitmap view = drawn(plus);
    EXPECT_EQ(view.pixel(18, 40) == kBlack, !inset) << "outside the left edge";
    EXPECT_EQ(view.pixel(24, 40) == kBlack, inset) << "inside it";
    EXPECT_EQ(view.pixel(20, 40), kBlack) << "on it";
    EXPECT_EQ(view.pixel(50, 23), view.pixel(23, 40)) << "all four sides alike";
    EXPECT_EQ(blackRows(view, 50, 64, 79), (std::vector<int>{67, 68, 69, 70, 71, 72}));
  }
}

// A compound pen draws its stripes side by side across its width, the gaps between them
// left as they were.
TEST(EmfPlusPens, CompoundLinesDrawTheirStripes) {
  struct Row {
    std::vector<float> edges;
    std::vector<int> rows;
  };
  for (const Row& row : {Row{{0, 1}, {36, 37, 38, 39, 40, 41, 42, 43, 44}},
                         Row{{0, 1 / 3.0f, 2 / 3.0f, 1}, {36, 37, 38, 42, 43, 44}},
                         Row{{0, 0.25f, 0.5f, 0.75f}, {36, 37, 40, 41, 42}}}) {
    SCOPED_TRACE(std::to_string(row.edges.size()) + " edges");
    std::vector<std::uint32_t> compound{static_cast<std::uint32_t>(row.edges.size())};
    for (float e : row.edges) compound.push_back(f32(e));
    PlusBuilder plus;
    penWith(plus, 9, 0x400, compound).drawLine(1, 5, 40.5f, 95, 40.5f);
    EXPECT_EQ(blackRows(drawn(plus), 50, 30, 50), row.rows);
  }
}

// An adjustable arrow cap, three widths long and three wide, has its point on the line's
// end and its base across the line; outlined, its inside stays empty and the line stops at
// its base.
TEST(EmfPlusPens, AdjustableArrowCapsPointAlongTheLine) {
  for (const bool filled : {true, false}) {
    SCOPED_TRACE(filled ? "filled" : "outlined");
    const std::vector<std::uint32_t> cap{
        60,      kPlusVersion, 1, f32(3), f32(3), 0, filled ? 1u : 0u, 0, 0, 0,
        f32(10), f32(1),       0, 0,      0,      0};
    PlusBuilder plus;
    penWith(plus, 4, 0x1000, cap).drawLine(1, 10, 40, 90, 40);
    const TBitmap view = drawn(plus);
    expectPixels(view, {{50, 40, kBlack, "the line"},
                        {50, 43, kWhite, "beside the line"},
                        {79, 35, kBlack, "the base, wider than the line"},
                        {79, 44, kBlack, "on both sides"},
                        {88, 40, kBlack, "near the point"},
                        {88, 45, kWhite, "narrowing to it"},
                        {93, 40, kWhite, "past the end"}});
    EXPECT_EQ(view.pixel(84, 40), filled ? kBlack : kWhite) << "inside the arrow";
  }
}

// ---- brushes ----

// The hatch styles past the diagonals draw their own patterns, 8 pixels a side, from the
// rendering origin.
TEST(EmfPlusBrushes, HatchStylesDrawTheirPatterns) {
  struct Row {
    std::uint32_t style;
    std::vector<std::pair<int, int>> ink, gap;  // within the 8 by 8 pattern
  };
  const std::vector<Row> rows{
      {24, {{0, 0}, {4, 5}}, {{1, 0}, {2, 3}}},          // light vertical
      {25, {{0, 0}, {5, 4}}, {{0, 1}, {3, 2}}},          // light horizontal
      {29, {{3, 0}, {3, 1}}, {{3, 2}, {3, 3}}},          // dark horizontal
      {36, {{0, 0}, {7, 0}, {3, 3}}, {{3, 0}, {0, 5}}},  // zigzag
      {49, {{0, 0}, {1, 1}}, {{1, 0}, {0, 1}}},          // small checker board
      {50, {{0, 0}, {3, 3}, {4, 4}}, {{4, 0}, {0, 4}}},  // large checker board
      {52, {{3, 0}, {0, 3}, {7, 4}}, {{0, 0}, {7, 7}}},  // solid diamond
  };
  for (const Row& row : rows) {
    for (const int origin : {0, 3}) {
      SCOPED_TRACE("style " + std::to_string(row.style) + " from " + std::to_string(origin));
      PlusBuilder plus;
      plus.record(kRenderingOriginRecord, 0, {static_cast<std::uint32_t>(origin), 0});
      plus.record(kPlusObjectRecord, kBrushSlot1, {kPlusVersion, 1, row.style, kInk, kWhiteArgb});
      const TBitmap view = drawn(fillWithBrush(plus, 0, 0, 100, 80));
      for (auto [x, y] : row.ink) EXPECT_EQ(view.pixel(16 + x + origin, 8 + y), kBlack);
      for (auto [x, y] : row.gap) EXPECT_EQ(view.pixel(16 + x + origin, 8 + y), kWhite);
    }
  }
}

// A region is filled with its brush's pattern, not the pattern's first colour alone.
TEST(EmfPlusBrushes, RegionsAreFilledWithTheBrushesShade) {
  constexpr std::uint16_t kRegionSlot2 = (4 << 8) | 2;
  constexpr std::uint16_t kFillRegionRecord = 0x4013;
  PlusBuilder plus;
  plus.record(kPlusObjectRecord, kBrushSlot1, {kPlusVersion, 1, 49, kInk, kWhiteArgb});
  plus.record(kPlusObjectRecord, kRegionSlot2,
              {kPlusVersion, 1, 0x10000000, f32(10), f32(10), f32(40), f32(40)});
  plus.record(kFillRegionRecord, 2, {1});
  expectPixels(drawn(plus), {{20, 20, kBlack, "the checker board's ink"},
                             {21, 20, kWhite, "its gaps"},
                             {21, 21, kBlack, "the next row's ink"},
                             {60, 20, kWhite, "outside the region"}});
}

// A linear gradient from red to blue across x 0 to 100 (`width`), with the blend and wrap
// mode of `flags` and `wrap` and the optional data `blend`.
TBitmap linearGradient(std::uint32_t flags, std::uint32_t wrap, float width,
                       const std::vector<std::uint32_t>& blend = {}) {
  std::vector<std::uint32_t> brush{kPlusVersion, 4,       flags,      wrap,        0, 0,
                                   f32(width),   f32(80), argb(kRed), argb(kBlue), 0, 0};
  brush.insert(brush.end(), blend.begin(), blend.end());
  PlusBuilder plus;
  plus.record(kPlusObjectRecord, kBrushSlot1, brush);
  return drawn(fillWithBrush(plus, 0, 0, 100, 80));
}

TEST(EmfPlusBrushes, LinearGradientsBlendByFactorsAndPresetColours) {
  const TBitmap even = linearGradient(0, 0, 100);
  EXPECT_NEAR(even.pixel(25, 40).red, 191, 3);
  // Factors: all red to the middle, then on to blue.
  const TBitmap factors = linearGradient(0x08, 0, 100, {3, 0, f32(0.5f), f32(1), 0, 0, f32(1)});
  EXPECT_EQ(factors.pixel(25, 40), kRed);
  EXPECT_NEAR(factors.pixel(75, 40).red, 128, 4);
  EXPECT_NEAR(factors.pixel(75, 40).blue, 128, 4);
  // Preset colours: red, green at the middle, blue.
  const TBitmap presets = linearGradient(
      0x04, 0, 100, {3, 0, f32(0.5f), f32(1), argb(kRed), argb(kGreen), argb(kBlue)});
  EXPECT_GT(presets.pixel(50, 40).green, 245);
  EXPECT_NEAR(presets.pixel(25, 40).green, 128, 4);
  EXPECT_NEAR(presets.pixel(75, 40).blue, 128, 4);
  // Unsound blends (positions out of order) leave the blend even.
  const TBitmap unsound = linearGradient(0x08, 0, 100, {3, f32(0.5f), 0, f32(1), 0, 0, f32(1)});
  EXPECT_EQ(unsound.pixel(25, 40), even.pixel(25, 40));
}

TEST(EmfPlusBrushes, LinearGradientsWrapAsTheirModeSays) {
  struct Row {
    const char* name;
    std::uint32_t wrap;
    int redAt60;  // x 60 is a fifth into the second tile of 50
  };
  for (const Row& row : {Row{"tile", 0, 204}, Row{"flip x", 1, 51}, Row{"flip y", 2, 204},
                         Row{"flip both", 3, 51}, Row{"clamp", 4, 0}}) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(linearGradient(0, row.wrap, 50).pixel(60, 40).red, row.redAt60, 4);
  }
}

// A path gradient's preset colours run from the boundary (0) in to the centre (1).
TEST(EmfPlusBrushes, PathGradientsBlendThroughPresetColours) {
  const std::vector<std::uint32_t> brush{kPlusVersion,
                                         3,
                                         0x04,
                                         0,
                                         argb(kRed),
                                         f32(50),
                                         f32(40),
                                         1,
                                         argb(kBlue),
                                         4,
                                         0,
                                         0,
                                         f32(100),
                                         0,
                                         f32(100),
                                         f32(80),
                                         0,
                                         f32(80),
                                         3,
                                         0,
                                         f32(0.5f),
                                         f32(1),
                                         argb(kBlue),
                                         argb(kGreen),
                                         argb(kRed)};
  PlusBuilder plus;
  plus.record(kPlusObjectRecord, kBrushSlot1, brush);
  const TBitmap view = drawn(fillWithBrush(plus, 0, 0, 100, 80));
  EXPECT_GT(view.pixel(50, 40).red, 240);
  EXPECT_NEAR(view.pixel(75, 40).green, 255, 8);
  EXPECT_GT(view.pixel(99, 40).blue, 240);
}

// A texture of two pixels, red and blue, tiled, mirrored every other tile or clamped.
TEST(EmfPlusBrushes, TexturesWrapAsTheirModeSays) {
  struct Row {
    const char* name;
    std::uint32_t wrap;
    Color at2, at3, at0below;  // x 2 and 3 of the first row, x 0 of the second
  };
  const Color red = kRed, blue = kBlue;
  for (const Row& row :
       {Row{"tile", 0, red, blue, red}, Row{"flip x", 1, blue, red, red},
        Row{"flip y", 2, red, blue, red}, Row{"clamp", 4, kWhite, kWhite, kWhite}}) {
    SCOPED_TRACE(row.name);
    PlusBuilder plus;
    plus.record(kPlusObjectRecord, kBrushSlot1,
                {kPlusVersion, 2, 0, row.wrap, kPlusVersion, 1, 2, 1, 8, 0x0026200A, 0, argb(kRed),
                 argb(kBlue)});
    const TBitmap view = drawn(fillWithBrush(plus, 0, 0, 100, 80));
    expectPixels(view, {{0, 0, kRed, "the texture's first pixel"},
                        {1, 0, kBlue, "its second"},
                        {2, 0, row.at2, "the next tile's first"},
                        {3, 0, row.at3, "its second"},
                        {0, 1, row.at0below, "the tile below"}});
  }
}

// ---- compositing and terminal-server state ----

// Source copy puts a half-transparent colour down as it is; source over mixes it in.
TEST(EmfPlusCompositing, SourceCopyReplacesWhatIsThere) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "over");
    PlusBuilder plus;
    plus.fillRect(argb(kRed), 0, 0, 100, 80);
    plus.record(kCompositingModeRecord, copy ? 1 : 0, {});
    plus.fillRect(argb(kBlue, 128), 20, 20, 40, 40);
    const Color c = drawn(plus).pixel(40, 40);
    EXPECT_EQ(c == kBlue, copy);
    if (!copy) {
      EXPECT_NEAR(c.red, 127, 2);
    }
  }
}

// A terminal-server state sets the modes and the world-to-device transform at once; its
// clip replaces the clip by device rectangles; a compressed clip is left.
TEST(EmfPlusTerminalServer, StateAndClipRecordsApply) {
  const auto bytes = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16 |
           std::uint32_t{d} << 24;
  };
  // No smoothing, copy compositing, origin (0, 0), point filter, half pixel offset, scale 2.
  const std::vector<std::uint32_t> state{
      bytes(3, 0, 1, 0), 0, bytes(0, 0, 1, 4), f32(2), 0, 0, f32(2), f32(10), f32(10)};
  PlusBuilder plus;
  plus.record(kTsGraphicsRecord, 0, state).fillRect(argb(kBlue, 128), 0, 0, 10, 10);
  plus.record(kTsClipRecord, 1, {bytes(60, 0, 50, 0), bytes(80, 0, 70, 0)});
  plus.fillRect(argb(kRed), 0, 0, 100, 80);
  plus.record(kTsClipRecord, 0x8001, {0x81818181});
  plus.fillRect(argb(kGreen), 0, 0, 100, 80);
  expectPixels(drawn(plus), {{12, 12, kBlue, "scaled by 2 and moved by 10, copied"},
                             {29, 29, kBlue, "to its far corner"},
                             {31, 31, kWhite, "past it"},
                             {70, 60, kGreen, "inside the clip"},
                             {50, 40, kWhite, "outside it"}});
}

// Damaged records of these kinds draw what they can and never more than their data hold.
TEST(EmfPlusStyles, DamagedRecordsAreReadSafely) {
  const std::vector<std::vector<std::uint32_t>> pens{
      {kPlusVersion, 0, 0x400, 0, f32(4), 3, f32(0), f32(0.5f), f32(1)},      // odd stripes
      {kPlusVersion, 0, 0x400, 0, f32(4), 0xFFFFFFFF},                        // huge count
      {kPlusVersion, 0, 0x1000, 0, f32(4), 60, kPlusVersion, 1, 0x7FC00000},  // cut short
      {kPlusVersion, 0, 0x1000, 0, f32(4), 8, kPlusVersion, 1, kPlusVersion, 0, kInk},
  };
  const std::vector<std::vector<std::uint32_t>> brushes{
      {kPlusVersion, 4, 0x0C, 0, 0, 0, f32(50), f32(80), 0, 0, 0, 0, 0xFFFFFF},  // huge blend
      {kPlusVersion, 4, 0x04, 9, 0, 0, f32(50), f32(80), 0, 0, 0, 0, 2, 0x7FC00000, 0},
      {kPlusVersion, 1, 0xFFFF, kInk, kWhiteArgb},              // no such hatch
      {kPlusVersion, 2, 2, 4, kPlusVersion, 1, 0x7FFFFFFF, 1},  // no pixels
  };
  for (std::size_t i = 0; i < pens.size() + brushes.size(); ++i) {
    SCOPED_TRACE(i);
    PlusBuilder plus;
    if (i < pens.size()) {
      plus.record(kPlusObjectRecord, kPenSlot1, pens[i]).drawLine(1, 10, 40, 90, 40);
    } else {
      plus.record(kPlusObjectRecord, kBrushSlot1, brushes[i - pens.size()]);
      fillWithBrush(plus, 0, 0, 100, 80);
    }
    plus.record(kTsGraphicsRecord, 0, {1, 2, 3}).record(kTsClipRecord, 0x7FFF, {0, 0});
    plus.record(kRenderingOriginRecord, 0, {0x80000000}).record(kCompositingModeRecord, 0xFF, {});
    EXPECT_EQ(drawn(plus).width(), 100);
  }
}

}  // namespace
}  // namespace picture
