#include "core/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "sheet/operations.h"
#include "core/pixel_codec.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Rows = std::vector<std::vector<Color>>;

const Color W = kWhite, R = kRed, G = kGreen, B = kBlue, K = kBlack;

// The bit copy under every sub-byte copy: at each pair of offsets within two bytes and for
// lengths around byte and word edges it writes exactly the bits a bit-by-bit copy writes and
// leaves the others; its source is exactly as long as the copied bits need, so a read past it
// shows in the sanitizer build.
TEST(PixelBits, CopyMatchesABitByBitCopyAtAnyOffsets) {
  auto bitOf = [](const std::uint8_t* bytes, std::uint64_t i) {
    return (bytes[i / 8] >> (7 - i % 8)) & 1;
  };
  for (std::uint64_t count : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 200}) {
    for (std::uint64_t from = 0; from < 16; ++from) {
      for (std::uint64_t to = 0; to < 16; ++to) {
        SCOPED_TRACE(std::to_string(count) + " bits from " + std::to_string(from) + " to " +
                     std::to_string(to));
        std::vector<std::uint8_t> source((from + count + 7) / 8);
        for (std::size_t i = 0; i < source.size(); ++i) {
          source[i] = static_cast<std::uint8_t>(i * 37 + from * 11 + 0x5B);
        }
        std::vector<std::uint8_t> target(40, 0xA5);
        std::vector<std::uint8_t> expected = target;
        for (std::uint64_t i = 0; i < count; ++i) {
          const std::uint64_t at = to + i;
          const auto bit = static_cast<std::uint8_t>(0x80u >> (at % 8));
          expected[at / 8] =
              static_cast<std::uint8_t>(bitOf(source.data(), from + i) ? (expected[at / 8] | bit)
                                                                       : (expected[at / 8] & ~bit));
        }
        internal::copyBits(target.data(), to, source.data(), from, count);
        ASSERT_EQ(target, expected);
      }
    }
  }
}

TBitmap whiteDevice(int width, int height) {
  TBitmap bitmap;
  bitmap.setWidth(width);
  bitmap.setHeight(height);
  return bitmap;
}

