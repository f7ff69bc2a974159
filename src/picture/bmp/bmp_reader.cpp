// The BMP reader: TBitmap::loadFromSource.
//
// Every field is range-checked where it is read and nothing is allocated before the header is
// known to be sound. Uncompressed pixel data go from the source straight into the bitmap's
// rows; run-length data are decoded into the display format.
#include "bmp/bmp_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "core/byte_order.h"
#include "core/bitmap.h"
#include "bmp/bmp_format.h"
#include "io/byte_source.h"
#include "core/errors.h"

namespace picture {
namespace {

using bmp::readS32le;
using bmp::readU16le;
using bmp::readU32le;

[[noreturn]] void notValid() { throw EInvalidGraphic(kBitmapNotValid); }

struct InfoHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = bmp::kCompressionNone;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
};

// Decodes RLE8 or RLE4 data into a bitmap of the display format whose rows are bottom-up.
// Pixels the data never reach stay black; runs, deltas and line ends that pass an edge drop
// what lies beyond it.
class RleDecoder {
 public:
  RleDecoder(TBitmap& target, const std::vector<RgbQuad>& table, int bitsPerIndex)
      : target_(target), bits_(bitsPerIndex) {
    // The display-format value of every index; one past the table reads as black.
    for (std::size_t i = 0; i < std::min(table.size(), colors_.size()); ++i) {
      const RgbQuad& entry = table[i];
      colors_[i] = std::uint32_t{entry.blue} | (std::uint32_t{entry.green} << 8) |
                   (std::uint32_t{entry.red} << 16);
    }
  }

  void decode(std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    while (row_ < target_.height() && data.size() - at >= 2) {
      std::uint8_t count = data[at];
      std::uint8_t code = data[at + 1];
      at += 2;
      if (count > 0) {
        encodedRun(count, code);
        continue;
      }
      switch (code) {
        case kEndOfLine:
          column_ = 0;
          ++row_;
          break;
        case kEndOfBitmap:
          return;
        case kDelta:
          if (data.size() - at < 2) return;
          column_ += data[at];
          row_ += data[at + 1];
          at += 2;
          break;
        default: {  // an absolute run of `code` indexes, padded to a 16-bit boundary
          std::size_t bytes = bits_ == 8 ? code : (code + 1u) / 2;
          std::size_t available = std::min(bytes, data.size() - at);
          absoluteRun(data.subspan(at, available), code);
          if (available < bytes) return;
          at += bytes + (bytes & 1);
          at = std::min(at, data.size());
          break;
        }
      }
    }
  }

 private:
  static constexpr std::uint8_t kEndOfLine = 0;
  static constexpr std::uint8_t kEndOfBitmap = 1;
  static constexpr std::uint8_t kDelta = 2;

  // The one rule for the picture's edges: of `count` pixels from the present position, how
  // many land inside it. The rest are dropped, though the position passes them all.
  int inside(int count) const {
    if (row_ >= target_.height() || column_ >= target_.width()) return 0;
    return static_cast<int>(std::min<std::int64_t>(count, target_.width() - column_));
  }

  std::uint8_t* at() {
    return target_.bits() + static_cast<std::size_t>(row_) * target_.stride() +
           static_cast<std::size_t>(column_) * 4;
  }

  static void store(std::uint8_t* pixel, std::uint32_t value) { std::memcpy(pixel, &value, 4); }

  void encodedRun(std::uint8_t count, std::uint8_t code) {
    const int landing = inside(count);
    std::uint8_t* pixel = landing > 0 ? at() : nullptr;
    if (bits_ == 8) {
      const std::uint32_t value = colors_[code];
      for (int i = 0; i < landing; ++i) store(pixel + 4 * i, value);
    } else {  // 4 bits: the two indexes of the byte take turns
      const std::uint32_t pair[2] = {colors_[code >> 4], colors_[code & 0x0Fu]};
      for (int i = 0; i < landing; ++i) store(pixel + 4 * i, pair[i & 1]);
    }
    column_ += count;
  }

  // `bytes` may hold fewer indexes than `count` when the data end early.
  void absoluteRun(std::span<const std::uint8_t> bytes, int count) {
    const int present =
        std::min<int>(count, static_cast<int>(bits_ == 8 ? bytes.size() : bytes.size() * 2));
    const int landing = inside(present);
    std::uint8_t* pixel = landing > 0 ? at() : nullptr;
    for (int i = 0; i < landing; ++i) {
      std::uint8_t value =
          bits_ == 8 ? bytes[static_cast<std::size_t>(i)] : bytes[static_cast<std::size_t>(i) / 2];
      if (bits_ == 4) value = (i & 1) ? (value & 0x0Fu) : (value >> 4);
      store(pixel + 4 * i, colors_[value]);
    }
    column_ += present;
  }

