#include "metafile/metafile.h"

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

// ---- drawing ----

// Every drawn kind of Windows metafile record on a 100 by 80 picture, one logical unit a pixel.
WmfBuilder wmfScene() {
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80);
  wmf.pen(kPenSolid, 1, kBlack).select(0);  // object 0
  wmf.brush(kRed).select(1);                // object 1
  wmf.record(kRectangle, {30, 30, 10, 10});
  wmf.pen(kPenNull, 0, kBlack).select(2);  // object 2
  wmf.brush(kBlue).select(3);              // object 3
  wmf.points(kPolygon, {{40, 10}, {60, 10}, {40, 30}});
  wmf.record(kDeleteObject, {1});  // frees slot 1, which the next object takes
  wmf.brush(kGreen).select(1);
  wmf.record(kEllipse, {60, 30, 40, 10});  // bottom, right, top, left: 10..30 by 40..60
  wmf.select(0);
  wmf.record(kMoveTo, {40, 40}).record(kLineTo, {40, 60});
  wmf.points(kPolyline, {{40, 50}, {60, 50}, {60, 70}});
  wmf.pen(kPenSolid, 5, kBlue).select(4);
  wmf.record(kMoveTo, {75, 10}).record(kLineTo, {75, 30});
  wmf.record(kSetBkMode, {1}).record(kSetTextColor, {0, 0});
  wmf.rawRecord(kTextOut, {1, 0, 'H', 0, 10, 0, 70, 0});  // "H" at (70, 10)
  std::vector<std::uint8_t> dib{
      0x20, 0x00, 0xCC, 0x00, 0,  0,          // rop, colour usage
      2,    0,    2,    0,    0,  0, 0,  0,   // source height, width, y, x
      20,   0,    20,   0,    40, 0, 70, 0};  // destination height, width, y, x
  for (std::uint8_t b : dibInfo()) dib.push_back(b);
  for (std::uint8_t b : dibBits()) dib.push_back(b);
  wmf.rawRecord(kStretchDib, dib);
  return wmf;
}

const std::vector<PixelCheck> kSceneChecks = {
    {20, 20, kRed, "rectangle inside"},
    {10, 20, kBlack, "rectangle left edge"},
    {29, 20, kBlack, "rectangle right edge, inside the right coordinate"},
    {20, 10, kBlack, "rectangle top edge"},
    {20, 29, kBlack, "rectangle bottom edge"},
    {30, 20, kWhite, "right of the rectangle"},
    {20, 30, kWhite, "below the rectangle"},
    {9, 20, kWhite, "left of the rectangle"},
    {41, 11, kBlue, "polygon inside"},
    {40, 10, kBlue, "polygon corner pixel"},
    {58, 28, kWhite, "beyond the polygon's long edge"},
    {60, 11, kWhite, "polygon right end is outside"},
    {20, 50, kGreen, "ellipse centre"},
    {10, 50, kGreen, "ellipse leftmost pixel"},
    {29, 50, kGreen, "ellipse rightmost pixel"},
    {30, 50, kWhite, "right of the ellipse"},
    {20, 40, kGreen, "ellipse top pixel"},
    {20, 59, kGreen, "ellipse bottom pixel"},
    {20, 60, kWhite, "below the ellipse"},
    {11, 41, kWhite, "corner of the ellipse's box"},
    {40, 40, kBlack, "line start"},
    {59, 40, kBlack, "line before its end"},
    {60, 40, kWhite, "line end point is not drawn"},
    {50, 39, kWhite, "above the line"},
    {50, 50, kBlack, "polyline first segment"},
    {60, 60, kBlack, "polyline second segment"},
    {60, 70, kWhite, "polyline end point"},
    {61, 60, kWhite, "right of the polyline"},
    {20, 73, kBlue, "wide line top"},
    {20, 77, kBlue, "wide line bottom"},
    {20, 72, kWhite, "above the wide line"},
    {20, 78, kWhite, "below the wide line"},
    {8, 75, kBlue, "wide line's round start"},
    {6, 75, kWhite, "before the wide line"},
    {74, 14, kWhite, "text: inside the H, above its bar"},
    {74, 11, kWhite, "text: above the H"},
    {74, 22, kWhite, "text: below the H"},
    {69, 16, kWhite, "text: left of the H"},
    {79, 16, kWhite, "text: right of the H"},
    {72, 42, kRed, "bitmap top left quarter"},
    {88, 42, kGreen, "bitmap top right quarter"},
    {72, 58, kBlue, "bitmap bottom left quarter"},
    {88, 58, kWhite, "bitmap bottom right quarter"},
    {79, 40, kRed, "bitmap, last red column"},
    {80, 40, kGreen, "bitmap, first green column"},
    {69, 50, kWhite, "left of the bitmap"},
};

// The scene's "H" in the default face, 12 pixels to the em, its cell's top at (70, 10).
const std::vector<PixelCheck> kSceneInk = {
    {71, 13, kBlack, "text: H left column top"},
    {71, 20, kBlack, "text: H left column bottom"},
    {74, 16, kBlack, "text: H bar"},
    {77, 14, kBlack, "text: H right column"},
};

TEST(MetafileDraw, PlaceableWmfDrawsEachRecordKind) {
  const std::vector<std::uint8_t> bytes = wmfScene().eof().placeable(0, 0, 100, 80, 96);
  const TBitmap bitmap = render(bytes);
  ASSERT_EQ(bitmap.width(), 100);
  ASSERT_EQ(bitmap.height(), 80);
  expectPixels(bitmap, kSceneChecks);
  expectInked(bitmap, kSceneInk);
}

