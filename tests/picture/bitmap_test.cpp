#include "bitmap.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

const Color W = kWhite, R = kRed, G = kGreen, B = kBlue, K = kBlack;

TEST(BitmapSize, NewBitmapHasNoPixelsUntilBothSidesAreSet) {
  TBitmap bitmap;
  int changes = 0;
  bitmap.setOnChange([&] { ++changes; });
  bitmap.setWidth(3);
  EXPECT_EQ(bitmap.width(), 3);
  EXPECT_FALSE(bitmap.hasPixels());
  bitmap.setHeight(2);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Device);
  EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{W, W, W}, {W, W, W}}));
  EXPECT_EQ(changes, 2);
  // The same value again changes nothing and reports nothing.
  const std::uint8_t* before = bitmap.bits();
  bitmap.setWidth(3);
  EXPECT_EQ(bitmap.bits(), before);
  EXPECT_EQ(changes, 2);
}

TEST(BitmapSize, KeepsTheOldPixelsAtTheTopLeftInItsOwnFormat) {
  struct Case {
    const char* name;
    BitmapFormat format;
    bool topDown;
  };
  BitmapFormat b24;
  b24.pixelFormat = PixelFormat::Bits24;
  BitmapFormat b16;
  b16.pixelFormat = PixelFormat::Bits16;
  // The white of a table without white is its nearest entry.
  const Case cases[] = {
      {"24 bits", b24, false},
      {"24 bits top-down", b24, true},
      {"16 bits", b16, false},
      {"8 bits", indexed(PixelFormat::Bits8, {K, R, G, B, W}), false},
      {"4 bits", indexed(PixelFormat::Bits4, {K, R, G, B, W}), false},
      {"1 bit, red and white", indexed(PixelFormat::Bits1, {R, W}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool twoColours = c.format.pixelFormat == PixelFormat::Bits1;
    const Color X = R, Y = twoColours ? R : G;
    TBitmap bitmap = makeBitmap(c.format, {{X, Y}, {Y, X}}, c.topDown);
    bitmap.setWidth(3);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{X, Y, W}, {Y, X, W}}));
    bitmap.setHeight(3);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{X, Y, W}, {Y, X, W}, {W, W, W}}));
    bitmap.setWidth(1);
    bitmap.setHeight(2);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{X}, {Y}}));
    EXPECT_EQ(bitmap.pixelFormat(), c.format.pixelFormat);
    EXPECT_EQ(bitmap.topDown(), c.topDown);
  }
}

TEST(BitmapSize, TwoColourBitmapKeepsItsOwnColours) {
  TBitmap bitmap = makeBitmap(indexed(PixelFormat::Bits1, {R, B}), {{R, B}});
  bitmap.setWidth(9);
  EXPECT_EQ(bitmap.pixel(0, 0), R);
  EXPECT_EQ(bitmap.pixel(1, 0), B);
  EXPECT_EQ(bitmap.format().colorTable[0], (RgbQuad{0, 0, 255, 0}));
  // The nearest to white of red and blue is red (index 0); the first wins a tie.
  EXPECT_EQ(bitmap.pixel(8, 0), R);
}

TEST(BitmapSize, ZeroLeavesNoPixelsAndTheFormatStays) {
  TBitmap bitmap = make24({{R, G}});
  bitmap.holdFile({1, 2, 3});
  bitmap.setWidth(0);
  EXPECT_FALSE(bitmap.hasPixels());
  EXPECT_EQ(bitmap.width(), 0);
  EXPECT_EQ(bitmap.height(), 1);
  EXPECT_TRUE(bitmap.heldFile().empty());
  bitmap.setWidth(2);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Bits24);
  EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{W, W}}));
  bitmap.setHeight(-5);  // taken as 0
  EXPECT_EQ(bitmap.height(), 0);
  EXPECT_FALSE(bitmap.hasPixels());
}

TEST(BitmapSize, FailureLeavesEverythingAsItWas) {
  TBitmap bitmap = make24({{R, G}});
  MemoryCap cap(1 << 20);
  try {
    bitmap.setWidth(1000000);
    ADD_FAILURE() << "grew";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough memory for a bitmap of 1000000 by 1 pixels");
  }
  EXPECT_EQ(bitmap.width(), 2);
  EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{R, G}}));
}

}  // namespace
}  // namespace picture
