// Sheet layouts: every pixel of a sheet against the layout worked out pixel by pixel, and the
// streamed file against the same sheet built in memory and saved.
#include "sheet/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/picture.h"
#include "io/bitmap_sink.h"
#include "test_support.h"

namespace picture {
namespace {

using testing::indexed;
using testing::makeBitmap;
using testing::pixelsOf;
using testing::TempDir;

// A source whose every pixel differs from its neighbours, drawn from `palette`.
std::vector<std::vector<Color>> patterned(int width, int height,
                                          const std::vector<Color>& palette) {
  // Rows are built top row first; the colour index is (7x + 3y + xy) mod the palette size, so with
  // the seven-colour palette pixel (2, 1) takes (14 + 3 + 2) mod 7 = 5, and with the two-colour
  // 1-bit palette the index is the parity of 7x + 3y + xy.
  std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows[y].push_back(palette[static_cast<std::size_t>(x * 7 + y * 3 + x * y) % palette.size()]);
    }
  }
  return rows;
}

// Floored modulo: the result lies in [0, size) for a negative v too, where % alone would give a
// negative remainder; wrapped(-3, 7) = ((-3 % 7) + 7) % 7 = 4. size must be positive.
std::int64_t wrapped(std::int64_t v, std::int64_t size) { return ((v % size) + size) % size; }

// frac(k * p / q) * pitch, rounded down; k may be negative.
std::int64_t shiftOf(std::int64_t k, Fraction f, std::int64_t pitch) {
  // The product k * p is taken in __int128 so it does not overflow 64 bits. The remainder is
  // wrapped so a negative k still gives a fraction in [0, 1): shiftOf(1, 1/2, 7) = 1 * 7 / 2 = 3,
  // and shiftOf(-1, 1/3, 7) wraps -1 to 2, giving 2 * 7 / 3 = 4.
  const auto p = static_cast<__int128>(f.numerator);
  const auto q = static_cast<__int128>(f.denominator);
  return static_cast<std::int64_t>(wrapped(static_cast<std::int64_t>(k * p % q), q) * pitch / q);
}

// The copy (or gap) at `position` of an endless strip of copies and gaps of `pitch`.
std::int64_t copyAt(std::int64_t position, std::int64_t pitch) {
  // Floored division, exact because the wrapped remainder is taken off first: position -1 with
  // pitch 7 gives (-1 - 6) / 7 = -1, the copy before the first, where plain division would give 0.
  return (position - wrapped(position, pitch)) / pitch;
}

// The sheet worked out one pixel at a time from what each option means: row k of copies is an
// endless strip of copies and gaps moved right by its shift, then cut to the sheet; a column,
// likewise downwards.
std::vector<std::vector<Color>> expectedSheet(const std::vector<std::vector<Color>>& tile,
                                              const SheetLayout& layout) {
  // The tile's width comes from its first row and its height from the row count. Without fill the
  // sheet has no trailing gap: 3 copies 5 wide with gap 2 give a pitch of 7 and a width of 3 * 7 -
  // 2 = 19.
  const int w = static_cast<int>(tile[0].size());
  const int h = static_cast<int>(tile.size());
  const std::int64_t pw = w + layout.gap;
  const std::int64_t ph = h + layout.gap;
  const std::int64_t sw = layout.fill ? layout.fill->width : layout.across * pw - layout.gap;
  const std::int64_t sh = layout.fill ? layout.fill->height : layout.down * ph - layout.gap;
  std::vector<std::vector<Color>> sheet(static_cast<std::size_t>(sh));
  for (std::int64_t y = 0; y < sh; ++y) {
    for (std::int64_t x = 0; x < sw; ++x) {
      // The brick shift is picked by the unshifted row y / ph; the column is found only after that
      // shift and then picks its own half-drop shift, so with both shifts rows move first and each
      // column drops by its shifted index.
      const std::int64_t xs = x - shiftOf(y / ph, layout.shiftRows, pw);
      const std::int64_t column = copyAt(xs, pw);
      const std::int64_t ys = y - shiftOf(column, layout.shiftColumns, ph);
      const std::int64_t row = copyAt(ys, ph);
      // Offsets within the pitch at or past the copy's size are gap pixels and keep the background
      // colour.
      const std::int64_t tx = wrapped(xs, pw);
      const std::int64_t ty = wrapped(ys, ph);
      Color c = layout.background;
      if (tx < w && ty < h) {
        // wrapped(column, 2) is 1 for every odd copy, negative ones included, so the partial copy
        // shifted in before the first (column -1) is mirrored and the alternation carries across
        // the sheet's edge.
        const std::int64_t sx = layout.mirrorX && wrapped(column, 2) ? w - 1 - tx : tx;
        const std::int64_t sy = layout.mirrorY && wrapped(row, 2) ? h - 1 - ty : ty;
        c = tile[sy][sx];
      }
      sheet[y].push_back(c);
    }
  }
  return sheet;
}