TEST(MetafileDraw, PlainWmfDrawsTheSame) {
  const TBitmap placeable = render(wmfScene().eof().placeable(0, 0, 100, 80, 96));
  const TBitmap plain = render(wmfScene().eof().plain());
  EXPECT_EQ(pixelsOf(plain), pixelsOf(placeable));
}

TEST(MetafileDraw, WindowMapsOntoThePicture) {
  // 1000 logical units across 96 pixels: the right half from unit 500 is pixel 48 on.
  WmfBuilder wmf;
  wmf.window(0, 0, 1000, 1000).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {1000, 1000, 0, 500});
  const TBitmap bitmap = render(wmf.eof().placeable(0, 0, 1000, 1000, 1000));
  ASSERT_EQ(bitmap.width(), 96);
  expectPixels(bitmap, {{47, 50, kWhite, "left half"},
                        {48, 50, kRed, "right half starts"},
                        {95, 95, kRed, "bottom right"}});
}

TEST(MetafileDraw, WindowOriginAndFlippedExtent) {
  // A window from (100, 100) with a negative height: y grows upwards.
  WmfBuilder wmf;
  wmf.record(kSetWindowOrg, {100, 100}).record(kSetWindowExt, {-20, 20});
  wmf.pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {100, 110, 90, 100});  // logical x 100..110, y 90..100
  const TBitmap bitmap = render(wmf.eof().plain());
  ASSERT_EQ(bitmap.width(), 20);
  ASSERT_EQ(bitmap.height(), 20);
  expectPixels(bitmap, {{5, 5, kRed, "mapped rectangle"},
                        {5, 15, kWhite, "below it"},
                        {15, 5, kWhite, "right of it"}});
}

TEST(MetafileDraw, PolyPolygonFillModes) {
  struct Row {
    int mode;
    Color hole;
  };
  for (const Row& row : {Row{1, kWhite}, Row{2, kRed}}) {
    SCOPED_TRACE(row.mode == 1 ? "alternate" : "winding");
    WmfBuilder wmf;
    wmf.window(0, 0, 40, 40).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
    wmf.record(kSetPolyFillMode, {row.mode});
    // Two squares turning the same way, one inside the other.
    wmf.record(kPolyPolygon, {2, 4, 4, 0, 0, 40, 0, 40, 40, 0, 40, 10, 10, 30, 10, 30, 30, 10, 30});
    const TBitmap bitmap = render(wmf.eof().plain());
    expectPixels(bitmap, {{5, 5, kRed, "between the squares"}, {20, 20, row.hole, "the hole"}});
  }
}

TEST(MetafileDraw, EmfDrawsEachRecordKind) {
  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockBlackPen});
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfRectangle, {10, 10, 30, 30});
  emf.record(kEmfSelectObject, {kStockNullPen});
  emf.record(kEmfCreateBrush, {2, kBrushSolid, colorRef(kBlue), 0}).record(kEmfSelectObject, {2});
  emf.points16(kEmfPolygon16, {{40, 10}, {60, 10}, {40, 30}});
  emf.record(kEmfCreateBrush, {3, kBrushSolid, colorRef(kGreen), 0}).record(kEmfSelectObject, {3});
  emf.record(kEmfEllipse, {10, 40, 30, 60});
  emf.record(kEmfSelectObject, {kStockBlackPen});
  emf.record(kEmfMoveTo, {40, 40}).record(kEmfLineTo, {60, 40});
  emf.points16(kEmfPolyline16, {{40, 50}, {60, 50}, {60, 70}});
  emf.record(kEmfCreatePen, {4, kPenSolid, 5, 0, colorRef(kBlue)}).record(kEmfSelectObject, {4});
  emf.record(kEmfMoveTo, {10, 75}).record(kEmfLineTo, {30, 75});
  emf.record(kEmfSetBkMode, {1}).record(kEmfSetTextColor, {0});
  // EXTTEXTOUTW: bounds, graphics mode, scales, reference (70, 10), one character at 76.
  emf.record(kEmfExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 70, 10, 1, 76, 0, 0, 0, 0, 0, 0, 'H'});
  // STRETCHDIBITS: bounds, destination (70, 40), source 2 by 2, BITMAPINFO at 80 (40 bytes),
  // bits at 120 (16 bytes), RGB colours, source copy, destination 20 by 20.
  std::vector<std::uint32_t> stretch{0, 0,  0,  0,   70, 40, 0,           0,  2,
                                     2, 80, 40, 120, 16, 0,  kSourceCopy, 20, 20};
  const std::vector<std::uint8_t> info = dibInfo();
  const std::vector<std::uint8_t> bits = dibBits();
  std::vector<std::uint8_t> payload(info);
  payload.insert(payload.end(), bits.begin(), bits.end());
  for (std::size_t i = 0; i < payload.size(); i += 4) stretch.push_back(u32At(payload, i));
  emf.record(kEmfStretchDibits, stretch);
  const TBitmap bitmap = render(emf.eof().build());
  ASSERT_EQ(bitmap.width(), 100);
  ASSERT_EQ(bitmap.height(), 80);
  expectPixels(bitmap, kSceneChecks);
  expectInked(bitmap, kSceneInk);
}

TEST(MetafileDraw, EmfFrameMapsTheReferenceDevice) {
  // The frame is 25.4 mm square on a 96 dpi device: 96 by 96 pixels; the right half of the
  // device's 96 pixels is filled.
  EmfBuilder emf;
  emf.frame[2] = 2540;
  emf.frame[3] = 2540;
  emf.bounds[2] = 95;
  emf.bounds[3] = 95;
  emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfSelectObject, {kStockBlackBrush});
  emf.record(kEmfRectangle, {48, 0, 96, 96});
  const TBitmap bitmap = render(emf.eof().build());
  ASSERT_EQ(bitmap.width(), 96);
  expectPixels(bitmap, {{47, 10, kWhite, "left half"}, {48, 10, kBlack, "right half"}});
}