// A bitmap whose pixel bytes are noise, padding included: every value a format can hold turns
// up, reserved bits and unused bits of 16-bit pixels among them.
TBitmap noise(const BitmapFormat& format, int width, int height, std::uint32_t seed) {
  TBitmap bitmap = TBitmap::create(width, height, false, format);
  for (std::size_t i = 0; i < bitmap.imageSize(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    bitmap.bits()[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  return bitmap;
}

// Formats with one conversion each: indexed ones of every depth, direct ones with and without
// bit fields, and the display format.
std::vector<std::pair<const char*, BitmapFormat>> conversionFormats() {
  std::vector<Color> colors;
  for (int i = 0; i < 256; ++i) {
    colors.push_back(Color{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 11 + 5)});
  }
  auto table = [&](PixelFormat format, std::size_t count) {
    return indexed(format, std::vector<Color>(colors.begin(), colors.begin() + count));
  };
  auto direct = [](PixelFormat format, std::optional<ColorMasks> masks = std::nullopt) {
    BitmapFormat f;
    f.pixelFormat = format;
    f.bitFields = masks.has_value();
    if (masks) f.masks = *masks;
    return f;
  };
  return {
      {"1 bit", table(PixelFormat::Bits1, 2)},
      {"4 bits", table(PixelFormat::Bits4, 16)},
      {"8 bits", table(PixelFormat::Bits8, 256)},
      {"16 bits", direct(PixelFormat::Bits16)},
      {"5-6-5", direct(PixelFormat::Bits16, ColorMasks{0xF800, 0x07E0, 0x001F})},
      {"24 bits", direct(PixelFormat::Bits24)},
      {"32 bits", direct(PixelFormat::Bits32)},
      {"10-10-10", direct(PixelFormat::Bits32, ColorMasks{0x3FF00000, 0xFFC00, 0x3FF})},
      {"display", direct(PixelFormat::Device)},
  };
}

// What drawing `source` at (x, y) gives, pixel by pixel: each pixel's colour stored as the
// target format's nearest value.
TBitmap drawnPixelByPixel(const TBitmap& target, const TBitmap& source, int x, int y) {
  TBitmap expected =
      TBitmap::create(target.width(), target.height(), target.topDown(), target.format());
  std::memcpy(expected.bits(), target.bits(), target.imageSize());
  for (int sy = 0; sy < source.height(); ++sy) {
    for (int sx = 0; sx < source.width(); ++sx) {
      int tx = x + sx, ty = y + sy;
      if (tx < 0 || ty < 0 || tx >= target.width() || ty >= target.height()) continue;
      expected.setPixel(tx, ty, source.pixel(sx, sy));
    }
  }
  return expected;
}

bool sameBytes(const TBitmap& a, const TBitmap& b) {
  return a.imageSize() == b.imageSize() && std::memcmp(a.bits(), b.bits(), a.imageSize()) == 0;
}

TEST(CanvasDraw, CopiesAndClipsAtTheEdges) {
  TBitmap source = make24({{R, G}, {B, K}});
  struct Case {
    int x, y;
    Rows expected;
  };
  const Case cases[] = {
      {0, 0, {{R, G, W}, {B, K, W}}}, {1, 0, {{W, R, G}, {W, B, K}}},
      {2, 1, {{W, W, W}, {W, W, R}}}, {-1, -1, {{K, W, W}, {W, W, W}}},
      {3, 0, {{W, W, W}, {W, W, W}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    TBitmap target = make24({{W, W, W}, {W, W, W}});
    TCanvas(target).draw(c.x, c.y, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasDraw, ConvertsToTheTargetFormat) {
  struct Case {
    const char* name;
    BitmapFormat sourceFormat;
    BitmapFormat targetFormat;
    Rows source;
    Rows expected;
  };
  BitmapFormat b24;
  b24.pixelFormat = PixelFormat::Bits24;
  BitmapFormat device;
  BitmapFormat b565;
  b565.pixelFormat = PixelFormat::Bits16;
  b565.bitFields = true;
  b565.masks = {0xF800, 0x07E0, 0x001F};
  const Color orange{250, 120, 10}, darkRed{120, 0, 0}, grey{200, 200, 200};
  const Case cases[] = {
      {"24 bits to an 8-bit table: nearest entries",
       b24,
       indexed(PixelFormat::Bits8, {K, R, G, W}),
       {{orange, darkRed, {10, 200, 30}}},
       {{R, K, G}}},
      {"8 bits through its table to the display format",
       indexed(PixelFormat::Bits8, {B, G}),
       device,
       {{B, G, B}},
       {{B, G, B}}},
      {"4 bits to 1 bit of other colours",
       indexed(PixelFormat::Bits4, {R, grey, B}),
       indexed(PixelFormat::Bits1, {K, W}),
       {{R, grey, B}},
       {{K, W, K}}},
      {"device to 5-6-5", device, b565, {{R, G, B}}, {{R, G, B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source = makeBitmap(c.sourceFormat, c.source);
    TBitmap target = makeBitmap(c.targetFormat, {{W, W, W}});
    TCanvas(target).draw(0, 0, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasDraw, SubBytePixelsAtAnyOffset) {
  // Copies of 3 pixels land at bit offsets that are not byte boundaries.
  for (PixelFormat format : {PixelFormat::Bits1, PixelFormat::Bits4}) {
    SCOPED_TRACE(bitsPerPixel(format));
    BitmapFormat table = indexed(format, {K, W});
    TBitmap source = makeBitmap(table, {{K, W, K}});
    TBitmap target = makeBitmap(table, {std::vector<Color>(11, W)});
    for (int x = 0; x < 11; x += 3) TCanvas(target).draw(x, 0, source);
    EXPECT_EQ(pixelsOf(target), (Rows{{K, W, K, K, W, K, K, W, K, K, W}}));
  }
}

TEST(CanvasDraw, EmptySourceOrTargetDrawsNothing) {
  TBitmap empty;
  TBitmap target = make24({{R}});
  target.holdFile({1});
  TCanvas(target).draw(0, 0, empty);
  EXPECT_EQ(pixelsOf(target), (Rows{{R}}));
  EXPECT_FALSE(target.heldFile().empty());

  TBitmap noPixels;
  noPixels.setWidth(4);
  TCanvas(noPixels).draw(0, 0, target);
  EXPECT_FALSE(noPixels.hasPixels());
}

TEST(CanvasDraw, EveryConversionMatchesPixelByPixel) {
  // Each pair of formats, drawn whole, cut on the left and cut on the right, so that runs
  // start and end at every kind of offset.
  const auto formats = conversionFormats();
  for (const auto& [fromName, from] : formats) {
    for (const auto& [toName, to] : formats) {
      if (internal::sameLayout(from, to)) continue;  // copied as bytes, pinned above
      for (int x : {0, -2, 9}) {
        SCOPED_TRACE(::testing::Message() << fromName << " to " << toName << " at " << x);
        const TBitmap source = noise(from, 13, 3, 7);
        TBitmap target = noise(to, 19, 5, 99);
        const TBitmap expected = drawnPixelByPixel(target, source, x, 1);
        TCanvas(target).drawBitmap(x, 1, source);
        EXPECT_TRUE(sameBytes(target, expected));
      }
    }
  }
}

TEST(CanvasDraw, LargeSixteenBitCopiesMatchPixelByPixel) {
  // Enough pixels that the conversion goes through a table of all 65536 values.
  const auto formats = conversionFormats();
  for (const char* fromName : {"16 bits", "5-6-5"}) {
    for (const char* toName : {"24 bits", "display", "10-10-10"}) {
      SCOPED_TRACE(::testing::Message() << fromName << " to " << toName);
      auto find = [&](const char* name) {
        for (const auto& [n, f] : formats) {
          if (std::string(n) == name) return f;
        }
        return BitmapFormat{};
      };
      const TBitmap source = noise(find(fromName), 512, 512, 3);
      TBitmap target = noise(find(toName), 512, 512, 4);
      const TBitmap expected = drawnPixelByPixel(target, source, 0, 0);
      TCanvas(target).drawBitmap(0, 0, source);
      EXPECT_TRUE(sameBytes(target, expected));
    }
  }
}

TEST(CanvasStretch, NearestNeighbour) {
  struct Case {
    const char* name;
    Rows source;
    int width, height;
    Rows expected;
  };
  const Case cases[] = {
      {"enlarged by 2: blocks",
       {{R, G}, {B, K}},
       4,
       4,
       {{R, R, G, G}, {R, R, G, G}, {B, B, K, K}, {B, B, K, K}}},
      {"checkerboard halved: one colour",
       {{R, G, R, G}, {G, R, G, R}, {R, G, R, G}, {G, R, G, R}},
       2,
       2,
       {{R, R}, {R, R}}},
      {"3 to 2 columns", {{R, G, B}}, 2, 1, {{R, G}}},
      {"1 to 3 rows", {{R, G}}, 2, 3, {{R, G}, {R, G}, {R, G}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source = make24(c.source);
    TBitmap target = whiteDevice(c.width, c.height);
    TCanvas(target).stretchDraw(Rect{0, 0, c.width, c.height}, source);
    EXPECT_EQ(pixelsOf(target), c.expected);
  }
}

TEST(CanvasStretch, EveryFormatMatchesPixelByPixel) {
  // Every source format onto every target format, enlarged, shrunk and both at once, over the
  // whole target, inside it and cut off by its edges. A shrunk two-colour source combines
  // pixels instead (pinned below), so it is only enlarged here.
  struct Placement {
    const char* name;
    int targetWidth, targetHeight;
    Rect dest;
  };
  const Placement placements[] = {
      {"enlarged", 17, 11, {0, 0, 17, 11}},          {"enlarged, inside", 22, 14, {2, 1, 19, 12}},
      {"enlarged, cut off", 12, 8, {-3, -2, 14, 9}}, {"shrunk", 3, 2, {0, 0, 3, 2}},
      {"wider and lower", 15, 3, {0, 0, 15, 3}},
  };
  const auto formats = conversionFormats();
  for (const auto& [fromName, from] : formats) {
    for (const auto& [toName, to] : formats) {
      for (const Placement& p : placements) {
        const int destWidth = p.dest.right - p.dest.left;
        const int destHeight = p.dest.bottom - p.dest.top;
        if (from.pixelFormat == PixelFormat::Bits1 && (destWidth < 7 || destHeight < 5)) continue;
        SCOPED_TRACE(::testing::Message() << fromName << " to " << toName << ", " << p.name);
        const TBitmap source = noise(from, 7, 5, 21);
        TBitmap target = noise(to, p.targetWidth, p.targetHeight, 5);
        TBitmap expected = drawnPixelByPixel(target, TBitmap(), 0, 0);
        for (int y = std::max(p.dest.top, 0); y < std::min(p.dest.bottom, p.targetHeight); ++y) {
          for (int x = std::max(p.dest.left, 0); x < std::min(p.dest.right, p.targetWidth); ++x) {
            int sx = (x - p.dest.left) * 7 / destWidth;
            int sy = (y - p.dest.top) * 5 / destHeight;
            expected.setPixel(x, y, source.pixel(sx, sy));
          }
        }
        TCanvas(target).stretchDraw(p.dest, source);
        EXPECT_EQ(pixelsOf(target), pixelsOf(expected));
        // Bytes too, where the formats differ: a copy of the same format keeps unused bits.
        if (!internal::sameLayout(from, to)) {
          EXPECT_TRUE(sameBytes(target, expected));
        }
      }
    }
  }
}

TEST(CanvasStretch, ShrunkTwoColourPictureKeepsBlack) {
  // Black wins wherever any source pixel falling on a target pixel is black.
  TBitmap source = makeBitmap(indexed(PixelFormat::Bits1, {K, W}),
                              {{W, W, W, K}, {W, W, W, W}, {W, W, W, W}, {K, W, W, W}});
  TBitmap target = whiteDevice(2, 2);
  TCanvas(target).stretchDraw(Rect{0, 0, 2, 2}, source);
  EXPECT_EQ(pixelsOf(target), (Rows{{W, K}, {K, W}}));
  // Enlarged, it repeats pixels.
  TBitmap big = whiteDevice(8, 8);
  TCanvas(big).stretchDraw(Rect{0, 0, 8, 8}, source);
  EXPECT_EQ(big.pixel(6, 0), K);
  EXPECT_EQ(big.pixel(7, 1), K);
  EXPECT_EQ(big.pixel(5, 1), W);
}

TEST(ResizeBmp, Outcomes) {
  // Nothing loaded: a white picture of the size asked for.
  TBitmap empty;
  EXPECT_TRUE(resizeBmp(empty, 1, 1));
  EXPECT_EQ(pixelsOf(empty), (Rows{{W}}));

  // The same size still leaves the display format, colours kept.
  TBitmap palette = makeBitmap(indexed(PixelFormat::Bits8, {R, G}), {{R, G}});
  palette.setCoreHeader(true);
  palette.setHeaderValues(3780, 3780, 2, 2);
  EXPECT_TRUE(resizeBmp(palette, 2, 1));
  EXPECT_EQ(palette.pixelFormat(), PixelFormat::Device);
  EXPECT_EQ(pixelsOf(palette), (Rows{{R, G}}));
  EXPECT_FALSE(palette.coreHeader());
  EXPECT_EQ(palette.xPelsPerMeter(), 0);
  EXPECT_EQ(palette.colorsUsed(), 0u);
  EXPECT_TRUE(palette.palette().empty());

  TBitmap zero = make24({{R}});
  EXPECT_TRUE(resizeBmp(zero, 0, 5));
  EXPECT_EQ(sizeText(zero), "0x5");
  EXPECT_FALSE(zero.hasPixels());
}

TEST(ResizeBmp, FailureLeavesTheBitmap) {
  TBitmap bitmap = make24({{R, G}});
  MemoryCap cap(1 << 20);
  EXPECT_FALSE(resizeBmp(bitmap, 10000, 10000));
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Bits24);
  EXPECT_EQ(pixelsOf(bitmap), (Rows{{R, G}}));
}

}  // namespace
}  // namespace picture
