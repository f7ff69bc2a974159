// The EMF+ player: dual files drawn from their EMF+ records, the GDI records after GetDC
// played with them, damaged streams drawn from the GDI records, and the drawing itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "metafile/emfplus_builders.h"
#include "metafile/metafile_builders.h"
#include "png/png_reader.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A blue rectangle over the picture's middle, in GDI records: the fallback of the streams.
EmfBuilder& gdiFallback(EmfBuilder& emf) {
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kBlue), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfSelectObject, {kStockNullPen});
  return emf.record(kEmfRectangle, {20, 20, 80, 60});
}

// The header, a red rectangle, then a GetDC record with a green GDI rectangle after it, then
// the blue fallback, which no GetDC record precedes.
std::vector<std::uint8_t> dualFile(std::uint32_t version = kPlusVersion) {
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header(version).halfPixelOffset().into(emf);
  plus.fillRect(argb(kRed), 10, 10, 20, 20).record(kPlusGetDcRecord, 0, {}).into(emf);
  emf.record(kEmfCreateBrush, {2, kBrushSolid, colorRef(kGreen), 0}).record(kEmfSelectObject, {2});
  emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfRectangle, {60, 10, 90, 30});
  plus.record(kPlusSaveRecord, 0, {1}).into(emf);
  gdiFallback(emf);
  plus.record(kPlusEofRecord, 0, {}).into(emf);
  return emf.eof().build();
}

TEST(EmfPlus, DualFileDrawsFromItsEmfPlusRecordsAndTheGdiRecordsAfterGetDc) {
  const TBitmap view = render(dualFile());
  expectPixels(view, {{15, 15, kRed, "EMF+ rectangle"},
                      {29, 29, kRed, "its last pixel"},
                      {30, 30, kWhite, "past it"},
                      {70, 20, kGreen, "GDI rectangle after GetDC"},
                      {50, 50, kWhite, "the fallback is not drawn"}});
}

