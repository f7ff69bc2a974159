#include "icon/icon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Rows = std::vector<std::vector<Color>>;
using Mask = std::vector<std::vector<int>>;  // 1: transparent

const Color W = kWhite, R = kRed, G = kGreen, B = kBlue, K = kBlack;
constexpr Color kGrey{128, 128, 128};
constexpr Color kBelow{10, 20, 30};  // what a target holds before the icon is drawn

// One image of an icon file: its directory entry and its bitmap payload. Fields left alone
// give a sound image; the overrides make damaged ones.
struct IconImage {
  int width = 2;
  int height = 2;
  int bits = 24;
  std::vector<Color> table;                        // indexed images; the rest of the table is black
  std::vector<std::vector<std::uint32_t>> values;  // rows top first: indexes, 0xRRGGBB or
                                                   // 0xAARRGGBB; missing ones are 0
  Mask mask;                                       // rows top first; missing ones opaque

  // Overrides of what the image's own fields give.
  std::optional<int> entryWidth;  // the byte as stored
  std::optional<int> entryHeight;
  int entryBitCount = -1;  // -1: the image's bit count
  std::uint32_t headerSize = 40;
  std::optional<std::int32_t> headerWidth;
  std::optional<std::int32_t> headerHeight;
  std::uint16_t planes = 1;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::optional<std::uint32_t> entryBytes;
  std::optional<std::uint32_t> entryOffset;
  std::size_t cutFromPayload = 0;
  std::optional<std::vector<std::uint8_t>> rawPayload;  // replaces the bitmap payload

