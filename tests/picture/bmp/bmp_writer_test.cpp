#include "bmp/bmp_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "io/formats.h"
#include "sheet/operations.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

struct Header {
  std::uint32_t fileSize, offBits, headerSize, compression, sizeImage, colorsUsed, colorsImportant;
  std::int32_t width, height, xPels, yPels;
  std::uint16_t bitCount;
};

Header headerOf(const std::vector<std::uint8_t>& file) {
  EXPECT_EQ(file.at(0), 'B');
  EXPECT_EQ(file.at(1), 'M');
  return Header{u32At(file, 2),
                u32At(file, 10),
                u32At(file, 14),
                u32At(file, 30),
                u32At(file, 34),
                u32At(file, 46),
                u32At(file, 50),
                static_cast<std::int32_t>(u32At(file, 18)),
                static_cast<std::int32_t>(u32At(file, 22)),
                static_cast<std::int32_t>(u32At(file, 38)),
                static_cast<std::int32_t>(u32At(file, 42)),
                u16At(file, 28)};
}

TEST(BmpWriter, ResizedTwoByTwoIsSeventyBytes) {
  TBitmap bitmap;
  ASSERT_TRUE(resizeBmp(bitmap, 2, 2));
  bitmap.setPixel(0, 1, kRed);  // bottom left
  auto file = writeBytes(bitmap);
  ASSERT_EQ(file.size(), 70u);
  Header h = headerOf(file);
  EXPECT_EQ(h.fileSize, 70u);
  EXPECT_EQ(h.offBits, 54u);
  EXPECT_EQ(h.headerSize, 40u);
  EXPECT_EQ(h.bitCount, 32);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.sizeImage, 16u);
  EXPECT_EQ(h.colorsUsed, 0u);
  EXPECT_EQ(h.height, 2);
  // The bottom row comes first: red, then white.
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 62),
            (std::vector<std::uint8_t>{0, 0, 255, 0, 255, 255, 255, 0}));
}

TEST(BmpWriter, EightBitsWithAFullTable) {
  BmpFields f;
  f.width = 3;
  f.height = 2;
  f.bitCount = 8;
  f.table = tableBytes(std::vector<Color>(256, kGreen));
  f.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  auto file = writeBytes(readBytes(f.build()));
  Header h = headerOf(file);
  EXPECT_EQ(h.offBits, 1078u);
  EXPECT_EQ(h.fileSize, 1086u);
  EXPECT_EQ(h.sizeImage, 8u);
  EXPECT_EQ(h.colorsUsed, 256u);
  EXPECT_EQ(file.size(), 1086u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 1078, file.begin() + 1081),
            (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BmpWriter, TwentyFourBitRowsArePadded) {
  TBitmap bitmap = make24({{kRed, kGreen, kBlue}});
  auto file = writeBytes(bitmap);
  Header h = headerOf(file);
  EXPECT_EQ(h.sizeImage, 12u);
  EXPECT_EQ(file.size(), 54u + 12);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()),
            (std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}));
}

TEST(BmpWriter, LoadAndSaveKeepsTheFileWhereItCan) {
  // A 24-bit file with an optional table of 3 entries and header values written as read.
  BmpFields f;
  f.colorsUsed = 3;
  f.colorsImportant = 1;
  f.xPelsPerMeter = 3780;
  f.yPelsPerMeter = 3780;
  f.sizeImage = 16;
  f.table = tableBytes({kRed, kGreen, kBlue});
  f.pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  auto original = f.build();
  auto saved = writeBytes(readBytes(original));
  EXPECT_EQ(saved, original);
  Header h = headerOf(saved);
  EXPECT_EQ(h.offBits, 54u + 4 * 3);
  EXPECT_EQ(h.colorsUsed, 3u);

  // A top-down file keeps its negative height.
  f.height = -2;
  EXPECT_EQ(writeBytes(readBytes(f.build())), f.build());
}

