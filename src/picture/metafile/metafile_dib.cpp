#include "metafile/metafile_dib.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bmp/bmp_format.h"
#include "bmp/bmp_reader.h"
#include "bmp/dib_header.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "core/pixel_codec.h"

namespace picture::internal {
namespace {

constexpr std::uint64_t kMaxDibPixels = std::uint64_t{1} << 26;
constexpr std::int64_t kMaxDibSide = 65535;

// The header at the start of `dib`, which holds the bytes a record gives it.
std::optional<bmp::DibHeader> headerOf(const Fields& dib) {
  return bmp::parseDibHeader(dib.bytes(0, std::min(dib.size(), bmp::kDibHeaderBytes)), dib.size());
}

// The pixels of the bitmap the header declares when they are no more than its bits can
// describe, so that the bitmap reader never allocates more than the record justifies; else 0.
std::uint64_t justifiedDibPixels(const bmp::DibHeader& header, std::size_t bitsSize) {
  const std::int64_t width = header.width;
  const std::int64_t height = std::abs(std::int64_t{header.height});
  if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return 0;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxDibPixels) return 0;
  if (header.compression == bmp::kCompressionRle8 || header.compression == bmp::kCompressionRle4) {
    // Two bytes of run-length data give at most 255 pixels.
    return pixels <= std::uint64_t{bitsSize} * 128 + 65536 ? pixels : 0;
  }
  const std::uint64_t bytes = rowStride(static_cast<std::uint64_t>(width), header.bitCount) *
                              static_cast<std::uint64_t>(height);
  return bytes <= bitsSize ? pixels : 0;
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
  const std::optional<bmp::DibHeader> header = headerOf(dib);
  if (!header) return std::nullopt;
  // A packed DIB's bits follow its table: the count the header gives, or every colour of a
  // bit count up to 8. Unlike the bitmap reader's count, this one also gives the bit counts
  // the reader refuses (2, 3, 5 to 7) a full table and a 40-byte header of bit fields its
  // masks whatever its bit count; such a DIB is refused when it is read, so this decides only
  // where its bits are taken to start and the work charged for them.
  if (header->core) {
    const std::uint16_t bits = header->bitCount;
    return header->size +
           (bits <= 8 ? (std::size_t{1} << bits) * std::min<std::size_t>(entry, 3) : 0);
  }
  const std::uint16_t bits = header->bitCount;
  std::uint32_t used = header->colorsUsed;
  if (used == 0 && bits <= 8) used = 1u << bits;
  if (used > bmp::kMaxColorTable) return std::nullopt;
  std::size_t size = header->size + std::size_t{used} * entry;
  if (header->masksFollow()) size += bmp::kMaskBytes;
  return size;
}

namespace {

// `info` with its table of palette indexes, or its missing table, made a table of the
// palette's colours; nothing for a header that is not one. Bitmaps of more than 8 bits have no
// table and are kept as they are.
std::optional<std::vector<std::uint8_t>> withPaletteColors(const Fields& info, DibColors colors,
                                                           const std::vector<Color>& palette) {
  const std::optional<bmp::DibHeader> header = headerOf(info);
  if (!header) return std::nullopt;
  const std::uint32_t headerSize = header->size;
  const bool core = header->core;
  const int bits = header->bitCount;
  if (bits > 8) {
    const std::span<const std::uint8_t> all = info.bytes(0, info.size());
    return std::vector<std::uint8_t>(all.begin(), all.end());
  }
  const std::span<const std::uint8_t> headerBytes = info.bytes(0, headerSize);
  std::vector<std::uint8_t> out(headerBytes.begin(), headerBytes.end());
  // A table of indexes holds the colours the header counts; pixels that are indexes can reach
  // every colour of their bit count.
  std::size_t entries = std::size_t{1} << bits;
  if (!core && colors == DibColors::PaletteIndexes && header->colorsUsed != 0) {
    entries = std::min<std::size_t>(entries, header->colorsUsed);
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

// The record's BITMAPINFO and bits joined into one packed DIB, read by the bitmap reader.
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
  const std::optional<bmp::DibHeader> header = headerOf(info);
  const std::uint64_t pixels = header ? justifiedDibPixels(*header, bits.size()) : 0;
  if (pixels == 0 || !raster.spend(pixels)) return std::nullopt;
  const std::span<const std::uint8_t> infoBytes = info.bytes(0, info.size());
  std::vector<std::uint8_t> packed(infoBytes.begin(), infoBytes.end());
  packed.insert(packed.end(), bits.begin(), bits.end());
  try {
    MemorySource source(packed);
    TBitmap bitmap = readPackedDib(source, infoBytes.size());
    if (!bitmap.hasPixels()) return std::nullopt;
    return bitmap;
  } catch (const PictureError&) {
    return std::nullopt;
  }
}

}  // namespace picture::internal
