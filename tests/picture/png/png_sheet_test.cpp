// PNG sheets: the bands a sheet repeats, written once compressed and then again as the same
// bytes, must decode to exactly the sheet built in memory, whatever the pixel format, the
// number of bands, the width, the layout and the level; and the file keeps what the source says.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/errors.h"
#include "io/byte_source.h"
#include "png/png_image.h"
#include "png/png_reader.h"
#include "png/png_writer.h"
#include "sheet/grid_rows.h"
#include "sheet/layout.h"
#include "sheet/plan.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

// A picture of `format` whose pixels all differ from their neighbours, and alpha that varies
// where the format has it.
TBitmap varied(BitmapFormat format, int width, int height) {
  std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<unsigned>(x * 37 + y * 101 + x * y * 7);
      rows[static_cast<std::size_t>(y)].push_back(Color{static_cast<std::uint8_t>(v),
                                                        static_cast<std::uint8_t>(v * 3 + 50),
                                                        static_cast<std::uint8_t>(v * 11 + 7)});
    }
  }
  TBitmap bitmap = makeBitmap(format, rows);
  if (bitmap.bitsPerPixel() == 32) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bitmap.scanLine(y)[4 * x + 3] = static_cast<std::uint8_t>(x * 29 + y * 13);
      }
    }
  }
  return bitmap;
}

BitmapFormat plain(PixelFormat pixels) {
  BitmapFormat format;
  format.pixelFormat = pixels;
  return format;
}

std::vector<Color> greys(int count) {
  std::vector<Color> table;
  for (int i = 0; i < count; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 255 / (count - 1));
    table.push_back(Color{level, level, level});
  }
  return table;
}

struct Format {
  const char* name;
  BitmapFormat format;
};

std::vector<Format> everyFormat() {
  BitmapFormat rgba = plain(PixelFormat::Bits32);
  rgba.alpha = true;
  BitmapFormat masked = plain(PixelFormat::Bits32);
  masked.bitFields = true;
  masked.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  masked.alphaMask = 0xFF000000u;
  return {
      {"1-bit indexed", indexed(PixelFormat::Bits1, {kRed, kBlue})},
      {"4-bit indexed", indexed(PixelFormat::Bits4, {kRed, kGreen, kBlue, kWhite, kBlack})},
      {"8-bit indexed", indexed(PixelFormat::Bits8, {kRed, kGreen, kBlue, kWhite, Color{9, 8, 7}})},
      {"8-bit grey", indexed(PixelFormat::Bits8, greys(256))},
      {"16-bit", plain(PixelFormat::Bits16)},
      {"24-bit RGB", plain(PixelFormat::Bits24)},
      {"32-bit RGBA", rgba},
      {"32-bit with an alpha mask", masked},
  };
}

// The sheet's rows streamed into a PNG file in memory.
Bytes pngOf(const TBitmap& tile, const SheetRequest& request) {
  SheetPlan plan(describe(tile), request, *Formats::instance().named("png"));
  plan.attach(tile);
  std::unique_ptr<FileRowSink> sink = plan.openSink();
  MemorySink out;
  sink->begin(out);
  plan.run(*sink);
  sink->finish();
  return out.bytes();
}

// The chunks of `type` in a PNG file, in order, each whole (length, type, data and CRC).
std::vector<Bytes> chunksOf(const Bytes& png, const char* type) {
  std::vector<Bytes> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = static_cast<std::uint32_t>(png[at]) << 24 | png[at + 1] << 16 |
                                 png[at + 2] << 8 | png[at + 3];
    if (at + 12 + length > png.size()) break;
    if (std::memcmp(&png[at + 4], type, 4) == 0) {
      chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    }
    at += 12 + length;
  }
  return chunks;
}