TEST(BmpWriter, RunLengthFileRoundTripsUntilChanged) {
  BmpFields f;
  f.width = 4;
  f.height = 2;
  f.bitCount = 8;
  f.compression = 1;
  f.table = tableBytes({kBlack, kRed});
  f.colorsUsed = 2;
  f.pixels = {4, 1, 0, 0, 4, 1, 0, 1};
  auto original = f.build();
  TBitmap bitmap = readBytes(original);
  EXPECT_EQ(writeBytes(bitmap), original);

  // Any change drops the held file: the bitmap is written as 32 bits with its palette.
  TBitmap copy = readBytes(original);
  TCanvas(bitmap).draw(0, 0, copy);
  auto redrawn = writeBytes(bitmap);
  Header h = headerOf(redrawn);
  EXPECT_EQ(h.bitCount, 32);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.colorsUsed, 2u);
  EXPECT_EQ(h.offBits, 54u + 8);
  EXPECT_EQ(redrawn.size(), 54u + 8 + 32);
}

TEST(BmpWriter, CoreHeaderVariant) {
  BmpFields f;
  f.headerSize = 12;
  f.width = 3;
  f.height = 1;
  f.bitCount = 4;
  for (int i = 0; i < 16; ++i) f.table.insert(f.table.end(), {static_cast<std::uint8_t>(i), 1, 2});
  f.pixels = {0x12, 0x30, 0, 0};
  auto original = f.build();
  auto saved = writeBytes(readBytes(original));
  EXPECT_EQ(saved, original);
  EXPECT_EQ(u32At(saved, 10), 26u + 3 * 16);

  // A top-down bitmap and sizes past 16 bits do not fit the core header: the info header is
  // written instead.
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits8;
  TBitmap topDown = TBitmap::create(2, 2, true, format);
  topDown.setCoreHeader(true);
  auto topDownFile = writeBytes(topDown);
  EXPECT_EQ(u32At(topDownFile, 14), 40u);
  EXPECT_EQ(static_cast<std::int32_t>(u32At(topDownFile, 22)), -2);

  TBitmap wide = readBytes(original);
  wide.setWidth(70000);
  auto wideFile = writeBytes(wide);
  EXPECT_EQ(u32At(wideFile, 14), 40u);
  EXPECT_EQ(u32At(wideFile, 18), 70000u);
}

TEST(BmpWriter, TopDownDisplayBitmapIsWrittenBottomUp) {
  // The display format is always written bottom-up: the rows go out in reverse, into memory
  // and into a file alike.
  TBitmap bitmap =
      makeBitmap(BitmapFormat{}, {{kRed, kGreen}, {kBlue, kBlack}, {kWhite, kRed}}, true);
  TempDir dir;
  bitmap.saveToFile(dir.path("out.bmp"));
  for (const auto& file : {writeBytes(bitmap), dir.read("out.bmp")}) {
    ASSERT_EQ(file.size(), 54u + 3 * 8);
    EXPECT_EQ(static_cast<std::int32_t>(u32At(file, 22)), 3);
    const std::vector<std::uint8_t> rows(file.begin() + 54, file.end());
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0,   255, 0,     // white, red
                                               255, 0,   0,   0, 0, 0,   0,   0,     // blue, black
                                               0,   0,   255, 0, 0, 255, 0,   0}));  // red, green
  }
}

TEST(BmpWriter, BitFieldMasks) {
  struct Case {
    PixelFormat format;
    ColorMasks masks;
    ColorMasks written;
  };
  const Case cases[] = {
      {PixelFormat::Bits16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}},
      {PixelFormat::Bits16, {}, {0xF800, 0x07E0, 0x001F}},
      {PixelFormat::Bits32, {}, {0xFF0000, 0xFF00, 0xFF}},
      {PixelFormat::Bits32, {0xFF, 0xFF00, 0xFF0000}, {0xFF, 0xFF00, 0xFF0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bitsPerPixel(c.format));
    BitmapFormat format;
    format.pixelFormat = c.format;
    format.bitFields = true;
    format.masks = c.masks;
    auto file = writeBytes(TBitmap::create(1, 1, false, format));
    EXPECT_EQ(u32At(file, 30), 3u);
    EXPECT_EQ(u32At(file, 10), 14u + 40 + 12);
    EXPECT_EQ((ColorMasks{u32At(file, 54), u32At(file, 58), u32At(file, 62)}), c.written);
  }
}

