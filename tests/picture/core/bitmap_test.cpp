#include "core/bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "core/errors.h"
#include "core/memory.h"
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

TEST(PixelStorage, ResizeKeepsLeadingBytesAndGivesMemoryBack) {
  // Small blocks on the heap and large ones mapped, grown and shrunk both ways.
  struct Case {
    const char* name;
    std::size_t from, to;
    bool keepsAll;  // the memory held stays (a shrink to half or more)
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Case cases[] = {
      {"heap, grows", 1000, 3000, false},
      {"heap, shrinks a little", 3000, 2000, true},
      {"heap, shrinks well below", 3000, 100, false},
      {"heap to mapping", 1000, 5 * kMiB, false},
      {"mapping, grows", 5 * kMiB, 40 * kMiB, false},
      {"mapping, shrinks a little", 40 * kMiB, 39 * kMiB, true},
      {"mapping, shrinks well below", 40 * kMiB, 3 * kMiB, false},
      {"mapping to empty", 5 * kMiB, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer buffer(c.from);
    for (std::size_t i = 0; i < c.from; i += 4093) buffer.data()[i] = static_cast<std::uint8_t>(i);
    const std::size_t held = buffer.capacity();
    buffer.resize(c.to);
    EXPECT_EQ(buffer.size(), c.to);
    EXPECT_GE(buffer.capacity(), c.to);
    if (c.keepsAll) {
      EXPECT_EQ(buffer.capacity(), held);
    } else if (c.to < c.from) {
      EXPECT_LT(buffer.capacity(), held / 2 + 2 * kMiB);
    }
    for (std::size_t i = 0; i < std::min(c.from, c.to); i += 4093) {
      ASSERT_EQ(buffer.data()[i], static_cast<std::uint8_t>(i)) << i;
    }
    if (c.to > 0) buffer.data()[c.to - 1] = 1;  // the new end is there to write
  }
}

TEST(BitmapSize, SizeForOverwriteReusesStorageAndFailsCleanly) {
  TBitmap bitmap = TBitmap::create(100, 50, false, BitmapFormat{});
  bitmap.setPixel(7, 49, R);  // storage row 0 in a bottom-up bitmap
  int changes = 0;
  bitmap.setOnChange([&] { ++changes; });
  // Same width, more rows: the first rows in storage order keep their bytes.
  bitmap.setSizeForOverwrite(100, 80);
  EXPECT_EQ(sizeText(bitmap), "100x80");
  EXPECT_EQ(bitmap.pixel(7, 79), R);
  EXPECT_EQ(changes, 1);
  {
    // Growing needs only what is added: with a cap below the whole but above the growth, it
    // succeeds; with a cap below the growth, it fails and nothing changes.
    MemoryCap cap(100 * 4 * 50);
    bitmap.setSizeForOverwrite(100, 110);
    EXPECT_EQ(sizeText(bitmap), "100x110");
    EXPECT_THROW(bitmap.setSizeForOverwrite(300, 110), EOutOfResources);
    EXPECT_EQ(sizeText(bitmap), "100x110");
    EXPECT_EQ(bitmap.pixel(7, 109), R);
    EXPECT_EQ(changes, 2);
  }
  bitmap.setSizeForOverwrite(0, 110);
  EXPECT_FALSE(bitmap.hasPixels());
  EXPECT_EQ(sizeText(bitmap), "0x110");
}

// A bitmap read from a run-length file saves that file's own bytes, until any of its pixels is
// written: then it saves the pixels as they are.
TEST(BitmapPixels, WritingPixelsOfARunLengthBitmapDropsTheHeldFile) {
  const std::filesystem::path file =
      std::filesystem::path(QUILTORA_TESTDATA) / "bmpsuite" / "g" / "pal8rle.bmp";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing";
  struct Case {
    const char* name;
    void (*write)(TBitmap&);
  };
  const Case cases[] = {
      {"setPixel", [](TBitmap& b) { b.setPixel(1, 2, Color{1, 2, 3}); }},
      {"a writable row", [](TBitmap& b) { b.scanLine(2)[4] = 0x12; }},
      {"the writable storage", [](TBitmap& b) { b.bits()[0] = 0x34; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.loadFromFile(file.string());
    ASSERT_FALSE(bitmap.heldFile().empty());
    c.write(bitmap);
    EXPECT_TRUE(bitmap.heldFile().empty());
    const TBitmap reread = testing::readBytes(testing::writeBytes(bitmap));
    EXPECT_EQ(testing::pixelsOf(reread), testing::pixelsOf(bitmap));
  }
}

}  // namespace
}  // namespace picture
