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

// ---- header checks ----

TEST(MetafileHeader, SizeFromEachHeaderKind) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int width;
    int height;
  };
  WmfBuilder records;
  records.window(0, 0, 123, 45).eof();
  WmfBuilder flipped;
  flipped.record(kSetWindowExt, {-20, -50}).window(0, 0, 7, 7).eof();
  EmfBuilder frame;
  frame.frame[2] = 2540;
  frame.frame[3] = 1270;
  EmfBuilder rounding;
  rounding.frame[2] = 1000;  // 37.8 pixels
  rounding.frame[3] = 1005;  // 37.98 pixels
  EmfBuilder bounds;
  bounds.bounds[0] = 10;
  bounds.bounds[1] = 20;
  bounds.bounds[2] = 109;
  bounds.bounds[3] = 69;
  EmfBuilder flatFrame = bounds;
  flatFrame.frame[2] = 2540;  // no height: the frame is empty
  const Row rows[] = {
      {"placeable, 1440 per inch", records.placeable(0, 0, 1440, 720, 1440), 96, 48},
      {"placeable, negative corner", records.placeable(-100, -50, 100, 50, 96), 200, 100},
      {"placeable, rounded", records.placeable(0, 0, 1000, 1000, 1440), 67, 67},
      {"placeable, right to left", records.placeable(100, 0, 0, 50, 96), 100, 50},
      {"plain, first window extent", records.plain(), 123, 45},
      {"plain, negative first extent", flipped.plain(), 50, 20},
      {"enhanced, frame", frame.eof().build(), 96, 48},
      {"enhanced, frame rounded", rounding.eof().build(), 38, 38},
      {"enhanced, bounds", bounds.eof().build(), 100, 50},
      {"enhanced, empty frame", flatFrame.eof().build(), 100, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::unique_ptr<TMetafile> metafile = load(row.bytes);
    EXPECT_EQ(metafile->width(), row.width);
    EXPECT_EQ(metafile->height(), row.height);
    EXPECT_FALSE(metafile->empty());
  }
}

// A plain Windows metafile that names no window extent is the box of what it draws, one
// logical unit a pixel.
TEST(MetafileHeader, WithoutWindowExtentTheDrawingGivesTheSize) {
  WmfBuilder wmf;
  wmf.pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {40, 50, 20, 10});  // (10, 20) to (50, 40)
  wmf.points(kPolyline, {{30, 30}, {60, 25}});
  const TBitmap bitmap = render(wmf.eof().plain());
  ASSERT_EQ(bitmap.width(), 50);
  ASSERT_EQ(bitmap.height(), 20);
  expectPixels(bitmap, {{0, 0, kRed, "the rectangle's top left corner"},
                        {39, 19, kRed, "its bottom right pixel"},
                        {40, 10, kWhite, "right of the rectangle, under the line's end"}});
}

TEST(MetafileHeader, AcceptedWithoutEndRecordOrWithBytesAfterIt) {
  WmfBuilder noEnd;
  noEnd.window(0, 0, 10, 10);
  EXPECT_EQ(load(noEnd.plain())->width(), 10);
  std::vector<std::uint8_t> trailing = WmfBuilder(noEnd).eof().plain();
  trailing.push_back(0xAB);  // after the end record: never read
  EXPECT_EQ(load(trailing)->width(), 10);
  EmfBuilder emf;
  EXPECT_EQ(load(emf.build())->width(), 100);
}