// Every way a stream can be unfit to draw from leaves the picture its GDI records draw.
TEST(EmfPlus, UnsoundStreamsFallBackToTheGdiRecords) {
  EmfBuilder gdiOnly;
  const TBitmap fallback = render(gdiFallback(gdiOnly).eof().build());
  ASSERT_EQ(fallback.pixel(50, 50), kBlue);

  struct Row {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  std::vector<Row> rows;
  {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header(0x12345678).fillRect(argb(kRed), 0, 0, 100, 80).into(emf);
    rows.push_back({"header of another version", gdiFallback(emf).eof().build()});
  }
  {
    EmfBuilder emf;
    PlusBuilder plus;
    gdiFallback(emf);
    plus.header().fillRect(argb(kRed), 0, 0, 100, 80).into(emf);
    rows.push_back({"EMF+ header after the GDI records", emf.eof().build()});
  }
  {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().record(kPlusSaveRecord, 0, {1}).record(kPlusEofRecord, 0, {}).into(emf);
    rows.push_back({"a stream that draws nothing", gdiFallback(emf).eof().build()});
  }
  {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header();
    plus.records[4] = 4;  // the header's size cut below its data's
    plus.fillRect(argb(kRed), 0, 0, 100, 80).into(emf);
    rows.push_back({"header record of a size not sound", gdiFallback(emf).eof().build()});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TBitmap view = render(row.file);
    EXPECT_EQ(view.pixel(50, 50), kBlue);
    EXPECT_EQ(view.pixel(5, 5), kWhite);
  }
}

// A comment whose records stop making sense is left there; the comments after it still draw.
TEST(EmfPlus, DamagedCommentIsLeftWhereItsRecordsStopMakingSense) {
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header().halfPixelOffset().into(emf);
  plus.fillRect(argb(kRed), 0, 0, 10, 10);
  plus.record(0x8888, 0, {}).fillRect(argb(kRed), 20, 0, 10, 10);
  plus.records[plus.records.size() - 12 - 24 - 12 + 4] = 0;  // the 0x8888 record's size: 0
  plus.into(emf);
  plus.fillRect(argb(kGreen), 40, 0, 10, 10).into(emf);
  const TBitmap view = render(gdiFallback(emf).eof().build());
  expectPixels(view, {{5, 5, kRed, "before the damage"},
                      {25, 5, kWhite, "after it, in the same comment"},
                      {45, 5, kGreen, "the next comment"},
                      {50, 50, kWhite, "no fallback"}});
}

// Edges come out smooth where the file asks for anti-aliasing and hard where it does not;
// without the half-pixel offset GDI+ puts pixel centres on whole coordinates, so a
// rectangle on whole coordinates covers half of its edge pixels.
TEST(EmfPlus, AntiAliasingAndPixelOffsetAsTheFileAsks) {
  struct Row {
    const char* what;
    bool smooth;
    bool half;
    bool greyOnTheDiagonal;
    bool greyEdgeOfTheSquare;
  };
  const Row rows[] = {{"hard, half offset", false, true, false, false},
                      {"smooth, half offset", true, true, true, false},
                      {"smooth, no offset", true, false, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().smooth(row.smooth);
    if (row.half) plus.halfPixelOffset();
    plus.fillPolygon(argb(kBlack), {{10, 10}, {50, 10}, {10, 40}});
    plus.fillRect(argb(kBlack), 60, 20, 20, 20).into(emf);
    const TBitmap view = render(emf.eof().build());
    int grey = 0;
    for (int y = 10; y < 40; ++y) {
      for (int x = 10; x < 50; ++x) {
        const Color c = view.pixel(x, y);
        grey += !(c == kBlack) && !(c == kWhite);
      }
    }
    EXPECT_EQ(grey > 20, row.greyOnTheDiagonal) << grey;
    const Color edge = view.pixel(60, 30);
    EXPECT_EQ(!(edge == kBlack) && !(edge == kWhite), row.greyEdgeOfTheSquare);
    EXPECT_EQ(view.pixel(70, 30), kBlack);
  }
}

// A pen is as wide as its width through the transform, however thin: never the fallback's
// three pixels for a pen of one.
TEST(EmfPlus, PensDrawTheirWidth) {
  struct Row {
    float width;
    float scale;
    int rows;
  };
  for (const Row& row : {Row{1, 1, 1}, Row{0.1f, 1, 1}, Row{5, 1, 5}, Row{2, 2, 4}}) {
    SCOPED_TRACE(std::to_string(row.width) + " at scale " + std::to_string(row.scale));
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset();
    plus.record(kPlusSetWorldRecord, 0, {f32(row.scale), 0, 0, f32(row.scale), 0, 0});
    plus.pen(0, row.width, argb(kBlack)).drawLine(0, 5 / row.scale, 40.5f / row.scale,
                                                 95 / row.scale, 40.5f / row.scale);
    plus.into(emf);
    const TBitmap view = render(emf.eof().build());
    int inked = 0;
    for (int y = 30; y < 50; ++y) inked += view.pixel(50, y) == kBlack;
    EXPECT_EQ(inked, row.rows);
  }
}

// A pen's custom end cap, an arrow head three widths long and three wide, is filled at the
// line's end, pointing along it.
TEST(EmfPlus, CustomCapsAreFilledAtTheEnds) {
  const std::vector<std::uint32_t> path{kPlusVersion, 3, 0, f32(1.5f), f32(-3), 0, 0,
                                        f32(-1.5f), f32(-3), 0x00810100};
  std::vector<std::uint32_t> cap{kPlusVersion, 0, 1, 0, 0, 0, 0, 0, f32(10), f32(1), 0, 0, 0, 0,
                                 static_cast<std::uint32_t>(4 * path.size())};
  cap.insert(cap.end(), path.begin(), path.end());
  std::vector<std::uint32_t> pen{kPlusVersion, 0, 0x1000, 0, f32(4),
                                 static_cast<std::uint32_t>(4 * cap.size())};
  pen.insert(pen.end(), cap.begin(), cap.end());
  pen.insert(pen.end(), {kPlusVersion, 0, argb(kBlack)});
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header().halfPixelOffset().record(kPlusObjectRecord, (kPlusPenObject << 8) | 1, pen);
  plus.drawLine(1, 10, 40, 90, 40).into(emf);
  expectPixels(render(emf.eof().build()), {{50, 40, kBlack, "the line"},
                                           {50, 44, kWhite, "beside the line"},
                                           {82, 43, kBlack, "the head, wider than the line"},
                                           {82, 37, kBlack, "on both sides"},
                                           {89, 44, kWhite, "narrowing to its point"},
                                           {92, 40, kWhite, "past the end"}});
}

// A 2 by 2 picture of raw 32-bit pixels (blue, green, red, alpha), its object split over two
// records, drawn onto the parallelogram (10, 10), (50, 10), (10, 50).
TEST(EmfPlus, ImagesContinuedOverSeveralRecordsAreDrawnWhole) {
  const std::vector<std::uint32_t> image{kPlusVersion, 1, 2, 2, 8, 0x0026200A, 0,
                                         argb(kRed), argb(kGreen), argb(kBlue), argb(kBlack)};
  const auto total = static_cast<std::uint32_t>(4 * image.size());
  const std::vector<std::uint32_t> first{total, image[0], image[1], image[2], image[3], image[4]};
  const std::vector<std::uint32_t> second{total, image[5], image[6], image[7],
                                          image[8], image[9], image[10]};
  // Every piece carries the continuation flag and the whole size.
  constexpr std::uint16_t kImageSlot3 = (kPlusImageObject << 8) | 3 | 0x8000;
  const std::vector<std::uint32_t> draw{0, 2, 0, 0, f32(2), f32(2), 3,
                                        f32(10), f32(10), f32(50), f32(10), f32(10), f32(50)};
  // The records in order, drawing after the first piece or after both.
  const auto picture = [&](bool drawWhenWhole) {
    EmfBuilder emf;
    PlusBuilder plus;
    plus.header().halfPixelOffset().record(kPlusObjectRecord, kImageSlot3, first);
    if (!drawWhenWhole) plus.record(kPlusDrawImagePointsRecord, 3, draw);
    plus.record(kPlusObjectRecord, kImageSlot3, second);
    if (drawWhenWhole) plus.record(kPlusDrawImagePointsRecord, 3, draw);
    plus.into(emf);
    return render(emf.eof().build());
  };
  EXPECT_EQ(picture(false).pixel(20, 20), kWhite);  // not whole yet: nothing
  expectPixels(picture(true), {{20, 20, kRed, "top left"},
                                             {40, 20, kGreen, "top right"},
                                             {20, 40, kBlue, "bottom left"},
                                             {40, 40, kBlack, "bottom right"},
                                             {55, 20, kWhite, "outside"}});
}

// The clip and the world transform are saved and restored together.
TEST(EmfPlus, ClipsTransformsAndSavedStates) {
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header().halfPixelOffset().record(kPlusSaveRecord, 0, {7});
  plus.record(kPlusSetWorldRecord, 0, {f32(1), 0, 0, f32(1), f32(50), f32(0)});
  plus.record(kPlusClipRectRecord, 0, {f32(0), f32(0), f32(10), f32(80)});  // x 50 to 60
  plus.fillRect(argb(kRed), -50, 0, 150, 10);
  plus.record(kPlusRestoreRecord, 0, {7}).fillRect(argb(kGreen), 0, 70, 100, 10).into(emf);
  expectPixels(render(emf.eof().build()), {{55, 5, kRed, "inside the clip"},
                                           {45, 5, kWhite, "left of it"},
                                           {65, 5, kWhite, "right of it"},
                                           {5, 75, kGreen, "after the restore"},
                                           {95, 75, kGreen, "the whole width"}});
}

// A path gradient runs from its centre's colour out to its surrounding colour at the
// boundary.
TEST(EmfPlus, PathGradientsRunFromTheCentreToTheBoundary) {
  const std::vector<std::uint32_t> brush{kPlusVersion, 3, 0, 0, argb(kRed), f32(50), f32(40), 1,
                                         argb(kBlue), 4, 0, 0, f32(100), 0, f32(100), f32(80), 0,
                                         f32(80)};
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header().halfPixelOffset().record(kPlusObjectRecord, (kPlusBrushObject << 8) | 2, brush);
  plus.record(kPlusFillRectsRecord, 0, {2, 1, 0, 0, f32(100), f32(80)}).into(emf);
  const TBitmap view = render(emf.eof().build());
  const Color centre = view.pixel(50, 40), halfway = view.pixel(75, 40), edge = view.pixel(99, 40);
  EXPECT_GT(centre.red, 240);
  EXPECT_LT(centre.blue, 15);
  EXPECT_NEAR(halfway.red, 128, 10);
  EXPECT_NEAR(halfway.blue, 128, 10);
  EXPECT_GT(edge.blue, 240);
}

// The clip moves by an offset in world units, through the transform.
TEST(EmfPlus, OffsetClipMovesTheClip) {
  constexpr std::uint16_t kOffsetClip = 0x4035;
  EmfBuilder emf;
  PlusBuilder plus;
  plus.header().halfPixelOffset();
  plus.record(kPlusSetWorldRecord, 0, {f32(2), 0, 0, f32(2), 0, 0});
  plus.record(kPlusClipRectRecord, 0, {f32(0), f32(0), f32(5), f32(40)});  // x 0 to 10
  plus.record(kOffsetClip, 0, {f32(10), f32(0)});                           // x 20 to 30
  plus.fillRect(argb(kRed), 0, 0, 50, 40).into(emf);
  expectPixels(render(emf.eof().build()), {{5, 5, kWhite, "where the clip was"},
                                           {25, 5, kRed, "where it went"},
                                           {35, 5, kWhite, "past it"}});
}

// A stream of many fills over a large picture ends within the draw's work budget.
TEST(EmfPlus, HostileStreamsEndWithinTheWorkBudget) {
  EmfBuilder emf;
  emf.bounds[2] = 1999;
  emf.bounds[3] = 1999;
  PlusBuilder plus;
  plus.header().smooth(true).into(emf);
  for (int comment = 0; comment < 50; ++comment) {
    for (int i = 0; i < 2000; ++i) plus.fillRect(argb(kRed, 128), -1e6f, -1e6f, 2e6f, 2e6f);
    plus.into(emf);
  }
  const TBitmap view = render(emf.eof().build());
  EXPECT_EQ(view.width(), 2000);
}

// ---- files written by Office and GDI+ ----

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The share of pixels (out of 1000) whose colour differs from the reference's by more than
// a quarter of the range in any channel.
int differingPerMille(const TBitmap& ours, const PngPixels& reference) {
  int differing = 0;
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      const Color c = ours.pixel(x, y);
      const std::uint8_t* p = &reference.bgra[(std::size_t(y) * reference.width + x) * 4];
      // LibreOffice leaves what it does not draw transparent: white on our page.
      const auto over = [&](std::uint8_t v) { return (v * p[3] + 255 * (255 - p[3])) / 255; };
      differing += std::abs(c.red - over(p[2])) > 64 || std::abs(c.green - over(p[1])) > 64 ||
                   std::abs(c.blue - over(p[0])) > 64;
    }
  }
  return static_cast<int>(std::int64_t{differing} * 1000 / (ours.width() * ours.height()));
}

