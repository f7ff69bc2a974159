// Pixel values and colours: reading and writing one value in a row, and turning values into
// colours and back for a given bitmap format. Used by the canvas, the size change and the
// readers; not part of the engine's public surface.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace picture::internal {

inline std::uint32_t readValue(const std::uint8_t* row, std::int64_t x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
    case 24:
      return row[3 * x] | (std::uint32_t{row[3 * x + 1]} << 8) |
             (std::uint32_t{row[3 * x + 2]} << 16);
    default:
      return row[4 * x] | (std::uint32_t{row[4 * x + 1]} << 8) |
             (std::uint32_t{row[4 * x + 2]} << 16) | (std::uint32_t{row[4 * x + 3]} << 24);
  }
}

inline void writeValue(std::uint8_t* row, std::int64_t x, int bits, std::uint32_t value) {
  switch (bits) {
    case 1: {
      std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
      row[x >> 3] =
          static_cast<std::uint8_t>((value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4:
      if (x & 1) {
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0u) | (value & 0x0Fu));
      } else {
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0Fu) | ((value & 0x0Fu) << 4));
      }
      break;
    case 8:
      row[x] = static_cast<std::uint8_t>(value);
      break;
    case 16:
      row[2 * x] = static_cast<std::uint8_t>(value);
      row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<std::uint8_t>(value);
      row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
      break;
    default:
      row[4 * x] = static_cast<std::uint8_t>(value);
      row[4 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      row[4 * x + 2] = static_cast<std::uint8_t>(value >> 16);
      row[4 * x + 3] = static_cast<std::uint8_t>(value >> 24);
      break;
  }
}

// Copies `count` bits from bit `fromBit` of `source` to bit `toBit` of `target`, the first bit
// of a byte its highest (so pixels of 1 and 4 bits, at any offsets); the target's other bits
// stay as they are. Reads no source byte past the last one holding a copied bit. A byte at a
// time, however the two offsets fall.
void copyBits(std::uint8_t* target, std::uint64_t toBit, const std::uint8_t* source,
              std::uint64_t fromBit, std::uint64_t count);

// One colour channel of a direct-colour format, described by its mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the largest value of the channel; 0 for a mask with no bits

  explicit Channel(std::uint32_t channelMask = 0);
  std::uint8_t decode(std::uint32_t value) const;
  std::uint32_t encode(std::uint8_t level) const;
};

// The masks a direct-colour format works with: its own bit fields, or the plain layout of its
// bit count (5-5-5 for 16 bits, 8-8-8 for 24 and 32 bits).
ColorMasks effectiveMasks(const BitmapFormat& format);

// True when pixel values of `a` and `b` mean the same colours, so they can be copied as bytes.
bool sameLayout(const BitmapFormat& a, const BitmapFormat& b);

// Turns a format's pixel values into colours and colours into the format's nearest value.
class PixelCodec {
 public:
  explicit PixelCodec(const BitmapFormat& format);

  int bits() const { return bits_; }
  bool indexed() const { return bits_ <= 8; }
  Color decode(std::uint32_t value) const;
  std::uint32_t encode(Color color) const;

 private:
  int bits_;
  std::vector<RgbQuad> table_;
  Channel red_, green_, blue_;
};

// Pixel values of the colour white in a format, repeated to fill rows: `pattern` holds `period`
// bytes (1 for formats of 8 bits or fewer).
struct FillPattern {
  std::array<std::uint8_t, 4> pattern{};
  int period = 1;
};
FillPattern fillPatternFor(const BitmapFormat& format, Color color);

// Fills the first `bytes` bytes of `row` with the pattern.
void fillRow(std::uint8_t* row, std::size_t bytes, const FillPattern& fill);

}  // namespace picture::internal
