/*
 * Parses the information header at the start of a bitmap into DibHeader fields and answers two
 * derived questions: how many colour-table entries follow, and which bit counts are plain. The
 * size field chooses between the 12-byte core layout and the 40-byte-or-longer layout, and
 * optional masks are read only when both the declared size and the given bytes reach them.
 */
#include "bmp/dib_header.h"

namespace picture::bmp {

bool isFixedBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::uint32_t DibHeader::tableEntries() const {
  if (colorsUsed != 0) return colorsUsed;
  // For example, 4 bits with colorsUsed 0 gives 16 entries; 24 bits gives 0; a bit count such as 2
  // is not fixed and also gives 0.
  return bitCount <= 8 && isFixedBitCount(bitCount) ? 1u << bitCount : 0;
}

std::optional<DibHeader> parseDibHeader(std::span<const std::uint8_t> head,
                                        std::uint64_t available) {
  if (available < 4 || head.size() < 4) return std::nullopt;
  DibHeader h;
  h.size = readU32le(head, 0);
  if (h.size == kCoreHeaderSize) {
    if (available < kCoreHeaderSize || head.size() < kCoreHeaderSize) return std::nullopt;
    h.core = true;
    h.width = readU16le(head, 4);  // unsigned, so always bottom-up
    h.height = readU16le(head, 6);
    h.planes = readU16le(head, 8);
    h.bitCount = readU16le(head, 10);
    return h;
  }
  // Legal: 40 bytes up to what the container holds.
  if (h.size < kInfoHeaderSize || h.size > available || head.size() < kInfoHeaderSize) {
    return std::nullopt;
  }
  h.width = readS32le(head, 4);
  h.height = readS32le(head, 8);
  h.planes = readU16le(head, 12);
  h.bitCount = readU16le(head, 14);
  h.compression = readU32le(head, 16);
  h.sizeImage = readU32le(head, 20);
  h.xPelsPerMeter = readS32le(head, 24);
  h.yPelsPerMeter = readS32le(head, 28);
  h.colorsUsed = readU32le(head, 32);
  h.colorsImportant = readU32le(head, 36);
  // A 40-byte header leaves masks empty; masksFollow() covers the masks stored after it.
  if (h.size >= kMasksInHeaderSize && head.size() >= kMasksInHeaderSize) {
    h.masks = ColorMasks{readU32le(head, 40), readU32le(head, 44), readU32le(head, 48)};
  }
  if (h.size >= kAlphaMaskInHeaderSize && head.size() >= kAlphaMaskInHeaderSize) {
    h.alphaMask = readU32le(head, 52);
  }
  return h;
}

}  // namespace picture::bmp