  TBitmap& target_;
  std::array<std::uint32_t, 256> colors_{};
  int bits_;
  std::int64_t column_ = 0;
  std::int64_t row_ = 0;  // counted from the bottom
};

bool isFixedBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// What a file's headers, masks and colour table say, read without its pixels.
struct BmpHeader {
  bool empty = false;  // an empty file, which is an empty picture
  InfoHeader info;
  bool core = false;
  bool compressed = false;
  bool bitFields = false;
  ColorMasks masks;
  std::uint32_t alphaMask = 0;
  std::vector<RgbQuad> table;
  std::uint64_t position = 0;  // where the pixel data start
  std::uint64_t count = 0;     // the pixel bytes the file holds, up to what the header declares
};

BmpHeader readHeader(ByteSource& source) {
  BmpHeader h;
  const std::uint64_t length = source.size();
  if (length == 0) {
    h.empty = true;
    return h;
  }

  std::array<std::uint8_t, bmp::kFileHeaderSize> fileHeader{};
  if (length < bmp::kFileHeaderSize) throw EReadError(kStreamReadError);
  source.readAt(0, fileHeader.data(), fileHeader.size());
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') notValid();
  const std::uint32_t offBits = readU32le(fileHeader, 10);

  if (length < bmp::kFileHeaderSize + 4) notValid();  // ends inside the header-size field
  std::array<std::uint8_t, 4> sizeField{};
  source.readAt(bmp::kFileHeaderSize, sizeField.data(), sizeField.size());
  const std::uint32_t headerSize = readU32le(sizeField, 0);

  InfoHeader& info = h.info;
  h.core = headerSize == bmp::kCoreHeaderSize;
  // Bytes 40 to 55 of a longer header: the colour masks and the alpha mask, where it has them.
  std::array<std::uint8_t, bmp::kAlphaMaskInHeaderSize> header{};
  std::uint64_t position = bmp::kFileHeaderSize;
  if (h.core) {
    if (length < bmp::kFileHeaderSize + bmp::kCoreHeaderSize) notValid();
    source.readAt(position, header.data(), bmp::kCoreHeaderSize);
    info.width = readU16le(header, 4);  // unsigned, so always bottom-up
    info.height = readU16le(header, 6);
    info.planes = readU16le(header, 8);
    info.bitCount = readU16le(header, 10);
    position += bmp::kCoreHeaderSize;
  } else {
    // Legal: 40 bytes up to what the file holds after its file header.
    if (headerSize < bmp::kInfoHeaderSize || headerSize > length - bmp::kFileHeaderSize) {
      notValid();
    }
    std::size_t keep = std::min<std::size_t>(headerSize, header.size());
    source.readAt(position, header.data(), keep);
    info.width = readS32le(header, 4);
    info.height = readS32le(header, 8);
    info.planes = readU16le(header, 12);
    info.bitCount = readU16le(header, 14);
    info.compression = readU32le(header, 16);
    info.sizeImage = readU32le(header, 20);
    info.xPelsPerMeter = readS32le(header, 24);
    info.yPelsPerMeter = readS32le(header, 28);
    info.colorsUsed = readU32le(header, 32);
    info.colorsImportant = readU32le(header, 36);
    position += headerSize;
  }

  h.compressed =
      info.compression != bmp::kCompressionNone && info.compression != bmp::kCompressionBitFields;
  if (info.planes != 1) notValid();

  std::uint64_t remaining = length - position;
  h.bitFields = info.compression == bmp::kCompressionBitFields;
  if (h.bitFields && (info.bitCount == 16 || info.bitCount == 32)) {
    if (headerSize == bmp::kInfoHeaderSize) {
      std::array<std::uint8_t, bmp::kMaskBytes> maskBytes{};
      if (remaining < maskBytes.size()) throw EReadError(kStreamReadError);
      source.readAt(position, maskBytes.data(), maskBytes.size());
      h.masks = {readU32le(maskBytes, 0), readU32le(maskBytes, 4), readU32le(maskBytes, 8)};
      position += maskBytes.size();
      remaining -= maskBytes.size();
    } else if (headerSize >= bmp::kMasksInHeaderSize) {
      h.masks = {readU32le(header, 40), readU32le(header, 44), readU32le(header, 48)};
      if (headerSize >= bmp::kAlphaMaskInHeaderSize) h.alphaMask = readU32le(header, 52);
    }
  }

  // Colour table: biClrUsed entries, or the full table of an indexed bit count.
  std::uint32_t entries = info.colorsUsed;
  if (entries == 0 && info.bitCount <= 8 && isFixedBitCount(info.bitCount)) {
    entries = 1u << info.bitCount;
  }
  if (entries > bmp::kMaxColorTable) notValid();
  const std::uint32_t entrySize = h.core ? 3 : 4;
  h.table.resize(entries);
  if (entries > 0) {
    std::uint32_t tableBytes = entries * entrySize;
    if (remaining < tableBytes) throw EReadError(kStreamReadError);
    std::vector<std::uint8_t> raw(tableBytes);
    source.readAt(position, raw.data(), raw.size());
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* entry = raw.data() + i * entrySize;
      h.table[i] = RgbQuad{entry[0], entry[1], entry[2], h.core ? std::uint8_t{0} : entry[3]};
    }
    position += tableBytes;
    remaining -= tableBytes;
  }

