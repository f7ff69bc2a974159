/*
 * Checks tiling a BMP file into a picture, resizing, loading and saving pictures, and writing a
 * tiled sheet straight to a file. Each test writes its source BMP into a TempDir, runs the
 * operation and compares the result with pixels worked out in the test or with another route's
 * bytes: a picture tiled step by step against one tiled fresh, and a streamed sheet against a
 * picture tiled and saved. The Tiling fixture writes a 2 by 2 24-bit tile before each test;
 * tileImage reads its counts through callables, across first, and rereads the file on every call.
 * Failures must leave the picture's size, format and bytes as they were and fire no change.
 */
#include "sheet/operations.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/bitmap.h"
#include "bmp/bmp_writer.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/picture.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Rows = std::vector<std::vector<Color>>;

const Color W = kWhite, R = kRed, G = kGreen, B = kBlue, K = kBlack;

// A tiling with fixed counts.
bool tile(const std::string& name, TPicture& picture, int across, int down) {
  // tileImage takes the counts as callables; these just return fixed values.
  return tileImage(
      name, picture, [=] { return across; }, [=] { return down; });
}

// A 24-bit picture one pixel wide and `height` high, its rows in a cycle of colours.
std::vector<std::uint8_t> make24Tall(int height) {
  std::vector<std::vector<Color>> rows;
  // Row y is red unless y is a multiple of 3; those rows alternate by parity: row 0 blue, row 3
  // green, row 6 blue.
  for (int y = 0; y < height; ++y) rows.push_back({y % 3 ? kRed : y % 2 ? kGreen : kBlue});
  return writeBytes(make24(rows));
}

class Tiling : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tile rows top first: red, green above blue, black.
    dir.write("tile.bmp", writeBytes(make24({{R, G}, {B, K}})));
    name = dir.path("tile.bmp");
  }
  TempDir dir;
  std::string name;
  TPicture picture;
};

TEST_F(Tiling, LaysCopiesSideBySideAndDown) {
  Size source;
  // The last argument receives the source file's size.
  ASSERT_TRUE(tileImage(
      name, picture, [] { return 3; }, [] { return 2; }, &source));
  EXPECT_EQ(source.width, 2);
  EXPECT_EQ(source.height, 2);
  EXPECT_EQ(sizeText(picture.bitmap()), "6x4");
  EXPECT_EQ(pixelsOf(picture.bitmap()),
            (Rows{{R, G, R, G, R, G}, {B, K, B, K, B, K}, {R, G, R, G, R, G}, {B, K, B, K, B, K}}));
  // The working bitmap kept the display format a new bitmap has.
  EXPECT_EQ(picture.bitmap().pixelFormat(), PixelFormat::Device);
}

TEST_F(Tiling, CountsBelowOneLeaveNoPixels) {
  struct Case {
    int across, down;
    const char* size;
  };
  // However far below 0 a product lies, it is a size of 0, and no failure.
  for (Case c : {Case{0, 2, "0x4"}, Case{2, 0, "4x0"}, Case{-3, 1, "0x2"}, Case{INT_MIN, 1, "0x2"},
                 Case{1, INT_MIN, "2x0"}, Case{INT_MIN, INT_MIN, "0x0"}, Case{1, 1, "2x2"}}) {
    SCOPED_TRACE(c.size);
    // {-3, 1} gives 0 by 2; INT_MIN counts, whose product with the tile's 2 pixels would not fit
    // an int, still give 0 in that direction.
    ASSERT_TRUE(tile(name, picture, c.across, c.down));
    EXPECT_EQ(sizeText(picture.bitmap()), c.size);
    // Only positive counts on both sides leave pixels; a sheet with one side 0 still keeps the
    // other side's size.
    EXPECT_EQ(picture.bitmap().hasPixels(), c.across > 0 && c.down > 0);
  }
}

