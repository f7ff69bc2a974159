/*
 * Checks that the streamed stretch writes what a sheet built whole in memory writes. The first
 * test builds each sheet by loading, tiling and stretching a bitmap, then runs the same request
 * through writeSheet. It compares the two files byte for byte, or by decoded pixels where PNG
 * compression may differ. The second test hands streamStretch's rows straight to a collecting sink
 * in both row orders and checks each one against the stretched bitmap's scan lines. The third
 * builds plans against the BMP format and expects the size limits to throw by the time the sink is
 * opened.
 */
#include "sheet/stretch_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/errors.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "io/formats.h"
#include "png/png_writer.h"
#include "sheet/sheet_job.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Rows = std::vector<std::vector<Color>>;

// A picture of `width` by `height` in `format` whose neighbouring pixels differ.
TBitmap patterned(PixelFormat format, int width, int height, bool topDown) {
  BitmapFormat f;
  f.pixelFormat = format;
  f.colorTable = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}, RgbQuad{0, 0, 255, 0},
                  RgbQuad{0, 255, 0, 0}};
  const Color colors[] = {kBlack, kWhite, kRed, kGreen, kBlue, Color{10, 200, 30}};
  // A 1-bit pixel indexes only the table's first two entries, black and white, so only the first
  // two colours are offered; the other formats cycle through all six.
  const int choices = format == PixelFormat::Bits1 ? 2 : 6;
  Rows rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For pixel (2,1) the index is 10 + 3 + 2 = 15, so colour 15 % 6 = 3 (kGreen), or 15 % 2 = 1
      // (kWhite) in a 1-bit picture.
      rows[static_cast<std::size_t>(y)].push_back(colors[(x * 5 + y * 3 + x * y) % choices]);
    }
  }
  // makeBitmap takes the width from the first row, so height must be at least one.
  return makeBitmap(f, rows, topDown);
}

// What quiltora-tile did before the resize streamed: the sheet built, stretched and saved (as
// a PNG file with `alpha` when `png`).
std::vector<std::uint8_t> builtInMemory(const TempDir& dir, const std::string& input, bool tiling,
                                        int across, int down, int width, int height,
                                        bool png = false, bool alpha = false) {
  TPicture picture;
  picture.loadFromFile(input);
  picture.bitmap();
  // Without tiling the picture goes straight to the stretch, as a size-only request does.
  if (tiling) {
    EXPECT_TRUE(tileImage(
        input, picture, [=] { return across; }, [=] { return down; }));
  }
  // The stretch runs in every case, even when the target is the sheet's own size, so those cases
  // also cover a stretch that changes nothing.
  stretchBitmap(picture.bitmap(), width, height);
  // The PNG branch passes the case's alpha flag to the writer; the BMP branch goes through the
  // picture's own save.
  if (png) {
    savePngFile(picture.bitmap(), dir.path("built.png"), alpha);
    return dir.read("built.png");
  }
  picture.saveToFile(dir.path("built.bmp"));
  return dir.read("built.bmp");
}

// The pixels of a PNG file, as this program reads them.
std::vector<std::vector<Color>> pngPixels(const std::string& fileName) {
  TPicture picture;
  FileSource input(fileName);
  // The reader is chosen from the file's name, and the registry's answer is used unchecked, so
  // fileName must carry a name the registry knows.
  picture.loadFromSource(input, *Formats::instance().readerForFileName(fileName)->reader);
  return pixelsOf(picture.bitmap());
}

