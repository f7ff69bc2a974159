// Raster operations: how what is drawn combines with what the target holds, bit by bit in each
// colour channel. A ternary operation (of the bitmap records and pattern blits) combines a
// pattern P (the brush), a source S (a bitmap) and the destination D; the byte of its code above
// the low word is a truth table whose bit (P << 2 | S << 1 | D) is the result for those three
// bits. The mix mode of pens and brushes is a binary operation, numbered 1 to 16, that combines
// the pen or brush P with D through bit (P << 1 | D) of its number less one; it is kept here as
// the ternary table that ignores S.
//
//   const RasterOp xorPen = binaryOp(kMixXorPen);   // 0x5A, the same table as PATINVERT
//   Color out = combine(xorPen, brushColor, Color{}, under);
#pragma once

#include <cstdint>

#include "core/bitmap.h"

namespace picture::internal {

using RasterOp = std::uint8_t;

constexpr RasterOp kOpPatternCopy = 0xF0;  // P: what is drawn replaces what is there
constexpr RasterOp kOpDestination = 0xAA;  // D: nothing changes
constexpr RasterOp kOpSourceCopy = 0xCC;   // S: the bitmap replaces what is there

// The mix modes of pens and brushes that have names here: the default, and the range.
constexpr std::uint32_t kMixCopyPen = 13;
constexpr std::uint32_t kMixLast = 16;

// The truth table of a ternary operation's code.
constexpr RasterOp ternaryOp(std::uint32_t code) { return static_cast<RasterOp>(code >> 16); }

// The table of the mix mode `mix` (1 to 16); a number out of range copies the pen.
constexpr RasterOp binaryOp(std::uint32_t mix) {
  if (mix < 1 || mix > kMixLast) return kOpPatternCopy;
  const std::uint32_t table = mix - 1;
  RasterOp op = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned p = (i >> 2) & 1;
    const unsigned d = i & 1;
    if ((table >> (p << 1 | d)) & 1) op = static_cast<RasterOp>(op | 1u << i);
  }
  return op;
}

// Whether the result depends on the pattern, the source or the destination.
constexpr bool usesPattern(RasterOp op) { return ((op >> 4) & 0x0F) != (op & 0x0F); }
constexpr bool usesSource(RasterOp op) { return ((op >> 2) & 0x33) != (op & 0x33); }
constexpr bool usesDestination(RasterOp op) { return ((op >> 1) & 0x55) != (op & 0x55); }

// One channel's bits of p, s and d combined by the table.
constexpr std::uint8_t combineBits(RasterOp op, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
  unsigned out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((op >> i) & 1)) continue;
    const unsigned pp = (i & 4) ? p : ~unsigned{p};
    const unsigned ss = (i & 2) ? s : ~unsigned{s};
    const unsigned dd = (i & 1) ? d : ~unsigned{d};
    out |= pp & ss & dd;
  }
  return static_cast<std::uint8_t>(out);
}

constexpr Color combine(RasterOp op, Color p, Color s, Color d) {
  return Color{combineBits(op, p.red, s.red, d.red), combineBits(op, p.green, s.green, d.green),
               combineBits(op, p.blue, s.blue, d.blue)};
}

static_assert(binaryOp(kMixCopyPen) == kOpPatternCopy);
static_assert(binaryOp(7) == 0x5A);             // XORPEN is PATINVERT's table
static_assert(binaryOp(11) == kOpDestination);  // NOP
static_assert(!usesDestination(kOpSourceCopy) && usesSource(kOpSourceCopy) &&
              !usesPattern(kOpSourceCopy));

}  // namespace picture::internal
