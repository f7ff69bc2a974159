// Builders of metafile records for the player's tests, and the checks they make on what is
// drawn: Windows and enhanced metafiles put together record by record, rendered, and looked
// at pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "core/picture.h"
#include "io/byte_source.h"
#include "metafile/metafile.h"
#include "test_support.h"

namespace picture::testing {

// ---- record builders ----

constexpr std::uint16_t kSetWindowOrg = 0x020B;
constexpr std::uint16_t kSetWindowExt = 0x020C;
constexpr std::uint16_t kSetPolyFillMode = 0x0106;
constexpr std::uint16_t kSetBkMode = 0x0102;
constexpr std::uint16_t kSetTextColor = 0x0209;
constexpr std::uint16_t kCreatePen = 0x02FA;
constexpr std::uint16_t kCreateBrush = 0x02FC;
constexpr std::uint16_t kSelectObject = 0x012D;
constexpr std::uint16_t kDeleteObject = 0x01F0;
constexpr std::uint16_t kMoveTo = 0x0214;
constexpr std::uint16_t kLineTo = 0x0213;
constexpr std::uint16_t kRectangle = 0x041B;
constexpr std::uint16_t kEllipse = 0x0418;
constexpr std::uint16_t kPolygon = 0x0324;
constexpr std::uint16_t kPolyline = 0x0325;
constexpr std::uint16_t kPolyPolygon = 0x0538;
constexpr std::uint16_t kTextOut = 0x0521;
constexpr std::uint16_t kStretchDib = 0x0F43;
constexpr std::uint16_t kEscape = 0x0626;
constexpr std::uint16_t kWmfArc = 0x0817;
constexpr std::uint16_t kWmfPie = 0x081A;
constexpr std::uint16_t kWmfChord = 0x0830;

constexpr std::uint32_t kPenSolid = 0;
constexpr std::uint32_t kPenNull = 5;
constexpr std::uint32_t kBrushSolid = 0;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;

inline std::uint32_t colorRef(Color c) {
  return std::uint32_t{c.red} | (std::uint32_t{c.green} << 8) | (std::uint32_t{c.blue} << 16);
}

// A Windows metafile: records of 16-bit words after the header, with or without the
// placeable header in front.
struct WmfBuilder {
  std::vector<std::uint8_t> records;
  std::uint16_t objects = 8;

  WmfBuilder& record(std::uint16_t function, const std::vector<int>& words) {
    appendU32(records, static_cast<std::uint32_t>(3 + words.size()));
    appendU16(records, function);
    for (int w : words) appendU16(records, static_cast<std::uint16_t>(w));
    return *this;
  }
  // A record whose parameters are raw bytes, padded to whole words.
  WmfBuilder& rawRecord(std::uint16_t function, std::vector<std::uint8_t> params) {
    if (params.size() % 2) params.push_back(0);
    appendU32(records, static_cast<std::uint32_t>(3 + params.size() / 2));
    appendU16(records, function);
    records.insert(records.end(), params.begin(), params.end());
    return *this;
  }
  WmfBuilder& window(int left, int top, int width, int height) {
    record(kSetWindowOrg, {top, left});
    return record(kSetWindowExt, {height, width});
  }
  WmfBuilder& pen(std::uint32_t style, int width, Color color) {
    const std::uint32_t c = colorRef(color);
    return record(kCreatePen, {int(style), width, 0, int(c & 0xFFFF), int(c >> 16)});
  }
  WmfBuilder& brush(Color color) {
    const std::uint32_t c = colorRef(color);
    return record(kCreateBrush, {int(kBrushSolid), int(c & 0xFFFF), int(c >> 16), 0});
  }
  WmfBuilder& select(int index) { return record(kSelectObject, {index}); }
  WmfBuilder& points(std::uint16_t function, const std::vector<std::pair<int, int>>& pts) {
    std::vector<int> words{int(pts.size())};
    for (auto [x, y] : pts) {
      words.push_back(x);
      words.push_back(y);
    }
    return record(function, words);
  }
  WmfBuilder& eof() { return record(0, {}); }

