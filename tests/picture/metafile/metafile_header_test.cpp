/*
 * Tests for loading metafiles: how the loader gets the picture size from each kind of header,
 * which malformed files it rejects, and how a loaded metafile behaves through TPicture and tiling.
 * A placeable Windows metafile takes its size from its own box. A plain one takes it from its
 * first window extent, or else from the box of what it draws. An enhanced one takes it from its
 * frame, or from its bounds when the frame is empty. The builders from test_support produce the
 * file bytes, and load or render turn them into a TMetafile or a bitmap. A failed load must throw
 * EInvalidGraphic and leave the metafile as it was: empty if new, or holding its former picture.
 */
#include "metafile/metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "metafile/metafile_text.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// ---- header checks ----

TEST(MetafileHeader, SizeFromEachHeaderKind) {
  // One case: `what` names it for SCOPED_TRACE, `bytes` is the whole file, and width and height
  // are the pixel size load must report.
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int width;
    int height;
  };
  WmfBuilder records;
  records.window(0, 0, 123, 45).eof();
  WmfBuilder flipped;
  // The first SETWINDOWEXT holds {-20, -50}, stored y first, so the size is 50 by 20 with the
  // signs dropped; the later 7 by 7 window is ignored.
  flipped.record(kSetWindowExt, {-20, -50}).window(0, 0, 7, 7).eof();
  EmfBuilder frame;
  // The frame is in hundredths of a millimetre: 2540 is one inch, which is 96 pixels, and 1270 is
  // 48.
  frame.frame[2] = 2540;
  frame.frame[3] = 1270;
  EmfBuilder rounding;
  rounding.frame[2] = 1000;  // 37.8 pixels
  rounding.frame[3] = 1005;  // 37.98 pixels
  EmfBuilder bounds;
  // Bounds are inclusive pixels: 10..109 is 100 wide and 20..69 is 50 high.
  bounds.bounds[0] = 10;
  bounds.bounds[1] = 20;
  bounds.bounds[2] = 109;
  bounds.bounds[3] = 69;
  EmfBuilder flatFrame = bounds;
  flatFrame.frame[2] = 2540;  // no height: the frame is empty
  // Placeable sizes are units over units per inch, times 96: 1440 of 1440 gives 96, and 1000 of
  // 1440 gives 66.7, rounded to 67; corners -100..100 give 200, and a left edge of 100 with a
  // right of 0 still gives 100.
  const Row rows[] = {
      {"placeable, 1440 per inch", records.placeable(0, 0, 1440, 720, 1440), 96, 48},
      {"placeable, negative corner", records.placeable(-100, -50, 100, 50, 96), 200, 100},
      {"placeable, rounded", records.placeable(0, 0, 1000, 1000, 1440), 67, 67},
      {"placeable, right to left", records.placeable(100, 0, 0, 50, 96), 100, 50},
      {"plain, first window extent", records.plain(), 123, 45},
      {"plain, negative first extent", flipped.plain(), 50, 20},
      {"enhanced, frame", frame.eof().build(), 96, 48},
      {"enhanced, frame rounded", rounding.eof().build(), 38, 38},
      {"enhanced, bounds", bounds.eof().build(), 100, 50},
      {"enhanced, empty frame", flatFrame.eof().build(), 100, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::unique_ptr<TMetafile> metafile = load(row.bytes);
    EXPECT_EQ(metafile->width(), row.width);
    EXPECT_EQ(metafile->height(), row.height);
    EXPECT_FALSE(metafile->empty());
  }
}

// A plain Windows metafile that names no window extent is the box of what it draws, one
// logical unit a pixel.
TEST(MetafileHeader, WithoutWindowExtentTheDrawingGivesTheSize) {
  WmfBuilder wmf;
  wmf.pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  wmf.record(kRectangle, {40, 50, 20, 10});  // (10, 20) to (50, 40)
  wmf.points(kPolyline, {{30, 30}, {60, 25}});
  const TBitmap bitmap = render(wmf.eof().plain());
  // Without an extent, x runs from 10 to 60 (the polyline's end) and y from 20 to 40: a 50 by 20
  // picture whose (0, 0) is logical (10, 20).
  ASSERT_EQ(bitmap.width(), 50);
  ASSERT_EQ(bitmap.height(), 20);
  expectPixels(bitmap, {{0, 0, kRed, "the rectangle's top left corner"},
                        {39, 19, kRed, "its bottom right pixel"},
                        {40, 10, kWhite, "right of the rectangle, under the line's end"}});
}

TEST(MetafileHeader, AcceptedWithoutEndRecordOrWithBytesAfterIt) {
  WmfBuilder noEnd;
  noEnd.window(0, 0, 10, 10);
  EXPECT_EQ(load(noEnd.plain())->width(), 10);
  // Copying before eof() leaves noEnd without an end record for the check above.
  std::vector<std::uint8_t> trailing = WmfBuilder(noEnd).eof().plain();
  trailing.push_back(0xAB);  // after the end record: never read
  EXPECT_EQ(load(trailing)->width(), 10);
  EmfBuilder emf;
  // A default EmfBuilder with no end record still loads, 100 pixels wide.
  EXPECT_EQ(load(emf.build())->width(), 100);
}

