// The bitmap row sink: rows land in storage order, a repeated band is copied to every place it
// repeats, and the rows a bitmap already holds (which are what the sheet puts there) are not
// written again. Marking the kept rows shows where a write went.
#include "io/bitmap_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace picture {
namespace {

BitmapFormat bytesFormat() {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits8;
  format.colorTable.resize(256);
  return format;
}

std::vector<std::uint8_t> storageOf(const TBitmap& bitmap) {
  return {bitmap.bits(), bitmap.bits() + bitmap.imageSize()};
}

TEST(BitmapRowSink, RepeatedBandsFillTheRestAndKeptRowsStayUntouched) {
  struct Case {
    const char* name;
    int bandRows;
    int times;
    int keptRows;
  } cases[] = {
      {"one band", 3, 1, 0},
      {"five bands: doubling ends on a part", 3, 5, 0},
      {"seven bands of one row", 1, 7, 0},
      {"the first band kept", 2, 6, 2},
      {"part of the second band kept", 2, 6, 3},
      {"all but the last band kept", 2, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int rows = c.bandRows * c.times + 1;  // one plain row after the bands
    TBitmap bitmap = TBitmap::create(6, rows, false, bytesFormat());
    const std::size_t stride = bitmap.stride();  // 8: two bytes of padding
    const auto kept = static_cast<std::size_t>(c.keptRows);
    // Kept rows are marked, so that a write over them would show.
    for (std::size_t i = 0; i < kept * stride; ++i) {
      bitmap.bits()[i] = 0xEE;
    }
    std::vector<std::uint8_t> band(static_cast<std::size_t>(c.bandRows) * stride);
    for (std::size_t i = 0; i < band.size(); ++i) band[i] = static_cast<std::uint8_t>(i + 1);
    const std::vector<std::uint8_t> last(stride, 0x77);

    BitmapRowSink sink(bitmap, kept);
    // The band in two pieces that split a row.
    const BytePiece pieces[] = {{band.data(), 5}, {band.data() + 5, band.size() - 5}};
    sink.writeRepeatedRows(pieces, static_cast<std::uint64_t>(c.times));
    sink.writeRows(last.data(), 1, stride);

    // The kept rows keep their mark, and the bands that follow repeat the first as the bitmap
    // holds it, so the mark shows wherever the first band's kept rows repeat.
    std::vector<std::uint8_t> first = band;
    std::fill_n(first.begin(), std::min(first.size(), kept * stride), 0xEE);
    std::vector<std::uint8_t> expected;
    for (int t = 0; t < c.times; ++t) expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(storageOf(bitmap), expected);
  }
}

TEST(BitmapRowSink, MoreRowsThanTheBitmapHoldsAreRefused) {
  TBitmap bitmap = TBitmap::create(4, 2, false, bytesFormat());
  BitmapRowSink sink(bitmap);
  const std::vector<std::uint8_t> row(bitmap.stride(), 1);
  const BytePiece piece{row.data(), row.size()};
  EXPECT_THROW(sink.writeRepeatedRows({&piece, 1}, 3), std::logic_error);
  EXPECT_EQ(storageOf(bitmap), std::vector<std::uint8_t>(bitmap.imageSize(), 0))
      << "nothing is written past the bitmap, nor before the refusal is known";
}

}  // namespace
}  // namespace picture
