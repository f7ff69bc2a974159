// JPEG sheets: the rows a sink takes decode to the sheet within JPEG's loss, grey sheets stay
// grey, alpha is laid on the background, what the source says is carried, and the sink's
// limits and failures are its own errors.
#include "jpeg/jpeg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/errors.h"
#include "io/byte_source.h"
#include "jpeg/jpeg_image.h"
#include "sink_support.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// Red rises 8 a column and green 8 a row, while blue stays 128; the uint8_t cast wraps, so on a
// 33-wide sheet column 32 has red 0 beside column 31's red 248, a sharp edge.
TBitmap gradient(BitmapFormat format, int width, int height) {
  std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows[static_cast<std::size_t>(y)].push_back(
          Color{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 128});
    }
  }
  return makeBitmap(std::move(format), rows, true);
}

// Writes the bitmap through a JpegRowSink into memory and loads those bytes back as a TJPEGImage,
// so each test checks what a JPEG reader actually sees rather than the sink's own state.
std::unique_ptr<TJPEGImage> encode(const SheetShape& shape, const TBitmap& bitmap) {
  MemorySink out;
  JpegRowSink sink(shape);
  writeThrough(sink, bitmap, out);
  auto jpeg = std::make_unique<TJPEGImage>();
  MemorySource source(out.bytes());
  jpeg->loadFromSource(source);
  return jpeg;
}

// The mean difference of a sample (JPEG's colour subsampling moves sharp colour edges a lot).
double meanDifference(const TBitmap& a, const TBitmap& b) {
  double total = 0;
  std::size_t samples = 0;
  const auto pa = pixelsOf(a), pb = pixelsOf(b);
  for (std::size_t y = 0; y < pa.size(); ++y) {
    // Each pixel adds three samples, so the result is the mean absolute difference of one channel;
    // `b` must have at least `a`'s rows and columns.
    for (std::size_t x = 0; x < pa[y].size(); ++x, samples += 3) {
      total += std::abs(pa[y][x].red - pb[y][x].red) + std::abs(pa[y][x].green - pb[y][x].green) +
               std::abs(pa[y][x].blue - pb[y][x].blue);
    }
  }
  // With an empty bitmap this is 0/0, which is NaN, and any EXPECT_LE against it fails.
  return total / static_cast<double>(samples);
}

TEST(JpegSheet, EveryRowFormatDecodesToTheSheet) {
  BitmapFormat bits24;
  bits24.pixelFormat = PixelFormat::Bits24;
  BitmapFormat bits32 = bits24;
  bits32.pixelFormat = PixelFormat::Bits32;
  BitmapFormat bits16 = bits24;
  bits16.pixelFormat = PixelFormat::Bits16;
  const BitmapFormat palette = indexed(PixelFormat::Bits8, {kRed, kGreen, kWhite, kBlack});
  const BitmapFormat formats[] = {bits24, bits32, bits16, palette};
  for (const BitmapFormat& format : formats) {
    SCOPED_TRACE(bitsPerPixel(format.pixelFormat));
    const TBitmap sheet = gradient(format, 33, 17);  // not whole MCUs
    SheetShape shape = shapeOfBitmap(sheet);
    // Quality 100 keeps the loss small enough for the bound of 6 below, even with the wrapped red
    // edge.
    shape.settings.values = {{"quality", 100}};
    const std::unique_ptr<TJPEGImage> jpeg = encode(shape, sheet);
    ASSERT_EQ(jpeg->width(), 33);
    ASSERT_EQ(jpeg->height(), 17);
    // The palette sheet holds red and green, so it too must give a colour JPEG.
    EXPECT_FALSE(jpeg->grayscale());
    EXPECT_LE(meanDifference(jpeg->decodedBitmap(), sheet), 6);
  }
}

TEST(JpegSheet, GreySheetsStayGreyAndQualityCounts) {
  std::vector<Color> greys;
  for (int i = 0; i < 256; ++i)
    greys.push_back(Color{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  // Every palette entry has equal red, green and blue, so the sink can choose a grey JPEG from the
  // format alone.
  const TBitmap sheet = gradient(indexed(PixelFormat::Bits8, greys), 40, 40);
  SheetShape shape = shapeOfBitmap(sheet);
  EXPECT_TRUE(encode(shape, sheet)->grayscale());

  const TBitmap colour = gradient(BitmapFormat{PixelFormat::Bits24}, 64, 64);
  std::size_t sizes[2];
  // The same colour sheet is encoded at quality 10 and at 95, and only the two byte counts are
  // compared.
  for (int i = 0; i < 2; ++i) {
    SheetShape s = shapeOfBitmap(colour);
    s.settings.values = {{"quality", i == 0 ? 10 : 95}};
    MemorySink out;
    JpegRowSink sink(s);
    writeThrough(sink, colour, out);
    sizes[i] = out.bytes().size();
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

TEST(JpegSheet, AlphaIsLaidOnTheBackground) {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits32;
  format.alpha = true;
  TBitmap sheet = TBitmap::create(16, 16, true, format);
  for (int y = 0; y < 16; ++y) {
    std::uint8_t* row = sheet.scanLine(y);
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t pixel[4] = {0, 0, 255, 0};  // red, fully transparent
      std::copy(pixel, pixel + 4, row + 4 * x);
    }
  }
  SheetShape shape = shapeOfBitmap(sheet);
  shape.settings.values = {{"quality", 100}};
  // Every pixel has alpha 0, so only the blue background should show; the bounds of 4 and 250
  // leave room for JPEG's loss.
  shape.background = Color{0, 0, 255};
  const std::unique_ptr<TJPEGImage> jpeg = encode(shape, sheet);
  const auto pixels = pixelsOf(jpeg->decodedBitmap());
  EXPECT_LE(pixels[8][8].red, 4);
  EXPECT_GE(pixels[8][8].blue, 250);
}

TEST(JpegSheet, ResolutionAndProfileAreCarried) {
  const TBitmap sheet = gradient(BitmapFormat{PixelFormat::Bits24}, 8, 8);
  SheetShape shape = shapeOfBitmap(sheet);
  shape.facts.resolution = Resolution{11811, 5906, true};  // 300 and 150 dots an inch
  shape.facts.iccProfile.assign(70000, 0x5A);              // more than one APP2 marker holds
  const ImageFacts facts = encode(shape, sheet)->facts();
  ASSERT_TRUE(facts.resolution);
  // Dots a metre go to whole dots a centimetre and back: 11811 becomes 118, read back as 11800,
  // and 5906 becomes 59, read back as 5900.
  EXPECT_EQ(facts.resolution->x, 11800u);  // kept as dots a centimetre
  EXPECT_EQ(facts.resolution->y, 5900u);
  // Equal bytes show that the profile split across markers is joined again in order.
  EXPECT_EQ(facts.iccProfile, shape.facts.iccProfile);
}

TEST(JpegSheet, LimitsAndFailuresAreErrors) {
  SheetShape wide;
  wide.width = 65501;
  wide.height = 1;
  wide.format.pixelFormat = PixelFormat::Bits24;
  // A width of 65501 is refused when the sink is built, before any row is written.
  EXPECT_THROW(JpegRowSink{wide}, EWriteError);

  const TBitmap sheet = gradient(BitmapFormat{PixelFormat::Bits24}, 300, 300);
  JpegRowSink sink(shapeOfBitmap(sheet));
  FullSink full;
  // A 300 by 300 sheet gives the output enough bytes to fail on, and that failure reaches the
  // caller as EWriteError.
  EXPECT_THROW(writeThrough(sink, sheet, full), EWriteError);
}

}  // namespace
}  // namespace picture
