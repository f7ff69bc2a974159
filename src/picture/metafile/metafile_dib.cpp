#include "metafile/metafile_dib.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bmp/bmp_format.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "core/pixel_codec.h"

namespace picture::internal {
namespace {

constexpr std::uint64_t kMaxDibPixels = std::uint64_t{1} << 26;
constexpr std::int64_t kMaxDibSide = 65535;

// The pixels of the bitmap the header declares when they are no more than its bits can
// describe, so that the bitmap reader never allocates more than the record justifies; else 0.
std::uint64_t justifiedDibPixels(const Fields& info, std::size_t bitsSize) {
  const std::uint32_t headerSize = info.u32(0);
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bitCount = 0;
  std::uint32_t compression = bmp::kCompressionNone;
  if (headerSize == bmp::kCoreHeaderSize) {
    width = info.u16(4);
    height = info.u16(6);
    bitCount = info.u16(10);
  } else if (info.has(0, bmp::kInfoHeaderSize)) {
    width = info.s32(4);
    height = std::abs(std::int64_t{info.s32(8)});
    bitCount = info.u16(14);
    compression = info.u32(16);
  } else {
    return 0;
  }
  if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return 0;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxDibPixels) return 0;
  if (compression == bmp::kCompressionRle8 || compression == bmp::kCompressionRle4) {
    // Two bytes of run-length data give at most 255 pixels.
    return pixels <= std::uint64_t{bitsSize} * 128 + 65536 ? pixels : 0;
  }
  const std::uint64_t bytes =
      rowStride(static_cast<std::uint64_t>(width), bitCount) * static_cast<std::uint64_t>(height);
  return bytes <= bitsSize ? pixels : 0;
}

void putU32le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

DibColors dibColorsOf(std::uint32_t usage, bool palette) {
  if (usage == 1) return DibColors::PaletteIndexes;
  return usage == 2 && palette ? DibColors::PaletteIndices : DibColors::Rgb;
}

std::optional<std::size_t> bitmapInfoSize(const Fields& dib, DibColors colors) {
  // Bytes of a table entry: an RGBQUAD (RGBTRIPLE under the core header), a 16-bit index, or
  // no table at all.
  const std::size_t entry = colors == DibColors::PaletteIndexes   ? 2
                            : colors == DibColors::PaletteIndices ? 0
                                                                  : 4;
  const std::uint32_t headerSize = dib.u32(0);
  if (headerSize == bmp::kCoreHeaderSize) {
    const std::uint16_t bits = dib.u16(10);
    return headerSize +
           (bits <= 8 ? (std::size_t{1} << bits) * std::min<std::size_t>(entry, 3) : 0);
  }
  if (headerSize < bmp::kInfoHeaderSize || !dib.has(0, headerSize)) return std::nullopt;
  const std::uint16_t bits = dib.u16(14);
  const std::uint32_t compression = dib.u32(16);
  std::uint32_t used = dib.u32(32);
  if (used == 0 && bits <= 8) used = 1u << bits;
  if (used > bmp::kMaxColorTable) return std::nullopt;
  std::size_t size = headerSize + std::size_t{used} * entry;
  if (compression == bmp::kCompressionBitFields && headerSize == bmp::kInfoHeaderSize) {
    size += bmp::kMaskBytes;
  }
  return size;
}

namespace {

// `info` with its table of palette indexes, or its missing table, made a table of the
// palette's colours; nothing for a header that is not one. Bitmaps of more than 8 bits have no
// table and are kept as they are.
std::optional<std::vector<std::uint8_t>> withPaletteColors(const Fields& info, DibColors colors,
                                                           const std::vector<Color>& palette) {
  const std::uint32_t headerSize = info.u32(0);
  const bool core = headerSize == bmp::kCoreHeaderSize;
  if (!core && (headerSize < bmp::kInfoHeaderSize || !info.has(0, headerSize))) return std::nullopt;
  const int bits = core ? info.u16(10) : info.u16(14);
  if (bits > 8) {
    const std::span<const std::uint8_t> all = info.bytes(0, info.size());
    return std::vector<std::uint8_t>(all.begin(), all.end());
  }
  const std::span<const std::uint8_t> header = info.bytes(0, headerSize);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  // A table of indexes holds the colours the header counts; pixels that are indexes can reach
  // every colour of their bit count.
  std::size_t entries = std::size_t{1} << bits;
  if (!core && colors == DibColors::PaletteIndexes && info.u32(32) != 0) {
    entries = std::min<std::size_t>(entries, info.u32(32));
  }
  if (!core && colors == DibColors::PaletteIndices) {
    for (std::size_t at = 32; at < 36; ++at) out[at] = 0;  // colours used: all of them
  }
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t index =
        colors == DibColors::PaletteIndexes ? info.u16(headerSize + 2 * i) : i;
    const Color c = index < palette.size() ? palette[index] : Color{};
    out.insert(out.end(), {c.blue, c.green, c.red});
    if (!core) out.push_back(0);
  }
  return out;
}

}  // namespace

// Through a BMP file image: the file header, then the record's BITMAPINFO and bits.
std::optional<TBitmap> readDib(const Fields& given, std::span<const std::uint8_t> bits,
                               Raster& raster, DibColors colors,
                               const std::vector<Color>* palette) {
  std::optional<std::vector<std::uint8_t>> rebuilt;
  if (colors != DibColors::Rgb) {
    if (!palette) return std::nullopt;
    rebuilt = withPaletteColors(given, colors, *palette);
    if (!rebuilt) return std::nullopt;
  }
  const Fields info = rebuilt ? Fields(*rebuilt) : given;
  const std::uint64_t pixels = justifiedDibPixels(info, bits.size());
  if (pixels == 0 || !raster.spend(pixels)) return std::nullopt;
  const std::size_t infoSize = info.size();
  std::vector<std::uint8_t> file(bmp::kFileHeaderSize + infoSize + bits.size());
  const auto total = static_cast<std::uint32_t>(file.size());
  const auto offBits = static_cast<std::uint32_t>(bmp::kFileHeaderSize + infoSize);
  file[0] = 'B';
  file[1] = 'M';
  putU32le(file, 2, total);
  putU32le(file, 10, offBits);
  std::span<const std::uint8_t> header = info.bytes(0, infoSize);
  std::copy(header.begin(), header.end(), file.begin() + bmp::kFileHeaderSize);
  std::copy(bits.begin(), bits.end(), file.begin() + offBits);
  TBitmap bitmap;
  try {
    MemorySource source(file);
    bitmap.loadFromSource(source);
  } catch (const PictureError&) {
    return std::nullopt;
  }
  if (!bitmap.hasPixels()) return std::nullopt;
  return bitmap;
}

}  // namespace picture::internal
