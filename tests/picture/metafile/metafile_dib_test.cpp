// The bitmaps that metafile records carry: their headers are read by the bitmap reader's own
// header parser, and a bitmap is drawn only when its header lies inside the bytes the record
// gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "metafile/metafile_builders.h"
#include "test_support.h"

namespace {

using namespace picture;
using namespace picture::testing;

// A 2 by 2, 24-bit DIB under the 12-byte core header: the same rows as dibBits().
std::vector<std::uint8_t> coreInfo() { return {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0}; }

// The same picture as a run-length DIB of 8 bits: dibInfo()'s header with 8 bits, run-length
// compression, 12 bytes of bits and a table of four colours, then the table.
std::vector<std::uint8_t> rleInfo() {
  std::vector<std::uint8_t> out = dibInfo();
  out[14] = 8;   // bits a pixel
  out[16] = 1;   // run-length, 8 bits
  out[20] = 12;  // bytes of bits
  out[32] = 4;   // colours used
  for (std::uint8_t b : {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}) {
    out.push_back(b);
  }
  return out;
}
// Bottom row blue and white, top row red and green, then the end of the bitmap.
std::vector<std::uint8_t> rleBits() { return {1, 0, 1, 1, 0, 0, 1, 2, 1, 3, 0, 1}; }

// An enhanced metafile whose one STRETCHDIBITS record copies `info` (the record saying it is
// `infoSize` bytes) and `bits` to 20 by 20 pixels at (70, 40).
TBitmap stretchDibits(const std::vector<std::uint8_t>& info, std::uint32_t infoSize,
                      const std::vector<std::uint8_t>& bits) {
  std::vector<std::uint8_t> payload(info);
  payload.resize((payload.size() + 3) / 4 * 4);
  const auto bitsAt = static_cast<std::uint32_t>(80 + payload.size());
  const auto bitsSize = static_cast<std::uint32_t>(bits.size());
  payload.insert(payload.end(), bits.begin(), bits.end());
  payload.resize((payload.size() + 3) / 4 * 4);
  std::vector<std::uint32_t> values{0, 0,  0,        0,      70,       40, 0,           0,  2,
                                    2, 80, infoSize, bitsAt, bitsSize, 0,  kSourceCopy, 20, 20};
  for (std::size_t i = 0; i < payload.size(); i += 4) values.push_back(u32At(payload, i));
  EmfBuilder emf;
  emf.record(kEmfStretchDibits, values);
  return render(emf.eof().build());
}

TEST(MetafileDib, DrawsOnlyHeadersInsideTheirRecord) {
  std::vector<std::uint8_t> longHeader = dibInfo();
  longHeader[0] = 52;  // says 52 bytes, of which the record gives 40
  struct Case {
    const char* name;
    std::vector<std::uint8_t> info;
    std::uint32_t infoSize;
    std::vector<std::uint8_t> bits;
    bool drawn;
  };
  const Case cases[] = {
      {"40-byte header", dibInfo(), 40, dibBits(), true},
      {"core header", coreInfo(), 12, dibBits(), true},
      {"run-length bits", rleInfo(), 56, rleBits(), true},
      {"core header, 8 of its bytes given", coreInfo(), 8, dibBits(), false},
      {"header longer than the bytes given", longHeader, 40, dibBits(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBitmap bitmap = stretchDibits(c.info, c.infoSize, c.bits);
    const Color background = bitmap.pixel(5, 5);
    if (c.drawn) {
      expectPixels(bitmap, {{72, 42, kRed, "top left"}, {88, 58, kWhite, "bottom right"}});
    } else {
      expectPixels(bitmap, {{72, 42, background, "top left"}, {80, 50, background, "middle"}});
    }
  }
}

}  // namespace
