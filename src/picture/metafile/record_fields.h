// How the metafile player reads a record: its bytes through helpers that give 0 for anything
// past the end, so that a field a record does not hold never reads outside it.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/bmp_format.h"
#include "core/canvas.h"

namespace picture::internal {

// A record's bytes. Callers check has() for the fields they need.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  bool has(std::size_t at, std::size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::uint16_t u16(std::size_t at) const { return has(at, 2) ? bmp::readU16le(bytes_, at) : 0; }
  std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? bmp::readU32le(bytes_, at) : 0; }
  std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
  std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count) const {
    return has(at, count) ? bytes_.subspan(at, count) : std::span<const std::uint8_t>();
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A COLORREF: red, green and blue in the low three bytes.
inline Color colorRef(std::uint32_t value) {
  return Color{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16)};
}

// A coordinate the raster can take: finite and far from the limits of its integers.
inline bool sane(double v) { return std::isfinite(v) && std::abs(v) < 1e9; }

}  // namespace picture::internal
