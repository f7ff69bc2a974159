// Field layout and constants of the BMP file format, shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <span>

namespace picture::bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
// Headers from 52 bytes on (and the 108- and 124-byte ones) carry the colour masks at bytes 40
// to 51; a 40-byte header has them in 12 bytes after it.
inline constexpr std::uint32_t kMasksInHeaderSize = 52;
inline constexpr std::uint32_t kMaskBytes = 12;

inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3;

inline constexpr std::size_t kMaxColorTable = 256;

inline std::uint16_t readU16le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t readU32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

inline std::int32_t readS32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int32_t>(readU32le(bytes, at));
}

}  // namespace picture::bmp
