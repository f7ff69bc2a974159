/*
 * Builds BMP headers and writes whole BMP files, from a bitmap or from a sheet's shape. BmpLayout
 * gathers the size, format, palette, row order and header values. bmpHeaders turns a layout into
 * the file header, a core or info header, the masks and the colour table through HeaderBuilder,
 * and checks the 32-bit file size before building anything. writeBmp either writes a held file
 * unchanged or writes those headers and then the pixel rows, with zeros standing in for bytes from
 * zeroFrom() on. saveBmpFile builds the headers once before writeFileReplacing, so an oversized
 * picture fails before the target is opened.
 */
#include "bmp/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "bmp/bmp_format.h"
#include "core/errors.h"

namespace picture {
namespace {

// The largest width or height that the core header's 16-bit fields can hold.
constexpr std::uint32_t kCoreLimit = 0xFFFF;

// Appends little-endian fields to a byte vector; take() moves the bytes out and leaves the builder
// empty.
class HeaderBuilder {
 public:
  void u16(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    // The low half goes first, so 0x12345678 goes out as the bytes 78 56 34 12.
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  // Entries go out as blue, green, red; only info-header tables add the fourth byte, while core
  // tables hold 3-byte triples.
  void quad(const RgbQuad& entry, bool withReserved) {
    bytes_.push_back(entry.blue);
    bytes_.push_back(entry.green);
    bytes_.push_back(entry.red);
    if (withReserved) bytes_.push_back(entry.reserved);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The core header holds 16-bit sizes and only bottom-up rows; a bitmap it cannot describe gets
// the info header.
bool writesCoreHeader(const BmpLayout& layout) {
  // A negative width or height becomes a large unsigned value here, so it also fails the 16-bit
  // limit and gets the info header.
  return layout.header.coreHeader && !layout.topDown &&
         layout.format->pixelFormat != PixelFormat::Device && !layout.format->bitFields &&
         static_cast<std::uint32_t>(layout.width) <= kCoreLimit &&
         static_cast<std::uint32_t>(layout.height) <= kCoreLimit;
}

}  // namespace

BmpLayout BmpLayout::of(const TBitmap& bitmap) {
  BmpLayout layout;
  layout.width = bitmap.width();
  layout.height = bitmap.height();
  layout.format = &bitmap.format();
  layout.palette = &bitmap.palette();
  layout.topDown = bitmap.topDown();
  layout.header = bitmap.headerValues();
  return layout;
}

// Rows go out in storage order, except that a display-format bitmap is always bottom-up.
bool BmpLayout::fileTopDown() const {
  // A Device-format bitmap is written bottom-up even when it is stored top-down.
  return topDown && format->pixelFormat != PixelFormat::Device;
}

std::vector<std::uint8_t> bmpHeaders(const TBitmap& bitmap) {
  // A held file or a missing pixel buffer gives empty headers; writeBmp handles both before it
  // ever calls this.
  if (!bitmap.heldFile().empty() || !bitmap.hasPixels()) return {};
  return bmpHeaders(BmpLayout::of(bitmap));
}

std::vector<std::uint8_t> bmpHeaders(const BmpLayout& layout) {
  const int bits = layout.bitsPerPixel();
  const bool core = writesCoreHeader(layout);
  // Masks are written only above 8 bits; an indexed format's bitFields flag has no effect.
  const bool bitFields = bits > 8 && layout.format->bitFields;

  std::vector<RgbQuad> table;
  if (bits <= 8) {
    table = layout.format->colorTable;
    std::uint32_t used = layout.header.colorsUsed;
    // Only the info header can state a shorter table, so only it is trimmed; for example, 8 bits
    // with colorsUsed 16 keeps 16 entries, 64 bytes. A core header keeps the full table.
    if (!core && used != 0 && used < table.size()) table.resize(used);
  } else if (!core) {
    table = *layout.palette;
    if (table.size() > bmp::kMaxColorTable) table.resize(bmp::kMaxColorTable);
  }

  // The product is taken in 64 bits, so a huge image cannot wrap around before the size check.
  const std::uint64_t imageSize = layout.stride() * static_cast<std::uint64_t>(layout.height);
  // For example, an 8-bit info-header file with 256 entries: 14 + 40 + 0 + 1024 = 1078; with a
  // core header: 14 + 12 + 768 = 794.
  const std::uint64_t offBits = bmp::kFileHeaderSize +
                                (core ? bmp::kCoreHeaderSize : bmp::kInfoHeaderSize) +
                                (bitFields ? bmp::kMaskBytes : 0) + table.size() * (core ? 3 : 4);
  const std::uint64_t fileSize = offBits + imageSize;
  if (fileSize > 0xFFFFFFFFull) throw EWriteError(kTooLargeForBmp);

  HeaderBuilder out;
  // Written little-endian, this gives the bytes 'B' then 'M'.
  out.u16(0x4D42);  // "BM"
  out.u32(static_cast<std::uint32_t>(fileSize));
  // The two reserved fields are both zero.
  out.u16(0);
  out.u16(0);
  out.u32(static_cast<std::uint32_t>(offBits));
  if (core) {
    out.u32(bmp::kCoreHeaderSize);
    out.u16(static_cast<std::uint32_t>(layout.width));
    out.u16(static_cast<std::uint32_t>(layout.height));
    out.u16(1);
    out.u16(static_cast<std::uint32_t>(bits));
  } else {
    out.u32(bmp::kInfoHeaderSize);
    out.u32(static_cast<std::uint32_t>(layout.width));
    // A negative height tells readers that the rows run from the top.
    out.u32(static_cast<std::uint32_t>(layout.fileTopDown() ? -layout.height : layout.height));
    out.u16(1);
    out.u16(static_cast<std::uint32_t>(bits));
    out.u32(bitFields ? bmp::kCompressionBitFields : bmp::kCompressionNone);
    out.u32(static_cast<std::uint32_t>(imageSize));
    out.u32(static_cast<std::uint32_t>(layout.header.xPelsPerMeter));
    out.u32(static_cast<std::uint32_t>(layout.header.yPelsPerMeter));
    // The entry count actually written, so a trimmed or capped table is described exactly.
    out.u32(static_cast<std::uint32_t>(table.size()));
    out.u32(layout.header.colorsImportant);
  }
  if (bitFields) {
    ColorMasks masks = layout.format->masks;
    // All-zero masks get defaults: 5-6-5 for 16 bits and 8-8-8 for other depths.
    if (masks == ColorMasks{}) {
      masks = bits == 16 ? ColorMasks{0xF800, 0x07E0, 0x001F} : ColorMasks{0xFF0000, 0xFF00, 0xFF};
    }
    out.u32(masks.red);
    out.u32(masks.green);
    out.u32(masks.blue);
  }
  for (const RgbQuad& entry : table) out.quad(entry, !core);
  return out.take();
}

void writeBmp(const TBitmap& bitmap, ByteSink& sink) {
  const std::vector<std::uint8_t>& held = bitmap.heldFile();
  // The held bytes already form a complete file, so no headers are added.
  if (!held.empty()) {
    sink.write(held.data(), held.size());
    return;
  }
  std::vector<std::uint8_t> headers = bmpHeaders(bitmap);
  if (headers.empty()) return;
  sink.write(headers.data(), headers.size());
  // Bytes from zeroFrom() on were never written: zeros from a block of our own stand for them,
  // so that saving a file that declared more rows than it held never makes those pages real.
  const std::size_t zeroFrom = bitmap.zeroFrom();
  // The bitmap is stored top-down but the file must be bottom-up: this happens only for
  // Device-format bitmaps.
  if (bitmap.topDown() && !BmpLayout::of(bitmap).fileTopDown()) {
    // The rows in reverse, handed over together so that a file takes them in few writes.
    std::vector<BytePiece> rows;
    rows.reserve(static_cast<std::size_t>(bitmap.height()));
    std::vector<std::uint8_t> zeroRow;
    for (int y = bitmap.height() - 1; y >= 0; --y) {
      const std::uint8_t* row = bitmap.scanLine(y);
      // Rows at or past zeroFrom all point to one zero row, which is allocated the first time it
      // is needed.
      if (static_cast<std::size_t>(row - bitmap.bits()) >= zeroFrom) {
        if (zeroRow.empty()) zeroRow.resize(bitmap.stride());
        row = zeroRow.data();
      }
      rows.push_back({row, bitmap.stride()});
    }
    sink.writePieces(rows);
    return;
  }
  // Large pieces keep the writes sequential and few.
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  const std::uint8_t* at = bitmap.bits();
  // Real bytes, capped at the image size, go out in 8 MiB chunks.
  std::size_t written = std::min(zeroFrom, bitmap.imageSize());
  for (std::size_t left = written; left > 0;) {
    std::size_t piece = std::min(left, kChunk);
    sink.write(at, piece);
    at += piece;
    left -= piece;
  }
  // The rest of the image repeats one static 1 MiB zero block; for example, 2.5 MiB left becomes
  // pieces of 1 MiB, 1 MiB and 0.5 MiB.
  static const std::uint8_t kZeros[std::size_t{1} << 20] = {};
  std::vector<BytePiece> zeros;
  for (std::size_t left = bitmap.imageSize() - written; left > 0;) {
    std::size_t piece = std::min(left, sizeof kZeros);
    zeros.push_back({kZeros, piece});
    left -= piece;
  }
  sink.writePieces(zeros);
}

void saveBmpFile(const TBitmap& bitmap, const OutputTarget& target) {
  (void)bmpHeaders(bitmap);  // a picture too large for the format fails before the file is touched
  writeFileReplacing(target, [&bitmap](ByteSink& sink) { writeBmp(bitmap, sink); });
}

void TBitmap::saveToFile(const std::string& fileName) const {
  // A file name becomes an OutputTarget, so this save goes through the same replace-in-place path
  // as any other.
  saveBmpFile(*this, OutputTarget{fileName});
}

}  // namespace picture
