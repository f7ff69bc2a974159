// bmp/ holds the BMP format: its field layout and constants (this header), the parser of the
// bitmap information header that icons and metafile bitmaps share (dib_header.h), the reader
// (bmp_reader.cpp, behind TBitmap::loadFromSource) and the writer (bmp_writer.h).
//
// Field layout and constants of the BMP file format, shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_order.h"

namespace picture::bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
// Headers from 52 bytes on (and the 108- and 124-byte ones) carry the colour masks at bytes 40
// to 51; a 40-byte header has them in 12 bytes after it.
inline constexpr std::uint32_t kMasksInHeaderSize = 52;
inline constexpr std::uint32_t kMaskBytes = 12;
// Headers from 56 bytes on add the alpha mask at bytes 52 to 55.
inline constexpr std::uint32_t kAlphaMaskInHeaderSize = 56;

inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3;

inline constexpr std::size_t kMaxColorTable = 256;

// The BMP code reads its fields with the engine's little-endian helpers.
using picture::readS32le;
using picture::readU16le;
using picture::readU32le;

}  // namespace picture::bmp