  // Pixel data start after the table, or further on where the file header says so.
  if (offBits > position && offBits <= length) {
    position = offBits;
    remaining = length - offBits;
  }
  std::uint64_t declared = info.sizeImage;
  if (declared == 0 && info.width > 0 && info.height != 0 && info.height != INT_MIN) {
    declared =
        rowStride(static_cast<std::uint64_t>(info.width), info.bitCount) *
        static_cast<std::uint64_t>(info.height < 0 ? -std::int64_t{info.height} : info.height);
  }
  h.position = position;
  h.count = std::min(declared, remaining);
  return h;
}

// The shape of the bitmap a file decodes to: its own format for uncompressed pixels, the
// display format for run-length data. Refuses what no bitmap can be made of.
BmpShape shapeOf(const BmpHeader& h) {
  const InfoHeader& info = h.info;
  BmpShape shape;
  if (!h.compressed) {
    const bool dimensionsSound = info.width > 0 && info.height != 0 && info.height != INT_MIN;
    if (!isFixedBitCount(info.bitCount) || !dimensionsSound) notValid();
    if (h.bitFields && info.bitCount != 16 && info.bitCount != 32) notValid();
    shape.format.pixelFormat = fixedFormat(info.bitCount);
    shape.format.bitFields = h.bitFields;
    shape.format.masks = h.masks;
    shape.format.alphaMask = h.bitFields ? h.alphaMask : 0;
    if (info.bitCount <= 8) shape.format.colorTable = h.table;
    normalizeTable(shape.format);
    if (info.bitCount > 8) shape.palette = h.table;
    shape.topDown = info.height < 0;
  } else {
    const bool rle8 = info.compression == bmp::kCompressionRle8 && info.bitCount == 8;
    const bool rle4 = info.compression == bmp::kCompressionRle4 && info.bitCount == 4;
    // Run-length data are always bottom-up; a top-down one is refused.
    if (!(rle8 || rle4) || info.width <= 0 || info.height <= 0) notValid();
    shape.palette = h.table;
  }
  shape.width = info.width;
  shape.height = info.height < 0 ? -info.height : info.height;
  shape.header = {h.core, info.xPelsPerMeter, info.yPelsPerMeter, info.colorsUsed,
                  info.colorsImportant};
  return shape;
}

TBitmap readBmp(ByteSource& source) {
  const BmpHeader h = readHeader(source);
  if (h.empty) return TBitmap();
  BmpShape shape = shapeOf(h);

  TBitmap result;
  if (!h.compressed) {
    result = TBitmap::create(shape.width, shape.height, shape.topDown, std::move(shape.format));
    // No more bytes than the pixel array holds; a file that ends early leaves zero rows.
    std::size_t toRead =
        static_cast<std::size_t>(std::min<std::uint64_t>(h.count, result.imageSize()));
    source.readAt(h.position, result.bits(), toRead);
    result.markZeroFrom(toRead);  // rows the file does not hold are never touched
  } else {
    std::vector<std::uint8_t> heldFile =
        checkedAllocation(0, shape.width, shape.height, [&] { return source.readRest(0); });
    result = TBitmap::create(shape.width, shape.height, false, BitmapFormat{});
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
        h.count, heldFile.size() - std::min<std::uint64_t>(h.position, heldFile.size())));
    std::span<const std::uint8_t> data(
        heldFile.data() + std::min<std::size_t>(h.position, heldFile.size()), count);
    RleDecoder(result, h.table, h.info.bitCount).decode(data);
    result.holdFile(std::move(heldFile));
  }
  if (!shape.palette.empty()) result.setPalette(std::move(shape.palette));
  result.setCoreHeader(shape.header.coreHeader);
  result.setHeaderValues(shape.header.xPelsPerMeter, shape.header.yPelsPerMeter,
                         shape.header.colorsUsed, shape.header.colorsImportant);
  return result;
}

}  // namespace

void TBitmap::loadFromSource(ByteSource& source) {
  TBitmap loaded = readBmp(source);
  assign(std::move(loaded));
}

std::optional<BmpShape> peekBmp(ByteSource& source) {
  const BmpHeader h = readHeader(source);
  if (h.empty) return std::nullopt;
  return shapeOf(h);
}

std::optional<SourceShape> describeBitmapFile(ByteSource& source) {
  std::optional<BmpShape> peeked = peekBmp(source);
  if (!peeked) return std::nullopt;
  SourceShape shape;
  shape.width = peeked->width;
  shape.height = peeked->height;
  shape.topDown = peeked->topDown;
  shape.hasPixels = peeked->width > 0 && peeked->height > 0;
  shape.format = std::move(peeked->format);
  shape.palette = std::move(peeked->palette);
  shape.header = peeked->header;
  return shape;
}

bool isBmpFile(std::span<const std::uint8_t> head) { return startsWith(head, {'B', 'M'}); }

}  // namespace picture
