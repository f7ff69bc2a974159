// The bitmap information header parser that the BMP reader, the icon reader and the metafile
// bitmaps share, and the packed DIB reading the metafile bitmaps go through.
#include "bmp/dib_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp_reader.h"
#include "core/bitmap.h"
#include "core/errors.h"
#include "io/byte_source.h"

namespace {

namespace fs = std::filesystem;
using picture::bmp::DibHeader;
using picture::bmp::parseDibHeader;

void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A header of `size` bytes (its size field says `size`), `length` bytes long, with recognisable
// fields: a core header 3 by 5, any other 3 by -5, 8 bits, masks 0x11, 0x22, 0x33 at 40.
std::vector<std::uint8_t> header(std::uint32_t size, std::size_t length) {
  std::vector<std::uint8_t> out(std::max<std::size_t>(length, 52));
  putU32(out, 0, size);
  if (size == 12) {
    putU16(out, 4, 3);
    putU16(out, 6, 5);
    putU16(out, 8, 1);
    putU16(out, 10, 8);
  } else {
    putU32(out, 4, 3);
    putU32(out, 8, static_cast<std::uint32_t>(-5));
    putU16(out, 12, 1);
    putU16(out, 14, 8);
    putU32(out, 16, 3);
    putU32(out, 32, 7);
    putU32(out, 40, 0x11);
    putU32(out, 44, 0x22);
    putU32(out, 48, 0x33);
  }
  out.resize(length);
  return out;
}

TEST(DibHeader, ReadsTheHeadersThatAreThere) {
  struct Case {
    const char* name;
    std::uint32_t size;
    std::size_t length;       // bytes given from the header on
    std::uint64_t available;  // bytes the container holds from the header on
    bool parsed;
    bool core;
    bool masks;
  };
  const Case cases[] = {
      {"no size field", 40, 3, 3, false, false, false},
      {"core header", 12, 12, 12, true, true, false},
      {"core header cut short", 12, 11, 11, false, false, false},
      {"size between core and 40", 39, 52, 52, false, false, false},
      {"size 0", 0, 52, 52, false, false, false},
      {"40 bytes", 40, 40, 40, true, false, false},
      {"40 bytes, container cut short", 40, 40, 39, false, false, false},
      {"52 bytes hold masks", 52, 52, 52, true, false, true},
      {"124 bytes, masks read from the first 52", 124, 52, 124, true, false, true},
      {"124 bytes past the container", 124, 52, 123, false, false, false},
      {"108 bytes given without the masks", 108, 44, 108, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = header(c.size, c.length);
    const std::optional<DibHeader> h = parseDibHeader(bytes, c.available);
    ASSERT_EQ(h.has_value(), c.parsed);
    if (!h) continue;
    EXPECT_EQ(h->size, c.size);
    EXPECT_EQ(h->core, c.core);
    EXPECT_EQ(h->width, 3);
    EXPECT_EQ(h->height, c.core ? 5 : -5);
    EXPECT_EQ(h->planes, 1);
    EXPECT_EQ(h->bitCount, 8);
    EXPECT_EQ(h->colorsUsed, c.core ? 0u : 7u);
    EXPECT_EQ(h->tableEntrySize(), c.core ? 3u : 4u);
    EXPECT_EQ(h->masks.has_value(), c.masks);
    if (h->masks) {
      EXPECT_EQ(*h->masks, (picture::ColorMasks{0x11, 0x22, 0x33}));
    }
    EXPECT_EQ(h->masksFollow(), c.size == 40);  // bit fields after a 40-byte header
  }
}

TEST(DibHeader, CountsTheColourTable) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t colorsUsed;
    std::uint32_t entries;
  };
  const Case cases[] = {
      {"1 bit, full table", 1, 0, 2},
      {"4 bits, full table", 4, 0, 16},
      {"8 bits, full table", 8, 0, 256},
      {"8 bits, short table", 8, 5, 5},
      {"24 bits, no table", 24, 0, 0},
      {"24 bits with a table", 24, 3, 3},
      {"2 bits, no full table", 2, 0, 0},
      {"bit count 0", 0, 0, 0},
      {"a count past 256 is kept", 8, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibHeader h;
    h.bitCount = c.bitCount;
    h.colorsUsed = c.colorsUsed;
    EXPECT_EQ(h.tableEntries(), c.entries);
  }
}

// Every BMP file of the suite, its file header taken off, reads as a packed DIB whose bits
// start where the file's do: the same pixels, or the same error.
TEST(PackedDib, ReadsLikeTheFileItCameFrom) {
  const fs::path suite = fs::path(QUILTORA_TESTDATA) / "bmpsuite";
  int compared = 0;
  for (const char* folder : {"g", "q", "b"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(suite / folder, error)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
      if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') continue;
      SCOPED_TRACE(entry.path().string());
      const std::uint32_t offBits =
          file[10] | (file[11] << 8) | (file[12] << 16) | (std::uint32_t{file[13]} << 24);
      const std::vector<std::uint8_t> packed(file.begin() + 14, file.end());

      picture::TBitmap fromFile;
      std::string fileError;
      try {
        picture::MemorySource source(file);
        fromFile.loadFromSource(source);
      } catch (const picture::PictureError& e) {
        fileError = e.what();
      }
      picture::TBitmap fromDib;
      std::string dibError;
      try {
        picture::MemorySource source(packed);
        fromDib = picture::readPackedDib(source, offBits >= 14 ? offBits - 14 : 0);
      } catch (const picture::PictureError& e) {
        dibError = e.what();
      }
      ++compared;
      ASSERT_EQ(dibError, fileError);
      if (!fileError.empty()) continue;
      ASSERT_EQ(fromDib.width(), fromFile.width());
      ASSERT_EQ(fromDib.height(), fromFile.height());
      EXPECT_TRUE(fromDib.heldFile().empty());  // no file to write back
      for (int y = 0; y < fromFile.height(); ++y) {
        for (int x = 0; x < fromFile.width(); ++x) {
          ASSERT_EQ(fromDib.pixel(x, y), fromFile.pixel(x, y)) << x << ", " << y;
        }
      }
    }
  }
  EXPECT_GT(compared, 50);
}

}  // namespace
