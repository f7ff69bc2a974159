// The bitmap information header that begins every device-independent bitmap: in a BMP file
// after its file header, in an icon image, and in the bitmaps metafile records carry. One
// parser reads its fields; each reader then applies its own rules to them (which sizes, bit
// counts and compressions it takes) and reads the masks, colour table and pixels that follow.
//
//   std::optional<bmp::DibHeader> header = bmp::parseDibHeader(head, bytesFromHeaderOn);
//   if (!header || header->core) refuse();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bmp/bmp_format.h"
#include "core/bitmap.h"

namespace picture::bmp {

// The bytes of a header the parser looks at, at most: the fields, the colour masks that headers
// of 52 bytes and more hold at bytes 40 to 51, and the alpha mask of those of 56 and more.
inline constexpr std::size_t kDibHeaderBytes = kAlphaMaskInHeaderSize;

struct DibHeader {
  std::uint32_t size = 0;  // the header's own length in bytes
  bool core = false;       // the 12-byte header: 16-bit unsigned sizes, RGB triples, no more
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows from the top (never in a core header)
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
  std::optional<ColorMasks> masks;  // held by headers of 52 bytes and more
  std::uint32_t alphaMask = 0;      // held by headers of 56 bytes and more

  // 12 bytes of colour masks follow a 40-byte header whose compression is bit fields.
  bool masksFollow() const {
    return compression == kCompressionBitFields && size == kInfoHeaderSize;
  }
  // The colour table's entries: the count the header gives, or else the full table of an
  // indexed bit count (1, 4 or 8); other bit counts have none unless the header gives one.
  std::uint32_t tableEntries() const;
  // Bytes of one table entry: blue, green, red, and an unused byte except after a core header.
  std::uint32_t tableEntrySize() const { return core ? 3 : 4; }
};

// Reads the header at the start of `head`, which holds its first kDibHeaderBytes bytes (fewer
// where the container ends sooner); `available` is how many bytes the container has from the
// header on. Nothing when the size field is missing or names a header that is not there: a
// core header takes 12 bytes, any other is 40 bytes or longer, up to `available`.
std::optional<DibHeader> parseDibHeader(std::span<const std::uint8_t> head,
                                        std::uint64_t available);

// True for the bit counts an uncompressed bitmap may have.
bool isFixedBitCount(int bits);

}  // namespace picture::bmp