// The image data's zlib stream inflated whole, its Adler-32 checked: the bytes it holds, or
// nothing when it does not inflate to its end.
std::optional<std::size_t> inflatedBytes(const Bytes& png) {
  Bytes data;
  for (const Bytes& chunk : chunksOf(png, "IDAT"))
    data.insert(data.end(), chunk.begin() + 8, chunk.end() - 4);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return std::nullopt;
  zlib.next_in = data.data();
  zlib.avail_in = static_cast<uInt>(data.size());
  std::vector<std::uint8_t> out(std::size_t{1} << 20);
  int result = Z_OK;
  std::size_t total = 0;
  while (result == Z_OK) {
    zlib.next_out = out.data();
    zlib.avail_out = static_cast<uInt>(out.size());
    result = inflate(&zlib, Z_NO_FLUSH);
    total += out.size() - zlib.avail_out;
  }
  inflateEnd(&zlib);
  if (result != Z_STREAM_END || zlib.avail_in != 0) return std::nullopt;
  return total;
}

// Compares what the PNG decodes to (through libpng) with `sheet`: colour by colour, and alpha
// where the sheet has it.
::testing::AssertionResult decodesTo(const Bytes& png, const TBitmap& sheet) {
  if (!inflatedBytes(png)) return ::testing::AssertionFailure() << "the zlib stream is damaged";
  MemorySource source(png);
  bool alpha = false;
  TBitmap read = readPngBitmap(source, &alpha);
  if (read.width() != sheet.width() || read.height() != sheet.height()) {
    return ::testing::AssertionFailure()
           << "a " << sizeText(read) << " picture, not " << sizeText(sheet);
  }
  const bool sheetAlpha = sheet.format().alpha || sheet.format().alphaMask != 0;
  if (alpha != sheetAlpha) return ::testing::AssertionFailure() << "alpha " << alpha;
  for (int y = 0; y < sheet.height(); ++y) {
    for (int x = 0; x < sheet.width(); ++x) {
      if (read.pixel(x, y) != sheet.pixel(x, y) ||
          (alpha && read.scanLine(y)[4 * x + 3] != sheet.scanLine(y)[4 * x + 3])) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The plain grid of copies, built in memory.
TBitmap gridSheet(const TBitmap& tile, int across, int down) {
  SheetLayout layout;
  layout.across = across;
  layout.down = down;
  return buildLayoutSheet(tile, tile.format(), false, layout);
}

SheetRequest laidOut(const SheetLayout& layout) {
  SheetRequest request;
  request.tiling = true;
  request.laidOut = true;
  request.layout = layout;
  return request;
}

TEST(PngSheet, RepeatedBandsDecodeToTheSheetBuiltInMemory) {
  struct Shape {
    const char* name;
    int width, height, across;
  };
  const Shape shapes[] = {
      {"narrow copies, rows that repeat across", 3, 2, 7},
      {"wide copies, rows that repeat across", 700, 3, 3},
      {"copies of 32766 RGB bytes, matches as far back as they go", 10922, 2, 3},
      {"copies of 32769 RGB bytes, further than a match goes", 10923, 2, 3},
      {"one copy across, rows that do not repeat", 45, 4, 1},
  };
  for (const Format& f : everyFormat()) {
    for (const Shape& s : shapes) {
      for (int down : {1, 2, 9}) {
        SCOPED_TRACE(std::string(f.name) + ", " + s.name + ", " + std::to_string(down) + " down");
        const TBitmap tile = varied(f.format, s.width, s.height);
        EXPECT_TRUE(
            decodesTo(pngOf(tile, gridRequest(s.across, down)), gridSheet(tile, s.across, down)));
      }
    }
  }
}

TEST(PngSheet, EveryLevelDecodesToTheSameSheet) {
  const TBitmap tile = varied(plain(PixelFormat::Bits24), 40, 6);
  const TBitmap sheet = gridSheet(tile, 3, 5);
  std::size_t stored = 0;
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    SheetRequest request = gridRequest(3, 5);
    request.settings.values = {{kPngCompressionOption, level}};
    const Bytes png = pngOf(tile, request);
    EXPECT_TRUE(decodesTo(png, sheet));
    if (level == 0) stored = png.size();
    // Stored data are the raw rows, a filter byte each, and more.
    if (level == 0) EXPECT_GT(png.size(), std::size_t{120} * 30 * 3);
    if (level > 0) EXPECT_LT(png.size(), stored);
  }
}

TEST(PngSheet, LayoutsDecodeToTheSheetBuiltInMemory) {
  struct Case {
    const char* name;
    SheetLayout layout;
  };
  auto make = [](auto change) {
    SheetLayout layout;
    layout.across = 4;
    layout.down = 5;
    change(layout);
    return layout;
  };
  const Case cases[] = {
      {"mirrored both ways", make([](SheetLayout& l) { l.mirrorX = l.mirrorY = true; })},
      {"gaps", make([](SheetLayout& l) { l.gap = 3; })},
      {"brick by a half", make([](SheetLayout& l) { l.shiftRows = *parseFraction("1/2"); })},
      {"brick by a third, mirrored down", make([](SheetLayout& l) {
         l.shiftRows = *parseFraction("1/3");
         l.mirrorY = true;
       })},
      {"half-drop: no period",
       make([](SheetLayout& l) { l.shiftColumns = *parseFraction("0.5"); })},
      {"filled, ending inside a band", make([](SheetLayout& l) {
         l.fill = Size{50, 37};
         l.mirrorY = true;
         l.gap = 1;
       })},
  };
  for (const Format& f : everyFormat()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      const TBitmap tile = varied(f.format, 11, 4);
      SheetLayout layout = c.layout;
      layout.copiesHaveAlpha = tile.format().alpha;
      BitmapFormat format = sheetFormat(tile.format(), layout);
      if (layout.gap > 0) format.alphaMask = 0;  // gaps are opaque
      const TBitmap sheet = buildLayoutSheet(tile, format, false, layout);
      EXPECT_TRUE(decodesTo(pngOf(tile, laidOut(c.layout)), sheet));
    }
  }
}

TEST(PngSheet, ASheetWiderThanAMillionPixelsIsWrittenAndReadBack) {
  const TBitmap tile = varied(plain(PixelFormat::Bits24), 250009, 2);
  const TBitmap sheet = gridSheet(tile, 4, 3);
  ASSERT_EQ(sheet.width(), 1000036);
  EXPECT_TRUE(decodesTo(pngOf(tile, gridRequest(4, 3)), sheet));
}

TEST(PngSheet, EveryBandAfterTheSecondIsTheSameChunksAgain) {
  const TBitmap tile = varied(plain(PixelFormat::Bits24), 64, 20);
  const std::vector<Bytes> chunks = chunksOf(pngOf(tile, gridRequest(2, 12)), "IDAT");
  const std::set<Bytes> distinct(chunks.begin(), chunks.end());
  // The first band, the rest of a band, and its first row after its own last: a few chunks
  // besides the zlib stream's start and end, however many bands follow.
  EXPECT_GE(chunks.size(), 12u);
  EXPECT_LE(distinct.size(), 6u);
}

void expectRowsAfterABand(const TBitmap& band, const TBitmap& other, bool someCases = false);

TEST(PngSheet, RowsAfterARepeatedBandAreWrittenWhetherTheyBeginItAgainOrNot) {
  // A band of 150 rows repeated twice; then, or not, the same band or another repeated in a
  // call of its own; then rows that begin the band again for a while (none, less than a group
  // of compressed rows, several groups, the whole band) and then, or not, rows of another
  // picture. The band is narrow, or so wide that its rows are too many bytes to keep.
  const TBitmap band = varied(plain(PixelFormat::Bits24), 33, 150);
  const TBitmap other = varied(plain(PixelFormat::Bits24), 33, 9);
  expectRowsAfterABand(band, other);
  SCOPED_TRACE("rows too many bytes to keep");
  expectRowsAfterABand(gridSheet(band, 424, 1), gridSheet(other, 424, 1), true);
}

// Each of a sheet's row buffers fits in the memory there is, all of them together do not: the
// sink is refused as it is made, before any row buffer is filled, at every level.
TEST(PngSheet, RowBuffersThatFitOnlyOneByOneAreRefusedBeforeAnyIsMade) {
  MemoryCap cap(std::uint64_t{40} << 20);
  SheetShape shape;
  shape.width = 4'000'000;  // 12 MB rows: one fits in 40 MB, the four or more it needs do not
  shape.height = 2;
  shape.format = plain(PixelFormat::Bits24);
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    shape.settings.values = {{kPngCompressionOption, level}};
    EXPECT_THROW(PngRowSink{shape}, EOutOfResources);
  }
}