  std::vector<std::uint8_t> header() const {
    std::vector<std::uint8_t> out;
    appendU16(out, 1);
    appendU16(out, 9);
    appendU16(out, 0x0300);
    appendU32(out, static_cast<std::uint32_t>((18 + records.size()) / 2));
    appendU16(out, objects);
    appendU32(out, 0);
    appendU16(out, 0);
    return out;
  }
  std::vector<std::uint8_t> plain() const {
    std::vector<std::uint8_t> out = header();
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
  std::vector<std::uint8_t> placeable(int left, int top, int right, int bottom, int perInch) const {
    std::vector<std::uint8_t> out;
    appendU32(out, 0x9AC6CDD7);
    appendU16(out, 0);
    for (int v : {left, top, right, bottom}) appendU16(out, static_cast<std::uint16_t>(v));
    appendU16(out, static_cast<std::uint16_t>(perInch));
    appendU32(out, 0);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= u16At(out, i);
    appendU16(out, sum);
    std::vector<std::uint8_t> rest = plain();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
};

constexpr std::uint32_t kEmfHeader = 1;
constexpr std::uint32_t kEmfPolygon16 = 86;
constexpr std::uint32_t kEmfPolyline16 = 87;
constexpr std::uint32_t kEmfEof = 14;
constexpr std::uint32_t kEmfMoveTo = 27;
constexpr std::uint32_t kEmfLineTo = 54;
constexpr std::uint32_t kEmfSelectObject = 37;
constexpr std::uint32_t kEmfCreatePen = 38;
constexpr std::uint32_t kEmfCreateBrush = 39;
constexpr std::uint32_t kEmfEllipse = 42;
constexpr std::uint32_t kEmfRectangle = 43;
constexpr std::uint32_t kEmfSetBkMode = 18;
constexpr std::uint32_t kEmfSetTextColor = 24;
constexpr std::uint32_t kEmfStretchDibits = 81;
constexpr std::uint32_t kEmfExtTextOutW = 84;
constexpr std::uint32_t kEmfAngleArc = 41;
constexpr std::uint32_t kEmfArc = 45;
constexpr std::uint32_t kEmfChord = 46;
constexpr std::uint32_t kEmfPie = 47;
constexpr std::uint32_t kEmfArcTo = 55;
constexpr std::uint32_t kStockBlackPen = 0x80000007;
constexpr std::uint32_t kStockNullPen = 0x80000008;
constexpr std::uint32_t kStockNullBrush = 0x80000005;
constexpr std::uint32_t kStockBlackBrush = 0x80000004;

inline std::uint32_t pack16(int x, int y) {
  return static_cast<std::uint16_t>(x) | (std::uint32_t{static_cast<std::uint16_t>(y)} << 16);
}

// An enhanced metafile: the header record, then records of 32-bit values.
struct EmfBuilder {
  std::int32_t bounds[4] = {0, 0, 99, 79};
  std::int32_t frame[4] = {0, 0, 0, 0};  // empty: the bounds give the size
  std::int32_t device[2] = {960, 960};
  std::int32_t millimetres[2] = {254, 254};
  std::vector<std::uint8_t> records;

  EmfBuilder& record(std::uint32_t type, const std::vector<std::uint32_t>& values) {
    appendU32(records, type);
    appendU32(records, static_cast<std::uint32_t>(8 + 4 * values.size()));
    for (std::uint32_t v : values) appendU32(records, v);
    return *this;
  }
  EmfBuilder& points16(std::uint32_t type, const std::vector<std::pair<int, int>>& pts) {
    std::vector<std::uint32_t> values{0, 0, 0, 0, static_cast<std::uint32_t>(pts.size())};
    for (auto [x, y] : pts) values.push_back(pack16(x, y));
    return record(type, values);
  }
  EmfBuilder& eof() { return record(kEmfEof, {0, 16, 16}); }

  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out;
    appendU32(out, kEmfHeader);
    appendU32(out, 88);
    for (std::int32_t v : bounds) appendU32(out, static_cast<std::uint32_t>(v));
    for (std::int32_t v : frame) appendU32(out, static_cast<std::uint32_t>(v));
    appendU32(out, 0x464D4520);
    appendU32(out, 0x00010000);
    appendU32(out, static_cast<std::uint32_t>(88 + records.size()));
    appendU32(out, 0);  // record count, not needed by the reader
    appendU16(out, 8);
    appendU16(out, 0);
    appendU32(out, 0);
    appendU32(out, 0);
    appendU32(out, 0);
    for (std::int32_t v : device) appendU32(out, static_cast<std::uint32_t>(v));
    for (std::int32_t v : millimetres) appendU32(out, static_cast<std::uint32_t>(v));
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
};

// A 2 by 2, 24-bit DIB (BITMAPINFOHEADER and bottom-up rows): red and green on top, blue and
// white below.
inline std::vector<std::uint8_t> dibInfo() {
  std::vector<std::uint8_t> out;
  appendU32(out, 40);
  appendU32(out, 2);
  appendU32(out, 2);
  appendU16(out, 1);
  appendU16(out, 24);
  for (int i = 0; i < 6; ++i) appendU32(out, 0);
  return out;
}
inline std::vector<std::uint8_t> dibBits() {
  return {255, 0, 0,   255, 255, 255, 0, 0,   // bottom row: blue, white, padding
          0,   0, 255, 0,   255, 0,   0, 0};  // top row: red, green, padding
}

inline std::unique_ptr<TMetafile> load(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  auto metafile = std::make_unique<TMetafile>();
  metafile->loadFromSource(source);
  return metafile;
}

inline TBitmap render(const std::vector<std::uint8_t>& bytes) { return renderToBitmap(*load(bytes)); }

struct PixelCheck {
  int x;
  int y;
  Color color;
  const char* what;
};

inline void expectPixels(const TBitmap& bitmap, const std::vector<PixelCheck>& checks) {
  for (const PixelCheck& check : checks) {
    SCOPED_TRACE(std::string(check.what) + " at " + std::to_string(check.x) + "," +
                 std::to_string(check.y));
    EXPECT_EQ(bitmap.pixel(check.x, check.y), check.color);
  }
}

// Pixels that anti-aliased black text covers at least half.
inline void expectInked(const TBitmap& bitmap, const std::vector<PixelCheck>& checks) {
  for (const PixelCheck& check : checks) {
    SCOPED_TRACE(std::string(check.what) + " at " + std::to_string(check.x) + "," +
                 std::to_string(check.y));
    EXPECT_LT(bitmap.pixel(check.x, check.y).red, 128);
  }
}

struct Region {
  int left, top, width, height;
};

// How many pixels of `region` are `color`.
inline int countOf(const TBitmap& bitmap, const Region& r, Color color) {
  int count = 0;
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = r.left; x < r.left + r.width; ++x) count += bitmap.pixel(x, y) == color;
  }
  return count;
}

}  // namespace picture::testing