const Color kRed{255, 0, 0};
const Color kGreen{0, 255, 0};
const Color kBlue{0, 0, 255};
const Color kWhite{255, 255, 255};
const Color kBlack{0, 0, 0};
const Color kGrey{128, 128, 128};

// One layout case: the tile's pixel format and size, and the layout applied to it.
struct LayoutCase {
  const char* name;
  PixelFormat pixels;
  int width;
  int height;
  SheetLayout layout;
};

// Every other layout option keeps SheetLayout's default.
SheetLayout grid(int across, int down) {
  SheetLayout l;
  l.across = across;
  l.down = down;
  return l;
}
// Takes the layout by value, applies `change` to that copy and returns it, so each case reads as
// one expression.
SheetLayout with(SheetLayout l, auto change) {
  change(l);
  return l;
}

std::vector<LayoutCase> layoutCases() {
  // Fractions given as numerator and denominator, with no long digits; tenth stands for 3/10.
  const Fraction half{1, 2, {}};
  const Fraction third{1, 3, {}};
  const Fraction tenth{3, 10, {}};
  return {
      {"plain 3x2, 24-bit", PixelFormat::Bits24, 5, 3, grid(3, 2)},
      {"gap 2, 24-bit", PixelFormat::Bits24, 5, 3, with(grid(3, 2), [](auto& l) { l.gap = 2; })},
      {"gap, black, 8-bit", PixelFormat::Bits8, 3, 3,
       with(grid(2, 3),
            [](auto& l) {
              l.gap = 1;
              l.background = kBlack;
            })},
      {"mirror x", PixelFormat::Bits24, 5, 3, with(grid(3, 2), [](auto& l) { l.mirrorX = true; })},
      {"mirror y", PixelFormat::Bits32, 5, 3, with(grid(2, 3), [](auto& l) { l.mirrorY = true; })},
      {"mirror xy, gap", PixelFormat::Bits24, 4, 3,
       with(grid(3, 3),
            [](auto& l) {
              l.mirrorX = l.mirrorY = true;
              l.gap = 1;
            })},
      {"brick half", PixelFormat::Bits24, 5, 3,
       with(grid(4, 3), [&](auto& l) { l.shiftRows = half; })},
      {"brick third, gap", PixelFormat::Bits16, 5, 2,
       with(grid(3, 4),
            [&](auto& l) {
              l.shiftRows = third;
              l.gap = 2;
            })},
      {"half-drop", PixelFormat::Bits24, 3, 5,
       with(grid(3, 3), [&](auto& l) { l.shiftColumns = half; })},
      {"half-drop 0.3, mirror y", PixelFormat::Bits24, 3, 5,
       with(grid(4, 2),
            [&](auto& l) {
              l.shiftColumns = tenth;
              l.mirrorY = true;
            })},
      {"both shifts", PixelFormat::Bits24, 4, 3,
       with(grid(3, 3),
            [&](auto& l) {
              l.shiftRows = half;
              l.shiftColumns = third;
            })},
      {"fill, cut on both sides", PixelFormat::Bits24, 5, 3,
       with(SheetLayout{},
            [](auto& l) {
              // 13 by 7 holds two 5-wide copies plus 3 columns of a third, and two 3-high rows
              // plus one row of a third, so copies are cut at the right and at the bottom.
              l.fill = Size{13, 7};
            })},
      {"fill smaller than a copy", PixelFormat::Bits24, 5, 3,
       with(SheetLayout{},
            [](auto& l) {
              // A 2 by 2 sheet holds just the top-left corner of the first 5 by 3 copy.
              l.fill = Size{2, 2};
            })},
      {"fill, gap, brick", PixelFormat::Bits24, 4, 3,
       with(SheetLayout{},
            [&](auto& l) {
              l.fill = Size{17, 11};
              l.gap = 1;
              l.shiftRows = half;
            })},
      {"1-bit, odd width, mirror x", PixelFormat::Bits1, 5, 3,
       with(grid(3, 2), [](auto& l) { l.mirrorX = true; })},
      {"1-bit, gap 3, brick", PixelFormat::Bits1, 3, 2,
       with(grid(4, 3),
            [&](auto& l) {
              // The 3-pixel gap is as wide as the 3-pixel copy, so half of each pitch across is
              // background.
              l.gap = 3;
              l.shiftRows = half;
            })},
      {"4-bit, odd width, mirror xy, fill", PixelFormat::Bits4, 3, 3,
       with(SheetLayout{},
            [](auto& l) {
              l.fill = Size{11, 8};
              l.mirrorX = l.mirrorY = true;
            })},
      // The shifted rows start with the end of the copy before the first: its gap falls where
      // it belongs, and the mirrored copies keep alternating across the cut.
      {"brick half, gap 3, mirror x", PixelFormat::Bits24, 5, 2,
       with(grid(4, 3),
            [&](auto& l) {
              // With pitch 8, row 1 moves right by 4: sheet x = 0 maps to strip position -4,
              // offset 4 of copy -1, so the row opens with the last pixel of mirrored copy -1
              // (source column 0) and then its 3 gap pixels.
              l.gap = 3;
              l.shiftRows = half;
              l.mirrorX = true;
            })},
      {"fill, brick third, cut inside a gap", PixelFormat::Bits8, 4, 2,
       with(SheetLayout{},
            [&](auto& l) {
              // Pitch 6 and height 9 give rows 0, 1 and part of 2; row 2 moves by frac(2/3) * 6 =
              // 4, so its last pixel x = 20 lies at strip position 16, offset 4 past a 4-wide
              // copy, and that row ends inside a gap.
              l.fill = Size{21, 9};
              l.gap = 2;
              l.shiftRows = third;
            })},
      {"fill, half-drop, gap 2, mirror y", PixelFormat::Bits24, 3, 4,
       with(SheetLayout{},
            [&](auto& l) {
              // Columns 1 and 3 drop by frac(1/2) * 6 = 3, so their tops show the end of row -1,
              // which mirror y flips because -1 is odd.
              l.fill = Size{10, 17};
              l.gap = 2;
              l.shiftColumns = half;
              l.mirrorY = true;
            })},
      {"4-bit, gap 1, half-drop", PixelFormat::Bits4, 5, 2,
       with(grid(3, 3),
            [&](auto& l) {
              l.gap = 1;
              l.shiftColumns = half;
            })},
  };
}

