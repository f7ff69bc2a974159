// EMF+ images: GIF, BMP and TIFF files inside read by our own readers, the image attributes'
// wrap modes and clamp colour, and metafiles inside drawn turned with the transform.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "metafile/emfplus_builders.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kAttributesObject = 8;
constexpr std::uint16_t kInterpolationRecord = 0x4021;
constexpr std::uint32_t kNoAttributes = 0xFFFFFFFF;

Bytes seed(const std::string& path) {
  std::ifstream in(std::string(QUILTORA_FUZZ_SEEDS) + "/" + path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint32_t> wordsOf(Bytes bytes) {
  while (bytes.size() % 4) bytes.push_back(0);
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < bytes.size(); i += 4) words.push_back(u32At(bytes, i));
  return words;
}

// An image object holding `file` whole: a compressed bitmap, or a metafile of `metafileType`.
PlusBuilder& imageObject(PlusBuilder& plus, std::uint8_t slot, const Bytes& file,
                         std::uint32_t metafileType = 0) {
  std::vector<std::uint32_t> data{kPlusVersion};
  if (metafileType) {
    data.insert(data.end(), {2, metafileType, static_cast<std::uint32_t>(file.size())});
  } else {
    data.insert(data.end(), {1, 0, 0, 0, 0, 1});
  }
  const std::vector<std::uint32_t> words = wordsOf(file);
  data.insert(data.end(), words.begin(), words.end());
  return plus.record(kPlusObjectRecord, std::uint16_t((kPlusImageObject << 8) | slot), data);
}

// The part (sx, sy, sw, sh) of image `slot` onto the parallelogram of top-left, top-right and
// bottom-left corners `p`.
PlusBuilder& drawImage(PlusBuilder& plus, std::uint8_t slot, std::uint32_t attributes,
                       const float (&source)[4], const float (&p)[6]) {
  return plus.record(kPlusDrawImagePointsRecord, slot,
                     {attributes, 2, f32(source[0]), f32(source[1]), f32(source[2]),
                      f32(source[3]), 3, f32(p[0]), f32(p[1]), f32(p[2]), f32(p[3]), f32(p[4]),
                      f32(p[5])});
}

// Nearest-neighbour sampling, so that each pixel of the image shows as it is.
PlusBuilder& nearest(PlusBuilder& plus) { return plus.record(kInterpolationRecord, 5, {}); }

// The pixels of `bitmap` over white, by the alpha of its fourth bytes where it keeps alpha.
std::vector<std::vector<Color>> overWhite(const TBitmap& bitmap) {
  std::vector<std::vector<Color>> rows = pixelsOf(bitmap);
  if (bitmap.bitsPerPixel() != 32 || !bitmap.format().alpha) return rows;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (bitmap.scanLine(y)[4 * x + 3] == 0) rows[std::size_t(y)][std::size_t(x)] = kWhite;
    }
  }
  return rows;
}

// Each file drawn at its own size at the origin shows the pixels our reader of its kind reads,
// over white where it is transparent.
TEST(EmfPlusImages, GifBmpAndTiffInsideAreReadByOurReaders) {
  struct Row {
    const char* what;
    Bytes file;
  };
  const Row rows[] = {
      {"BMP", writeBytes(make24({{kRed, kGreen, kBlue}, {kBlack, kWhite, kRed}}))},
      {"GIF", seed("gif/seeds/plain_7x5.gif")},
      {"GIF with a transparent colour", seed("gif/seeds/transparent_7x5.gif")},
      {"TIFF", seed("tiff/seeds/rgb_lzw_7x5.tif")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.file.empty());
    const Format* format = Formats::instance().ofContent(row.file);
    ASSERT_NE(format, nullptr);
    MemorySource source(row.file);
    std::unique_ptr<TGraphic> graphic = format->reader->make();
    graphic->loadFromSource(source);
    const auto* expected = dynamic_cast<const TBitmap*>(graphic.get());
    ASSERT_NE(expected, nullptr);
    const auto w = float(expected->width()), h = float(expected->height());
    EmfBuilder emf;
    emf.bounds[2] = expected->width() - 1;
    emf.bounds[3] = expected->height() - 1;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    nearest(plus);
    imageObject(plus, 1, row.file);
    drawImage(plus, 1, kNoAttributes, {0, 0, w, h}, {0, 0, w, 0, 0, h}).into(emf);
    EXPECT_EQ(pixelsOf(render(emf.eof().build())), overWhite(*expected));
  }
}