TEST(MetafileDraw, StockNullBrushLeavesTheInside) {
  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockBlackPen}).record(kEmfSelectObject, {kStockNullBrush});
  emf.record(kEmfRectangle, {10, 10, 30, 30});
  const TBitmap bitmap = render(emf.eof().build());
  expectPixels(bitmap, {{10, 10, kBlack, "outline"}, {20, 20, kWhite, "inside"}});
}

TEST(MetafileDraw, EmfModesTransformsStatesAndPaths) {
  constexpr std::uint32_t kSetMapMode = 17;
  constexpr std::uint32_t kSetWindowExt = 9;
  constexpr std::uint32_t kSetViewportExt = 11;
  constexpr std::uint32_t kSaveDc = 33;
  constexpr std::uint32_t kRestoreDc = 34;
  constexpr std::uint32_t kSetWorldTransform = 35;
  constexpr std::uint32_t kBeginPath = 59;
  constexpr std::uint32_t kEndPath = 60;
  constexpr std::uint32_t kCloseFigure = 61;
  constexpr std::uint32_t kFillPath = 62;
  constexpr std::uint32_t kAnisotropic = 8;
  auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  struct Row {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> records;
    std::vector<PixelCheck> checks;
  };
  const Row rows[] = {
      {"window of 200 by 160 on a viewport of 100 by 80",
       {{kSetMapMode, {kAnisotropic}},
        {kSetWindowExt, {200, 160}},
        {kSetViewportExt, {100, 80}},
        {kEmfRectangle, {0, 0, 100, 100}}},
       {{49, 49, kBlack, "last pixel inside"}, {50, 20, kWhite, "right of it"}}},
      {"world transform scaling by 2",
       {{kSetWorldTransform, {f(2), 0, 0, f(2), f(0), f(0)}}, {kEmfRectangle, {0, 0, 10, 10}}},
       {{19, 19, kBlack, "last pixel inside"}, {20, 10, kWhite, "right of it"}}},
      {"restored brush",
       {{kSaveDc, {}},
        {kEmfSelectObject, {kStockNullBrush}},
        {kRestoreDc, {0xFFFFFFFF}},
        {kEmfRectangle, {0, 0, 10, 10}}},
       {{5, 5, kBlack, "filled with the brush saved"}}},
      {"filled path",
       {{kBeginPath, {}},
        {kEmfMoveTo, {10, 10}},
        {kEmfLineTo, {30, 10}},
        {kEmfLineTo, {30, 30}},
        {kCloseFigure, {}},
        {kEndPath, {}},
        {kFillPath, {0, 0, 0, 0}}},
       {{25, 15, kBlack, "inside the triangle"}, {15, 25, kWhite, "outside it"}}},
      {"path records draw nothing until the path is filled",
       {{kBeginPath, {}}, {kEmfRectangle, {0, 0, 40, 40}}, {kEndPath, {}}},
       {{20, 20, kWhite, "unfilled path"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EmfBuilder emf;
    emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfSelectObject, {kStockBlackBrush});
    for (const auto& [type, values] : row.records) emf.record(type, values);
    expectPixels(render(emf.eof().build()), row.checks);
  }
}

TEST(MetafileDraw, BitmapLargerThanItsBitsIsSkipped) {
  // A DIB header declaring 30000 by 30000 pixels over 16 bytes of bits: not drawn, and not
  // allocated; the records after it still are.
  std::vector<std::uint8_t> dib{0x20, 0x00, 0xCC, 0x00, 0, 0,  2, 0, 2, 0, 0,
                                0,    0,    0,    20,   0, 20, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> info = dibInfo();
  info[4] = 0x30;  // width 30000
  info[5] = 0x75;
  info[8] = 0x30;  // height 30000
  info[9] = 0x75;
  dib.insert(dib.end(), info.begin(), info.end());
  for (std::uint8_t b : dibBits()) dib.push_back(b);
  WmfBuilder wmf;
  wmf.window(0, 0, 40, 40).rawRecord(kStretchDib, dib);
  wmf.pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1).record(kRectangle, {40, 40, 30, 30});
  expectPixels(render(wmf.eof().plain()),
               {{5, 5, kWhite, "where the bitmap would be"}, {35, 35, kRed, "later record"}});
}

TEST(MetafileDraw, UnknownRecordsAreSkippedBySize) {
  // Each unknown record holds words that would draw a black rectangle if misread as records.
  WmfBuilder inner;
  inner.record(kRectangle, {30, 30, 0, 0});
  WmfBuilder wmf;
  wmf.window(0, 0, 40, 40);
  wmf.rawRecord(kEscape, inner.records).rawRecord(0x0999, inner.records);
  wmf.pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {40, 40, 20, 20});
  expectPixels(render(wmf.eof().plain()),
               {{5, 5, kWhite, "no misread rectangle"}, {25, 25, kRed, "the known record"}});

  EmfBuilder emf;
  emf.record(200, {kEmfRectangle, 24, 0, 0, 30, 30}).record(70, {0, 0, 0});
  emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfSelectObject, {kStockBlackBrush});
  emf.record(kEmfRectangle, {20, 20, 40, 40});
  expectPixels(render(emf.eof().build()),
               {{5, 5, kWhite, "no misread rectangle"}, {25, 25, kBlack, "the known record"}});
}