TEST(PngSheet, ABandHandedOverAgainFromTheSameMemoryIsWrittenAsItHoldsThen) {
  TBitmap band = varied(plain(PixelFormat::Bits24), 40, 10);
  const std::size_t stride = band.stride();
  TBitmap expected = TBitmap::create(40, 40, true, plain(PixelFormat::Bits24));
  SheetShape shape;
  shape.width = 40;
  shape.height = 40;
  shape.format = plain(PixelFormat::Bits24);
  PngRowSink sink(shape);
  MemorySink out;
  sink.begin(out);
  std::vector<BytePiece> pieces;
  for (int y = 0; y < 10; ++y) pieces.push_back({band.scanLine(y), stride});
  sink.writeRepeatedRows(pieces, 2);
  for (int y = 0; y < 20; ++y) std::memcpy(expected.scanLine(y), band.scanLine(y % 10), stride);
  band.scanLine(4)[7] ^= 0x55;
  sink.writeRepeatedRows(pieces, 2);
  for (int y = 20; y < 40; ++y) std::memcpy(expected.scanLine(y), band.scanLine(y % 10), stride);
  sink.finish();
  EXPECT_TRUE(decodesTo(out.bytes(), expected));
}

TEST(PngSheet, RowsOfPiecesRepeatAcrossOnlyWhereTheirBytesDo) {
  // Rows of six copies of 7 pixels, handed over as pieces: from the same memory, from other
  // memory with the same bytes, or with a byte that differs at either end of a copy; rows of
  // one colour, but for their last pixel or not. One after the other, so that a row that
  // repeats follows one that does not, and then again as a repeated band.
  static constexpr std::uint8_t kZeros[4] = {};
  BitmapFormat rgba = plain(PixelFormat::Bits32);
  rgba.alpha = true;
  const Format formats[] = {{"24-bit RGB", plain(PixelFormat::Bits24)},
                            {"32-bit RGBA", rgba},
                            {"8-bit indexed", everyFormat()[2].format}};
  for (const Format& f : formats) {
    const TBitmap a = varied(f.format, 7, 2);
    const std::size_t pixel = static_cast<std::size_t>(a.bitsPerPixel() / 8);
    const std::size_t copy = 7 * pixel;
    Bytes same(a.scanLine(0), a.scanLine(0) + copy);
    Bytes lastByte = same;
    lastByte.back() ^= 1;
    Bytes firstByte = same;
    firstByte.front() ^= 1;
    Bytes flat(6 * copy, a.scanLine(0)[0]);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = a.scanLine(0)[i % pixel];
    Bytes flatButLast = flat;
    flatButLast.back() ^= 1;
    const BytePiece a0{a.scanLine(0), copy}, a1{a.scanLine(1), copy};
    const std::vector<std::vector<BytePiece>> rows = {
        {a0, a0, a0, a0, a0, a0},
        {a0, {same.data(), copy}, a0, {same.data(), copy}, {same.data(), copy}, a0},
        {a0, a0, a0, a0, a0, {lastByte.data(), copy}},
        {a0, a0, {firstByte.data(), copy}, a0, a0, a0},
        {a0, a1, a0, a1, a0, a1},
        {{a.scanLine(0) + 3 * pixel, 4 * pixel}, a0, a0, a0, a0, a0, {a.scanLine(0), 3 * pixel}},
        {{flat.data(), flat.size()}},
        {{flatButLast.data(), flatButLast.size()}},
        {{flat.data(), 5 * pixel}, {flat.data(), flat.size() - 5 * pixel}},
    };
    SheetShape shape;
    shape.width = 42;
    shape.height = static_cast<int>(rows.size() * 3);
    shape.format = a.format();
    const std::size_t stride = shape.stride();
    std::vector<BytePiece> all;
    for (const auto& row : rows) {
      all.insert(all.end(), row.begin(), row.end());
      if (stride > 6 * copy) all.push_back({kZeros, stride - 6 * copy});
    }
    TBitmap expected = TBitmap::create(42, shape.height, true, a.format());
    std::size_t y = 0;
    for (int pass = 0; pass < 3; ++pass) {
      for (const auto& row : rows) {
        std::uint8_t* out = expected.scanLine(static_cast<int>(y++));
        for (const BytePiece& piece : row) {
          std::memcpy(out, piece.bytes, piece.count);
          out += piece.count;
        }
      }
    }
    for (int level : {0, 1, 6}) {
      SCOPED_TRACE(std::string(f.name) + ", level " + std::to_string(level));
      shape.settings.values = {{kPngCompressionOption, level}};
      PngRowSink sink(shape);
      MemorySink out;
      sink.begin(out);
      sink.writeRowPieces(all);
      sink.writeRepeatedRows(all, 2);
      sink.finish();
      EXPECT_TRUE(decodesTo(out.bytes(), expected));
    }
  }
}

