#include "core/row_converter.h"

#include <cstring>

namespace picture::internal {
namespace {

constexpr std::uint64_t kTableWorthIt = std::uint64_t{1} << 18;  // pixels, for 65536 entries

// True for 24 bits, and for 32 bits with the plain 8-8-8 masks (the display format among them).
bool byteChannels(const BitmapFormat& format) {
  if (format.pixelFormat == PixelFormat::Bits24) return true;
  return bitsPerPixel(format.pixelFormat) == 32 &&
         effectiveMasks(format) == ColorMasks{0xFF0000, 0xFF00, 0xFF};
}

// Table values of `FromBits`-bit indexes (or 16-bit values) stored as `ToBits`-bit values.
template <int FromBits, int ToBits>
void lookupRun(const std::uint8_t* in, std::int64_t fromX, std::uint8_t* out, std::int64_t toX,
               std::int64_t count, const std::uint32_t* lookup) {
  for (std::int64_t i = 0; i < count; ++i) {
    writeValue(out, toX + i, ToBits, lookup[readValue(in, fromX + i, FromBits)]);
  }
}

template <int FromBits>
void lookupRunTo(int toBits, const std::uint8_t* in, std::int64_t fromX, std::uint8_t* out,
                 std::int64_t toX, std::int64_t count, const std::uint32_t* lookup) {
  switch (toBits) {
    case 8:
      return lookupRun<FromBits, 8>(in, fromX, out, toX, count, lookup);
    case 16:
      return lookupRun<FromBits, 16>(in, fromX, out, toX, count, lookup);
    case 24:
      return lookupRun<FromBits, 24>(in, fromX, out, toX, count, lookup);
    case 32:
      return lookupRun<FromBits, 32>(in, fromX, out, toX, count, lookup);
    default:  // 1 and 4 bits: values share bytes
      for (std::int64_t i = 0; i < count; ++i) {
        writeValue(out, toX + i, toBits, lookup[readValue(in, fromX + i, FromBits)]);
      }
  }
}

// Blue, green and red bytes moved between the 24- and 32-bit layouts; the unused byte of a
// 32-bit target is 0, as encoding a colour gives. Each pixel is one 32-bit load and store,
// except a last 24-bit one, whose load would pass the end of the run.
template <int FromBytes, int ToBytes>
void moveChannels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) {
  constexpr std::uint32_t kChannels = 0x00FFFFFFu;
  std::int64_t whole = FromBytes == 4 ? count : count - 1;
  for (std::int64_t i = 0; i < whole; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, in + i * FromBytes, 4);
    pixel &= kChannels;
    if constexpr (ToBytes == 4) {
      std::memcpy(out + i * 4, &pixel, 4);
    } else {
      std::memcpy(out + i * 3, &pixel, 3);
    }
  }
  for (std::int64_t i = whole < 0 ? 0 : whole; i < count; ++i) {
    const std::uint8_t* s = in + i * FromBytes;
    std::uint8_t* d = out + i * ToBytes;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    if constexpr (ToBytes == 4) d[3] = 0;
  }
}

}  // namespace

std::uint32_t RowConverter::NearestCache::find(Color color, const PixelCodec& codec) {
  if (keys_.empty()) {
    keys_.assign(kSlots, kEmpty);
    values_.assign(kSlots, 0);
  }
  const std::uint32_t key =
      (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
  const std::size_t slot = ((key * 0x9E3779B1u) >> 20) & (kSlots - 1);
  if (keys_[slot] != key) {
    keys_[slot] = key;
    values_[slot] = static_cast<std::uint8_t>(codec.encode(color));
  }
  return values_[slot];
}

RowConverter::RowConverter(const BitmapFormat& from, const BitmapFormat& to, std::uint64_t pixels)
    : from_(from), to_(to), fromBytes_(byteChannels(from)), toBytes_(byteChannels(to)) {
  std::size_t entries = 0;
  if (from_.indexed()) {
    entries = std::size_t{1} << from_.bits();
  } else if (from_.bits() == 16 && !to_.indexed() && pixels >= kTableWorthIt) {
    entries = std::size_t{1} << 16;
  }
  lookup_.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    lookup_[i] = to_.encode(from_.decode(static_cast<std::uint32_t>(i)));
  }
}

std::uint32_t RowConverter::value(std::uint32_t value) {
  if (!lookup_.empty()) return lookup_[value];
  Color color = from_.decode(value);
  if (!to_.indexed()) return to_.encode(color);
  return nearest_.find(color, to_);
}

void RowConverter::run(const std::uint8_t* in, std::int64_t fromX, std::uint8_t* out,
                       std::int64_t toX, std::int64_t count) {
  const int fromBits = from_.bits();
  const int toBits = to_.bits();
  if (!lookup_.empty()) {
    switch (fromBits) {
      case 1:
        return lookupRunTo<1>(toBits, in, fromX, out, toX, count, lookup_.data());
      case 4:
        return lookupRunTo<4>(toBits, in, fromX, out, toX, count, lookup_.data());
      case 8:
        return lookupRunTo<8>(toBits, in, fromX, out, toX, count, lookup_.data());
      default:
        return lookupRunTo<16>(toBits, in, fromX, out, toX, count, lookup_.data());
    }
  }
  if (fromBytes_ && toBytes_) {
    const std::uint8_t* s = in + fromX * (fromBits / 8);
    std::uint8_t* d = out + toX * (toBits / 8);
    if (fromBits == 24 && toBits == 32) return moveChannels<3, 4>(s, d, count);
    if (fromBits == 32 && toBits == 24) return moveChannels<4, 3>(s, d, count);
    if (fromBits == 32) return moveChannels<4, 4>(s, d, count);
    std::memcpy(d, s, static_cast<std::size_t>(count) * 3);
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    writeValue(out, toX + i, toBits, value(readValue(in, fromX + i, fromBits)));
  }
}

void RowConverter::runIndexes(const std::uint8_t* indexes, std::uint8_t* out, std::int64_t toX,
                              std::int64_t count) {
  // Indexes past the table of a narrow source cannot occur: they were read from its pixels.
  lookupRunTo<8>(to_.bits(), indexes, 0, out, toX, count, lookup_.data());
}

}  // namespace picture::internal
