#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/errors.h"
#include "core/memory.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// 2 by 2 pixels of 24 bits, bottom row first: rows of 6 pixel bytes and 2 of padding.
std::vector<std::uint8_t> pixels24() {
  return {0,   0, 255, 0,   255, 0,   0, 0,   // bottom: red, green
          255, 0, 0,   255, 255, 255, 0, 0};  // top: blue, white
}

TEST(BmpReader, RefusesDamagedFilesWithTheirErrors) {
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    const char* message;
  };
  auto fields = [](auto change) {
    return [change] {
      BmpFields f;
      f.pixels = pixels24();
      change(f);
      return f.build();
    };
  };
  const Case cases[] = {
      {"10 bytes", [] { return std::vector<std::uint8_t>(10, 'B'); }, kStreamReadError},
      {"13 bytes starting BM",
       [] {
         std::vector<std::uint8_t> b(13, 0);
         b[0] = 'B';
         b[1] = 'M';
         return b;
       },
       kStreamReadError},
      {"JPEG bytes",
       [] {
         std::vector<std::uint8_t> b(200, 0);
         b[0] = 0xFF;
         b[1] = 0xD8;
         return b;
       },
       kBitmapNotValid},
      {"ends inside the header-size field",
       [] {
         return std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0};
       },
       kBitmapNotValid},
      {"header size 20", fields([](BmpFields& f) { f.headerSize = 20; }), kBitmapNotValid},
      {"header larger than the file",
       [] {
         auto b = BmpFields{}.build();
         b[14] = 0xFF;
         b[15] = 0xFF;
         return b;
       },
       kBitmapNotValid},
      {"planes 2", fields([](BmpFields& f) { f.planes = 2; }), kBitmapNotValid},
      {"bit count 3", fields([](BmpFields& f) { f.bitCount = 3; }), kBitmapNotValid},
      {"bit fields at 24 bits", fields([](BmpFields& f) { f.compression = 3; }), kBitmapNotValid},
      {"width 0", fields([](BmpFields& f) { f.width = 0; }), kBitmapNotValid},
      {"negative width", fields([](BmpFields& f) { f.width = -2; }), kBitmapNotValid},
      {"height 0", fields([](BmpFields& f) { f.height = 0; }), kBitmapNotValid},
      {"JPEG compression", fields([](BmpFields& f) { f.compression = 4; }), kBitmapNotValid},
      {"RLE8 at 24 bits", fields([](BmpFields& f) { f.compression = 1; }), kBitmapNotValid},
      {"300 colours used", fields([](BmpFields& f) { f.colorsUsed = 300; }), kBitmapNotValid},
      {"colour table cut short",
       [] {
         BmpFields f;
         f.bitCount = 8;
         f.table = std::vector<std::uint8_t>(100, 0);
         return f.build();
       },
       kStreamReadError},
      {"masks cut short",
       [] {
         BmpFields f;
         f.bitCount = 16;
         f.compression = 3;
         f.afterHeader = {0, 0xF8, 0, 0};
         return f.build();
       },
       kStreamReadError},
      {"top-down RLE8",
       [] {
         BmpFields f;
         f.bitCount = 8;
         f.compression = 1;
         f.height = -2;
         f.table = tableBytes(std::vector<Color>(256));
         f.pixels = {0, 1};
         return f.build();
       },
       kBitmapNotValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readBytes(c.file());
      ADD_FAILURE() << "loaded";
    } catch (const PictureError& e) {
      EXPECT_EQ(e.what(), std::string(c.message));
    }
  }
}

TEST(BmpReader, EmptyFileIsAnEmptyPicture) {
  TBitmap bitmap = readBytes({});
  EXPECT_EQ(bitmap.width(), 0);
  EXPECT_EQ(bitmap.height(), 0);
  EXPECT_FALSE(bitmap.hasPixels());
}

TEST(BmpReader, ReadsRowsBottomUpAndTopDown) {
  BmpFields f;
  f.pixels = pixels24();
  TBitmap bottomUp = readBytes(f.build());
  EXPECT_EQ(pixelsOf(bottomUp), (std::vector<std::vector<Color>>{{kBlue, kWhite}, {kRed, kGreen}}));
  EXPECT_FALSE(bottomUp.topDown());

  f.height = -2;
  TBitmap topDown = readBytes(f.build());
  EXPECT_EQ(topDown.height(), 2);
  EXPECT_TRUE(topDown.topDown());
  EXPECT_EQ(pixelsOf(topDown), (std::vector<std::vector<Color>>{{kRed, kGreen}, {kBlue, kWhite}}));
}