// With `someCases`, only those that hold back rows or repeat the band again.
void expectRowsAfterABand(const TBitmap& band, const TBitmap& other, bool someCases) {
  const int width = band.width();
  const std::size_t stride = band.stride();
  struct Case {
    int sameAgain;   // repetitions of the band in a second call
    int otherAgain;  // repetitions of the other picture in a second call
    int again;       // rows of the band's start that follow
    int others;      // rows of the other picture after those
  };
  const Case cases[] = {{0, 0, 0, 5},  {0, 0, 1, 0},   {0, 0, 40, 0},  {0, 0, 40, 3},
                        {0, 0, 65, 0}, {0, 0, 131, 2}, {0, 0, 149, 0}, {0, 0, 150, 4},
                        {3, 0, 0, 0},  {2, 0, 70, 1},  {1, 0, 10, 0},  {0, 2, 0, 0},
                        {0, 3, 20, 0}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    if (someCases && c.again != 70 && c.again != 150 && c.sameAgain != 1) continue;
    SCOPED_TRACE("again " + std::to_string(c.sameAgain) + " / " + std::to_string(c.otherAgain) +
                 ", " + std::to_string(c.again) + " rows again, then " + std::to_string(c.others));
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < 150 * (2 + c.sameAgain); ++y) rows.push_back(band.scanLine(y % 150));
    for (int y = 0; y < 9 * c.otherAgain; ++y) rows.push_back(other.scanLine(y % 9));
    for (int y = 0; y < c.again; ++y) rows.push_back(band.scanLine(y));
    for (int y = 0; y < c.others; ++y) rows.push_back(other.scanLine(y));
    const int height = static_cast<int>(rows.size());
    TBitmap expected = TBitmap::create(width, height, true, plain(PixelFormat::Bits24));
    for (int y = 0; y < height; ++y) std::memcpy(expected.scanLine(y), rows[y], stride);

    SheetShape shape;
    shape.width = width;
    shape.height = height;
    shape.format = plain(PixelFormat::Bits24);
    PngRowSink sink(shape);
    MemorySink out;
    sink.begin(out);
    auto piecesOf = [&](const TBitmap& picture) {
      std::vector<BytePiece> pieces;
      for (int y = 0; y < picture.height(); ++y) pieces.push_back({picture.scanLine(y), stride});
      return pieces;
    };
    sink.writeRepeatedRows(piecesOf(band), 2);
    if (c.sameAgain > 0) sink.writeRepeatedRows(piecesOf(band), c.sameAgain);
    if (c.otherAgain > 0) sink.writeRepeatedRows(piecesOf(other), c.otherAgain);
    for (int y = 0; y < c.again; ++y) sink.writeRows(band.scanLine(y), 1, stride);
    for (int y = 0; y < c.others; ++y) sink.writeRows(other.scanLine(y), 1, stride);
    sink.finish();
    EXPECT_TRUE(decodesTo(out.bytes(), expected));
  }
}