TEST(BmpWriter, EmptyMasksStandForTheUsualOnes) {
  // Read and written alike, so that loading and saving keeps the colours.
  for (std::uint16_t bits : {16, 32}) {
    SCOPED_TRACE(bits);
    BmpFields f;
    f.width = 1;
    f.height = 1;
    f.bitCount = bits;
    f.compression = 3;
    f.afterHeader = std::vector<std::uint8_t>(12, 0);
    f.pixels = bits == 16 ? std::vector<std::uint8_t>{0x00, 0xF8, 0, 0}
                          : std::vector<std::uint8_t>{0, 0, 0xFF, 0};
    TBitmap loaded = readBytes(f.build());
    EXPECT_EQ(loaded.pixel(0, 0), kRed);
    TBitmap again = readBytes(writeBytes(loaded));
    EXPECT_EQ(again.pixel(0, 0), kRed);
  }
}

TEST(BmpWriter, WritesOnlyTheColoursUsed) {
  BmpFields f;
  f.width = 1;
  f.height = 1;
  f.bitCount = 8;
  f.colorsUsed = 16;
  f.sizeImage = 4;
  f.table = tableBytes(std::vector<Color>(16, kBlue));
  f.pixels = {5, 0, 0, 0};
  auto original = f.build();
  EXPECT_EQ(writeBytes(readBytes(original)), original);

  // Drawing resets the colour count: the whole 256-entry table is written.
  TBitmap bitmap = readBytes(original);
  TBitmap source = readBytes(original);
  TCanvas(bitmap).draw(0, 0, source);
  auto redrawn = writeBytes(bitmap);
  EXPECT_EQ(u32At(redrawn, 46), 256u);
  EXPECT_EQ(u32At(redrawn, 10), 14u + 40 + 1024);
}

TEST(BmpWriter, EmptyBitmapWritesAnEmptyFile) {
  TempDir dir;
  TBitmap bitmap;
  bitmap.saveToFile(dir.path("empty.bmp"));
  EXPECT_TRUE(std::filesystem::exists(dir.path("empty.bmp")));
  EXPECT_TRUE(dir.read("empty.bmp").empty());
}

// A file that ends early leaves rows it never held; they are saved as zeros without being read,
// and a pixel drawn there afterwards is saved as drawn.
TEST(BmpWriter, RowsAShortFileDidNotHoldAreSavedAsZeros) {
  BmpFields fields;
  fields.width = 3;
  fields.height = 4;  // rows of 12 bytes
  fields.pixels = std::vector<std::uint8_t>(18, 0xAB);  // one row and a half
  TBitmap bitmap = readBytes(fields.build());
  const std::vector<std::uint8_t> saved = writeBytes(bitmap);
  ASSERT_EQ(saved.size(), 54u + 48u);
  std::vector<std::uint8_t> pixels(saved.begin() + 54, saved.end());
  std::vector<std::uint8_t> want(48, 0);
  std::fill(want.begin(), want.begin() + 18, 0xAB);
  EXPECT_EQ(pixels, want);

  bitmap.setPixel(2, 0, kBlue);  // the top row, the last in the file
  const std::vector<std::uint8_t> drawn = writeBytes(bitmap);
  EXPECT_EQ(drawn[54 + 36 + 6], 255);  // blue byte of pixel 2 of the last row
  EXPECT_EQ(drawn[54 + 36 + 7], 0);
}

