// The deflate stream of our own: whatever literals and repeats it is given, zlib inflates its
// blocks to exactly those bytes, and a stream aligned between zlib's full flushes is one stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "png/deflate_writer.h"

namespace picture::png_internal {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The raw deflate stream `stream` inflated, or nothing when zlib refuses it or finds it short.
std::optional<Bytes> inflated(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  Bytes out(expected + 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_SYNC_FLUSH);
  const bool ok = (result == Z_OK || result == Z_STREAM_END) && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

// Bytes that vary as little or as much as `spread` says.
Bytes varied(std::size_t count, unsigned spread, unsigned seed) {
  Bytes bytes(count);
  std::uint32_t v = seed;
  for (std::uint8_t& b : bytes) {
    v = v * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((v >> 16) % spread);
  }
  return bytes;
}

TEST(DeflateWriter, LiteralsAndRepeatsInflateToTheirBytes) {
  struct Case {
    const char* name;
    std::size_t head;      // literals first
    std::size_t period;    // the distance of the repeat
    std::size_t repeated;  // bytes repeated
    unsigned spread;       // of the literals
  };
  const Case cases[] = {
      {"nothing but one literal", 1, 1, 0, 256},
      {"one byte repeated once", 1, 1, 1, 256},
      {"one byte repeated twice", 1, 1, 2, 256},
      {"a match of the least length", 5, 3, 3, 256},
      {"a match of the greatest length", 258, 258, 258, 256},
      {"a match and one byte more", 300, 7, 259, 256},
      {"a match and two bytes more", 300, 7, 260, 256},
      {"two matches just past the greatest", 300, 7, 261, 256},
      {"the whole window back", 32768, 32768, 100000, 256},
      {"a period just inside each distance code", 5000, 4097, 9000, 16},
      {"literals of a single value", 1000, 10, 5000, 1},
      {"literals of two values", 1000, 999, 5000, 2},
      {"more tokens than a block holds", 200000, 1, 70000, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes head = varied(c.head, c.spread, static_cast<unsigned>(c.head));
    Bytes expected = head;
    for (std::size_t i = 0; i < c.repeated; ++i) {
      expected.push_back(expected[expected.size() - c.period]);
    }
    DeflateWriter deflate;
    Bytes stream;
    deflate.literals(head.data(), head.size());
    deflate.repeat(head.data() + head.size() - c.period, c.repeated, c.period);
    deflate.align(stream);
    EXPECT_FALSE(deflate.pending());
    const std::optional<Bytes> out = inflated(stream, expected.size());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, expected);
  }
}

TEST(DeflateWriter, BlocksBetweenZlibsFullFlushesMakeOneStream) {
  // zlib's bytes, ours, zlib's again after ours, and zlib's end: one stream, as a PNG file's
  // image data holds it.
  const Bytes first = varied(5000, 40, 1);
  const Bytes ours = varied(3000, 200, 2);
  const Bytes last = varied(7000, 30, 3);
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes stream(100000);
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  auto zlib = [&](const Bytes& bytes, int flush) {
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    deflate(&z, flush);
  };
  zlib(first, Z_FULL_FLUSH);
  DeflateWriter writer;
  Bytes mine;
  writer.literals(ours.data(), 1000);
  writer.repeat(ours.data() + 500, 4000, 500);
  writer.writeBlock(mine);  // a block ending inside a byte, then another
  writer.literals(ours.data() + 1000, 2000);
  writer.align(mine);
  std::copy(mine.begin(), mine.end(), z.next_out);
  z.next_out += mine.size();
  z.avail_out -= static_cast<uInt>(mine.size());
  zlib(last, Z_FINISH);
  stream.resize(z.total_out + mine.size());
  deflateEnd(&z);

  Bytes expected = first;
  expected.insert(expected.end(), ours.begin(), ours.begin() + 1000);
  for (int i = 0; i < 4000; ++i) expected.push_back(expected[expected.size() - 500]);
  expected.insert(expected.end(), ours.begin() + 1000, ours.end());
  expected.insert(expected.end(), last.begin(), last.end());
  const std::optional<Bytes> out = inflated(stream, expected.size());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, expected);
}

}  // namespace
}  // namespace picture::png_internal