// A sink that keeps every row it is given and counts the repeated bands.
class KeepingSink : public RowSink {
 public:
  KeepingSink(std::size_t stride, bool topFirst) : RowSink(stride), topFirst_(topFirst) {}
  bool topRowFirst() const override { return topFirst_; }
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override {
    for (std::size_t i = 0; i < count; ++i) {
      kept.emplace_back(rows + i * stride, rows + i * stride + rowBytes());
    }
  }
  void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) override {
    repeatedCalls += 1;
    repeatedTimes += times;
    RowSink::writeRepeatedRows(band, times);
  }
  std::vector<Bytes> kept;
  int repeatedCalls = 0;
  std::uint64_t repeatedTimes = 0;

 private:
  bool topFirst_;
};

TEST(SheetBands, ProducersHandOverRepeatedBandsInTheSinksRowOrder) {
  struct Case {
    const char* name;
    PixelFormat pixels;
    SheetLayout layout;
    bool laidOut;
    std::uint64_t bands;  // repeated bands the sheet is made of
  };
  auto make = [](int across, int down, auto change) {
    SheetLayout layout;
    layout.across = across;
    layout.down = down;
    change(layout);
    return layout;
  };
  auto none = [](SheetLayout&) {};
  const Case cases[] = {
      {"plain grid", PixelFormat::Bits24, make(3, 7, none), false, 7},
      {"plain grid of 4-bit copies sharing bytes", PixelFormat::Bits4, make(3, 7, none), false, 7},
      {"mirrored down: a period of two copies", PixelFormat::Bits24,
       make(2, 7, [](SheetLayout& l) { l.mirrorY = true; }), true, 3},
      {"gapped 1-bit copies", PixelFormat::Bits1, make(5, 4, [](SheetLayout& l) { l.gap = 2; }),
       true, 3},
      {"brick by a third, ending inside a period", PixelFormat::Bits24,
       make(3, 8, [](SheetLayout& l) { l.shiftRows = *parseFraction("1/3"); }), true, 2},
      {"filled to a height inside a band", PixelFormat::Bits8,
       make(1, 1,
            [](SheetLayout& l) {
              l.fill = Size{23, 30};
              l.mirrorY = true;
            }),
       true, 3},
  };
  for (const Case& c : cases) {
    for (bool topFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (topFirst ? ", top first" : ", bottom first"));
      // White first: gaps of the default background keep an indexed sheet indexed.
      BitmapFormat format = c.pixels == PixelFormat::Bits24
                                ? plain(c.pixels)
                                : indexed(c.pixels, {kWhite, kRed, kGreen, kBlue, kBlack});
      const TBitmap tile = varied(format, 5, 4);
      const TBitmap sheet = buildLayoutSheet(tile, tile.format(), false, c.layout);
      ASSERT_EQ(sheet.pixelFormat(), tile.pixelFormat());
      KeepingSink sink(sheet.stride(), topFirst);
      if (c.laidOut) {
        writeLayoutRows(tile, tile.format(), c.layout, Size{sheet.width(), sheet.height()}, sink);
      } else {
        writeGridRows(tile, c.layout.across, c.layout.down, sink);
      }
      EXPECT_EQ(sink.repeatedCalls, 1);
      EXPECT_EQ(sink.repeatedTimes, c.bands);
      ASSERT_EQ(sink.kept.size(), static_cast<std::size_t>(sheet.height()));
      for (int i = 0; i < sheet.height(); ++i) {
        const int y = topFirst ? i : sheet.height() - 1 - i;
        ASSERT_EQ(std::memcmp(sink.kept[static_cast<std::size_t>(i)].data(), sheet.scanLine(y),
                              sheet.stride()),
                  0)
            << "row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace picture