// Each case is written as BMP and as PNG (with alpha where the case says).
TEST(StreamedStretch, WritesWhatTheSheetBuiltInMemoryWrites) {
  // across and down are the copies of the picture, width and height the size the sheet is
  // stretched to; samePixels marks the cases whose PNG files are compared by pixels rather than by
  // bytes.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    bool tiling;
    int across, down;
    int width, height;
    bool alpha = false;
    // The sheet's own size is no stretch: its PNG rows go out as the grid's do, compressed as
    // the grid's are, so the file holds the same pixels in other bytes.
    bool samePixels = false;
  };
  // Each input is the patterned picture written as BMP bytes, stored bottom row first unless
  // topDown is asked for.
  auto file = [](PixelFormat format, int width, int height, bool topDown = false) {
    return writeBytes(patterned(format, width, height, topDown));
  };
  // A 32-bit picture whose fourth bytes differ from pixel to pixel.
  TBitmap translucent = patterned(PixelFormat::Bits32, 6, 5, false);
  for (int y = 0; y < translucent.height(); ++y) {
    for (int x = 0; x < translucent.width(); ++x) {
      // The fourth byte is 40x + y, so pixel (2,3) gets 83. In a 6 by 5 picture y stays below 40,
      // so no two pixels share a value and the largest is 204, within a byte.
      translucent.scanLine(y)[x * 4 + 3] = static_cast<std::uint8_t>(40 * x + y);
    }
  }
  // Stretched rows are four bytes a pixel, as the collecting sink in the next test assumes. So 256
  // pixels make a row of exactly 1024 bytes, and 600000 pixels make rows of 2.4 MB. In the period
  // cases, 6 copies across 45 pixels give every two copies exactly 15 pixels, so each row is one
  // 15-pixel run repeated three times.
  const Case cases[] = {
      {"24 bits, size only, enlarged 3 times", file(PixelFormat::Bits24, 5, 4), false, 1, 1, 15,
       12},
      {"24 bits, tiled, enlarged by a fraction", file(PixelFormat::Bits24, 5, 4), true, 3, 2, 37,
       23},
      {"24 bits, tiled, shrunk", file(PixelFormat::Bits24, 7, 5), true, 20, 20, 33, 17},
      {"32 bits, top-down, tiled, stretched one way and shrunk the other",
       file(PixelFormat::Bits32, 6, 5, true), true, 4, 3, 50, 7},
      {"16 bits, tiled", file(PixelFormat::Bits16, 3, 3), true, 5, 2, 20, 20},
      {"8 bits, tiled, shrunk", file(PixelFormat::Bits8, 9, 4), true, 3, 3, 10, 5},
      {"4 bits, odd width, tiled", file(PixelFormat::Bits4, 3, 2), true, 7, 3, 31, 11},
      {"1 bit, enlarged", file(PixelFormat::Bits1, 5, 3), true, 2, 2, 23, 13},
      {"1 bit, shrunk: black wins", file(PixelFormat::Bits1, 5, 3), true, 6, 5, 7, 4},
      {"1 bit, shrunk one way only", file(PixelFormat::Bits1, 8, 2, true), false, 1, 1, 3, 9},
      {"one pixel to many", file(PixelFormat::Bits24, 1, 1), true, 1, 1, 300, 2},
      {"rows larger than a band", file(PixelFormat::Bits24, 4, 3), true, 2, 1, 600000, 3},
      // Rows of 1 KB and more: a repeated row goes out as another piece of the row just made,
      // across the hand-overs of about 1 MB.
      {"wide rows, each repeated many times", file(PixelFormat::Bits24, 5, 4), true, 3, 2, 300,
       2000},
      {"rows of exactly 1 KB, repeated", file(PixelFormat::Bits8, 7, 3), true, 2, 1, 256, 3000},
      {"wide rows, shrunk across and repeated down", file(PixelFormat::Bits32, 9, 5, true), true,
       50, 2, 301, 777},
      {"1 bit, wide, shrunk across, repeated down", file(PixelFormat::Bits1, 700, 3), false, 1, 1,
       300, 50},
      {"empty file: white", {}, true, 4, 4, 6, 3},
      {"empty file, size only: white", {}, false, 1, 1, 6, 3},
      // Widths that share a factor with the copies across: each row is a period repeated.
      {"24 bits, 6 across to 45: periods of 15", file(PixelFormat::Bits24, 5, 4), true, 6, 2, 45,
       11},
      {"4 bits, 6 across to 27: periods of 9", file(PixelFormat::Bits4, 3, 2), true, 6, 3, 27, 7},
      {"1 bit, 4 across to 50, enlarged: periods of 25", file(PixelFormat::Bits1, 5, 3), true, 4, 2,
       50, 13},
      {"one pixel, 300 across: a period of one pixel", file(PixelFormat::Bits24, 1, 1), true, 300,
       2, 300, 5},
      // Rows that repeat down as well.
      {"the sheet's own size", file(PixelFormat::Bits24, 5, 4), true, 4, 3, 20, 12, false, true},
      {"8 bits, the sheet's own size", file(PixelFormat::Bits8, 5, 4), true, 3, 2, 15, 8, false,
       true},
      {"1 bit, the sheet's own size", file(PixelFormat::Bits1, 5, 3), true, 2, 2, 10, 6, false,
       true},
      {"16 bits, top-down, the sheet's own size", file(PixelFormat::Bits16, 3, 3, true), true, 2,
       3, 6, 9, false, true},
      {"32 bits with alpha, the sheet's own size", writeBytes(translucent), true, 2, 2, 12, 10,
       true, true},
      {"enlarged, rows repeating every copy down", file(PixelFormat::Bits8, 300, 7), true, 2, 6,
       1200, 84},
      {"enlarged, rows repeating every two copies down", file(PixelFormat::Bits32, 300, 3), true,
       2, 4, 1000, 10},
      {"16 bits, top-down, tiled, enlarged by a fraction", file(PixelFormat::Bits16, 3, 3, true),
       true, 5, 2, 41, 23},
      {"32 bits with alpha, tiled", writeBytes(translucent), true, 3, 2, 41, 23, true},
      {"32 bits with alpha, size only", writeBytes(translucent), false, 1, 1, 9, 70, true},
      {"32 bits, fourth bytes set, alpha not asked for", writeBytes(translucent), true, 2, 2, 17,
       9},
  };
  for (const Case& c : cases) {
    // Every case runs once into BMP and once into PNG, each in a fresh TempDir so no file from one
    // run is read by the next.
    for (bool png : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (png ? ", PNG" : ", BMP"));
      TempDir dir;
      dir.write("in.bmp", c.file);
      const std::vector<std::uint8_t> built = builtInMemory(
          dir, dir.path("in.bmp"), c.tiling, c.across, c.down, c.width, c.height, png, c.alpha);
      const std::string streamed = dir.path(png ? "streamed.png" : "streamed.bmp");
      // gridRequest leaves tiling off for one copy each way with a size given, as in "one pixel to
      // many". The case's own flag replaces it so that both paths tile alike.
      SheetRequest request = gridRequest(c.across, c.down, Size{c.width, c.height});
      request.tiling = c.tiling;
      // Alpha belongs to the pixel format: a picture read as PNG with alpha keeps it.
      const std::string input = dir.path(c.alpha && png ? "in.png" : "in.bmp");
      if (c.alpha && png) {
        // The bitmap is read back from the BMP bytes and copied row by row into one whose format
        // differs only in its alpha flag. Each row's bytes, fourth bytes included, carry over as
        // they are.
        TBitmap withAlpha = readBytes(c.file);
        TBitmap copy = TBitmap::create(withAlpha.width(), withAlpha.height(), false,
                                       [&] {
                                         BitmapFormat f = withAlpha.format();
                                         f.alpha = true;
                                         return f;
                                       }());
        for (int y = 0; y < copy.height(); ++y) {
          std::copy_n(withAlpha.scanLine(y), withAlpha.stride(), copy.scanLine(y));
        }
        // Only the streamed path reads this PNG input; builtInMemory above always reads in.bmp and
        // applies alpha at its own save.
        savePngFile(copy, input, true);
      }
      writeSheet(input, request, streamed, png ? "png" : "bmp");
      if (png && c.samePixels) {
        dir.write("built.png", built);
        // Both files are decoded by the same reader, so the comparison ignores how the rows were
        // compressed.
        EXPECT_EQ(pngPixels(streamed), pngPixels(dir.path("built.png")));
        continue;
      }
      // Every other run must produce the whole file, headers included, identical to the one built
      // in memory.
      EXPECT_TRUE(dir.read(streamed) == built);
    }
  }
}