TEST(MetafileDraw, RecordsAfterTheEndAreNotPlayed) {
  WmfBuilder wmf;
  wmf.window(0, 0, 40, 40).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.eof().record(kRectangle, {40, 40, 0, 0});
  expectPixels(render(wmf.plain()), {{20, 20, kWhite, "after the end record"}});
}

TEST(MetafileDraw, ClippedToThePictureAndTheTarget) {
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {300, 300, -200, -200});  // far past the window on every side
  const std::unique_ptr<TMetafile> metafile = load(wmf.eof().plain());
  TBitmap target;
  target.setWidth(200);
  target.setHeight(200);
  TCanvas canvas(target);
  canvas.draw(50, 60, *metafile);
  expectPixels(target, {{49, 70, kWhite, "left of the picture"},
                        {50, 60, kRed, "picture's top left"},
                        {149, 139, kRed, "picture's bottom right"},
                        {150, 100, kWhite, "right of the picture"},
                        {100, 140, kWhite, "below the picture"},
                        {100, 59, kWhite, "above the picture"}});
  canvas.draw(-90, 190, *metafile);  // mostly off the target: only the visible part
  expectPixels(target, {{9, 195, kRed, "visible corner"}, {10, 195, kWhite, "past its right"}});
}

// Pies, chords and arcs of the circle in (10, 10)-(90, 90), counterclockwise from the radial
// through the start point to the one through the end point; pies and chords are filled with
// the brush, arcs only drawn with the pen.
TEST(MetafileDraw, PiesChordsAndArcs) {
  // Each row renders its figure and checks one pixel, so that a failure names both.
  struct Row {
    const char* figure;
    std::uint16_t wmf;
    std::uint32_t emf;
    std::pair<int, int> start, end;
    PixelCheck check;
  };
  const std::pair<int, int> kRight{90, 50}, kTop{50, 10};
  const Row rows[] = {
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {70, 30, kRed, "upper right"}},
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {60, 40, kRed, "by the centre"}},
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {30, 30, kWhite, "upper left"}},
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {70, 70, kWhite, "lower right"}},
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {30, 70, kWhite, "lower left"}},
      {"pie, right to top", kWmfPie, kEmfPie, kRight, kTop, {88, 20, kWhite, "off the disc"}},
      {"pie, top to right", kWmfPie, kEmfPie, kTop, kRight, {70, 30, kWhite, "upper right"}},
      {"pie, top to right", kWmfPie, kEmfPie, kTop, kRight, {30, 30, kRed, "upper left"}},
      {"pie, top to right", kWmfPie, kEmfPie, kTop, kRight, {70, 70, kRed, "lower right"}},
      {"pie, top to right", kWmfPie, kEmfPie, kTop, kRight, {30, 70, kRed, "lower left"}},
      {"chord, right to top", kWmfChord, kEmfChord, kRight, kTop, {75, 25, kRed, "by the arc"}},
      {"chord, right to top", kWmfChord, kEmfChord, kRight, kTop, {60, 40, kWhite, "centre side"}},
      {"chord, right to top", kWmfChord, kEmfChord, kRight, kTop, {30, 70, kWhite, "lower left"}},
      {"pie, start is end", kWmfPie, kEmfPie, kRight, kRight, {30, 30, kRed, "whole disc"}},
      {"pie, start is end", kWmfPie, kEmfPie, kRight, kRight, {70, 70, kRed, "whole disc"}},
      {"arc, right to top", kWmfArc, kEmfArc, kRight, kTop, {90, 50, kBlack, "its start"}},
      // (78.3, 21.7): a thin line's coordinates round to the pixel.
      {"arc, right to top", kWmfArc, kEmfArc, kRight, kTop, {78, 22, kBlack, "its middle"}},
      {"arc, right to top", kWmfArc, kEmfArc, kRight, kTop, {70, 30, kWhite, "not filled"}},
      {"arc, right to top", kWmfArc, kEmfArc, kRight, kTop, {10, 50, kWhite, "left: not on it"}},
      {"arc, right to top", kWmfArc, kEmfArc, kRight, kTop, {50, 90, kWhite, "bottom: not on it"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.figure);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 100).pen(kPenSolid, 1, kBlack).select(0).brush(kRed).select(1);
    wmf.record(row.wmf,
               {row.end.second, row.end.first, row.start.second, row.start.first, 90, 90, 10, 10});
    EmfBuilder emf;
    emf.bounds[2] = emf.bounds[3] = 99;
    emf.record(kEmfSelectObject, {kStockBlackPen});
    emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
    emf.record(row.emf,
               {10, 10, 90, 90, std::uint32_t(row.start.first), std::uint32_t(row.start.second),
                std::uint32_t(row.end.first), std::uint32_t(row.end.second)});
    expectPixels(render(wmf.eof().plain()), {row.check});
    expectPixels(render(emf.eof().build()), {row.check});
  }
}