TEST_F(Tiling, ReadsTheCountsAcrossFirst) {
  std::string order;
  ASSERT_TRUE(tileImage(
      name, picture,
      [&] {
        order += "across ";
        return 4;
      },
      [&] {
        order += "down";
        return 1;
      }));
  // The across callable must run before the down one.
  EXPECT_EQ(order, "across down");
  EXPECT_EQ(sizeText(picture.bitmap()), "8x2");
}

TEST_F(Tiling, EveryFormatAndOrientation) {
  // Sources whose copies land on byte boundaries and ones that do not, bottom-up and top-down.
  const Color Y{255, 255, 0};
  struct Case {
    const char* name;
    PixelFormat format;
    int width;
    bool topDown;
  };
  const Case cases[] = {
      {"1 bit, 3 wide", PixelFormat::Bits1, 3, false},
      {"1 bit, 8 wide", PixelFormat::Bits1, 8, true},
      {"4 bits, 3 wide", PixelFormat::Bits4, 3, true},
      {"8 bits", PixelFormat::Bits8, 3, false},
      {"16 bits", PixelFormat::Bits16, 3, true},
      {"24 bits", PixelFormat::Bits24, 5, false},
      {"32 bits", PixelFormat::Bits32, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapFormat format;
    format.pixelFormat = c.format;
    // RgbQuad holds BMP's blue, green, red, reserved order, so the second entry is Y; the tile
    // alternates Y and black as a checkerboard.
    format.colorTable = {RgbQuad{0, 0, 0, 0}, RgbQuad{0, 255, 255, 0}};
    Rows tileRows(3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < c.width; ++x) tileRows[y].push_back((x + y) % 2 ? Y : K);
    }
    dir.write("t.bmp", writeBytes(makeBitmap(format, tileRows, c.topDown)));
    TPicture sheet;
    ASSERT_TRUE(tile(dir.path("t.bmp"), sheet, 5, 3));
    Rows expected(9);
    for (int y = 0; y < 9; ++y) {
      // Each sheet pixel is tile pixel (x mod width, y mod 3), whatever the format's bit offsets
      // or row order.
      for (int x = 0; x < 5 * c.width; ++x) expected[y].push_back(tileRows[y % 3][x % c.width]);
    }
    EXPECT_EQ(pixelsOf(sheet.bitmap()), expected);
  }
}

TEST_F(Tiling, SameSizeDrawsOverThePresentPixels) {
  ASSERT_TRUE(tile(name, picture, 2, 1));
  const std::uint8_t* before = picture.bitmap().bits();
  ASSERT_TRUE(tile(name, picture, 2, 1));
  // Tiling again at the same size keeps the same pixel buffer instead of allocating a new one.
  EXPECT_EQ(picture.bitmap().bits(), before);
  EXPECT_EQ(pixelsOf(picture.bitmap()), (Rows{{R, G, R, G}, {B, K, B, K}}));
}

TEST_F(Tiling, StartsFromTheFileEachTime) {
  ASSERT_TRUE(tile(name, picture, 2, 1));
  // The resize and the rewritten one-pixel file show the tile is reread from disk and the sheet
  // rebuilt from it: 2 by 1 copies of one green pixel.
  ASSERT_TRUE(resizeBmp(picture.bitmap(), 9, 9));
  dir.write("tile.bmp", writeBytes(make24({{G}})));
  ASSERT_TRUE(tile(name, picture, 2, 1));
  EXPECT_EQ(pixelsOf(picture.bitmap()), (Rows{{G, G}}));
}

TEST_F(Tiling, MissingOrEmptyFiles) {
  ASSERT_TRUE(tile(name, picture, 1, 1));
  // A missing name, an empty name and a folder make tileImage return false and keep the 2 by 2
  // sheet; an existing empty file succeeds and leaves an empty picture.
  EXPECT_FALSE(tile(dir.path("gone.bmp"), picture, 3, 3));
  EXPECT_FALSE(tile("", picture, 3, 3));
  EXPECT_FALSE(tile(dir.path(""), picture, 3, 3));  // a folder is no file
  EXPECT_EQ(sizeText(picture.bitmap()), "2x2");

  dir.write("empty.bmp", {});
  ASSERT_TRUE(tile(dir.path("empty.bmp"), picture, 3, 3));
  EXPECT_EQ(sizeText(picture.bitmap()), "0x0");
}