std::vector<Color> paletteOf(PixelFormat pixels) {
  if (pixels == PixelFormat::Bits1) return {kBlack, kWhite};
  // Colours every format holds exactly (5-bit channels widen 33, 66, 132 and 198 back to
  // themselves).
  return {kRed, kGreen, kBlue, kWhite, kBlack, Color{33, 66, 198}, Color{255, 132, 0}};
}

// Indexed formats get a table of the source's colours, and grey.
BitmapFormat formatOf(PixelFormat pixels) {
  // The table is the source palette plus grey, so a grey background stays indexed at 4 and 8 bits;
  // the 1-bit table keeps only black and white, which is why a grey gap widens a 1-bit sheet.
  if (bitsPerPixel(pixels) <= 8) {
    std::vector<Color> table = paletteOf(pixels);
    if (pixels != PixelFormat::Bits1) table.push_back(kGrey);
    return indexed(pixels, table);
  }
  BitmapFormat f;
  f.pixelFormat = pixels;
  return f;
}

// Each case is built bottom-up and top-down; its sheet must keep the source's pixel format and
// match the per-pixel model colour for colour.
TEST(Layout, EveryPixelIsWhereTheLayoutPutsIt) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const auto rows = patterned(c.width, c.height, paletteOf(c.pixels));
    const TBitmap source = makeBitmap(formatOf(c.pixels), rows);
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
      TBitmap sheet = buildLayoutSheet(source, source.format(), topDown, c.layout);
      EXPECT_EQ(sheet.pixelFormat(), c.pixels);
      EXPECT_EQ(pixelsOf(sheet), expectedSheet(rows, c.layout));
    }
  }
}