// Dashed, dotted and dash-dot pens: the pattern runs along a thin line from its start.
TEST(MetafileDraw, StyledPensDrawTheirDashes) {
  constexpr std::uint32_t kPenDash = 1;
  constexpr std::uint32_t kPenDot = 2;
  constexpr std::uint32_t kPenDashDot = 3;
  constexpr std::uint32_t kPenDashDotDot = 4;
  struct Row {
    std::uint32_t style;
    int x;
    Color color;
    const char* what;
  };
  const Row rows[] = {
      {kPenDash, 0, kBlack, "dash: first pixel"},    {kPenDash, 17, kBlack, "dash: its last"},
      {kPenDash, 18, kWhite, "dash: the gap"},       {kPenDash, 23, kWhite, "dash: gap's last"},
      {kPenDash, 24, kBlack, "dash: the next dash"}, {kPenDot, 2, kBlack, "dot: first dot"},
      {kPenDot, 3, kWhite, "dot: the gap"},          {kPenDot, 6, kBlack, "dot: the next dot"},
      {kPenDashDot, 8, kBlack, "dash-dot: dash"},    {kPenDashDot, 9, kWhite, "dash-dot: gap"},
      {kPenDashDot, 16, kBlack, "dash-dot: dot"},    {kPenDashDot, 18, kWhite, "dash-dot: gap"},
      {kPenDashDot, 24, kBlack, "dash-dot: dash"},   {kPenDashDotDot, 13, kBlack, "first dot"},
      {kPenDashDotDot, 16, kWhite, "between dots"},  {kPenDashDotDot, 19, kBlack, "second dot"},
      {kPenDashDotDot, 22, kWhite, "after dots"},    {kPenSolid, 20, kBlack, "solid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 20).pen(row.style, 0, kBlack).select(0);
    wmf.record(kMoveTo, {10, 0}).record(kLineTo, {10, 100});
    expectPixels(render(wmf.eof().plain()), {{row.x, 10, row.color, "on the line"}});
  }
}

// A dashed line that starts far outside the picture keeps its pattern's phase where it comes
// in, though its dashes outside are never walked one by one: from x = -999990 the pattern of
// 18 on and 6 off has run 999990 pixels, 6 into a dash, by x = 0. A polyline that goes out and
// comes back in runs on with its pattern too.
TEST(MetafileDraw, DashesKeepTheirPhaseWhereALineComesInFromFarOutside) {
  constexpr std::uint32_t kPenDash = 1;
  EmfBuilder emf;
  emf.record(kEmfCreatePen, {1, kPenDash, 0, 0, colorRef(kBlack)}).record(kEmfSelectObject, {1});
  emf.record(kEmfMoveTo, {std::uint32_t(-999990), 10}).record(kEmfLineTo, {100, 10});
  // Out to the left and back one row lower: 1008 + 10 + 1000 = 2018 pixels, 2 into a dash,
  // by x = 0 of the last segment.
  emf.points16(kEmfPolyline16, {{8, 30}, {-1000, 30}, {-1000, 40}, {100, 40}});
  const TBitmap bitmap = render(emf.eof().build());
  expectPixels(bitmap, {{0, 10, kBlack, "6 into a dash"},
                        {11, 10, kBlack, "the dash's last pixel"},
                        {12, 10, kWhite, "the gap"},
                        {17, 10, kWhite, "the gap's last pixel"},
                        {18, 10, kBlack, "the next dash"}});
  expectPixels(bitmap, {{0, 40, kBlack, "2 into a dash"},
                        {15, 40, kBlack, "the dash's last pixel"},
                        {16, 40, kWhite, "the gap"},
                        {21, 40, kWhite, "the gap's last pixel"},
                        {22, 40, kBlack, "the next dash"}});
}

// Wide pens end and join their segments as their style says: round, square or flat ends;
// round, bevelled or mitred corners, a miter past the limit cut off as a bevel. The polyline
// runs right from (20, 20) to (60, 20), then down to (60, 60), ten pixels wide.
TEST(MetafileDraw, WidePensEndAndJoinAsTheirStyleSays) {
  constexpr std::uint32_t kCapSquare = 0x0100;
  constexpr std::uint32_t kCapFlat = 0x0200;
  constexpr std::uint32_t kJoinBevel = 0x1000;
  constexpr std::uint32_t kJoinMiter = 0x2000;
  constexpr std::uint32_t kGeometric = 0x00010000;
  constexpr std::uint32_t kEmfExtCreatePen = 95;
  constexpr std::uint32_t kEmfSetMiterLimit = 58;
  struct Row {
    std::uint32_t style;
    std::optional<std::uint32_t> miterLimit;  // EMF only
    std::vector<PixelCheck> checks;
  };
  // The corners of the pen's square around the start (16, 16) and the outer corner of the turn
  // (64, 16) lie 5.7 pixels from the line's centre, past a round end; (16, 20) lies 4 pixels
  // before the start, and (62, 18) inside every kind of join.
  const Row rows[] = {
      {0,
       {},
       {{16, 20, kBlack, "round end"},
        {16, 16, kWhite, "round end leaves the square's corner"},
        {64, 16, kWhite, "round join leaves the outer corner"},
        {62, 18, kBlack, "round join"},
        {20, 26, kWhite, "below the line"}}},
      {kCapSquare, {}, {{16, 20, kBlack, "square end"}, {16, 16, kBlack, "square end's corner"}}},
      {kCapFlat,
       {},
       {{16, 20, kWhite, "flat end"},
        {20, 20, kBlack, "flat end starts at the point"},
        {60, 64, kWhite, "flat end at the last point"}}},
      {kJoinMiter, {}, {{64, 16, kBlack, "miter fills the corner"}, {62, 18, kBlack, "miter"}}},
      {kJoinBevel, {}, {{64, 16, kWhite, "bevel cuts the corner"}, {62, 18, kBlack, "bevel"}}},
      {kJoinMiter, 1, {{64, 16, kWhite, "miter past its limit"}, {62, 18, kBlack, "its bevel"}}},
      {kJoinMiter, 2, {{64, 16, kBlack, "miter within its limit"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("style " + std::to_string(row.style));
    EmfBuilder emf;
    emf.bounds[2] = emf.bounds[3] = 99;
    if (row.miterLimit) emf.record(kEmfSetMiterLimit, {*row.miterLimit});
    emf.record(kEmfExtCreatePen,
               {1, 0, 0, 0, 0, kGeometric | row.style, 10, kBrushSolid, colorRef(kBlack), 0, 0});
    emf.record(kEmfSelectObject, {1});
    emf.points16(kEmfPolyline16, {{20, 20}, {60, 20}, {60, 60}});
    expectPixels(render(emf.eof().build()), row.checks);
    if (row.miterLimit) continue;

    WmfBuilder wmf;
    wmf.window(0, 0, 100, 100).pen(row.style, 10, kBlack).select(0);
    wmf.points(kPolyline, {{20, 20}, {60, 20}, {60, 60}});
    expectPixels(render(wmf.eof().plain()), row.checks);
  }
}

// Pattern brushes fill with their bitmap's tile, repeated from the picture's corner: a DIB's
// own colours, or for a one-bit brush the text colour for 0 bits and the background colour
// for 1 bits. Hatches have the background colour between their lines where the background
// is opaque, as thin dashed lines have in their gaps.
TEST(MetafileDraw, BrushesFillWithTheirPatternAndOpaqueBackgrounds) {
  constexpr std::uint32_t kEmfCreateMonoBrush = 93;
  constexpr std::uint32_t kEmfCreateDibPatternBrush = 94;
  constexpr std::uint32_t kEmfSetBkColor = 25;
  constexpr std::uint16_t kWmfDibCreatePatternBrush = 0x0142;
  constexpr std::uint16_t kWmfCreatePatternBrush = 0x01F9;
  constexpr std::uint16_t kWmfSetBkColor = 0x0201;
  constexpr int kDibPattern = 5;
  constexpr int kHatched = 2;
  constexpr int kHatchHorizontal = 0;
  const auto words = [](const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) out.push_back(u32At(bytes, i));
    return out;
  };
  // A 2 by 2 one-bit DIB whose top row is 1, 0 and bottom row 0, 1.
  std::vector<std::uint8_t> monoInfo = dibInfo();
  monoInfo[14] = 1;
  for (std::uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) monoInfo.push_back(b);
  const std::vector<std::uint8_t> monoBits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  // The 24-bit DIB's tile (red, green over blue, white), and the one-bit tile in red text over
  // a blue background.
  const std::vector<PixelCheck> colourTile = {{10, 10, kRed, "tile's top left"},
                                              {11, 10, kGreen, "tile's top right"},
                                              {10, 11, kBlue, "tile's bottom left"},
                                              {13, 13, kWhite, "next tile's bottom right"}};
  const std::vector<PixelCheck> monoTile = {{10, 10, kBlue, "1 bit: the background colour"},
                                            {11, 10, kRed, "0 bit: the text colour"},
                                            {10, 11, kRed, "bottom row's 0 bit"},
                                            {13, 13, kBlue, "next tile's 1 bit"}};
  const auto emfFill = [&](std::uint32_t type, const std::vector<std::uint8_t>& info,
                           const std::vector<std::uint8_t>& bits) {
    EmfBuilder emf;
    emf.record(kEmfSetTextColor, {colorRef(kRed)}).record(kEmfSetBkColor, {colorRef(kBlue)});
    std::vector<std::uint32_t> values = {1,
                                         0,
                                         32,
                                         std::uint32_t(info.size()),
                                         32 + std::uint32_t(info.size()),
                                         std::uint32_t(bits.size())};
    for (std::uint32_t v : words(info)) values.push_back(v);
    for (std::uint32_t v : words(bits)) values.push_back(v);
    emf.record(type, values).record(kEmfSelectObject, {1});
    emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfRectangle, {0, 0, 40, 40});
    return render(emf.eof().build());
  };
  {
    SCOPED_TRACE("enhanced metafile, DIB pattern");
    expectPixels(emfFill(kEmfCreateDibPatternBrush, dibInfo(), dibBits()), colourTile);
  }
  {
    SCOPED_TRACE("enhanced metafile, monochrome brush");
    expectPixels(emfFill(kEmfCreateMonoBrush, monoInfo, monoBits), monoTile);
  }

  const auto wmfFill = [&](const std::function<void(WmfBuilder&)>& makeBrush) {
    WmfBuilder wmf;
    wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0);
    const std::uint32_t red = colorRef(kRed);
    const std::uint32_t blue = colorRef(kBlue);
    wmf.record(kSetTextColor, {int(red & 0xFFFF), int(red >> 16)});
    wmf.record(kWmfSetBkColor, {int(blue & 0xFFFF), int(blue >> 16)});
    makeBrush(wmf);
    wmf.select(1).record(kRectangle, {40, 40, 0, 0});
    return render(wmf.eof().plain());
  };
  {
    SCOPED_TRACE("Windows metafile, DIB pattern");
    std::vector<std::uint8_t> params = {kDibPattern, 0, 0, 0};
    for (std::uint8_t b : dibInfo()) params.push_back(b);
    for (std::uint8_t b : dibBits()) params.push_back(b);
    expectPixels(wmfFill([&](WmfBuilder& w) { w.rawRecord(kWmfDibCreatePatternBrush, params); }),
                 colourTile);
  }
  {
    SCOPED_TRACE("Windows metafile, one-bit device bitmap");
    std::vector<std::uint8_t> params = {0, 0, 2, 0, 2, 0, 2, 0, 1, 1};  // 2 by 2, 2 bytes a row
    params.resize(params.size() + 4 + 18);
    for (std::uint8_t b : {0x80, 0, 0x40, 0}) params.push_back(b);
    expectPixels(wmfFill([&](WmfBuilder& w) { w.rawRecord(kWmfCreatePatternBrush, params); }),
                 monoTile);
  }
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque background" : "transparent background");
    const Color gap = opaque ? kBlue : kWhite;
    const std::uint32_t red = colorRef(kRed);
    const auto hatch = [&](WmfBuilder& w) {
      w.record(kSetBkMode, {opaque ? 2 : 1});
      w.record(kCreateBrush, {kHatched, int(red & 0xFFFF), int(red >> 16), kHatchHorizontal});
    };
    expectPixels(wmfFill(hatch), {{10, 8, kRed, "hatch line"}, {10, 9, gap, "between lines"}});

    WmfBuilder dashed;
    dashed.window(0, 0, 100, 20).record(kSetBkMode, {opaque ? 2 : 1});
    const std::uint32_t blue = colorRef(kBlue);
    dashed.record(kWmfSetBkColor, {int(blue & 0xFFFF), int(blue >> 16)});
    dashed.pen(1, 0, kBlack).select(0).record(kMoveTo, {10, 0}).record(kLineTo, {10, 100});
    expectPixels(render(dashed.eof().plain()),
                 {{17, 10, kBlack, "dash"}, {18, 10, gap, "gap between dashes"}});
  }
}

