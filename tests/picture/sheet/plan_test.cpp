#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "io/byte_sink.h"
#include "io/formats.h"
#include "io/row_sink.h"
#include "sheet/plan.h"
#include "sheet/sheet_job.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace testing;

const Format& bmp() { return *Formats::instance().named("bmp"); }
const Format& png() { return *Formats::instance().named("png"); }

TBitmap tile() { return make24({{Color{1, 2, 3}, Color{4, 5, 6}}, {Color{7, 8, 9}, Color{}}}); }

TEST(SheetPlan, KindFollowsTheRequest) {
  SheetRequest laid = gridRequest(2, 2);
  laid.laidOut = true;
  laid.layout.gap = 1;
  SheetRequest fill;
  fill.tiling = fill.laidOut = true;
  fill.layout.fill = Size{0, 0};
  struct Case {
    const char* what;
    SheetRequest request;
    SheetPlan::Kind kind;
    Size result;
  };
  const Case cases[] = {
      {"nothing asked", SheetRequest{}, SheetPlan::Kind::AsItIs, Size{2, 2}},
      {"a grid", gridRequest(3, 2), SheetPlan::Kind::Grid, Size{6, 4}},
      {"a layout", laid, SheetPlan::Kind::Layout, Size{5, 5}},
      {"a stretch", gridRequest(1, 1, Size{9, 7}), SheetPlan::Kind::Stretch, Size{9, 7}},
  };
  const TBitmap picture = tile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetPlan plan(describe(picture), c.request, bmp());
    plan.attach(picture);
    EXPECT_EQ(plan.kind(), c.kind);
    EXPECT_EQ(plan.resultSize().width, c.result.width);
    EXPECT_EQ(plan.resultSize().height, c.result.height);
  }
}

// Counts the rows it takes.
class CountingSink : public RowSink {
 public:
  explicit CountingSink(std::size_t stride) : RowSink(stride) {}
  bool topRowFirst() const override { return true; }
  void writeRows(const std::uint8_t*, std::size_t count, std::size_t) override { rows += count; }
  std::size_t rows = 0;
};

// Every kind of plan runs into a sink, as-it-is and empty ones included; a plan into a
// bitmap has no file format and says so rather than reading a format that is not there.
TEST(SheetPlan, EveryKindRunsIntoASink) {
  SheetRequest empty = gridRequest(2, 2);
  empty.laidOut = true;
  empty.layout.fill = Size{0, 0};
  struct Case {
    const char* what;
    SheetRequest request;
    std::size_t rows;
  };
  const Case cases[] = {
      {"nothing asked: the picture's rows", SheetRequest{}, 2},
      {"no pixels: no rows", empty, 0},
      {"a grid", gridRequest(3, 2), 4},
      {"a stretch to the sheet's own size", gridRequest(3, 2, Size{6, 4}), 4},
  };
  const TBitmap picture = tile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetPlan plan(describe(picture), c.request, bmp());
    plan.attach(picture);
    CountingSink sink(plan.shape().stride());
    plan.run(sink);
    EXPECT_EQ(sink.rows, c.rows);
  }
  TBitmap sheet = TBitmap::create(4, 2, false, picture.format());
  const SheetPlan into = SheetPlan::intoBitmap(2, 1, sheet);
  EXPECT_THROW(into.format(), std::logic_error);
  EXPECT_THROW(into.openSink(), std::logic_error);
}

// The limits are checked from the headers: a sheet too large for a BMP file fails at check(),
// before the picture is decoded, and a PNG sheet of the same shape does not.
TEST(SheetJob, HeadersCheckTheOutputsLimitsBeforeDecoding) {
  const std::vector<std::uint8_t> file = writeBytes(tile());
  MemorySource source(file);
  const SheetRequest huge = gridRequest(40000, 40000);
  const std::optional<SourceShape> header = headerShape(source, bmp(), huge);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 2);
  SheetJob tooLarge(huge, bmp());
  EXPECT_THROW(tooLarge.check(*header), EWriteError);
  SheetJob fits(huge, png());
  EXPECT_NO_THROW(fits.check(*header));
}

TEST(SheetJob, HeaderShapeIsLeftOutWhereItCannotTell) {
  const std::vector<std::uint8_t> file = writeBytes(tile());
  std::vector<std::uint8_t> damaged = file;
  damaged[14] = 1;  // a header size no BMP has
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* bytes;
    SheetRequest request;
    bool told;
  };
  const Case cases[] = {
      {"a BMP file tiled", &file, gridRequest(2, 1), true},
      {"a BMP file saved as it is keeps its bytes", &file, SheetRequest{}, false},
      {"damaged headers are the decoding's to report", &damaged, gridRequest(2, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(*c.bytes);
    EXPECT_EQ(headerShape(source, bmp(), c.request).has_value(), c.told);
  }
}

// The job's steps write what the file-by-name path writes, to a target given by name.
TEST(SheetJob, StepsWriteTheSheet) {
  TempDir dir;
  const std::vector<std::uint8_t> file = writeBytes(tile());
  dir.write("in.bmp", file);
  writeSheet(dir.path("in.bmp"), gridRequest(3, 2), dir.path("whole.bmp"), "bmp");
  SheetJob job(gridRequest(3, 2), bmp());
  MemorySource source(file);
  job.check(*headerShape(source, bmp(), job.request()));
  job.decode(source, bmp());
  job.plan();
  const Size size = job.write(OutputTarget{dir.path("steps.bmp")});
  EXPECT_EQ(size.width, 6);
  EXPECT_EQ(size.height, 4);
  EXPECT_EQ(dir.read("steps.bmp"), dir.read("whole.bmp"));
}

}  // namespace
}  // namespace picture
