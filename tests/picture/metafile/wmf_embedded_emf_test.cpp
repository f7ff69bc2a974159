// Windows metafiles that carry their whole picture as an enhanced metafile in "WMFC" comments
// are drawn from that, over the Windows metafile's rectangle; any other is drawn from its own
// records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A 100 by 80 enhanced metafile of a red rectangle over its left half.
std::vector<std::uint8_t> redHalf() {
  EmfBuilder emf;
  emf.record(kEmfCreateBrush, {1, kBrushSolid, colorRef(kRed), 0}).record(kEmfSelectObject, {1});
  emf.record(kEmfSelectObject, {kStockNullPen}).record(kEmfRectangle, {0, 0, 50, 80});
  return emf.eof().build();
}

// The comment of the piece [from, from + size) of `emf`: the escape's function and size,
// then the mark, type, version, checksum, flags, comment count, the piece's size, what
// remains after it and the whole size.
std::vector<std::uint8_t> comment(const std::vector<std::uint8_t>& emf, std::size_t from,
                                  std::size_t size, std::uint32_t type = 1) {
  std::vector<std::uint8_t> p;
  appendU16(p, 0x000F);
  appendU16(p, static_cast<std::uint16_t>(34 + size));
  for (std::uint32_t v : {0x43464D57u, type, 0x00010000u}) appendU32(p, v);
  appendU16(p, 0);
  appendU32(p, 0);
  appendU32(p, 2);
  appendU32(p, static_cast<std::uint32_t>(size));
  appendU32(p, static_cast<std::uint32_t>(emf.size() - from - size));
  appendU32(p, static_cast<std::uint32_t>(emf.size()));
  p.insert(p.end(), emf.begin() + std::ptrdiff_t(from), emf.begin() + std::ptrdiff_t(from + size));
  return p;
}

// A 200 by 80 placeable Windows metafile whose own records fill it blue, after `comments`.
std::vector<std::uint8_t> blueWmf(const std::vector<std::vector<std::uint8_t>>& comments) {
  WmfBuilder wmf;
  for (const auto& c : comments) wmf.rawRecord(kEscape, c);
  wmf.window(0, 0, 200, 80).brush(kBlue).select(0);
  wmf.record(kRectangle, {80, 200, 0, 0});
  return wmf.eof().placeable(0, 0, 200, 80, 96);
}

TEST(WmfEmbeddedEmf, WholeEmfIsDrawnInsteadOfTheRecords) {
  const std::vector<std::uint8_t> emf = redHalf();
  const std::size_t half = emf.size() / 2;
  struct Row {
    const char* what;
    std::vector<std::vector<std::uint8_t>> comments;
    Color left;
    Color right;
  };
  const Row rows[] = {
      {"whole, in two pieces", {comment(emf, 0, half), comment(emf, half, emf.size() - half)},
       kRed, kWhite},
      {"the last piece missing", {comment(emf, 0, half)}, kBlue, kBlue},
      {"pieces out of order", {comment(emf, half, emf.size() - half), comment(emf, 0, half)},
       kBlue, kBlue},
      {"a comment of another type", {comment(emf, 0, emf.size(), 2)}, kBlue, kBlue},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TBitmap view = render(blueWmf(row.comments));
    ASSERT_EQ(view.width(), 200);
    // The EMF's 100 by 80 is stretched over the Windows metafile's 200 by 80.
    EXPECT_EQ(view.pixel(90, 40), row.left);
    EXPECT_EQ(view.pixel(110, 40), row.right);
  }
}

TEST(WmfEmbeddedEmf, DamagedEmfLeavesTheRecords) {
  std::vector<std::uint8_t> emf = redHalf();
  emf[40] = 'X';  // not " EMF"
  const TBitmap view = render(blueWmf({comment(emf, 0, emf.size())}));
  EXPECT_EQ(view.pixel(90, 40), kBlue);
}

}  // namespace
}  // namespace picture