TEST(StreamedStretch, SinkGetsRowsInItsOrder) {
  // A sink that takes the top row first sees the rows of the stretched bitmap from the top.
  class Collect : public RowSink {
   public:
    Collect(bool topFirst, std::size_t stride) : RowSink(stride), topFirst_(topFirst) {}
    bool topRowFirst() const override { return topFirst_; }
    // rows points at count consecutive rows, each stride bytes apart, so every row is copied out
    // separately.
    void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override {
      for (std::size_t i = 0; i < count; ++i) {
        this->rows.emplace_back(rows + i * stride, rows + (i + 1) * stride);
      }
    }
    std::vector<std::vector<std::uint8_t>> rows;

   private:
    bool topFirst_;
  };
  const TBitmap tile = patterned(PixelFormat::Bits8, 4, 3, false);
  TempDir dir;
  dir.write("t.bmp", writeBytes(tile));
  struct Case {
    const char* name;
    int width, height;
  };
  // Rows here are four bytes a pixel. The first case has 20-byte rows over 500000 rows; the second
  // has 1200-byte rows. Its tile of 4 by 3 tiled 3 across and 5 down gives 15 sheet rows spread
  // over 5000 output rows, so each one repeats about 333 times.
  const Case cases[] = {
      {"rows of 20 bytes: several bands", 5, 500000},
      {"rows of 1.2 KB, each repeated: pieces", 300, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPicture built;
    built.loadFromFile(dir.path("t.bmp"));
    ASSERT_TRUE(tileImage(
        dir.path("t.bmp"), built, [] { return 3; }, [] { return 5; }));
    stretchBitmap(built.bitmap(), c.width, c.height);
    const TBitmap& expected = built.bitmap();
    for (bool topFirst : {true, false}) {
      SCOPED_TRACE(topFirst ? "top row first" : "bottom row first");
      Collect sink(topFirst, static_cast<std::size_t>(expected.width()) * 4);
      // streamStretch works from the tile and the copy counts alone, with no file, and must match
      // tiling and stretching done in memory.
      streamStretch(tile, 3, 5, expected.width(), expected.height(), sink);
      ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(expected.height()));
      for (int i = 0; i < expected.height(); ++i) {
        // A sink that takes the bottom row first gets scan line height - 1 - i as its i-th row.
        const int y = topFirst ? i : expected.height() - 1 - i;
        const std::uint8_t* row = expected.scanLine(y);
        ASSERT_TRUE(std::equal(sink.rows[static_cast<std::size_t>(i)].begin(),
                               sink.rows[static_cast<std::size_t>(i)].end(), row))
            << "row " << y;
      }
    }
  }
}