// The charts come out as their EMF+ records draw them, where the fallback's mask-blitted
// bitmap differed; the clip art stays as close to LibreOffice's render as it was.
TEST(EmfPlusFiles, DrawnFromTheirEmfPlusRecordsAsLibreOfficeDrawsThem) {
  const std::string folder = std::string(QUILTORA_TESTDATA) + "/emfplus/";
  struct Row {
    const char* name;
    int atMost;  // per mille of pixels that differ from LibreOffice's render
  };
  for (const Row& row : {Row{"test-075.emf", 25}, Row{"bad_corrupted_2017-02-12-010400.emf", 25},
                         Row{"test-162.emf", 40}}) {
    SCOPED_TRACE(row.name);
    std::vector<std::uint8_t> file = fileBytes(folder + row.name);
    if (file.empty()) GTEST_SKIP() << "the EMF+ test files are not there";
    const std::vector<std::uint8_t> png = fileBytes(folder + "lo/" + row.name + ".png");
    const PngPixels reference = readPngPixels(png, 16384, kPngNotValid);
    const TBitmap ours = render(file);
    ASSERT_EQ(ours.width(), reference.width);
    ASSERT_EQ(ours.height(), reference.height);
    const int now = differingPerMille(ours, reference);
    EXPECT_LE(now, row.atMost);
    // The same file with its EMF+ header's version spoilt: the GDI fallback, as drawn before.
    const std::size_t headerSize = u32At(file, 4);
    file[headerSize + 16 + 12 + 3] = 0;
    EXPECT_GE(differingPerMille(render(file), reference), now);
  }
}

