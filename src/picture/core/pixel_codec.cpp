#include "core/pixel_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace picture::internal {

Channel::Channel(std::uint32_t channelMask) : mask(channelMask) {
  if (mask == 0) return;
  shift = std::countr_zero(mask);
  max = mask >> shift;  // gaps in a mask that is not contiguous are kept as they are
}

std::uint8_t Channel::decode(std::uint32_t value) const {
  if (max == 0) return 0;
  std::uint32_t level = (value & mask) >> shift;
  int bits = std::bit_width(max);
  if (bits >= 8) return static_cast<std::uint8_t>(level >> (bits - 8));
  // Narrow channels repeat their bits downwards, so that all ones is 255 and 0 stays 0.
  std::uint32_t wide = 0;
  for (int position = 8 - bits;; position -= bits) {
    wide |= position >= 0 ? level << position : level >> -position;
    if (position <= 0) break;
  }
  return static_cast<std::uint8_t>(wide);
}

std::uint32_t Channel::encode(std::uint8_t level) const {
  if (max == 0) return 0;
  std::uint64_t value = (std::uint64_t{level} * max + 127) / 255;
  return static_cast<std::uint32_t>(value << shift) & mask;
}

ColorMasks effectiveMasks(const BitmapFormat& format) {
  // Bit fields whose three masks are all empty stand for the usual 5-6-5 and 8-8-8 masks,
  // the ones such a bitmap is written with, so that loading and saving keep its colours.
  const bool ownMasks = format.bitFields && format.masks != ColorMasks{};
  switch (format.pixelFormat) {
    case PixelFormat::Bits16:
      if (format.bitFields && !ownMasks) return ColorMasks{0xF800, 0x07E0, 0x001F};
      return ownMasks ? format.masks : ColorMasks{0x7C00, 0x03E0, 0x001F};
    case PixelFormat::Bits32:
      return ownMasks ? format.masks : ColorMasks{0xFF0000, 0xFF00, 0xFF};
    case PixelFormat::Bits24:
    case PixelFormat::Device:
      return ColorMasks{0xFF0000, 0xFF00, 0xFF};
    default:
      return ColorMasks{};
  }
}

bool sameLayout(const BitmapFormat& a, const BitmapFormat& b) {
  int bits = bitsPerPixel(a.pixelFormat);
  if (bits != bitsPerPixel(b.pixelFormat)) return false;
  if (bits <= 8) return a.colorTable == b.colorTable;
  return effectiveMasks(a) == effectiveMasks(b);
}

PixelCodec::PixelCodec(const BitmapFormat& format)
    : bits_(bitsPerPixel(format.pixelFormat)), table_(format.colorTable) {
  if (bits_ <= 8) {
    table_.resize(std::size_t{1} << bits_);  // missing entries read as black
  } else {
    ColorMasks masks = effectiveMasks(format);
    red_ = Channel(masks.red);
    green_ = Channel(masks.green);
    blue_ = Channel(masks.blue);
  }
}

Color PixelCodec::decode(std::uint32_t value) const {
  if (bits_ <= 8) {
    const RgbQuad& entry = table_[value & (table_.size() - 1)];
    return Color{entry.red, entry.green, entry.blue};
  }
  return Color{red_.decode(value), green_.decode(value), blue_.decode(value)};
}

std::uint32_t PixelCodec::encode(Color color) const {
  if (bits_ > 8)
    return red_.encode(color.red) | green_.encode(color.green) | blue_.encode(color.blue);
  // The nearest entry of the table; the first one wins a tie. All distances first, then their
  // minimum, then the first entry at it: three loops without branches on the data.
  const std::size_t count = table_.size();
  std::array<std::int32_t, 256> distance{};
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t dr = std::int32_t{table_[i].red} - color.red;
    std::int32_t dg = std::int32_t{table_[i].green} - color.green;
    std::int32_t db = std::int32_t{table_[i].blue} - color.blue;
    distance[i] = dr * dr + dg * dg + db * db;
  }
  std::int32_t smallest = distance[0];
  for (std::size_t i = 1; i < count; ++i) smallest = std::min(smallest, distance[i]);
  std::uint32_t best = 0;
  while (distance[best] != smallest) ++best;
  return best;
}

FillPattern fillPatternFor(const BitmapFormat& format, Color color) {
  PixelCodec codec(format);
  std::uint32_t value = codec.encode(color);
  FillPattern fill;
  switch (codec.bits()) {
    case 1:
      fill.pattern[0] = value ? 0xFF : 0x00;
      break;
    case 4:
      fill.pattern[0] = static_cast<std::uint8_t>((value << 4) | value);
      break;
    case 8:
      fill.pattern[0] = static_cast<std::uint8_t>(value);
      break;
    default:
      fill.period = codec.bits() / 8;
      for (int i = 0; i < fill.period; ++i) {
        fill.pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
      }
      break;
  }
  return fill;
}

void fillRow(std::uint8_t* row, std::size_t bytes, const FillPattern& fill) {
  if (fill.period == 1) {
    std::memset(row, fill.pattern[0], bytes);
    return;
  }
  std::size_t period = static_cast<std::size_t>(fill.period);
  std::size_t done = std::min(period, bytes);
  std::memcpy(row, fill.pattern.data(), done);
  // Doubling copies: each pass copies what is already there.
  while (done < bytes) {
    std::size_t chunk = std::min(done, bytes - done);
    std::memcpy(row + done, row, chunk);
    done += chunk;
  }
}

void copyBits(std::uint8_t* target, std::uint64_t toBit, const std::uint8_t* source,
              std::uint64_t fromBit, std::uint64_t count) {
  if (count == 0) return;
  source += fromBit >> 3;
  target += toBit >> 3;
  const unsigned from = fromBit & 7;
  const unsigned to = toBit & 7;
  // `n` (1 to 8) source bits from bit `at` on, in the high bits of a byte.
  auto bitsAt = [&](std::uint64_t at, unsigned n) -> unsigned {
    const std::uint64_t q = from + at;
    const std::uint8_t* byte = source + (q >> 3);
    const unsigned shift = q & 7;
    unsigned v = (unsigned{byte[0]} << shift) & 0xFFu;
    if (shift + n > 8) v |= unsigned{byte[1]} >> (8 - shift);
    return v & (0xFF00u >> n) & 0xFFu;
  };
  std::uint64_t done = 0;
  if (to != 0) {  // the first target byte, from bit `to` on
    const auto n = static_cast<unsigned>(std::min<std::uint64_t>(8 - to, count));
    const unsigned mask = ((0xFF00u >> n) & 0xFFu) >> to;
    *target = static_cast<std::uint8_t>((*target & ~mask) | ((bitsAt(0, n) >> to) & mask));
    ++target;
    done = n;
  }
  const std::uint64_t whole = (count - done) / 8;
  if (((from + done) & 7) == 0) {  // the source lines up with the target's bytes
    std::memcpy(target, source + ((from + done) >> 3), static_cast<std::size_t>(whole));
    target += whole;
    done += whole * 8;
  } else {
    for (std::uint64_t i = 0; i < whole; ++i, done += 8) {
      *target++ = static_cast<std::uint8_t>(bitsAt(done, 8));
    }
  }
  if (done < count) {  // the last target byte, up to its bit count - done
    const auto n = static_cast<unsigned>(count - done);
    const unsigned mask = (0xFF00u >> n) & 0xFFu;
    *target = static_cast<std::uint8_t>((*target & ~mask) | (bitsAt(done, n) & mask));
  }
}

}  // namespace picture::internal