TEST(StreamedStretch, OutputPastTheBmpLimitFailsWhenPlanned) {
  TempDir dir;
  dir.write("in.bmp", writeBytes(patterned(PixelFormat::Bits24, 2, 2, false)));
  TPicture picture;
  picture.loadFromFile(dir.path("in.bmp"));
  const SourceShape shape = describe(picture.bitmap());
  const Format& bmp = *Formats::instance().named("bmp");
  enum class Outcome { Fits, TooLargeForBmp };
  struct Case {
    const char* name;
    bool tiling;
    int across, down;
    std::optional<Size> size;
    Outcome outcome;
  };
  // The 2 by 2 picture tiled 40000 each way is 80000 by 80000 pixels, and tiled 2000000000 across
  // it is 4000000000 pixels wide. Resized to 30000 by 30000 at four bytes a pixel it comes to 3.6
  // GB, under 4 GiB, while 40000 by 40000 comes to 6.4 GB.
  const Case cases[] = {
      {"plain save", false, 1, 1, std::nullopt, Outcome::Fits},
      {"tiled to 200 by 200", true, 100, 100, std::nullopt, Outcome::Fits},
      {"tiled past 4 GiB", true, 40000, 40000, std::nullopt, Outcome::TooLargeForBmp},
      // A BMP file's sides are 32-bit numbers: the format's limit before memory.
      {"tiled past 32 bits", true, 2000000000, 1, std::nullopt, Outcome::TooLargeForBmp},
      {"resized to 30000 by 30000 (3.6 GB)", true, 1, 1, Size{30000, 30000}, Outcome::Fits},
      {"resized past 4 GiB", false, 1, 1, Size{40000, 40000}, Outcome::TooLargeForBmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRequest request = gridRequest(c.across, c.down, c.size);
    request.tiling = c.tiling;
    auto open = [&] {
      // The plan is built inside the lambda, so a throw from its constructor counts as well as one
      // from openSink.
      const SheetPlan plan(shape, request, bmp);
      // An as-it-is plan has no sink to open, so only the other kinds reach openSink.
      if (plan.kind() != SheetPlan::Kind::AsItIs) (void)plan.openSink();
    };
    switch (c.outcome) {
      case Outcome::Fits:
        EXPECT_NO_THROW(open());
        break;
      case Outcome::TooLargeForBmp:
        EXPECT_THROW(open(), EWriteError);
        break;
    }
  }
}

}  // namespace
}  // namespace picture