// The limit is on the whole file: headers, masks and table count with the pixels. Rows, table
// entries and masks come in multiples of 4 bytes and the two headers are 54 bytes, so a file is
// 2 more than a multiple of 4 long: 2^32 - 2 bytes is the largest there is, 2^32 + 2 the next.
// Only headers are made, so these cost no memory.
TEST(BmpWriter, FilesUpToFourGibibytesLessOneAreWrittenAndNoLarger) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  struct Case {
    const char* name;
    PixelFormat format;
    bool bitFields;
    int width;
    int height;
    std::uint64_t fileSize;
  };
  const Case cases[] = {
      {"32 bits, largest", PixelFormat::Bits32, false, 46654, 23015, kLimit - 2},
      {"32 bits, one past", PixelFormat::Bits32, false, 45083, 23817, kLimit + 2},
      {"24 bits with padding, largest", PixelFormat::Bits24, false, 62205, 23015, kLimit - 2},
      {"24 bits with padding, one past", PixelFormat::Bits24, false, 60110, 23817, kLimit + 2},
      {"8 bits and 1024 bytes of table, largest", PixelFormat::Bits8, false, 58040081, 74,
       kLimit - 2},
      {"8 bits and 1024 bytes of table, one past", PixelFormat::Bits8, false, 79145, 54265,
       kLimit + 2},
      {"bit fields, largest", PixelFormat::Bits32, true, 10631107, 101, kLimit - 2},
      {"bit fields, one past", PixelFormat::Bits32, true, 131056, 8193, kLimit + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.format.pixelFormat = c.format;
    shape.format.bitFields = c.bitFields;
    if (c.format == PixelFormat::Bits8) shape.format.colorTable.assign(256, RgbQuad{});
    BmpLayout layout;
    layout.width = shape.width;
    layout.height = shape.height;
    layout.format = &shape.format;
    layout.palette = &shape.palette;
    const Format& bmp = *Formats::instance().named("bmp");
    if (c.fileSize >= kLimit) {
      try {
        (void)bmpHeaders(layout);
        ADD_FAILURE() << "headers made";
      } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), kTooLargeForBmp);
      }
      EXPECT_THROW((void)bmp.openSink(shape), EWriteError);
      continue;
    }
    const std::vector<std::uint8_t> headers = bmpHeaders(layout);
    EXPECT_EQ(u32At(headers, 2), c.fileSize);
    EXPECT_EQ(std::uint64_t{u32At(headers, 10)} + u32At(headers, 34), c.fileSize);
    // The sink of a sheet of that shape opens and starts the file with the same headers.
    MemorySink out;
    bmp.openSink(shape)->begin(out);
    EXPECT_EQ(out.bytes(), headers);
  }
}

TEST(SaveToFile, ReplacesTheFileWhole) {
  TempDir dir;
  dir.write("out.bmp", std::vector<std::uint8_t>(5000, 7));
  ::chmod(dir.path("out.bmp").c_str(), 0640);
  TBitmap bitmap = make24({{kRed}});
  bitmap.saveToFile(dir.path("out.bmp"));
  EXPECT_EQ(dir.read("out.bmp"), writeBytes(bitmap));
  struct stat info {};
  ASSERT_EQ(::stat(dir.path("out.bmp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SaveToFile, FailuresLeaveTheFormerFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("folder.bmp"));
  struct Case {
    std::string target;
    std::string message;
  };
  const Case cases[] = {
      {dir.path("missing/out.bmp"),
       "Cannot create file \"" + dir.path("missing/out.bmp") + "\". No such file or directory"},
      {dir.path("folder.bmp"),
       "Cannot create file \"" + dir.path("folder.bmp") + "\". Is a directory"},
  };
  TBitmap bitmap = make24({{kRed}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    try {
      bitmap.saveToFile(c.target);
      ADD_FAILURE() << "saved";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder.bmp")));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define QUILTORA_LARGE_BUFFERS_UNTOUCHED 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define QUILTORA_LARGE_BUFFERS_UNTOUCHED 1
#endif
#endif

TEST(SaveToFile, PictureTooLargeForTheFormatLeavesTheFormerFile) {
#ifndef QUILTORA_LARGE_BUFFERS_UNTOUCHED
  GTEST_SKIP() << "needs untouched multi-gigabyte buffers";
#else
  // 33000 by 33000 at 32 bits is past 4 GiB; its pages are never touched.
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits32;
  TBitmap huge;
  try {
    huge = TBitmap::create(33000, 33000, false, format);
  } catch (const EOutOfResources&) {
    GTEST_SKIP() << "not enough memory on this machine";
  }
  TempDir dir;
  dir.write("out.bmp", {1, 2, 3});
  try {
    huge.saveToFile(dir.path("out.bmp"));
    ADD_FAILURE() << "saved";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "The picture is too large for a BMP file");
  }
  EXPECT_EQ(dir.read("out.bmp"), (std::vector<std::uint8_t>{1, 2, 3}));
#endif
}

}  // namespace
}  // namespace picture