TEST_F(Tiling, ReadsBmpContentWhateverTheName) {
  dir.write("photo.jpg", dir.read("tile.bmp"));
  ASSERT_TRUE(tile(dir.path("photo.jpg"), picture, 2, 1));
  EXPECT_EQ(sizeText(picture.bitmap()), "4x2");

  dir.write("short.bmp", std::vector<std::uint8_t>(10, 'B'));
  try {
    // Content decides the format, not the extension; a 10-byte file too short for a BMP throws
    // EReadError rather than returning false, and the sheet stays 4 by 2.
    tile(dir.path("short.bmp"), picture, 2, 1);
    ADD_FAILURE() << "tiled";
  } catch (const EReadError&) {
  }
  EXPECT_EQ(sizeText(picture.bitmap()), "4x2");
}

TEST_F(Tiling, ConvertsCopiesIntoAResizedPicture) {
  // An 8-bit file drawn into the display-format bitmap a resize leaves.
  BitmapFormat table;
  table.pixelFormat = PixelFormat::Bits8;
  table.colorTable = {RgbQuad{0, 0, 255, 0}, RgbQuad{255, 0, 0, 0}};
  dir.write("pal.bmp", writeBytes(makeBitmap(table, {{R, B}})));
  // resizeBmp leaves a display-format bitmap, into which the 8-bit copies are converted; with
  // blue-green-red table entries, index 0 is blue and index 1 red.
  ASSERT_TRUE(resizeBmp(picture.bitmap(), 5, 5));
  ASSERT_TRUE(tile(dir.path("pal.bmp"), picture, 2, 1));
  EXPECT_EQ(picture.bitmap().pixelFormat(), PixelFormat::Device);
  EXPECT_EQ(pixelsOf(picture.bitmap()), (Rows{{R, B, R, B}}));
}