// A 2 by 2 image (red, green over blue, black) whose source rectangle is twice its size, drawn
// 40 pixels square from (10, 10): its right and lower halves lie past the image's edges.
TEST(EmfPlusImages, AttributesWrapOrClampThePixelsPastTheEdges) {
  struct Row {
    const char* what;
    std::vector<std::uint32_t> attributes;  // none: the record names no attributes
    Color pastRight;                        // at (35, 15), past the green pixel
    Color pastCorner;                       // at (45, 45)
  };
  const Color kClampColor{200, 100, 50};
  const Row rows[] = {
      {"no attributes: the edge pixels go on", {}, kGreen, kBlack},
      {"tiled", {kPlusVersion, 0, 0, 0, 0, 0}, kRed, kBlack},
      {"mirrored across x", {kPlusVersion, 0, 1, 0, 0, 0}, kGreen, kBlue},
      {"mirrored across y", {kPlusVersion, 0, 2, 0, 0, 0}, kRed, kGreen},
      {"mirrored both ways", {kPlusVersion, 0, 3, 0, 0, 0}, kGreen, kRed},
      {"clamped to a colour", {kPlusVersion, 0, 4, argb(kClampColor), 0, 0}, kClampColor,
       kClampColor},
      {"clamped to nothing", {kPlusVersion, 0, 4, 0, 0, 0}, kWhite, kWhite},
  };
  const std::vector<std::uint32_t> image{kPlusVersion, 1, 2, 2, 8, 0x0026200A, 0,
                                         argb(kRed), argb(kGreen), argb(kBlue), argb(kBlack)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    nearest(plus);
    plus.record(kPlusObjectRecord, (kPlusImageObject << 8) | 1, image);
    if (!row.attributes.empty()) {
      plus.record(kPlusObjectRecord, (kAttributesObject << 8) | 2, row.attributes);
    }
    drawImage(plus, 1, row.attributes.empty() ? kNoAttributes : 2, {0, 0, 4, 4},
              {10, 10, 50, 10, 10, 50});
    plus.into(emf);
    expectPixels(render(emf.eof().build()), {{15, 15, kRed, "the image itself"},
                                             {25, 25, kBlack, "its last pixel"},
                                             {35, 15, row.pastRight, "past its right edge"},
                                             {45, 45, row.pastCorner, "past its corner"},
                                             {55, 15, kWhite, "outside the destination"}});
  }
}

// Under source copy an image's half-transparent pixel is put down as it is, as a brush's
// colour is; its wholly transparent pixel still leaves what is there. Source over mixes.
TEST(EmfPlusImages, SourceCopyPutsImagePixelsDownAsTheyAre) {
  constexpr std::uint16_t kCompositingModeRecord = 0x4023;
  const std::vector<std::uint32_t> image{kPlusVersion, 1, 2, 1, 8, 0x0026200A, 0,
                                         argb(kBlue, 128), argb(kGreen, 0)};
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "over");
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    nearest(plus);
    plus.fillRect(argb(kRed), 0, 0, 100, 80);
    plus.record(kCompositingModeRecord, copy ? 1 : 0, {});
    plus.record(kPlusObjectRecord, (kPlusImageObject << 8) | 1, image);
    drawImage(plus, 1, kNoAttributes, {0, 0, 2, 1}, {20, 20, 60, 20, 20, 40}).into(emf);
    const TBitmap view = render(emf.eof().build());
    const Color half = view.pixel(30, 30);
    EXPECT_EQ(half == kBlue, copy);
    if (!copy) {
      EXPECT_NEAR(half.red, 127, 2);
    }
    EXPECT_EQ(view.pixel(50, 30), kRed);
  }
}

// A metafile inside (red left half, blue right half) drawn onto a parallelogram turned a
// quarter clockwise: its left half comes out on top, not beside the right half as an upright
// picture over the parallelogram's box would.
TEST(EmfPlusImages, MetafilesInsideAreTurnedWithTheTransform) {
  EmfBuilder inner;
  inner.bounds[2] = 39;
  inner.bounds[3] = 39;
  inner.record(kEmfSelectObject, {kStockNullPen});
  for (std::uint32_t half : {0u, 1u}) {
    const Color color = half == 0 ? kRed : kBlue;
    inner.record(kEmfCreateBrush, {half + 1, kBrushSolid, colorRef(color), 0});
    inner.record(kEmfSelectObject, {half + 1});
    inner.record(kEmfRectangle, {20 * half, 0, 20 * half + 21, 41});
  }
  const Bytes file = inner.eof().build();
  constexpr std::uint32_t kEmfMetafile = 3;
  const auto picture = [&](const float (&corners)[6]) {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    imageObject(plus, 1, file, kEmfMetafile);
    drawImage(plus, 1, kNoAttributes, {0, 0, 40, 40}, corners).into(emf);
    return render(emf.eof().build());
  };
  expectPixels(picture({20, 10, 60, 10, 20, 50}), {{30, 30, kRed, "upright: left"},
                                                    {50, 30, kBlue, "upright: right"}});
  // The picture's x runs down from (60, 10), its y to the left.
  expectPixels(picture({60, 10, 60, 50, 20, 10}), {{40, 20, kRed, "its left half, on top"},
                                                    {40, 40, kBlue, "its right half, below"},
                                                    {30, 40, kBlue, "not upright over the box"},
                                                    {10, 30, kWhite, "outside"},
                                                    {70, 30, kWhite, "outside"}});
  // Turned over a parallelogram millions of pixels across, it is drawn no larger than the
  // target and sampled up: the red half still covers the target's top.
  expectPixels(picture({5e6f, -4.9e6f, 5e6f, 5.1e6f, -5e6f, -4.9e6f}),
               {{50, 5, kRed, "the left half"}, {50, 75, kRed, "all of the target"}});
}

}  // namespace
}  // namespace picture
