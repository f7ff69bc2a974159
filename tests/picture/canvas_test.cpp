#include "canvas.h"

#include <gtest/gtest.h>

#include "bitmap.h"
#include "operations.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Rows = std::vector<std::vector<Color>>;

const Color W = kWhite, R = kRed, G = kGreen, B = kBlue, K = kBlack;

BitmapFormat indexed(PixelFormat format, std::vector<Color> colors) {
  BitmapFormat f;
  f.pixelFormat = format;
  for (const Color& c : colors) f.colorTable.push_back(RgbQuad{c.blue, c.green, c.red, 0});
  return f;
}

TBitmap whiteDevice(int width, int height) {
  TBitmap bitmap;
  bitmap.setWidth(width);
  bitmap.setHeight(height);
  return bitmap;
}

TEST(CanvasDraw, CopiesAndClipsAtTheEdges) {
  TBitmap source = make24({{R, G}, {B, K}});
  struct Case {
    int x, y;
    Rows expected;
  };
  const Case cases[] = {
      {0, 0, {{R, G, W}, {B, K, W}}}, {1, 0, {{W, R, G}, {W, B, K}}},
      {2, 1, {{W, W, W}, {W, W, R}}}, {-1, -1, {{K, W, W}, {W, W, W}}},
      {3, 0, {{W, W, W}, {W, W, W}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    TBitmap target = make24({{W, W, W}, {W, W, W}});
    TCanvas(target).draw(c.x, c.y, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasDraw, ConvertsToTheTargetFormat) {
  struct Case {
    const char* name;
    BitmapFormat sourceFormat;
    BitmapFormat targetFormat;
    Rows source;
    Rows expected;
  };
  BitmapFormat b24;
  b24.pixelFormat = PixelFormat::Bits24;
  BitmapFormat device;
  BitmapFormat b565;
  b565.pixelFormat = PixelFormat::Bits16;
  b565.bitFields = true;
  b565.masks = {0xF800, 0x07E0, 0x001F};
  const Color orange{250, 120, 10}, darkRed{120, 0, 0}, grey{200, 200, 200};
  const Case cases[] = {
      {"24 bits to an 8-bit table: nearest entries",
       b24,
       indexed(PixelFormat::Bits8, {K, R, G, W}),
       {{orange, darkRed, {10, 200, 30}}},
       {{R, K, G}}},
      {"8 bits through its table to the display format",
       indexed(PixelFormat::Bits8, {B, G}),
       device,
       {{B, G, B}},
       {{B, G, B}}},
      {"4 bits to 1 bit of other colours",
       indexed(PixelFormat::Bits4, {R, grey, B}),
       indexed(PixelFormat::Bits1, {K, W}),
       {{R, grey, B}},
       {{K, W, K}}},
      {"device to 5-6-5", device, b565, {{R, G, B}}, {{R, G, B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source = makeBitmap(c.sourceFormat, c.source);
    TBitmap target = makeBitmap(c.targetFormat, {{W, W, W}});
    TCanvas(target).draw(0, 0, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasDraw, SubBytePixelsAtAnyOffset) {
  // Copies of 3 pixels land at bit offsets that are not byte boundaries.
  for (PixelFormat format : {PixelFormat::Bits1, PixelFormat::Bits4}) {
    SCOPED_TRACE(bitsPerPixel(format));
    BitmapFormat table = indexed(format, {K, W});
    TBitmap source = makeBitmap(table, {{K, W, K}});
    TBitmap target = makeBitmap(table, {std::vector<Color>(11, W)});
    for (int x = 0; x < 11; x += 3) TCanvas(target).draw(x, 0, source);
    EXPECT_EQ(pixelsOf(target), (Rows{{K, W, K, K, W, K, K, W, K, K, W}}));
  }
}

TEST(CanvasDraw, EmptySourceOrTargetDrawsNothing) {
  TBitmap empty;
  TBitmap target = make24({{R}});
  target.holdFile({1});
  TCanvas(target).draw(0, 0, empty);
  EXPECT_EQ(pixelsOf(target), (Rows{{R}}));
  EXPECT_FALSE(target.heldFile().empty());

  TBitmap noPixels;
  noPixels.setWidth(4);
  TCanvas(noPixels).draw(0, 0, target);
  EXPECT_FALSE(noPixels.hasPixels());
}

TEST(CanvasStretch, NearestNeighbour) {
  struct Case {
    const char* name;
    Rows source;
    int width, height;
    Rows expected;
  };
  const Case cases[] = {
      {"enlarged by 2: blocks",
       {{R, G}, {B, K}},
       4,
       4,
       {{R, R, G, G}, {R, R, G, G}, {B, B, K, K}, {B, B, K, K}}},
      {"checkerboard halved: one colour",
       {{R, G, R, G}, {G, R, G, R}, {R, G, R, G}, {G, R, G, R}},
       2,
       2,
       {{R, R}, {R, R}}},
      {"3 to 2 columns", {{R, G, B}}, 2, 1, {{R, G}}},
      {"1 to 3 rows", {{R, G}}, 2, 3, {{R, G}, {R, G}, {R, G}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source = make24(c.source);
    TBitmap target = whiteDevice(c.width, c.height);
    TCanvas(target).stretchDraw(Rect{0, 0, c.width, c.height}, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasStretch, ShrunkTwoColourPictureKeepsBlack) {
  // Black wins wherever any source pixel falling on a target pixel is black.
  TBitmap source = makeBitmap(indexed(PixelFormat::Bits1, {K, W}),
                              {{W, W, W, K}, {W, W, W, W}, {W, W, W, W}, {K, W, W, W}});
  TBitmap target = whiteDevice(2, 2);
  TCanvas(target).stretchDraw(Rect{0, 0, 2, 2}, source);
  EXPECT_EQ(pixelsOf(target), (Rows{{W, K}, {K, W}}));
  // Enlarged, it repeats pixels.
  TBitmap big = whiteDevice(8, 8);
  TCanvas(big).stretchDraw(Rect{0, 0, 8, 8}, source);
  EXPECT_EQ(big.pixel(6, 0), K);
  EXPECT_EQ(big.pixel(7, 1), K);
  EXPECT_EQ(big.pixel(5, 1), W);
}

TEST(ResizeBmp, Outcomes) {
  // Nothing loaded: a white picture of the size asked for.
  TBitmap empty;
  EXPECT_TRUE(resizeBmp(empty, 1, 1));
  EXPECT_EQ(pixelsOf(empty), (Rows{{W}}));

  // The same size still leaves the display format, colours kept.
  TBitmap palette = makeBitmap(indexed(PixelFormat::Bits8, {R, G}), {{R, G}});
  palette.setCoreHeader(true);
  palette.setHeaderValues(3780, 3780, 2, 2);
  EXPECT_TRUE(resizeBmp(palette, 2, 1));
  EXPECT_EQ(palette.pixelFormat(), PixelFormat::Device);
  EXPECT_EQ(pixelsOf(palette), (Rows{{R, G}}));
  EXPECT_FALSE(palette.coreHeader());
  EXPECT_EQ(palette.xPelsPerMeter(), 0);
  EXPECT_EQ(palette.colorsUsed(), 0u);
  EXPECT_TRUE(palette.palette().empty());

  TBitmap zero = make24({{R}});
  EXPECT_TRUE(resizeBmp(zero, 0, 5));
  EXPECT_EQ(sizeText(zero), "0x5");
  EXPECT_FALSE(zero.hasPixels());
}

TEST(ResizeBmp, FailureLeavesTheBitmap) {
  TBitmap bitmap = make24({{R, G}});
  MemoryCap cap(1 << 20);
  EXPECT_FALSE(resizeBmp(bitmap, 10000, 10000));
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Bits24);
  EXPECT_EQ(pixelsOf(bitmap), (Rows{{R, G}}));
}

}  // namespace
}  // namespace picture