// A rounded rectangle leaves its corners outside the quarter ellipses and keeps straight
// edges between them; with no corner size it is a plain rectangle.
TEST(MetafileDraw, RoundedRectanglesRoundTheirCorners) {
  constexpr std::uint16_t kWmfRoundRect = 0x061C;
  constexpr std::uint32_t kEmfRoundRect = 44;
  const std::vector<PixelCheck> rounded = {{11, 11, kWhite, "outside the rounded corner"},
                                           {58, 48, kWhite, "the opposite corner"},
                                           {35, 30, kRed, "inside"},
                                           {35, 10, kBlack, "top edge"},
                                           {10, 30, kBlack, "left edge"},
                                           {59, 30, kBlack, "right edge, inside the right"},
                                           {35, 49, kBlack, "bottom edge"},
                                           {60, 30, kWhite, "right of it"}};
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80).pen(kPenSolid, 1, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kWmfRoundRect, {20, 20, 50, 60, 10, 10});
  wmf.record(kWmfRoundRect, {0, 0, 75, 90, 65, 70});  // no corner: square
  constexpr std::uint16_t kWmfSetPixel = 0x041F;
  wmf.record(kWmfSetPixel, {int(colorRef(kBlue) & 0xFFFF), int(colorRef(kBlue) >> 16), 5, 95});
  const TBitmap fromWmf = render(wmf.eof().plain());
  expectPixels(fromWmf, rounded);
  expectPixels(fromWmf, {{70, 65, kBlack, "a square corner"}, {95, 5, kBlue, "a set pixel"}});

  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockBlackPen});
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfRoundRect, {10, 10, 60, 50, 20, 20});
  expectPixels(render(emf.eof().build()), rounded);
}