TEST(MetafileHeader, BadFilesAreNotValid) {
  WmfBuilder good;
  good.window(0, 0, 10, 10).eof();
  const std::vector<std::uint8_t> wmf = good.plain();
  const std::vector<std::uint8_t> placeable = good.placeable(0, 0, 10, 10, 96);
  EmfBuilder goodEmf;
  const std::vector<std::uint8_t> emf = goodEmf.eof().build();
  // Writes `value` little-endian over `width` bytes from `at`: with(wmf, 18, 0) zeroes the first
  // record's four-byte size.
  auto with = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                 int width = 4) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto append = [](std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  WmfBuilder noExtent;
  noExtent.record(kSetWindowOrg, {0, 0}).eof();
  WmfBuilder zeroExtent;
  zeroExtent.record(kSetWindowExt, {10, 0}).eof();
  WmfBuilder hugeExtent;
  hugeExtent.record(kSetWindowExt, {10, 20000}).eof();
  WmfBuilder noEnd;
  noEnd.window(0, 0, 10, 10);
  EmfBuilder emptyBounds;
  emptyBounds.bounds[2] = -1;
  EmfBuilder hugeFrame;
  hugeFrame.frame[2] = 2540 * 200;  // 19200 pixels
  hugeFrame.frame[3] = 2540;
  EmfBuilder hugeBounds;
  hugeBounds.bounds[2] = 16384;  // 16385 pixels
  // Offsets in the plain file: header 0..17, SETWINDOWORG 18..27, SETWINDOWEXT 28..37, EOF.
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Row rows[] = {
      {"empty file", {}},
      {"shorter than a header", cut(wmf, 10)},
      {"not a metafile", std::vector<std::uint8_t>(64, 0x42)},
      {"wrong type", with(wmf, 0, 3, 2)},
      {"type 0", with(wmf, 0, 0, 2)},
      {"header size not 9 words", with(wmf, 2, 8, 2)},
      {"unknown version", with(wmf, 4, 0x0200, 2)},
      {"record size 0", with(wmf, 18, 0)},
      {"record size below 3 words", with(wmf, 18, 2)},
      {"record past the end", with(wmf, 28, 100)},
      {"record size overflowing", with(wmf, 18, 0xFFFFFFFF)},
      {"records end inside a record header", append(noEnd.plain(), {5, 0, 0})},
      {"records end inside a record", cut(wmf, 36)},
      {"no window extent", noExtent.plain()},
      {"zero window extent", zeroExtent.plain()},
      {"window extent too large", hugeExtent.plain()},
      {"wrong placeable key", with(placeable, 0, 0x9AC6CDD8)},
      {"placeable, zero units per inch", with(placeable, 14, 0, 2)},
      {"placeable, no width", with(placeable, 10, 0, 2)},
      {"placeable, no height", with(placeable, 12, 0, 2)},
      {"placeable, too large", with(placeable, 10, 20000, 2)},
      {"placeable, cut in its header", cut(placeable, 30)},
      {"placeable, bad header after it", with(placeable, 22, 7, 2)},
      {"placeable, bad record", with(placeable, 40, 1)},
      {"enhanced, header size below 88", with(emf, 4, 84)},
      {"enhanced, header size past the end", with(emf, 4, 200)},
      {"enhanced, header size not whole values", with(emf, 4, 90)},
      {"enhanced, wrong signature", with(emf, 40, 0x464D4521)},
      {"enhanced, wrong first type", with(emf, 0, 2)},
      {"enhanced, record size below 8", with(emf, 92, 4)},
      {"enhanced, record size odd", with(emf, 92, 21)},
      {"enhanced, record size 0", with(emf, 92, 0)},
      {"enhanced, record past the end", with(emf, 92, 24)},
      {"enhanced, ends inside a record header", append(EmfBuilder{}.build(), {1, 0, 0, 0})},
      {"enhanced, empty frame and bounds", emptyBounds.eof().build()},
      {"enhanced, frame too large", hugeFrame.eof().build()},
      {"enhanced, bounds too large", hugeBounds.eof().build()},
  };
  // Each row loads into a fresh TMetafile; it must throw EInvalidGraphic with exactly this message
  // and leave the metafile empty.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemorySource source(row.bytes);
    TMetafile metafile;
    try {
      metafile.loadFromSource(source);
      // Reached only when loadFromSource returns without throwing.
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Metafile is not valid");
    }
    EXPECT_TRUE(metafile.empty());
  }
}

