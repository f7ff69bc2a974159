// WebP: lossless sheets read back exactly, alpha included; lossy ones within the loss; the sink
// refuses what libwebp cannot take, or the machine cannot hold, before any work; the reader
// reads animations' first frames and refuses damaged files with libwebp's reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/errors.h"
#include "io/byte_source.h"
#include "sink_support.h"
#include "test_support.h"
#include "webp/webp_reader.h"
#include "webp/webp_writer.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

// The bytes of a named WebP seed; a name that cannot be opened gives an empty vector.
Bytes seed(const std::string& name) {
  std::ifstream in(std::string(QUILTORA_FUZZ_SEEDS) + "/webp/seeds/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TBitmap read(const Bytes& bytes) {
  MemorySource source(bytes);
  return readWebpBitmap(source);
}

// Writes the bitmap through a WebP sink with the given shape and returns the encoded file.
Bytes encode(const SheetShape& shape, const TBitmap& bitmap) {
  MemorySink out;
  WebpRowSink sink(shape);
  writeThrough(sink, bitmap, out);
  return out.bytes();
}

TEST(WebpSheet, LosslessSheetsReadBackExactly) {
  BitmapFormat alpha{PixelFormat::Bits32};
  alpha.alpha = true;
  // 9 by 7 pixels with alpha, stored top first.
  TBitmap withAlpha = TBitmap::create(9, 7, true, alpha);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      std::uint8_t* p = withAlpha.scanLine(y) + 4 * x;
      p[0] = std::uint8_t(x * 20);
      p[1] = std::uint8_t(y * 30);
      p[2] = 99;
      // Alpha 40 * y + 15 runs from 15 on the top row to 255 on the bottom row.
      p[3] = std::uint8_t(x == 0 ? 1 : 40 * y + 15);  // the colour of alpha 0 is not kept
    }
  }
  // A 4-bit indexed picture of three colours, two rows of three.
  const TBitmap palette = makeBitmap(indexed(PixelFormat::Bits4, {kRed, kGreen, kWhite}),
                                     {{kRed, kGreen, kWhite}, {kWhite, kWhite, kRed}}, true);
  for (const TBitmap* sheet : std::initializer_list<const TBitmap*>{&withAlpha, &palette}) {
    SheetShape shape = shapeOfBitmap(*sheet);
    // Both sheets are written with the lossless setting.
    shape.settings.values = {{"lossless", 1}};
    const TBitmap again = read(encode(shape, *sheet));
    EXPECT_EQ(again.format().alpha, sheet->format().alpha);
    // The colours must come back exactly.
    EXPECT_EQ(pixelsOf(again), pixelsOf(*sheet));
    if (sheet->format().alpha) {
      for (int y = 0; y < 7; ++y) {
        // Column 0 is skipped: its alpha of 1 is close enough to clear that its colour may change.
        for (int x = 1; x < 9; ++x) EXPECT_EQ(again.scanLine(y)[4 * x + 3], 40 * y + 15);
      }
    }
  }
}

TEST(WebpSheet, LossyQualityCounts) {
  const TBitmap sheet =
      makeBitmap(BitmapFormat{PixelFormat::Bits24},
                 std::vector<std::vector<Color>>(64, std::vector<Color>(64, kRed)));
  SheetShape low = shapeOfBitmap(sheet);
  low.settings.values = {{"quality", 5}};
  SheetShape high = low;
  high.settings.values = {{"quality", 100}};
  const Bytes small = encode(low, sheet);
  const Bytes large = encode(high, sheet);
  // Quality 5 must not give a larger file than quality 100.
  EXPECT_LE(small.size(), large.size());
  const auto pixels = pixelsOf(read(large));
  // Lossy even at quality 100, so red and green are checked within 16 of 255 and 0.
  EXPECT_GE(pixels[30][30].red, 240);
  EXPECT_LE(pixels[30][30].green, 16);
}

TEST(WebpSheet, LimitsAreToldBeforeAnyWork) {
  SheetShape tall;
  tall.width = 16;
  // One past the largest side the sink accepts.
  tall.height = kWebpLargestSide + 1;
  tall.format.pixelFormat = PixelFormat::Bits24;
  try {
    WebpRowSink sink(tall);
    // The constructor itself must refuse, before a row is written.
    ADD_FAILURE() << "took a side past 16383";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), kTooLargeForWebp);
  }
  SheetShape large = tall;
  // Both sides at the largest allowed; under a 64 MiB cap such a sheet cannot be held, so
  // constructing the sink must fail with EOutOfResources.
  large.width = large.height = kWebpLargestSide;
  MemoryCap cap(std::uint64_t{64} << 20);
  EXPECT_THROW(WebpRowSink{large}, EOutOfResources);
}

TEST(WebpReader, KindsOfFilesAndDamage) {
  const auto lossless = read(seed("lossless_7x5.webp"));
  EXPECT_EQ(lossless.width(), 7);
  EXPECT_EQ(read(seed("alpha_7x5.webp")).format().alpha, true);
  const Bytes animated = seed("animated_7x5.webp");
  MemorySource source(animated);
  // For an animation the shape is the one its first frame is decoded at.
  const std::optional<SourceShape> shape = describeWebpFile(source);
  ASSERT_TRUE(shape);
  const TBitmap first = read(animated);
  EXPECT_EQ(first.width(), shape->width);
  EXPECT_EQ(first.height(), shape->height);
  // A list, so further damaged seeds can be added as names.
  for (const char* name : {"cut_lossy.webp"}) {
    try {
      read(seed(name));
      ADD_FAILURE() << "read a cut file";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(std::string(e.what()).rfind("WebP image is not valid: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace picture