TEST(MetafileHeader, BadFilesAreNotValid) {
  WmfBuilder good;
  good.window(0, 0, 10, 10).eof();
  const std::vector<std::uint8_t> wmf = good.plain();
  const std::vector<std::uint8_t> placeable = good.placeable(0, 0, 10, 10, 96);
  EmfBuilder goodEmf;
  const std::vector<std::uint8_t> emf = goodEmf.eof().build();
  auto with = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                 int width = 4) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto append = [](std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  WmfBuilder noExtent;
  noExtent.record(kSetWindowOrg, {0, 0}).eof();
  WmfBuilder zeroExtent;
  zeroExtent.record(kSetWindowExt, {10, 0}).eof();
  WmfBuilder hugeExtent;
  hugeExtent.record(kSetWindowExt, {10, 20000}).eof();
  WmfBuilder noEnd;
  noEnd.window(0, 0, 10, 10);
  EmfBuilder emptyBounds;
  emptyBounds.bounds[2] = -1;
  EmfBuilder hugeFrame;
  hugeFrame.frame[2] = 2540 * 200;  // 19200 pixels
  hugeFrame.frame[3] = 2540;
  EmfBuilder hugeBounds;
  hugeBounds.bounds[2] = 16384;  // 16385 pixels
  // Offsets in the plain file: header 0..17, SETWINDOWORG 18..27, SETWINDOWEXT 28..37, EOF.
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Row rows[] = {
      {"empty file", {}},
      {"shorter than a header", cut(wmf, 10)},
      {"not a metafile", std::vector<std::uint8_t>(64, 0x42)},
      {"wrong type", with(wmf, 0, 3, 2)},
      {"type 0", with(wmf, 0, 0, 2)},
      {"header size not 9 words", with(wmf, 2, 8, 2)},
      {"unknown version", with(wmf, 4, 0x0200, 2)},
      {"record size 0", with(wmf, 18, 0)},
      {"record size below 3 words", with(wmf, 18, 2)},
      {"record past the end", with(wmf, 28, 100)},
      {"record size overflowing", with(wmf, 18, 0xFFFFFFFF)},
      {"records end inside a record header", append(noEnd.plain(), {5, 0, 0})},
      {"records end inside a record", cut(wmf, 36)},
      {"no window extent", noExtent.plain()},
      {"zero window extent", zeroExtent.plain()},
      {"window extent too large", hugeExtent.plain()},
      {"wrong placeable key", with(placeable, 0, 0x9AC6CDD8)},
      {"placeable, zero units per inch", with(placeable, 14, 0, 2)},
      {"placeable, no width", with(placeable, 10, 0, 2)},
      {"placeable, no height", with(placeable, 12, 0, 2)},
      {"placeable, too large", with(placeable, 10, 20000, 2)},
      {"placeable, cut in its header", cut(placeable, 30)},
      {"placeable, bad header after it", with(placeable, 22, 7, 2)},
      {"placeable, bad record", with(placeable, 40, 1)},
      {"enhanced, header size below 88", with(emf, 4, 84)},
      {"enhanced, header size past the end", with(emf, 4, 200)},
      {"enhanced, header size not whole values", with(emf, 4, 90)},
      {"enhanced, wrong signature", with(emf, 40, 0x464D4521)},
      {"enhanced, wrong first type", with(emf, 0, 2)},
      {"enhanced, record size below 8", with(emf, 92, 4)},
      {"enhanced, record size odd", with(emf, 92, 21)},
      {"enhanced, record size 0", with(emf, 92, 0)},
      {"enhanced, record past the end", with(emf, 92, 24)},
      {"enhanced, ends inside a record header", append(EmfBuilder{}.build(), {1, 0, 0, 0})},
      {"enhanced, empty frame and bounds", emptyBounds.eof().build()},
      {"enhanced, frame too large", hugeFrame.eof().build()},
      {"enhanced, bounds too large", hugeBounds.eof().build()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemorySource source(row.bytes);
    TMetafile metafile;
    try {
      metafile.loadFromSource(source);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Metafile is not valid");
    }
    EXPECT_TRUE(metafile.empty());
  }
}

TEST(MetafileHeader, FailedLoadKeepsTheFormerPicture) {
  WmfBuilder good;
  good.window(0, 0, 30, 20).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  good.record(kRectangle, {20, 30, 0, 0}).eof();
  TMetafile metafile;
  const std::vector<std::uint8_t> goodBytes = good.plain();
  MemorySource first(goodBytes);
  metafile.loadFromSource(first);
  const std::vector<std::uint8_t> bad(40, 0);
  MemorySource second(bad);
  EXPECT_THROW(metafile.loadFromSource(second), EInvalidGraphic);
  EXPECT_EQ(metafile.width(), 30);
  EXPECT_EQ(metafile.height(), 20);
  EXPECT_EQ(renderToBitmap(metafile).pixel(10, 10), kRed);
}

// ---- through the picture and tiling ----

std::vector<std::uint8_t> smallScene(bool enhanced) {
  if (enhanced) {
    EmfBuilder emf;
    emf.bounds[2] = 9;
    emf.bounds[3] = 5;
    emf.record(kEmfSelectObject, {kStockNullPen});
    emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
    emf.record(kEmfRectangle, {0, 0, 4, 3});
    emf.record(kEmfSelectObject, {kStockBlackPen}).record(kEmfMoveTo, {0, 5});
    emf.record(kEmfLineTo, {10, 5});
    return emf.eof().build();
  }
  WmfBuilder wmf;
  wmf.window(0, 0, 10, 6).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {3, 4, 0, 0});
  wmf.pen(kPenSolid, 0, kBlack).select(2).record(kMoveTo, {5, 0}).record(kLineTo, {5, 10});
  return wmf.eof().placeable(0, 0, 10, 6, 96);
}