TEST(BmpReader, CoreHeaderWithThreeByteEntries) {
  BmpFields f;
  f.headerSize = 12;
  f.width = 2;
  f.height = 1;
  f.bitCount = 8;
  for (int i = 0; i < 256; ++i) {
    f.table.insert(f.table.end(),
                   {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i)});
  }
  f.pixels = {3, 200, 0, 0};
  TBitmap bitmap = readBytes(f.build());
  EXPECT_TRUE(bitmap.coreHeader());
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Bits8);
  EXPECT_EQ(bitmap.pixel(0, 0), (Color{252, 0, 3}));
  EXPECT_EQ(bitmap.pixel(1, 0), (Color{55, 0, 200}));
  EXPECT_EQ(bitmap.format().colorTable[255], (RgbQuad{255, 0, 0, 0}));
}

TEST(BmpReader, MasksAfterOrInsideTheHeader) {
  // One 16-bit pixel 0xF800: all red under 5-6-5 masks.
  struct Case {
    std::uint32_t headerSize;
    bool masksInHeader;
  };
  for (Case c :
       {Case{40, false}, Case{52, true}, Case{56, true}, Case{108, true}, Case{124, true}}) {
    SCOPED_TRACE(c.headerSize);
    BmpFields f;
    f.headerSize = c.headerSize;
    f.width = 1;
    f.height = 1;
    f.bitCount = 16;
    f.compression = 3;
    std::vector<std::uint8_t> masks;
    appendU32(masks, 0xF800);
    appendU32(masks, 0x07E0);
    appendU32(masks, 0x001F);
    if (c.masksInHeader) {
      f.headerMasks = ColorMasks{0xF800, 0x07E0, 0x001F};
    } else {
      f.afterHeader = masks;
    }
    f.pixels = {0x00, 0xF8, 0, 0};
    TBitmap bitmap = readBytes(f.build());
    EXPECT_EQ(bitmap.pixel(0, 0), kRed);
    EXPECT_EQ(bitmap.format().masks, (ColorMasks{0xF800, 0x07E0, 0x001F}));
  }
}

TEST(BmpReader, SixteenBitsWithoutMasksAre555) {
  BmpFields f;
  f.width = 1;
  f.height = 1;
  f.bitCount = 16;
  f.pixels = {0x1F, 0x7C, 0, 0};  // 0x7C1F: red and blue at full
  EXPECT_EQ(readBytes(f.build()).pixel(0, 0), (Color{255, 0, 255}));
}

TEST(BmpReader, ShortColourTableAndTheDataAfterIt) {
  // 16 entries: the pixel data begin 64 bytes after the header.
  BmpFields f;
  f.width = 1;
  f.height = 1;
  f.bitCount = 8;
  f.colorsUsed = 16;
  std::vector<Color> colors(16, kBlack);
  colors[15] = kGreen;
  f.table = tableBytes(colors);
  f.pixels = {15, 0, 0, 0};
  auto file = f.build();
  ASSERT_EQ(file.size(), 14u + 40 + 64 + 4);
  TBitmap bitmap = readBytes(file);
  EXPECT_EQ(bitmap.pixel(0, 0), kGreen);
  EXPECT_EQ(bitmap.colorsUsed(), 16u);
  // An index past the entries the file gave reads as black.
  f.pixels = {200, 0, 0, 0};
  EXPECT_EQ(readBytes(f.build()).pixel(0, 0), kBlack);
}

TEST(BmpReader, PixelDataCutShortLeavesZeroRows) {
  BmpFields f;
  f.pixels = pixels24();
  f.pixels.resize(8);  // the bottom row only
  TBitmap bitmap = readBytes(f.build());
  EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::vector<Color>>{{kBlack, kBlack}, {kRed, kGreen}}));
}

TEST(BmpReader, DeclaredImageSizeLargerThanThePixelArray) {
  BmpFields f;
  f.pixels = pixels24();
  f.pixels.resize(64, 0xAB);  // more bytes than 2 rows of 8
  f.sizeImage = 64;
  TBitmap bitmap = readBytes(f.build());
  EXPECT_EQ(bitmap.imageSize(), 16u);
  EXPECT_EQ(bitmap.pixel(1, 0), kWhite);
}