TEST(MetafileHeader, FailedLoadKeepsTheFormerPicture) {
  WmfBuilder good;
  good.window(0, 0, 30, 20).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  // Rectangle parameters are bottom, right, top, left: {20, 30, 0, 0} fills the whole 30 by 20
  // picture, so (10, 10) is red.
  good.record(kRectangle, {20, 30, 0, 0}).eof();
  TMetafile metafile;
  const std::vector<std::uint8_t> goodBytes = good.plain();
  MemorySource first(goodBytes);
  metafile.loadFromSource(first);
  const std::vector<std::uint8_t> bad(40, 0);
  MemorySource second(bad);
  // Forty zero bytes fail to load; the size and drawing must still be those from the first load.
  EXPECT_THROW(metafile.loadFromSource(second), EInvalidGraphic);
  EXPECT_EQ(metafile.width(), 30);
  EXPECT_EQ(metafile.height(), 20);
  EXPECT_EQ(renderToBitmap(metafile).pixel(10, 10), kRed);
}

// ---- through the picture and tiling ----

std::vector<std::uint8_t> smallScene(bool enhanced) {
  // Both branches draw the same 10 by 6 picture: a red rectangle over pixels x 0..3, y 0..2, and a
  // black line along y 5.
  if (enhanced) {
    EmfBuilder emf;
    // Inclusive bounds of 0..9 by 0..5 give 10 by 6 pixels.
    emf.bounds[2] = 9;
    emf.bounds[3] = 5;
    emf.record(kEmfSelectObject, {kStockNullPen});
    emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
    emf.record(kEmfRectangle, {0, 0, 4, 3});
    emf.record(kEmfSelectObject, {kStockBlackPen}).record(kEmfMoveTo, {0, 5});
    emf.record(kEmfLineTo, {10, 5});
    return emf.eof().build();
  }
  WmfBuilder wmf;
  wmf.window(0, 0, 10, 6).pen(kPenNull, 0, kBlack).select(0).brush(kRed).select(1);
  // Coordinates go y first: the rectangle ends at right 4 and bottom 3, and the line runs along y
  // 5 from x 0 to 10.
  wmf.record(kRectangle, {3, 4, 0, 0});
  wmf.pen(kPenSolid, 0, kBlack).select(2).record(kMoveTo, {5, 0}).record(kLineTo, {5, 10});
  // 10 by 6 units at 96 units per inch is 10 by 6 pixels.
  return wmf.eof().placeable(0, 0, 10, 6, 96);
}

TEST(MetafilePicture, LoadAndSaveAsBmp) {
  TempDir dir;
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "emf" : "wmf");
    const std::string name = enhanced ? "scene.emf" : "scene.wmf";
    dir.write(name, smallScene(enhanced));
    TPicture picture;
    picture.loadFromFile(dir.path(name));
    // The picture must hold a TMetafile, not another graphic kind, before it is saved as a bitmap.
    ASSERT_NE(dynamic_cast<TMetafile*>(picture.graphic()), nullptr);
    picture.saveToFile(dir.path("out.bmp"));
    const TBitmap saved = readBytes(dir.read("out.bmp"));
    ASSERT_EQ(saved.width(), 10);
    ASSERT_EQ(saved.height(), 6);
    expectPixels(saved, {{0, 0, kRed, "rectangle"},
                         {3, 2, kRed, "rectangle's last pixel"},
                         {4, 2, kWhite, "right of the rectangle"},
                         {7, 5, kBlack, "bottom line"},
                         {7, 4, kWhite, "above the line"}});
  }
}

TEST(MetafilePicture, TiledThreeByTwoGivesSixCopies) {
  TempDir dir;
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "emf" : "wmf");
    // tileImage takes the full path, while dir.write takes the bare name.
    const std::string name = dir.path(enhanced ? "tile.emf" : "tile.wmf");
    dir.write(enhanced ? "tile.emf" : "tile.wmf", smallScene(enhanced));
    const TBitmap single = render(smallScene(enhanced));
    const std::vector<std::vector<Color>> copy = pixelsOf(single);
    TPicture picture;
    Size size;
    // The lambdas ask for 3 copies across and 2 down; `size` receives the size of one copy.
    ASSERT_TRUE(tileImage(
        name, picture, [] { return 3; }, [] { return 2; }, &size));
    EXPECT_EQ(size.width, 10);
    EXPECT_EQ(size.height, 6);
    const TBitmap& sheet = picture.bitmap();
    ASSERT_EQ(sheet.width(), 30);
    ASSERT_EQ(sheet.height(), 12);
    const std::vector<std::vector<Color>> pixels = pixelsOf(sheet);
    // Copy (tx, ty) covers rows ty*6 to ty*6+5 and columns tx*10 to tx*10+9, so copy (2, 1) starts
    // at (20, 6); each copy must match the single render pixel for pixel.
    for (int ty = 0; ty < 2; ++ty) {
      for (int tx = 0; tx < 3; ++tx) {
        SCOPED_TRACE("copy " + std::to_string(tx) + "," + std::to_string(ty));
        std::vector<std::vector<Color>> part;
        for (int y = 0; y < 6; ++y) {
          const auto& row = pixels[static_cast<std::size_t>(ty * 6 + y)];
          part.emplace_back(row.begin() + tx * 10, row.begin() + tx * 10 + 10);
        }
        EXPECT_EQ(part, copy);
      }
    }
  }
}

}  // namespace
}  // namespace picture