TEST(MetafilePicture, LoadAndSaveAsBmp) {
  TempDir dir;
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "emf" : "wmf");
    const std::string name = enhanced ? "scene.emf" : "scene.wmf";
    dir.write(name, smallScene(enhanced));
    TPicture picture;
    picture.loadFromFile(dir.path(name));
    ASSERT_NE(dynamic_cast<TMetafile*>(picture.graphic()), nullptr);
    picture.saveToFile(dir.path("out.bmp"));
    const TBitmap saved = readBytes(dir.read("out.bmp"));
    ASSERT_EQ(saved.width(), 10);
    ASSERT_EQ(saved.height(), 6);
    expectPixels(saved, {{0, 0, kRed, "rectangle"},
                         {3, 2, kRed, "rectangle's last pixel"},
                         {4, 2, kWhite, "right of the rectangle"},
                         {7, 5, kBlack, "bottom line"},
                         {7, 4, kWhite, "above the line"}});
  }
}

TEST(MetafilePicture, TiledThreeByTwoGivesSixCopies) {
  TempDir dir;
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "emf" : "wmf");
    const std::string name = dir.path(enhanced ? "tile.emf" : "tile.wmf");
    dir.write(enhanced ? "tile.emf" : "tile.wmf", smallScene(enhanced));
    const TBitmap single = render(smallScene(enhanced));
    const std::vector<std::vector<Color>> copy = pixelsOf(single);
    TPicture picture;
    Size size;
    ASSERT_TRUE(tileImage(
        name, picture, [] { return 3; }, [] { return 2; }, &size));
    EXPECT_EQ(size.width, 10);
    EXPECT_EQ(size.height, 6);
    const TBitmap& sheet = picture.bitmap();
    ASSERT_EQ(sheet.width(), 30);
    ASSERT_EQ(sheet.height(), 12);
    const std::vector<std::vector<Color>> pixels = pixelsOf(sheet);
    for (int ty = 0; ty < 2; ++ty) {
      for (int tx = 0; tx < 3; ++tx) {
        SCOPED_TRACE("copy " + std::to_string(tx) + "," + std::to_string(ty));
        std::vector<std::vector<Color>> part;
        for (int y = 0; y < 6; ++y) {
          const auto& row = pixels[static_cast<std::size_t>(ty * 6 + y)];
          part.emplace_back(row.begin() + tx * 10, row.begin() + tx * 10 + 10);
        }
        EXPECT_EQ(part, copy);
      }
    }
  }
}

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
    FontSpec unicode = c.font;
    unicode.charset = 0;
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