// An EMF+-only file, made from a dual one by dropping every record between the header and
// the end that is not a comment, draws its EMF+ picture: the fallback was never needed.
TEST(EmfPlusFiles, EmfPlusOnlyFilesAreDrawn) {
  const std::string folder = std::string(QUILTORA_TESTDATA) + "/emfplus/";
  for (const char* name : {"test-075.emf", "test-162.emf"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> dual = fileBytes(folder + name);
    if (dual.empty()) GTEST_SKIP() << "the EMF+ test files are not there";
    std::vector<std::uint8_t> only(dual.begin(), dual.begin() + u32At(dual, 4));
    for (std::size_t at = only.size(); at + 8 <= dual.size();) {
      const std::uint32_t type = u32At(dual, at), size = u32At(dual, at + 4);
      if (type == kEmfComment || type == kEmfEof) {
        only.insert(only.end(), dual.begin() + std::ptrdiff_t(at),
                    dual.begin() + std::ptrdiff_t(at + size));
      }
      at += size;
    }
    const TBitmap fromDual = render(dual);
    const TBitmap fromOnly = render(only);
    int inked = 0, same = 0;
    for (int y = 0; y < fromOnly.height(); ++y) {
      for (int x = 0; x < fromOnly.width(); ++x) {
        if (fromOnly.pixel(x, y) == kWhite) continue;
        ++inked;
        same += fromOnly.pixel(x, y) == fromDual.pixel(x, y);
      }
    }
    EXPECT_GT(inked, fromOnly.width() * fromOnly.height() / 20);
    EXPECT_GT(same, inked * 9 / 10);
  }
}

}  // namespace
}  // namespace picture