// A clip rectangle keeps everything drawn after it inside; it is part of the saved state, and
// an enhanced metafile's selection of no region ends it.
TEST(MetafileDraw, ClipRectanglesKeepDrawingInside) {
  constexpr std::uint16_t kWmfIntersectClipRect = 0x0416;
  constexpr std::uint16_t kWmfSaveDc = 0x001E;
  constexpr std::uint16_t kWmfRestoreDc = 0x0127;
  constexpr std::uint32_t kEmfIntersectClipRect = 30;
  constexpr std::uint32_t kEmfExtSelectClipRgn = 75;
  constexpr std::uint32_t kRegionCopy = 5;
  const std::vector<PixelCheck> checks = {
      {30, 30, kRed, "inside the clip"},
      {49, 49, kRed, "its last pixel"},
      {50, 30, kBlue, "right of it: drawn after the clip ended"},
      {9, 9, kBlue, "above and left of it"},
      {20, 60, kBlue, "below it"}};
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kWmfSaveDc, {});
  wmf.record(kWmfIntersectClipRect, {50, 50, 10, 10});
  wmf.record(kRectangle, {80, 100, 0, 0});
  wmf.record(kWmfRestoreDc, {-1});
  wmf.brush(kBlue).select(2);
  wmf.record(kRectangle, {80, 100, 0, 0});
  // Restored to the state saved before the clip: the blue rectangle covers the whole picture.
  expectPixels(render(wmf.eof().plain()),
               {{20, 60, kBlue, "outside the clip"}, {30, 30, kBlue, "inside it"}});

  WmfBuilder inside;
  inside.window(0, 0, 100, 80).pen(kPenNull, 0, kBlack).select(0).brush(kBlue).select(1);
  inside.record(kRectangle, {80, 100, 0, 0});
  inside.brush(kRed).select(2);
  inside.record(kWmfIntersectClipRect, {50, 50, 10, 10});
  inside.record(kRectangle, {80, 100, 0, 0});
  expectPixels(render(inside.eof().plain()), checks);

  EmfBuilder emf;
  emf.record(kEmfSelectObject, {kStockNullPen});
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kBlue), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfRectangle, {0, 0, 100, 80});
  emf.record(kEmfCreateBrush, {2, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {2});
  emf.record(kEmfIntersectClipRect, {10, 10, 50, 50}).record(kEmfRectangle, {0, 0, 100, 80});
  emf.record(kEmfExtSelectClipRgn, {0, kRegionCopy});
  emf.record(kEmfCreateBrush, {3, kBrushSolid, colorRef(kGreen), 0}).record(kEmfSelectObject, {3});
  emf.record(kEmfRectangle, {0, 70, 10, 80});
  const TBitmap fromEmf = render(emf.eof().build());
  expectPixels(fromEmf, checks);
  expectPixels(fromEmf, {{5, 75, kGreen, "drawn after the clip was ended"}});
}

