// The record walks of both metafile kinds, which the reader, the bounds and the player share:
// where a walk stops, and what it hands on.
#include "metafile/record_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "metafile/metafile_builders.h"

namespace {

using namespace picture::internal;
using picture::testing::appendU16;
using picture::testing::appendU32;

// A record: the two numbers of its header, in the order they are written.
using RecordHead = std::pair<std::uint32_t, std::uint32_t>;

// Records whose headers `writeHead(out, head)` writes, each padded with zero bytes to the
// length the function returns (a size past any bytes is written as it is, unpadded), the last
// `cut` bytes left off.
template <typename WriteHead>
std::vector<std::uint8_t> recordBytes(const std::vector<RecordHead>& heads, std::size_t cut,
                                      WriteHead writeHead) {
  std::vector<std::uint8_t> out;
  for (const RecordHead& head : heads) {
    const std::size_t start = out.size();
    const std::size_t length = writeHead(out, head);
    out.resize(std::max(out.size(), start + length));
  }
  out.resize(out.size() - cut);
  return out;
}

// Windows metafile records given as (size in words, function).
std::vector<std::uint8_t> wmfRecords(const std::vector<RecordHead>& heads, std::size_t cut = 0) {
  return recordBytes(heads, cut, [](std::vector<std::uint8_t>& out, const RecordHead& head) {
    appendU32(out, head.first);
    appendU16(out, head.second);
    return head.first < 100 ? std::size_t{head.first} * 2 : 0;
  });
}

// Enhanced metafile records given as (type, size in bytes).
std::vector<std::uint8_t> emfRecords(const std::vector<RecordHead>& heads, std::size_t cut = 0) {
  return recordBytes(heads, cut, [](std::vector<std::uint8_t>& out, const RecordHead& head) {
    appendU32(out, head.first);
    appendU32(out, head.second);
    return head.second < 400 ? std::size_t{head.second} : 0;
  });
}

// A walk's expected end and the types of the records it hands on, in turn.
template <typename Type>
struct WalkCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  RecordWalkEnd end;
  std::vector<Type> visited;
};

// Runs `walk(bytes, visitor)` on each case; `typeOf` reads a record's type from its bytes, which
// must be what the walk hands on with it.
template <typename Type, std::size_t N, typename Walk, typename TypeOf>
void expectWalks(const WalkCase<Type> (&cases)[N], Walk walk, TypeOf typeOf) {
  for (const WalkCase<Type>& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Type> visited;
    const RecordWalkEnd end = walk(c.bytes, [&](Type type, const Fields& record) {
      EXPECT_EQ(typeOf(record), type);
      visited.push_back(type);
      return true;
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(visited, c.visited);
  }
}

TEST(RecordWalk, WmfStopsAtTheEndOrAtTheFirstUnsoundSize) {
  const WalkCase<std::uint16_t> cases[] = {
      {"end record",
       wmfRecords({{3, kWmfSaveDc}, {5, kWmfLineTo}, {3, kWmfEof}, {3, kWmfMoveTo}}),
       RecordWalkEnd::EndRecord,
       {kWmfSaveDc, kWmfLineTo}},
      {"records run out exactly",
       wmfRecords({{3, kWmfSaveDc}, {4, kWmfLineTo}}),
       RecordWalkEnd::RanOut,
       {kWmfSaveDc, kWmfLineTo}},
      {"no records", {}, RecordWalkEnd::RanOut, {}},
      {"a record header cut short",
       wmfRecords({{3, kWmfSaveDc}, {3, kWmfLineTo}}, 1),
       RecordWalkEnd::Damaged,
       {kWmfSaveDc}},
      {"a size under three words",
       wmfRecords({{3, kWmfSaveDc}, {2, kWmfLineTo}, {3, kWmfEof}}),
       RecordWalkEnd::Damaged,
       {kWmfSaveDc}},
      {"a size past the bytes",
       wmfRecords({{3, kWmfSaveDc}, {0x40000000, kWmfLineTo}}),
       RecordWalkEnd::Damaged,
       {kWmfSaveDc}},
      {"the last record one byte short",
       wmfRecords({{3, kWmfSaveDc}, {5, kWmfLineTo}}, 1),
       RecordWalkEnd::Damaged,
       {kWmfSaveDc}},
  };
  expectWalks(
      cases,
      [](std::span<const std::uint8_t> bytes, auto visit) {
        return walkWmfRecords(bytes, 0, visit);
      },
      [](const Fields& record) { return record.u16(4); });
}

TEST(RecordWalk, EmfStopsAtTheEndOrAtTheFirstUnsoundSize) {
  const WalkCase<std::uint32_t> cases[] = {
      {"end record",
       emfRecords({{1, 88}, {kEmfSaveDc, 8}, {kEmfEof, 20}, {kEmfLineTo, 16}}),
       RecordWalkEnd::EndRecord,
       {1, kEmfSaveDc}},
      {"records run out exactly",
       emfRecords({{1, 88}, {kEmfLineTo, 16}}),
       RecordWalkEnd::RanOut,
       {1, kEmfLineTo}},
      {"a record header cut short",
       emfRecords({{1, 88}, {kEmfSaveDc, 8}}, 1),
       RecordWalkEnd::Damaged,
       {1}},
      {"a size under 8 bytes",
       emfRecords({{1, 88}, {kEmfSaveDc, 4}, {kEmfEof, 20}}),
       RecordWalkEnd::Damaged,
       {1}},
      {"a size not a multiple of 4",
       emfRecords({{1, 88}, {kEmfLineTo, 18}, {kEmfEof, 20}}),
       RecordWalkEnd::Damaged,
       {1}},
      {"a size past the bytes",
       emfRecords({{1, 88}, {kEmfLineTo, 0x80000000}}),
       RecordWalkEnd::Damaged,
       {1}},
  };
  expectWalks(
      cases,
      [](std::span<const std::uint8_t> bytes, auto visit) { return walkEmfRecords(bytes, visit); },
      [](const Fields& record) { return record.u32(0); });
}

TEST(RecordWalk, TheVisitorEndsTheWalk) {
  const std::vector<std::uint8_t> wmf =
      wmfRecords({{3, kWmfSaveDc}, {3, kWmfSaveDc}, {3, kWmfSaveDc}, {3, kWmfEof}});
  int wmfSeen = 0;
  EXPECT_EQ(walkWmfRecords(wmf, 0, [&](std::uint16_t, const Fields&) { return ++wmfSeen < 2; }),
            RecordWalkEnd::Stopped);
  EXPECT_EQ(wmfSeen, 2);
  // A walk may start past a header: here past the first record.
  int fromSecond = 0;
  walkWmfRecords(wmf, 6, [&](std::uint16_t, const Fields&) { return ++fromSecond > 0; });
  EXPECT_EQ(fromSecond, 2);

  const std::vector<std::uint8_t> emf = emfRecords({{1, 88}, {kEmfSaveDc, 8}, {kEmfEof, 20}});
  int emfSeen = 0;
  EXPECT_EQ(walkEmfRecords(emf, [&](std::uint32_t, const Fields&) { return ++emfSeen < 1; }),
            RecordWalkEnd::Stopped);
  EXPECT_EQ(emfSeen, 1);
}

}  // namespace