TEST_F(Tiling, FailedSizeChangesLeaveThePictureAsItWas) {
  // Every check comes before the first size change: the working picture keeps its size, its
  // pixels and its format, and no change is reported.
  dir.write("ten.bmp", writeBytes(make24(Rows(10, std::vector<Color>(64, G)))));
  struct Case {
    const char* name;
    int across, down;
    std::uint64_t cap;  // 0: the machine's own memory
    const char* message;
  };
  // Sheets are 64 * across by 10 * down; when both sides overflow, the width is the one reported.
  // The last two cases fit 32 bits but not the cap: 192 by 1,000,000 under 1 MiB, 6400 by 1000
  // under 16 MiB.
  const Case cases[] = {
      {"width past 32 bits", 2000000000, 1, 0,
       "Not enough memory for a bitmap of 128000000000 by 10 pixels"},
      {"height past 32 bits", 1, 2000000000, 0,
       "Not enough memory for a bitmap of 64 by 20000000000 pixels"},
      {"both past 32 bits", 2000000000, 2000000000, 0,
       "Not enough memory for a bitmap of 128000000000 by 10 pixels"},
      {"width fits, the whole sheet does not", 3, 100000, 1 << 20,
       "Not enough memory for a bitmap of 192 by 1000000 pixels"},
      {"the sheet of the window's largest counts", 100, 100, 16 << 20,
       "Not enough memory for a bitmap of 6400 by 1000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A resized picture whose size no tiling of the file gives, as in the window after "Resize".
    TPicture picture;
    ASSERT_TRUE(tile(dir.path("ten.bmp"), picture, 1, 1));
    ASSERT_TRUE(resizeBmp(picture.bitmap(), 10, 10));
    picture.bitmap().setPixel(3, 4, R);
    const std::vector<std::uint8_t> before = writeBytes(picture.bitmap());
    int changes = 0;
    picture.setOnChange([&] { ++changes; });
    std::optional<MemoryCap> cap;
    // The MemoryCap is made only for a nonzero cap and lives until the end of this iteration,
    // around the tile call.
    if (c.cap != 0) cap.emplace(c.cap);
    try {
      tile(dir.path("ten.bmp"), picture, c.across, c.down);
      ADD_FAILURE() << "tiled";
    } catch (const EOutOfResources& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // After the throw the resized 10 by 10 picture, red pixel included, keeps its size, display
    // format and bytes, and onChange never ran.
    EXPECT_EQ(sizeText(picture.bitmap()), "10x10");
    EXPECT_EQ(picture.bitmap().pixelFormat(), PixelFormat::Device);
    EXPECT_TRUE(writeBytes(picture.bitmap()) == before);
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(Tiling, StepsGiveWhatAFreshTilingGives) {
  // A step reuses the sheet's storage and keeps the rows that already hold its copies; after
  // every step the sheet, padding bytes included, is what a new picture tiled at once holds.
  struct Format {
    const char* name;
    PixelFormat format;
    int width;
    bool topDown;
  };
  const Format formats[] = {
      {"1 bit, 3 wide", PixelFormat::Bits1, 3, false},
      {"1 bit, 8 wide, top-down", PixelFormat::Bits1, 8, true},
      {"4 bits, 2 wide", PixelFormat::Bits4, 2, false},
      {"8 bits, 3 wide, top-down", PixelFormat::Bits8, 3, true},
      {"16 bits, 3 wide", PixelFormat::Bits16, 3, false},
      {"24 bits, 5 wide", PixelFormat::Bits24, 5, false},
      {"24 bits, 5 wide, top-down", PixelFormat::Bits24, 5, true},
  };
  struct Counts {
    int across, down;
  };
  // Up and down "Extend y:", a step of "Extend x:", a count of 0 and back, a large shrink.
  const Counts steps[] = {{3, 2}, {3, 5}, {3, 4}, {3, 4}, {4, 4}, {4, 9}, {2, 9},
                          {2, 0}, {2, 3}, {7, 40}, {7, 1}, {1, 1}, {5, 3}};
  const Color Y{255, 255, 0};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    BitmapFormat format;
    format.pixelFormat = f.format;
    format.colorTable = {RgbQuad{0, 0, 0, 0}, RgbQuad{0, 255, 255, 0}};
    Rows tileRows(3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < f.width; ++x) tileRows[y].push_back((x * 2 + y) % 3 ? Y : K);
    }
    dir.write("t.bmp", writeBytes(makeBitmap(format, tileRows, f.topDown)));
    TPicture stepped;
    // stepped keeps one picture through all steps, so each step starts from the previous sheet;
    // fresh is new each time, and both must give the same size and the same file bytes.
    for (const Counts& c : steps) {
      SCOPED_TRACE(std::to_string(c.across) + " by " + std::to_string(c.down));
      ASSERT_TRUE(tile(dir.path("t.bmp"), stepped, c.across, c.down));
      TPicture fresh;
      ASSERT_TRUE(tile(dir.path("t.bmp"), fresh, c.across, c.down));
      EXPECT_EQ(sizeText(stepped.bitmap()), sizeText(fresh.bitmap()));
      EXPECT_TRUE(writeBytes(stepped.bitmap()) == writeBytes(fresh.bitmap()));
    }
  }
}

TEST_F(Tiling, KeptRowsAreOnlyThoseThatHoldTheCopies) {
  // What can make the present rows stale: the file changed (at the same size, in one pixel
  // away from the top left), a pixel drawn on the sheet, a resize in between.
  auto withCorner = [](Color corner) {
    Rows rows(3, std::vector<Color>(4, G));
    // The changed pixel is the bottom-right of the 4 by 3 copy, away from the top-left row and
    // column.
    rows[2][3] = corner;
    return writeBytes(make24(rows));
  };
  struct Case {
    const char* name;
    std::function<void(TempDir&, TPicture&)> between;
    Color corner;  // the bottom-right pixel of each copy afterwards
  };
  // In the drawn case, (11, 11) is the bottom-right pixel of copy (2, 3) in the 12 by 12 sheet;
  // the retiled sheet must show R there again, so drawn pixels are not kept.
  const Case cases[] = {
      {"nothing", [](TempDir&, TPicture&) {}, R},
      {"file changed", [&](TempDir& d, TPicture&) { d.write("c.bmp", withCorner(B)); }, B},
      {"pixel drawn on the last copy",
       [](TempDir&, TPicture& p) { p.bitmap().setPixel(4 * 3 - 1, 3 * 4 - 1, K); }, R},
      {"resized", [](TempDir&, TPicture& p) { ASSERT_TRUE(resizeBmp(p.bitmap(), 12, 12)); }, R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("c.bmp", withCorner(R));
    TPicture picture;
    ASSERT_TRUE(tile(dir.path("c.bmp"), picture, 3, 4));
    c.between(dir, picture);
    // Going from 3 by 4 to 3 by 5 adds a row of copies; every copy, the earlier rows included,
    // must match the file as it is now.
    ASSERT_TRUE(tile(dir.path("c.bmp"), picture, 3, 5));
    const TBitmap& sheet = picture.bitmap();
    ASSERT_EQ(sizeText(sheet), "12x15");
    for (int cy = 0; cy < 5; ++cy) {
      for (int cx = 0; cx < 3; ++cx) {
        // Each copy's bottom-right is at (4cx + 3, 3cy + 2) and its top-left at (4cx, 3cy).
        EXPECT_EQ(sheet.pixel(cx * 4 + 3, cy * 3 + 2), c.corner) << cx << ", " << cy;
        EXPECT_EQ(sheet.pixel(cx * 4, cy * 3), G) << cx << ", " << cy;
      }
    }
  }
}

TEST(Resize, AHugeDeclaredWidthCostsWhatTheOutputCosts) {
  // An 8-bit file of 128 bytes declaring 2147483647 by 6 pixels (the rows past the file read as
  // index 0), shrunk to 37 by 23: the stretch keeps one entry per output column, nothing per
  // source column. Index 1 (white) is only at the left of the bottom row (the file's first).
  BmpFields wide;
  wide.width = 2147483647;
  wide.height = 6;
  wide.bitCount = 8;
  wide.colorsUsed = 2;
  wide.table = tableBytes({kBlack, kWhite});
  wide.pixels = {1, 1, 1, 1};
  TempDir dir;
  dir.write("wide.bmp", wide.build());
  TPicture picture;
  try {
    picture.loadFromFile(dir.path("wide.bmp"));
  } catch (const EOutOfResources&) {
    GTEST_SKIP() << "this machine cannot map the 13 GB the picture declares";
  }
  ASSERT_TRUE(resizeBmp(picture.bitmap(), 37, 23));
  Rows expected(23, std::vector<Color>(37, K));
  for (int y = 0; y < 23; ++y) {
    // Output row y samples source row y * 6 / 23, so rows 20 to 22 (120 / 23 = 5) take the last
    // row from the top, the file's first, and only their column 0 shows its white pixels.
    if (y * 6 / 23 == 5) expected[static_cast<std::size_t>(y)][0] = W;
  }
  EXPECT_EQ(pixelsOf(picture.bitmap()), expected);
}

TEST(Picture, LoadKeepsTheFormerGraphicOnFailure) {
  TempDir dir;
  dir.write("good.bmp", writeBytes(make24({{R, G}})));
  dir.write("short.bmp", std::vector<std::uint8_t>(10, 0));
  dir.write("PHOTO.BMP", writeBytes(make24({{B}})));
  TPicture picture;
  int changes = 0;
  picture.setOnChange([&] { ++changes; });
  picture.loadFromFile(dir.path("good.bmp"));
  EXPECT_EQ(changes, 1);
  TGraphic* loaded = picture.graphic();

  struct Case {
    std::string name;
    std::string message;
  };
  // Each failure throws a PictureError subtype with its message and keeps the former graphic; the
  // missing notes.txt is reported by its extension, not as a missing file, while icon.ico passes
  // the extension check and fails to open.
  const Case failures[] = {
      {dir.path("short.bmp"), "Stream read error"},
      {dir.path("notes.txt"), "Unknown picture file extension (.txt)"},
      {dir.path("missing.bmp"),
       "Cannot open file \"" + dir.path("missing.bmp") + "\". No such file or directory"},
      {dir.path("icon.ico"),
       "Cannot open file \"" + dir.path("icon.ico") + "\". No such file or directory"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    try {
      picture.loadFromFile(c.name);
      ADD_FAILURE() << "loaded";
    } catch (const PictureError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(picture.graphic(), loaded);
  }
  // Only the first, successful load fired onChange.
  EXPECT_EQ(changes, 1);

  // An upper-case .BMP extension loads too.
  picture.loadFromFile(dir.path("PHOTO.BMP"));
  EXPECT_EQ(sizeText(picture.bitmap()), "1x1");
}

TEST(Picture, RelativeNamesAreShownAsFullPaths) {
  TPicture picture;
  try {
    // The message shows the name made absolute against the working folder, with no-such-dir/..
    // folded away even though no-such-dir does not exist.
    picture.loadFromFile("no-such-dir/../missing.bmp");
    ADD_FAILURE() << "loaded";
  } catch (const EFOpenError& e) {
    std::string expected = "Cannot open file \"" +
                           (std::filesystem::current_path() / "missing.bmp").string() +
                           "\". No such file or directory";
    EXPECT_EQ(e.what(), expected);
  }
}

TEST(Picture, BitmapViewAndSaving) {
  TempDir dir;
  TPicture picture;
  // With no graphic, saving creates no file.
  picture.saveToFile(dir.path("none.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir.path("none.bmp")));

  // With nothing loaded, bitmap() gives an empty bitmap that from then on is the picture's
  // graphic, and later calls return that same object.
  TBitmap& view = picture.bitmap();
  EXPECT_EQ(picture.graphic(), &view);
  EXPECT_EQ(sizeText(view), "0x0");
  EXPECT_EQ(&picture.bitmap(), &view);
  // "Resize" with nothing loaded, then "Save...": a white picture.
  ASSERT_TRUE(resizeBmp(picture.bitmap(), 2, 1));
  picture.saveToFile(dir.path("white.bmp"));
  EXPECT_EQ(pixelsOf(readBytes(dir.read("white.bmp"))), (Rows{{W, W}}));
}

}  // namespace
}  // namespace picture

namespace picture {
namespace {

using namespace picture::testing;

TEST(TiledSheet, WritesWhatTilingAndSavingWrite) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int across, down;
  };
  auto indexedFile = [](PixelFormat format, int width, int height, bool topDown, bool core) {
    BitmapFormat f;
    f.pixelFormat = format;
    f.colorTable = {RgbQuad{0, 0, 0, 0}, RgbQuad{0, 255, 255, 0}, RgbQuad{255, 0, 0, 0}};
    std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // 7x + 3y is x modulo 3, so every third column from x = 0 is black and the rest alternate
        // blue and yellow by the parity of x + y; with blue-green-red entries, table entry 2 is
        // blue.
        rows[static_cast<std::size_t>(y)].push_back((x * 7 + y * 3) % 3 == 0 ? kBlack
                                                    : (x + y) % 2            ? kBlue
                                                                             : Color{255, 255, 0});
      }
    }
    TBitmap bitmap = makeBitmap(f, rows, topDown);
    bitmap.setCoreHeader(core);
    bitmap.setHeaderValues(2835, 2835, 3, 3);
    return writeBytes(bitmap);
  };
  BmpFields rle;
  rle.width = 4;
  rle.height = 2;
  rle.bitCount = 8;
  // Compression 1 is 8-bit run-length: a run of 4 of index 1, end of line, 2 of index 0, 2 of
  // index 1, end of bitmap, so the bottom row is red and the top row black, black, red, red.
  rle.compression = 1;
  rle.colorsUsed = 2;
  rle.table = tableBytes({kBlack, kRed});
  rle.pixels = {4, 1, 0, 0, 2, 0, 2, 1, 0, 1};
  rle.sizeImage = static_cast<std::uint32_t>(rle.pixels.size());
  BmpFields padded;  // padding bytes that are not zero
  padded.width = 1;
  padded.height = 1;
  padded.pixels = {1, 2, 3, 0xEE};

  const Case cases[] = {
      {"1 bit, 5 wide", indexedFile(PixelFormat::Bits1, 5, 3, false, false), 3, 2},
      {"1 bit, 16 wide, top-down", indexedFile(PixelFormat::Bits1, 16, 3, true, false), 3, 2},
      {"4 bits, core header", indexedFile(PixelFormat::Bits4, 3, 2, false, true), 4, 3},
      {"8 bits, 3 colours used", indexedFile(PixelFormat::Bits8, 3, 2, false, false), 2, 5},
      {"16 bits, top-down", indexedFile(PixelFormat::Bits16, 3, 2, true, false), 3, 1},
      {"24 bits", indexedFile(PixelFormat::Bits24, 3, 2, false, false), 1, 4},
      {"32 bits", indexedFile(PixelFormat::Bits32, 3, 2, true, false), 2, 2},
      {"run-length", rle.build(), 3, 2},
      {"run-length, one copy", rle.build(), 1, 1},
      {"padding bytes, one copy", padded.build(), 1, 1},
      {"padding bytes, two copies", padded.build(), 2, 1},
      {"rows wider than a band", make24Tall(12000), 1000, 1},
      {"24 bits, 401 wide: wide copies, padded rows, many pieces",
       indexedFile(PixelFormat::Bits24, 401, 2, false, false), 3, 300},
      {"32 bits, 400 wide, top-down", indexedFile(PixelFormat::Bits32, 400, 3, true, false), 2, 5},
      {"8 bits, 2 wide: narrow copies side by side, a remainder",
       indexedFile(PixelFormat::Bits8, 2, 2, false, false), 700, 3},
      {"16 bits, 3 wide, top-down", indexedFile(PixelFormat::Bits16, 3, 4, true, false), 513, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.bmp", c.file);
    TPicture built;
    built.loadFromFile(dir.path("in.bmp"));
    ASSERT_TRUE(tile(dir.path("in.bmp"), built, c.across, c.down));
    built.saveToFile(dir.path("built.bmp"));

    const Size size = writeSheet(dir.path("in.bmp"), gridRequest(c.across, c.down),
                                 dir.path("streamed.bmp"));
    // The streamed sheet's reported size and its bytes must match the picture tiled and saved,
    // header included.
    EXPECT_EQ(sizeText(built.bitmap()),
              std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_TRUE(dir.read("streamed.bmp") == dir.read("built.bmp"));
  }
}

TEST(TiledSheet, FailuresLeaveTheOutput) {
  TempDir dir;
  dir.write("in.bmp", writeBytes(make24({{kRed, kRed}})));
  dir.write("out.bmp", {9, 9});
  // The open failure and both size failures leave the existing output untouched; the last sheet
  // would be 120,000 by 60,000 pixels, 21.6 billion bytes at 3 bytes each.
  EXPECT_THROW(writeSheet(dir.path("gone.bmp"), gridRequest(2, 2), dir.path("out.bmp")),
               EFOpenError);
  // Wider than a BMP file's 32-bit width can say: the format's limit, before memory.
  EXPECT_THROW(writeSheet(dir.path("in.bmp"), gridRequest(2147483647, 2), dir.path("out.bmp")),
               EWriteError);
  // 60000 by 60000 copies of 2 by 1 pixels at 24 bits are past 4 GiB.
  EXPECT_THROW(writeSheet(dir.path("in.bmp"), gridRequest(60000, 60000), dir.path("out.bmp")),
               EWriteError);
  EXPECT_EQ(dir.read("out.bmp"), (std::vector<std::uint8_t>{9, 9}));
}

}  // namespace
}  // namespace picture