  std::vector<std::uint8_t> payload() const {
    if (rawPayload) return *rawPayload;
    std::vector<std::uint8_t> out;
    appendU32(out, headerSize);
    appendU32(out, static_cast<std::uint32_t>(headerWidth.value_or(width)));
    appendU32(out, static_cast<std::uint32_t>(headerHeight.value_or(2 * height)));
    appendU16(out, planes);
    appendU16(out, static_cast<std::uint32_t>(bits));
    appendU32(out, compression);
    for (int i = 0; i < 3; ++i) appendU32(out, 0);  // image size, resolution
    appendU32(out, colorsUsed);
    appendU32(out, 0);
    out.resize(std::max<std::size_t>(out.size(), headerSize), 0);
    if (bits <= 8) {
      std::vector<Color> full = table;
      full.resize(colorsUsed != 0 ? colorsUsed : std::size_t{1} << bits, K);
      std::vector<std::uint8_t> raw = tableBytes(full);
      out.insert(out.end(), raw.begin(), raw.end());
    }
    const std::size_t colorStride = rowStride(width, bits);
    const std::size_t maskStride = rowStride(width, 1);
    for (int y = height - 1; y >= 0; --y) {
      std::vector<std::uint8_t> row(colorStride, 0);
      for (int x = 0; x < width && bits > 0; ++x) {
        const std::uint32_t v = value(x, y);
        if (bits <= 8) {
          const int perByte = 8 / bits;
          row[x / perByte] |= static_cast<std::uint8_t>(v << (8 - bits * (x % perByte + 1)));
        } else {
          for (int i = 0; i < bits / 8; ++i) {
            row[x * (bits / 8) + i] = static_cast<std::uint8_t>(std::uint64_t{v} >> (8 * i));
          }
        }
      }
      out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = height - 1; y >= 0; --y) {
      std::vector<std::uint8_t> row(maskStride, 0);
      for (int x = 0; x < width; ++x) {
        if (transparent(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
    out.resize(out.size() - cutFromPayload);
    return out;
  }

  std::uint32_t value(int x, int y) const {
    if (static_cast<std::size_t>(y) >= values.size()) return 0;
    const auto& row = values[static_cast<std::size_t>(y)];
    return static_cast<std::size_t>(x) < row.size() ? row[static_cast<std::size_t>(x)] : 0;
  }
  bool transparent(int x, int y) const {
    if (static_cast<std::size_t>(y) >= mask.size()) return false;
    const auto& row = mask[static_cast<std::size_t>(y)];
    return static_cast<std::size_t>(x) < row.size() && row[static_cast<std::size_t>(x)] != 0;
  }
};

// An icon file: the directory, then the payloads in order.
struct IconFile {
  std::uint16_t reserved = 0;
  std::uint16_t type = 1;
  std::optional<std::uint16_t> count;  // default: the number of images
  std::vector<IconImage> images{IconImage{}};

  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out;
    appendU16(out, reserved);
    appendU16(out, type);
    appendU16(out, count.value_or(static_cast<std::uint16_t>(images.size())));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    std::vector<std::uint8_t> payloads;
    for (const IconImage& image : images) {
      const std::vector<std::uint8_t> payload = image.payload();
      out.push_back(static_cast<std::uint8_t>(image.entryWidth.value_or(image.width & 0xFF)));
      out.push_back(static_cast<std::uint8_t>(image.entryHeight.value_or(image.height & 0xFF)));
      out.push_back(0);  // colour count
      out.push_back(0);  // reserved
      appendU16(out, 1);
      appendU16(out, static_cast<std::uint32_t>(image.entryBitCount < 0 ? image.bits
                                                                        : image.entryBitCount));
      appendU32(out, image.entryBytes.value_or(static_cast<std::uint32_t>(payload.size())));
      appendU32(out, image.entryOffset.value_or(offset));
      offset += static_cast<std::uint32_t>(payload.size());
      payloads.insert(payloads.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), payloads.begin(), payloads.end());
    return out;
  }
};

std::vector<std::uint8_t> iconBytes(std::vector<IconImage> images) {
  IconFile file;
  file.images = std::move(images);
  return file.build();
}

std::unique_ptr<TIcon> readIcon(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  auto icon = std::make_unique<TIcon>();
  icon->loadFromSource(source);
  return icon;
}

// A target of `rows` in `format`, the icon drawn on it at (x, y).
Rows drawOn(const TIcon& icon, BitmapFormat format, const Rows& rows, int x, int y) {
  TBitmap target = makeBitmap(std::move(format), rows);
  TCanvas canvas(target);
  canvas.draw(x, y, icon);
  return pixelsOf(target);
}

BitmapFormat device() { return BitmapFormat{}; }
BitmapFormat format24() {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return format;
}

// A 3 by 2 indexed image: red, green, blue over white, grey, black, two pixels transparent.
IconImage indexedImage(int bits) {
  IconImage image;
  image.width = 3;
  image.height = 2;
  image.bits = bits;
  image.table = {K, R, G, B, W, kGrey};
  image.values = {{1, 2, 3}, {4, 5, 0}};
  image.mask = {{0, 1, 0}, {1, 0, 0}};
  return image;
}

TEST(IconReader, IndexedImagesDrawTheirColoursAndKeepWhatIsBelowTheMask) {
  const Color q = kBelow;
  IconImage twoColour = indexedImage(1);
  twoColour.table = {W, B};
  twoColour.values = {{1, 0, 1}, {0, 1, 0}};
  struct Case {
    int bits;
    IconImage image;
    Rows drawn;  // on a 5 by 4 target at (1, 1)
  };
  const Case cases[] = {
      {1, twoColour, {{q, q, q, q, q}, {q, B, q, B, q}, {q, q, B, W, q}, {q, q, q, q, q}}},
      {4,
       indexedImage(4),
       {{q, q, q, q, q}, {q, R, q, B, q}, {q, q, kGrey, K, q}, {q, q, q, q, q}}},
      {8,
       indexedImage(8),
       {{q, q, q, q, q}, {q, R, q, B, q}, {q, q, kGrey, K, q}, {q, q, q, q, q}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const auto held = readIcon(iconBytes({c.image}));
    const TIcon& icon = *held;
    EXPECT_EQ(icon.width(), 3);
    EXPECT_EQ(icon.height(), 2);
    EXPECT_EQ(drawOn(icon, device(), Rows(4, std::vector<Color>(5, q)), 1, 1), c.drawn);
  }
}

TEST(IconReader, DrawingIsCutOffAtEveryEdgeOfTheTarget) {
  const auto held = readIcon(iconBytes({indexedImage(4)}));
  const TIcon& icon = *held;
  const Color q = kBelow;
  const Rows below(2, std::vector<Color>(2, q));
  EXPECT_EQ(drawOn(icon, device(), below, -1, -1), (Rows{{kGrey, K}, {q, q}}));
  EXPECT_EQ(drawOn(icon, device(), below, 1, 1), (Rows{{q, q}, {q, R}}));
  EXPECT_EQ(drawOn(icon, device(), below, -3, 0), below);
  EXPECT_EQ(drawOn(icon, device(), below, 0, 2), below);
  EXPECT_EQ(drawOn(icon, device(), below, -2, 1), (Rows{{q, q}, {B, q}}));
}

TEST(IconReader, OpaquePixelsAreConvertedToTheTargetsFormat) {
  const auto held = readIcon(iconBytes({indexedImage(8)}));
  const TIcon& icon = *held;
  const Rows below(2, std::vector<Color>(3, W));
  const Rows expected{{R, W, B}, {W, kGrey, K}};
  struct Case {
    const char* name;
    BitmapFormat format;
  };
  const Case cases[] = {
      {"display", device()},
      {"24 bits", format24()},
      {"8 bits", indexed(PixelFormat::Bits8, {W, R, G, B, K, kGrey})},
      {"4 bits", indexed(PixelFormat::Bits4, {K, W, kGrey, B, R})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawOn(icon, c.format, below, 0, 0), expected);
  }
  // A two-colour target takes the nearest of its two colours.
  EXPECT_EQ(drawOn(icon, indexed(PixelFormat::Bits1, {K, W}), below, 0, 0),
            (Rows{{K, W, K}, {W, W, K}}));
}

TEST(IconReader, TwentyFourBitImageAndItsMask) {
  IconImage image;
  image.width = 3;
  image.height = 2;
  image.values = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xFFFFFF, 0x000000}};
  image.mask = {{0, 0, 1}, {0, 1, 0}};
  const auto held = readIcon(iconBytes({image}));
  const TIcon& icon = *held;
  const Rows below(2, std::vector<Color>(3, kGrey));
  EXPECT_EQ(drawOn(icon, device(), below, 0, 0),
            (Rows{{R, G, kGrey}, {Color{0x12, 0x34, 0x56}, kGrey, K}}));
}

TEST(IconReader, ThirtyTwoBitAlphaHidesBlendsOrCoversAndOverridesTheMask) {
  IconImage image;
  image.width = 5;
  image.height = 1;
  image.bits = 32;
  image.values = {{0x00FF0000, 0xFFFF0000, 0x80FF0000, 0x40C80000, 0xFF0000FF}};
  image.mask = {{0, 0, 0, 0, 1}};  // alpha decides, not the mask
  const auto held = readIcon(iconBytes({image}));
  const TIcon& icon = *held;
  // Half red over green: (255 * 128 + 127) / 255 red and (255 * 127 + 127) / 255 green.
  EXPECT_EQ(drawOn(icon, device(), Rows{{G, G, G, G, G}}, 0, 0),
            (Rows{{G, R, Color{128, 127, 0}, Color{50, 191, 0}, B}}));
  // A quarter of (200, 0, 0) over (10, 20, 30), rounded to nearest:
  // (200 * 64 + 10 * 191 + 127) / 255, (20 * 191 + 127) / 255, (30 * 191 + 127) / 255.
  const Color q = kBelow;
  EXPECT_EQ(drawOn(icon, device(), Rows{{q, q, q, q, q}}, 0, 0),
            (Rows{{q, R, Color{133, 10, 15}, Color{58, 15, 22}, B}}));
}

TEST(IconReader, DrawingReportsDrawnPixelsOnlyWhenSomethingWasDrawn) {
  const auto held = readIcon(iconBytes({indexedImage(4)}));
  TBitmap target = makeBitmap(device(), Rows(2, std::vector<Color>(2, kBelow)));
  target.setHeaderValues(0, 0, 5, 5);
  int changes = 0;
  target.setOnChange([&] { ++changes; });
  TCanvas canvas(target);
  canvas.draw(2, 0, *held);  // wholly outside
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(target.colorsUsed(), 5u);
  canvas.draw(-1, 0, *held);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target.colorsUsed(), 0u);
}

TEST(IconReader, ThirtyTwoBitImageWithoutAlphaIsOpaqueWhereTheMaskSays) {
  IconImage image;
  image.width = 3;
  image.height = 1;
  image.bits = 32;
  image.values = {{0x00FF0000, 0x0000FF00, 0x000000FF}};
  image.mask = {{0, 1, 0}};
  const auto held = readIcon(iconBytes({image}));
  const TIcon& icon = *held;
  EXPECT_EQ(drawOn(icon, device(), Rows{{K, K, K}}, 0, 0), (Rows{{R, K, B}}));
}

// A one-pixel-high image of `width`, all in one colour.
IconImage plain(int width, int height, int bits, std::uint32_t rgb) {
  IconImage image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  image.values.assign(static_cast<std::size_t>(height),
                      std::vector<std::uint32_t>(static_cast<std::size_t>(width), rgb));
  return image;
}

TEST(IconReader, ShowsTheLargestImageThenTheDeepestThenTheFirst) {
  struct Case {
    const char* name;
    std::vector<IconImage> images;
    int width;
    int height;
    Color color;
  };
  const Case cases[] = {
      {"largest last",
       {plain(1, 1, 24, 0xFF0000), plain(2, 1, 24, 0x00FF00), plain(3, 2, 24, 0x0000FF)},
       3,
       2,
       B},
      {"largest first", {plain(3, 3, 24, 0xFF0000), plain(2, 2, 32, 0xFF00FF00)}, 3, 3, R},
      {"by area, not by width", {plain(4, 1, 24, 0xFF0000), plain(2, 3, 24, 0x00FF00)}, 2, 3, G},
      {"same area: more bits", {plain(3, 2, 24, 0xFF0000), plain(2, 3, 32, 0xFF00FF00)}, 2, 3, G},
      {"same area and bits: first",
       {plain(2, 2, 24, 0xFF0000), plain(2, 2, 24, 0x00FF00), plain(1, 1, 32, 0xFF0000FF)},
       2,
       2,
       R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = readIcon(iconBytes(c.images));
    const TIcon& icon = *held;
    EXPECT_EQ(icon.width(), c.width);
    EXPECT_EQ(icon.height(), c.height);
    const Rows expected(static_cast<std::size_t>(c.height),
                        std::vector<Color>(static_cast<std::size_t>(c.width), c.color));
    EXPECT_EQ(pixelsOf(renderToBitmap(icon)), expected);
  }
}

TEST(IconReader, AWidthOrHeightByteOfZeroMeans256) {
  struct Case {
    int width;
    int height;
  };
  for (const Case c : {Case{256, 1}, Case{1, 256}, Case{256, 256}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    IconImage image = plain(c.width, c.height, 1, 1);
    image.table = {K, R};
    // The last pixel is transparent, so it shows white once rendered.
    image.mask.assign(static_cast<std::size_t>(c.height), {});
    image.mask.back().assign(static_cast<std::size_t>(c.width), 0);
    image.mask.back().back() = 1;
    const std::vector<std::uint8_t> bytes = iconBytes({image});
    ASSERT_EQ(bytes[6], c.width == 256 ? 0 : c.width);
    ASSERT_EQ(bytes[7], c.height == 256 ? 0 : c.height);
    const auto held = readIcon(bytes);
    const TIcon& icon = *held;
    EXPECT_EQ(icon.width(), c.width);
    EXPECT_EQ(icon.height(), c.height);
    const TBitmap shown = renderToBitmap(icon);
    EXPECT_EQ(shown.pixel(0, 0), R);
    EXPECT_EQ(shown.pixel(c.width - 1, c.height - 1), W);
    if (c.width > 1) {
      EXPECT_EQ(shown.pixel(c.width - 2, c.height - 1), R);
    }
  }
}

TEST(IconReader, LongerHeadersAndShortColourTablesAreRead) {
  IconImage longer = indexedImage(8);
  longer.headerSize = 124;
  IconImage shortTable = indexedImage(4);
  shortTable.colorsUsed = 3;  // indexes 3 to 5 are past the table: black
  const Rows below(2, std::vector<Color>(3, W));
  EXPECT_EQ(drawOn(*readIcon(iconBytes({longer})), device(), below, 0, 0),
            (Rows{{R, W, B}, {W, kGrey, K}}));
  EXPECT_EQ(drawOn(*readIcon(iconBytes({shortTable})), device(), below, 0, 0),
            (Rows{{R, W, K}, {W, K, K}}));
}

struct BadCase {
  const char* name;
  std::function<void(IconFile&)> change;
  std::function<void(std::vector<std::uint8_t>&)> patch = {};
};

TEST(IconReader, RefusesEveryDamagedFile) {
  auto image = [](std::function<void(IconImage&)> f) {
    return [f](IconFile& file) { f(file.images.front()); };
  };
  const BadCase cases[] = {
      {"empty file", {}, [](auto& b) { b.clear(); }},
      {"shorter than the directory header", {}, [](auto& b) { b.resize(5); }},
      {"reserved field set", [](IconFile& f) { f.reserved = 1; }},
      {"type 2 (cursor)", [](IconFile& f) { f.type = 2; }},
      {"type 0", [](IconFile& f) { f.type = 0; }},
      {"no images", [](IconFile& f) { f.count = 0; }},
      {"more entries than the file holds", [](IconFile& f) { f.count = 200; }},
      {"directory cut short", {}, [](auto& b) { b.resize(6 + 10); }},
      {"image of 0 bytes", image([](IconImage& i) { i.entryBytes = 0; })},
      {"image passes the end by one byte", image([](IconImage& i) {
         i.entryBytes = static_cast<std::uint32_t>(i.payload().size() + 1);
       })},
      {"file cut short in the image", {}, [](auto& b) { b.pop_back(); }},
      {"image offset past the end", image([](IconImage& i) { i.entryOffset = 0x10000; })},
      {"image offset wraps around", image([](IconImage& i) { i.entryOffset = 0xFFFFFFF0u; })},
      {"image inside the directory", image([](IconImage& i) { i.entryOffset = 0; })},
      {"bad entry that is not the chosen one",
       [](IconFile& f) {
         IconImage small = plain(1, 1, 24, 0);
         small.entryBytes = 100000;
         f.images.push_back(small);
       }},
      {"image shorter than the PNG signature", image([](IconImage& i) {
         i.rawPayload = std::vector<std::uint8_t>{40, 0, 0};
       })},
      {"image shorter than its header",
       image([](IconImage& i) { i.cutFromPayload = i.payload().size() - 20; })},
      {"header size 0", image([](IconImage& i) { i.headerSize = 0; })},
      {"core header size 12", image([](IconImage& i) { i.headerSize = 12; })},
      {"header size 39", image([](IconImage& i) { i.headerSize = 39; })},
      {"header size past the image", image([](IconImage& i) {
         i.entryBytes = 60;  // the header claims more than the image's stored bytes
         i.headerSize = 64;
       })},
      {"header width too wide for the rows", image([](IconImage& i) { i.headerWidth = 3; })},
      {"header height too high for the rows", image([](IconImage& i) { i.headerHeight = 6; })},
      {"header height top-down", image([](IconImage& i) { i.headerHeight = -4; })},
      {"header height odd", image([](IconImage& i) { i.headerHeight = 3; })},
      {"header width 0", image([](IconImage& i) { i.headerWidth = 0; })},
      {"header width negative", image([](IconImage& i) { i.headerWidth = -2; })},
      {"header width past 1024", image([](IconImage& i) { i.headerWidth = 1025; })},
      {"planes 0", image([](IconImage& i) { i.planes = 0; })},
      {"planes 2", image([](IconImage& i) { i.planes = 2; })},
      {"bit count 0", image([](IconImage& i) { i.bits = 0; })},
      {"bit count 2", image([](IconImage& i) { i.bits = 2; })},
      {"bit count 16", image([](IconImage& i) { i.bits = 16; })},
      {"bit count 48", image([](IconImage& i) { i.bits = 48; })},
      {"RLE8 compression", image([](IconImage& i) { i.bits = 8, i.compression = 1; })},
      {"bit-field compression", image([](IconImage& i) { i.bits = 32, i.compression = 3; })},
      {"more colours than 4 bits index",
       image([](IconImage& i) { i.bits = 4, i.colorsUsed = 17; })},
      {"a table of 257 for 24 bits", image([](IconImage& i) { i.colorsUsed = 257; })},
      {"mask one byte short", image([](IconImage& i) { i.cutFromPayload = 1; })},
      {"no mask", image([](IconImage& i) { i.cutFromPayload = 8; })},
      {"colour table cut short", image([](IconImage& i) {
         i = indexedImage(8);
         i.cutFromPayload = i.payload().size() - 40 - 100;
       })},
      {"32-bit rows cut short", image([](IconImage& i) { i.bits = 32, i.cutFromPayload = 12; })},
      {"the size of a 24-bit table is counted", image([](IconImage& i) { i.colorsUsed = 1; })},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    IconFile file;
    if (c.change) c.change(file);
    std::vector<std::uint8_t> bytes = file.build();
    if (c.patch) c.patch(bytes);
    // A failed load leaves the icon as it was.
    const auto held = readIcon(iconBytes({plain(1, 1, 24, 0x0000FF)}));
    TIcon& icon = *held;
    MemorySource source(bytes);
    try {
      icon.loadFromSource(source);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Icon image is not valid");
    }
    EXPECT_EQ(icon.width(), 1);
    EXPECT_EQ(icon.height(), 1);
    EXPECT_EQ(pixelsOf(renderToBitmap(icon)), (Rows{{B}}));
  }
}

TEST(IconReader, AnImageHasTheSizeItsOwnHeaderGives) {
  // Writers fill the directory loosely; the header describes the rows that follow it.
  struct Case {
    const char* name;
    std::function<void(IconImage&)> change;
    int width;
    int height;
    Color color = B;
  };
  const Case cases[] = {
      {"listed with the mask's height (2 by 4)", [](IconImage& i) { i.entryHeight = 4; }, 2, 2},
      {"listed wider", [](IconImage& i) { i.entryWidth = 3; }, 2, 2},
      {"listed as 256 by 256", [](IconImage& i) { i.entryWidth = i.entryHeight = 0; }, 2, 2},
      // A header whose height is not doubled describes an image of half that height, whose
      // rows and mask the stored bytes more than hold.
      // (Black, so that the second colour row, read as the mask, leaves it opaque.)
      {"header height not doubled", [](IconImage& i) { i.headerHeight = 2; }, 2, 1, K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconImage image = plain(2, 2, 24, c.color == K ? 0x000000 : 0x0000FF);
    c.change(image);
    const auto held = readIcon(iconBytes({image}));
    EXPECT_EQ(held->width(), c.width);
    EXPECT_EQ(held->height(), c.height);
    const Rows expected(static_cast<std::size_t>(c.height),
                        std::vector<Color>(static_cast<std::size_t>(c.width), c.color));
    EXPECT_EQ(pixelsOf(renderToBitmap(*held)), expected);
  }
}

// Runs a shell command; true when it succeeds.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool haveImageMagick() { return run("convert -version > /dev/null 2>&1"); }

// The PNG file ImageMagick makes with `arguments` (ending in the output's format prefix, such
// as "PNG32:"), and its pixels as libpng's own tools read them: red, green, blue, alpha.
struct MagickPng {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> rgba;
};
MagickPng magickPng(const TempDir& dir, const std::string& arguments) {
  const std::string png = dir.path("made.png");
  if (!run("convert " + arguments + "'" + png + "'")) return {};
  return MagickPng{dir.read("made.png"), libpngReads(png).rgba};
}

// Pixels of `rgba` (width by height) blended over white as an icon is drawn.
Rows overWhite(const std::vector<std::uint8_t>& rgba, int width, int height) {
  Rows rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x);
      auto mix = [a = unsigned{p[3]}](unsigned c) {
        return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
      };
      rows[static_cast<std::size_t>(y)].push_back(Color{mix(p[0]), mix(p[1]), mix(p[2])});
    }
  }
  return rows;
}

TEST(IconReader, PngImagesShowAsLibpngDecodesThem) {
  if (!haveImageMagick() || !haveNetpbm()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  struct Case {
    const char* name;
    std::string arguments;
    int width;
    int height;
  };
  const std::string gradient = "-size 256x256 gradient:red-blue ";
  const std::string halfAlpha = "-alpha set -channel A -fx 'j<128?i/w:1' +channel ";
  const Case cases[] = {
      {"256 by 256, 8-bit RGBA", gradient + halfAlpha + "PNG32:", 256, 256},
      {"RGB, no alpha, interlaced", "-size 48x40 plasma:fractal -interlace PNG PNG24:", 48, 40},
      {"palette", "-size 17x9 gradient:yellow-navy -colors 5 PNG8:", 17, 9},
      {"grey and alpha, 16-bit",
       "-size 30x7 gradient:white-black -colorspace Gray -alpha set -channel A -fx 'i/w' "
       "+channel -depth 16 PNG64:",
       30, 7},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MagickPng made = magickPng(dir, c.arguments);
    ASSERT_FALSE(made.rgba.empty());
    IconImage image;
    image.rawPayload = made.png;
    image.entryWidth = c.width & 0xFF;
    image.entryHeight = c.height & 0xFF;
    image.entryBitCount = 32;
    const auto held = readIcon(iconBytes({image}));
    EXPECT_EQ(held->width(), c.width);
    EXPECT_EQ(held->height(), c.height);
    EXPECT_EQ(pixelsOf(renderToBitmap(*held)), overWhite(made.rgba, c.width, c.height));
  }
}

TEST(IconReader, APngImageIsTheLargestAndADamagedOneIsRefused) {
  if (!haveImageMagick() || !haveNetpbm()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  TempDir dir;
  // Without the text chunks ImageMagick adds after the image data, so that the cuts below
  // fall in the image data.
  const MagickPng made = magickPng(dir, "-size 64x64 plasma:fractal -strip PNG24:");
  ASSERT_FALSE(made.rgba.empty());
  IconImage png;
  png.rawPayload = made.png;
  png.entryWidth = 64;
  png.entryHeight = 64;
  png.entryBitCount = 32;
  {
    SCOPED_TRACE("beside a smaller bitmap image: the PNG one is shown");
    const auto held = readIcon(iconBytes({plain(32, 32, 32, 0xFFFF0000), png}));
    EXPECT_EQ(held->width(), 64);
    EXPECT_EQ(held->height(), 64);
    EXPECT_EQ(pixelsOf(renderToBitmap(*held)), overWhite(made.rgba, 64, 64));
  }
  // The IHDR chunk starts at byte 8: its length, type, width and height.
  auto setSide = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t side) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"cut in its image data", [](auto& b) { b.resize(b.size() - 30); }},
      {"a byte of its image data changed", [](auto& b) { b[b.size() - 20] ^= 0x55; }},
      {"the signature only", [](auto& b) { b.resize(8); }},
      // A size that is not the one its image data fill; the header's check sum is wrong too,
      // and either is enough.
      {"claims to be higher than its data", [&](auto& b) { setSide(b, 20, 200); }},
      {"claims to be 2000 wide", [&](auto& b) { setSide(b, 16, 2000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconImage damaged = png;
    damaged.rawPayload = made.png;
    c.damage(*damaged.rawPayload);
    const std::vector<std::uint8_t> bytes = iconBytes({plain(2, 2, 24, 0xFF0000), damaged});
    TIcon icon;
    MemorySource source(bytes);
    try {
      icon.loadFromSource(source);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Icon image is not valid");
    }
    EXPECT_TRUE(icon.empty());
  }
}

// A 3 by 2 icon with two transparent pixels, and how it shows over white.
IconImage sampleImage() { return indexedImage(4); }
const Rows kSampleShown{{R, W, B}, {W, kGrey, K}};

TEST(IconPicture, LoadedAndSavedAsBmpShowsWhiteWhereTransparent) {
  TempDir dir;
  dir.write("app.ico", iconBytes({sampleImage()}));
  TPicture picture;
  picture.loadFromFile(dir.path("app.ico"));
  ASSERT_NE(dynamic_cast<TIcon*>(picture.graphic()), nullptr);
  EXPECT_EQ(picture.graphic()->width(), 3);
  EXPECT_EQ(picture.graphic()->height(), 2);
  picture.saveToFile(dir.path("out.bmp"));

  const std::vector<std::uint8_t> saved = dir.read("out.bmp");
  ASSERT_GE(saved.size(), 54u);
  EXPECT_EQ(u16At(saved, 28), 32);  // the display format
  EXPECT_EQ(u32At(saved, 18), 3u);
  EXPECT_EQ(u32At(saved, 22), 2u);
  EXPECT_EQ(pixelsOf(readBytes(saved)), kSampleShown);
}

TEST(IconPicture, TiledThreeByTwoGivesSixExactCopies) {
  TempDir dir;
  dir.write("app.ico", iconBytes({sampleImage()}));
  TPicture picture;
  Size source;
  ASSERT_TRUE(tileImage(
      dir.path("app.ico"), picture, [] { return 3; }, [] { return 2; }, &source));
  EXPECT_EQ(source.width, 3);
  EXPECT_EQ(source.height, 2);
  Rows expected;
  for (int down = 0; down < 2; ++down) {
    for (const auto& row : kSampleShown) {
      std::vector<Color> line;
      for (int across = 0; across < 3; ++across) line.insert(line.end(), row.begin(), row.end());
      expected.push_back(line);
    }
  }
  EXPECT_EQ(sizeText(picture.bitmap()), "9x4");
  EXPECT_EQ(pixelsOf(picture.bitmap()), expected);
}

TEST(IconPicture, IconsImageMagickMakesShowAsItFlattensThemOverWhite) {
  if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  // Blue on red with the first four columns transparent, stored at three sizes; the largest,
  // last in the file, is the source unscaled.
  ASSERT_TRUE(
      run("convert -size 48x48 xc:red -fill blue -draw 'rectangle 2,3 30,20' -alpha set "
          "-channel A -fx 'i<4?0:1' +channel -define icon:auto-resize=16,32,48 '" +
          dir.path("app.ico") + "'"));
  ASSERT_TRUE(run("convert '" + dir.path("app.ico") + "[2]' -background white -flatten " +
                  "-type TrueColor 'BMP3:" + dir.path("reference.bmp") + "'"));
  TPicture picture;
  picture.loadFromFile(dir.path("app.ico"));
  EXPECT_EQ(picture.graphic()->width(), 48);
  EXPECT_EQ(picture.graphic()->height(), 48);
  const Rows reference = pixelsOf(readBytes(dir.read("reference.bmp")));
  EXPECT_EQ(pixelsOf(picture.bitmap()), reference);
  EXPECT_EQ(reference[0][0], W);
  EXPECT_EQ(reference[3][2], W);
  EXPECT_EQ(reference[3][4], B);
}

}  // namespace
}  // namespace picture