TEST(BmpReader, WhereThePixelDataBegin) {
  // A file header pointing past the table is followed; one pointing into the headers or past
  // the end of the file is not.
  struct Case {
    const char* name;
    std::size_t gap;
    std::optional<std::uint32_t> offBits;
    Color topLeft;
  };
  const Case cases[] = {
      {"gap of 8 bytes, offset past it", 8, std::nullopt, kBlue},
      {"no gap, offset inside the header", 0, 20u, kBlue},
      {"no gap, offset past the end", 0, 5000u, kBlue},
      {"gap of 8 bytes, offset 0", 8, 0u, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields f;
    f.gap = std::vector<std::uint8_t>(c.gap, 0);
    f.pixels = pixels24();
    f.offBits = c.offBits;
    TBitmap bitmap = readBytes(f.build());
    EXPECT_EQ(bitmap.pixel(0, 0), c.topLeft);
  }
}

TEST(BmpReader, KeepsHeaderValuesAndTheTableOfADeeperFile) {
  BmpFields f;
  f.xPelsPerMeter = 2835;
  f.yPelsPerMeter = 1000;
  f.colorsUsed = 3;
  f.colorsImportant = 2;
  f.table = tableBytes({kRed, kGreen, kBlue});
  f.pixels = pixels24();
  TBitmap bitmap = readBytes(f.build());
  EXPECT_EQ(bitmap.xPelsPerMeter(), 2835);
  EXPECT_EQ(bitmap.yPelsPerMeter(), 1000);
  EXPECT_EQ(bitmap.colorsUsed(), 3u);
  EXPECT_EQ(bitmap.colorsImportant(), 2u);
  ASSERT_EQ(bitmap.palette().size(), 3u);
  EXPECT_EQ(bitmap.palette()[2], (RgbQuad{255, 0, 0, 0}));
  EXPECT_EQ(bitmap.pixel(0, 1), kRed);
}

TEST(BmpReader, DeclaredSizeBeyondMemoryFailsCleanly) {
  MemoryCap cap(64 << 20);
  BmpFields f;
  f.width = 30000;
  f.height = 30000;
  try {
    readBytes(f.build());
    ADD_FAILURE() << "loaded";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough memory for a bitmap of 30000 by 30000 pixels");
  }
}

TEST(BmpReader, DecodesRunLengthData) {
  std::vector<Color> colors(256, kBlack);
  colors[1] = kRed;
  colors[2] = kGreen;
  colors[3] = kBlue;
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::vector<std::uint8_t> data;
    std::vector<std::vector<Color>> rows;  // top first, 4 by 2
    std::vector<std::uint8_t> after{};     // in the file after the declared data
  };
  const Color K = kBlack, R = kRed, G = kGreen, B = kBlue;
  const Case cases[] = {
      {"RLE8 runs and a line end",
       8,
       1,
       {3, 1, 1, 2, 0, 0, 4, 3, 0, 1},
       {{B, B, B, B}, {R, R, R, G}}},
      {"RLE8 absolute run with padding",
       8,
       1,
       {0, 3, 2, 3, 1, 0, 0, 0, 1, 2, 0, 1},
       {{G, K, K, K}, {G, B, R, K}}},
      {"RLE8 delta", 8, 1, {0, 2, 2, 1, 1, 3, 0, 1}, {{K, K, B, K}, {K, K, K, K}}},
      {"RLE8 run past the right edge",
       8,
       1,
       {9, 1, 0, 0, 1, 2, 0, 1},
       {{G, K, K, K}, {R, R, R, R}}},
      {"RLE8 without an end", 8, 1, {2, 3}, {{K, K, K, K}, {B, B, K, K}}},
      {"RLE8 absolute run cut short, blue indexes after it",
       8,
       1,
       {0, 5, 1, 2},
       {{K, K, K, K}, {R, G, K, K}},
       std::vector<std::uint8_t>(8, 3)},
      {"RLE8 rows past the top", 8, 1, {0, 2, 0, 9, 1, 1, 0, 1}, {{K, K, K, K}, {K, K, K, K}}},
      {"RLE4 alternating run", 4, 2, {4, 0x12, 0, 0, 3, 0x33, 0, 1}, {{B, B, B, K}, {R, G, R, G}}},
      {"RLE4 absolute run", 4, 2, {0, 3, 0x31, 0x20, 0, 1}, {{K, K, K, K}, {B, R, G, K}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields f;
    f.width = 4;
    f.height = 2;
    f.bitCount = c.bitCount;
    f.compression = c.compression;
    f.table = tableBytes(std::vector<Color>(colors.begin(), colors.begin() + (1 << c.bitCount)));
    f.pixels = c.data;
    f.pixels.insert(f.pixels.end(), c.after.begin(), c.after.end());
    f.sizeImage = static_cast<std::uint32_t>(c.data.size());
    auto file = f.build();
    TBitmap bitmap = readBytes(file);
    EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Device);
    EXPECT_EQ(pixelsOf(bitmap), c.rows);
    EXPECT_EQ(bitmap.heldFile(), file);
    EXPECT_EQ(bitmap.palette().size(), std::size_t{1} << c.bitCount);
  }
}

}  // namespace
}  // namespace picture