// Raster operations without a source fill a rectangle with the brush, or with black or white;
// one that combines the brush with what is there does so (PATINVERT: red over white is cyan).
TEST(MetafileDraw, PatternBlitsFillWithTheBrushBlackOrWhite) {
  constexpr std::uint16_t kWmfPatBlt = 0x061D;
  constexpr std::uint32_t kEmfBitBlt = 76;
  constexpr std::uint32_t kPatCopy = 0x00F00021, kBlackness = 0x42, kPatInvert = 0x005A0049;
  WmfBuilder wmf;
  wmf.window(0, 0, 100, 80).brush(kRed).select(0);
  const auto patBlt = [&](std::uint32_t rop, int x, int y) {
    wmf.record(kWmfPatBlt, {int(rop & 0xFFFF), int(rop >> 16), 10, 10, y, x});
  };
  patBlt(kPatCopy, 10, 10);
  patBlt(kBlackness, 30, 10);
  patBlt(kPatInvert, 50, 10);
  const std::vector<PixelCheck> checks = {{10, 10, kRed, "the brush, from the corner"},
                                          {19, 19, kRed, "to the last pixel inside"},
                                          {20, 15, kWhite, "past the width"},
                                          {35, 15, kBlack, "black"},
                                          {55, 15, Color{0, 255, 255}, "an inverting operation"}};
  expectPixels(render(wmf.eof().plain()), checks);

  EmfBuilder emf;
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
  for (const auto& [rop, x] : {std::pair{kPatCopy, 10}, {kBlackness, 30}, {kPatInvert, 50}}) {
    std::vector<std::uint32_t> values = {0, 0, 0, 0, std::uint32_t(x), 10, 10, 10, rop, 0, 0};
    values.resize(values.size() + 6 + 2 + 4, 0);  // transform, colour, usage, no source DIB
    emf.record(kEmfBitBlt, values);
  }
  expectPixels(render(emf.eof().build()), checks);
}

// A wide pen's pixels are each written once, so a long curve of a very wide pen costs about its
// area, not its points times the pen's area: a long ellipse and a pen 1800 pixels wide over a
// 2822 by 96 picture once spent the whole work budget on the curve and drew nothing after it.
TEST(MetafileDraw, VeryWidePenOnALongCurveLeavesBudgetForWhatFollows) {
  WmfBuilder wmf;
  wmf.window(0, 0, 2822, 96);
  wmf.pen(kPenSolid, 1800, kBlack).select(0);
  wmf.record(kEllipse, {48, 3822, -2000, -1000});  // its bottom through the picture
  wmf.pen(kPenNull, 0, kBlack).select(1);
  wmf.brush(kRed).select(2);
  wmf.record(kRectangle, {90, 2800, 80, 2780});
  expectPixels(render(wmf.eof().plain()),
               {{2790, 85, kRed, "drawn after the curve"}, {1411, 50, kBlack, "under the pen"}});
}

// ArcTo and AngleArc draw a line from the current position to the arc's start, then the arc,
// and leave the current position at its end.
TEST(MetafileDraw, ArcToAndAngleArcMoveTheCurrentPosition) {
  EmfBuilder arcTo;
  arcTo.bounds[2] = arcTo.bounds[3] = 99;
  arcTo.record(kEmfSelectObject, {kStockBlackPen}).record(kEmfMoveTo, {10, 90});
  arcTo.record(kEmfArcTo, {10, 10, 90, 90, 90, 50, 50, 10});
  arcTo.record(kEmfLineTo, {10, 10});
  expectPixels(render(arcTo.eof().build()), {{50, 70, kBlack, "line to the arc's start"},
                                             {78, 22, kBlack, "middle of the arc"},
                                             {30, 10, kBlack, "line on from the arc's end"},
                                             {30, 30, kWhite, "inside"}});

  EmfBuilder angleArc;
  angleArc.bounds[2] = angleArc.bounds[3] = 99;
  angleArc.record(kEmfSelectObject, {kStockBlackPen}).record(kEmfMoveTo, {10, 50});
  angleArc.record(kEmfAngleArc, {50, 50, 40, std::bit_cast<std::uint32_t>(0.0f),
                                 std::bit_cast<std::uint32_t>(90.0f)});
  angleArc.record(kEmfLineTo, {50, 40});
  expectPixels(render(angleArc.eof().build()), {{30, 50, kBlack, "line to the arc's start"},
                                                {78, 22, kBlack, "middle of the arc"},
                                                {50, 25, kBlack, "line on from the arc's end"},
                                                {21, 21, kWhite, "the arc runs one quarter"}});
}

// A file of a million object records (16 MB): the table fills at 65536 objects, later ones
// are dropped, and a freed slot is the one the next object takes, however full the table.
TEST(MetafileDraw, MillionObjectRecordsFillTheTableAndReuseFreedSlots) {
  constexpr int kObjectRecords = 999'980;
  WmfBuilder wmf;
  wmf.window(0, 0, 40, 40);
  wmf.brush(kRed);  // slot 0
  for (int i = 1; i < kObjectRecords; ++i) wmf.pen(kPenNull, 0, kBlack);
  wmf.record(kDeleteObject, {7});
  wmf.brush(kBlue).select(7);  // the freed slot, not one past the full table
  wmf.select(65535);           // the last slot holds one of the pens
  wmf.record(kRectangle, {30, 30, 10, 10});
  const std::vector<std::uint8_t> bytes = wmf.eof().plain();
  ASSERT_GT(bytes.size(), std::size_t{15'000'000});
  expectPixels(render(bytes),
               {{20, 20, kBlue, "brush in the freed slot"}, {10, 10, kBlue, "no outline"}});
}

}  // namespace
}  // namespace picture