TEST(Layout, StreamedFileEqualsTheSheetBuiltInMemory) {
  TempDir dir;
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const TBitmap source =
        makeBitmap(formatOf(c.pixels), patterned(c.width, c.height, paletteOf(c.pixels)));
    dir.write("tile.bmp", testing::writeBytes(source));

    SheetRequest request;
    request.tiling = request.laidOut = true;
    request.layout = c.layout;
    // The streamed path reads the tile from file; the same file is then loaded and laid out in
    // memory, and the two saved files must match byte for byte, headers included.
    const Size size = testing::writeSheet(dir.path("tile.bmp"), request, dir.path("a.bmp"));

    TPicture built;
    built.loadFromFile(dir.path("tile.bmp"));
    ASSERT_TRUE(layoutImage(dir.path("tile.bmp"), built, c.layout));
    built.saveToFile(dir.path("b.bmp"));
    EXPECT_EQ(size.width, built.bitmap().width());
    EXPECT_EQ(size.height, built.bitmap().height());
    EXPECT_EQ(dir.read("a.bmp"), dir.read("b.bmp"));
  }
}

// The sheet widens to 24 bits only when a background pixel shows and its colour is missing from
// the table: with gap 0 a 2 by 2 grid has no background pixel, so the 8-bit sheet keeps its
// format. The pixels match the model either way.
TEST(Layout, BackgroundMissingFromTheTableWidensTheSheet) {
  struct Case {
    const char* name;
    PixelFormat pixels;
    Color background;
    int gap;
    PixelFormat expected;
  } cases[] = {
      {"colour in the table", PixelFormat::Bits4, kGrey, 1, PixelFormat::Bits4},
      {"colour not in the table", PixelFormat::Bits4, Color{1, 2, 3}, 1, PixelFormat::Bits24},
      {"not in the table, but no gap shows it", PixelFormat::Bits8, Color{1, 2, 3}, 0,
       PixelFormat::Bits8},
      {"1-bit, grey gap", PixelFormat::Bits1, kGrey, 2, PixelFormat::Bits24},
      {"24-bit keeps 24", PixelFormat::Bits24, Color{1, 2, 3}, 2, PixelFormat::Bits24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = patterned(3, 2, paletteOf(c.pixels));
    SheetLayout layout = grid(2, 2);
    layout.gap = c.gap;
    layout.background = c.background;
    TBitmap sheet =
        buildLayoutSheet(makeBitmap(formatOf(c.pixels), rows), formatOf(c.pixels), false, layout);
    EXPECT_EQ(sheet.pixelFormat(), c.expected);
    EXPECT_EQ(pixelsOf(sheet), expectedSheet(rows, layout));
  }
}

TEST(Layout, TransparentGapsHaveAlphaZeroAndCopiesKeepTheirs) {
  struct Case {
    const char* name;
    PixelFormat pixels;
    bool copiesHaveAlpha;
    std::uint8_t copyAlpha;  // the fourth byte of a copy's pixel in the sheet
  } cases[] = {
      {"24-bit copies become opaque", PixelFormat::Bits24, false, 0xFF},
      {"4-bit copies become opaque", PixelFormat::Bits4, false, 0xFF},
      {"32-bit copies with alpha keep it", PixelFormat::Bits32, true, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = patterned(3, 2, paletteOf(c.pixels));
    TBitmap source = makeBitmap(formatOf(c.pixels), rows);
    // Byte 3 of each 4-byte pixel is its alpha; every copy pixel is given 0x40, which the sheet
    // must keep when copiesHaveAlpha is set, while sources without alpha give 0xFF.
    if (c.pixels == PixelFormat::Bits32) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) source.scanLine(y)[4 * x + 3] = 0x40;
      }
    }
    SheetLayout layout = grid(2, 2);
    layout.gap = 1;
    layout.transparent = true;
    layout.copiesHaveAlpha = c.copiesHaveAlpha;
    TBitmap sheet = buildLayoutSheet(source, source.format(), false, layout);
    ASSERT_EQ(sheet.pixelFormat(), PixelFormat::Bits32);
    for (int y = 0; y < sheet.height(); ++y) {
      for (int x = 0; x < sheet.width(); ++x) {
        // 3 by 2 copies with gap 1 make a 7 by 5 sheet whose only gap pixels are column 3 and row
        // 2; a copy pixel at (x, y) is source pixel (x % 4, y % 3), the pitch being 4 across and 3
        // down.
        const bool gap = x == 3 || y == 2;
        EXPECT_EQ(sheet.scanLine(y)[4 * x + 3], gap ? 0 : c.copyAlpha) << x << "," << y;
        if (!gap) {
          EXPECT_EQ(sheet.pixel(x, y), rows[y % 3][x % 4]) << x << "," << y;
        }
      }
    }
  }
}

// Copies too large to be held twice (over 4 MB in the sheet's format) are converted and mirrored
// a row at a time while the sheet is made; the sheet is the same, streamed or built in memory.
TEST(Layout, LargeCopiesConvertedOrMirroredRowByRowGiveTheSameSheet) {
  const Fraction third{1, 3, {}};
  struct Case {
    const char* name;
    PixelFormat pixels;
    int width;
    int height;
    SheetLayout layout;
  } cases[] = {
      {"24-bit mirrored", PixelFormat::Bits24, 1500, 1000,
       with(grid(2, 2), [](auto& l) { l.mirrorX = l.mirrorY = true; })},
      {"8-bit widened by its gap, mirrored and shifted", PixelFormat::Bits8, 1500, 1000,
       with(grid(2, 2),
            [&](auto& l) {
              l.gap = 3;
              l.background = Color{1, 2, 3};
              l.mirrorX = true;
              l.shiftRows = third;
            })},
      {"1-bit widened, half-drop", PixelFormat::Bits1, 1300, 1100,
       with(grid(2, 2),
            [&](auto& l) {
              l.gap = 2;
              l.background = kGrey;
              l.mirrorX = true;
              l.shiftColumns = third;
            })},
  };
  // Each size passes the limit in the sheet's format: 1500 * 1000 * 3 = 4,500,000 bytes at 24
  // bits, the 8-bit tile widened to 24 bits by its off-table background likewise, and the 1-bit
  // tile widened by grey 1300 * 1100 * 3 = 4,290,000 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = patterned(c.width, c.height, paletteOf(c.pixels));
    const TBitmap source = makeBitmap(formatOf(c.pixels), rows);
    const auto expected = expectedSheet(rows, c.layout);
    EXPECT_EQ(pixelsOf(buildLayoutSheet(source, source.format(), false, c.layout)), expected);

    // sheetFormat and sheetSize give what the sheet will be, and writeLayoutRows writes its rows
    // through a sink into a bitmap made at that size and format, which must equal the in-memory
    // sheet.
    const BitmapFormat format = sheetFormat(source.format(), c.layout);
    const Size size = sheetSize(c.width, c.height, c.layout);
    TBitmap streamed = TBitmap::create(size.width, size.height, true, format);
    BitmapRowSink sink(streamed);
    writeLayoutRows(source, format, c.layout, size, sink);
    EXPECT_EQ(pixelsOf(streamed), expected);
  }
}

TEST(Layout, SheetPastThe32BitRangeFailsWithItsSize) {
  SheetLayout layout = grid(1000000000, 1);
  layout.gap = 3;
  try {
    // 1,000,000,000 copies of pitch 6, less the final gap, make 5,999,999,997 pixels across, past
    // the 32-bit range; sheetSize reports that width in the exception.
    sheetSize(3, 3, layout);
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough memory for a bitmap of 5999999997 by 3 pixels");
  }
}

// 0.333...334 lies just above 1/3: three steps make just over 1, so the third shift is 0 as it
// is for 1/3. Cut to 19 digits, it would lie below 1/3, and that shift would be a copy's width
// less one pixel.
TEST(Layout, LongDecimalShiftsCountEveryDigit) {
  const TBitmap source = makeBitmap(formatOf(PixelFormat::Bits24),
                                    patterned(5, 3, paletteOf(PixelFormat::Bits24)));
  const Fraction third{1, 3, {}};
  const std::optional<Fraction> above = parseFraction("0.3333333333333333333334");
  const std::optional<Fraction> below = parseFraction("0.3333333333333333333332");
  ASSERT_TRUE(above && below);
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "brick" : "half-drop");
    SheetLayout layout = with(grid(5, 5), [](auto& l) { l.gap = 1; });
    auto sheetWith = [&](const Fraction& shift) {
      SheetLayout shifted = layout;
      (rows ? shifted.shiftRows : shifted.shiftColumns) = shift;
      return pixelsOf(buildLayoutSheet(source, source.format(), true, shifted));
    };
    // With gap 1 the pitch is 6: copy 3 moves by frac(3 * shift) * 6, which is 0 for 1/3 and for
    // the value above it, but floor(0.99...996 * 6) = 5 for the value below it.
    EXPECT_EQ(sheetWith(*above), sheetWith(third));
    EXPECT_NE(sheetWith(*below), sheetWith(third));
  }
}

TEST(Layout, FractionsAreReadExactly) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t numerator;
    std::uint64_t denominator;
    std::string longDecimals = "";
  } cases[] = {
      {"0", true, 0, 1},
      {"0.5", true, 5, 10},
      {".25", true, 25, 100},
      {"1/3", true, 1, 3},
      {"0.123456789", true, 123456789, 1000000000},
      {"1", false, 0, 0},
      {"1.0", false, 0, 0},
      {"3/3", false, 0, 0},
      {"1/0", false, 0, 0},
      {"-0.5", false, 0, 0},
      {"0.5.5", false, 0, 0},
      {"", false, 0, 0},
      {".", false, 0, 0},
      {"0.1234567891", true, 1234567891, 10000000000},
      {"0.50", true, 5, 10},
      {"00.25000", true, 25, 100},
      {"0.000", true, 0, 1},
      {"0.1234567890123456789", true, 1234567890123456789, 10000000000000000000u},
      {"0.12345678901234567890123", true, 0, 1, "12345678901234567890123"},
      {"1/", false, 0, 0},
      {"0x1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Fraction> f = parseFraction(c.text);
    ASSERT_EQ(f.has_value(), c.valid);
    if (!f) continue;
    EXPECT_EQ(f->numerator, c.numerator);
    EXPECT_EQ(f->denominator, c.denominator);
    EXPECT_EQ(f->longDecimals, c.longDecimals);
  }
}

}  // namespace
}  // namespace picture
