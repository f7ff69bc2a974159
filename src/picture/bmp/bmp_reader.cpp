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
#include "bmp/dib_header.h"
#include "io/byte_source.h"
#include "core/errors.h"

namespace picture {
namespace {

using bmp::readS32le;
using bmp::readU16le;
using bmp::readU32le;

[[noreturn]] void notValid() { throw EInvalidGraphic(kBitmapNotValid); }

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

// What a file's headers, masks and colour table say, read without its pixels.
struct BmpHeader {
  bool empty = false;  // an empty file, which is an empty picture
  bmp::DibHeader info;
  bool compressed = false;
  bool bitFields = false;
  ColorMasks masks;
  std::uint32_t alphaMask = 0;
  std::vector<RgbQuad> table;
  std::uint64_t position = 0;  // where the pixel data start
  std::uint64_t count = 0;     // the pixel bytes the file holds, up to what the header declares
};

// The bitmap information header from `at` on, then its masks and colour table; the pixel data
// follow the table, or start at `offBits` where that lies past the table and inside the source.
BmpHeader readBitmapInfo(ByteSource& source, std::uint64_t at, std::uint64_t offBits) {
  BmpHeader h;
  const std::uint64_t length = source.size();
  std::array<std::uint8_t, bmp::kDibHeaderBytes> header{};
  const std::uint64_t available = length - std::min(at, length);
  const std::size_t headBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(available, header.size()));
  source.readAt(at, header.data(), headBytes);
  const std::optional<bmp::DibHeader> parsed =
      bmp::parseDibHeader(std::span<const std::uint8_t>(header.data(), headBytes), available);
  if (!parsed) notValid();
  const bmp::DibHeader& info = h.info = *parsed;
  std::uint64_t position = at + info.size;

  h.compressed =
      info.compression != bmp::kCompressionNone && info.compression != bmp::kCompressionBitFields;
  if (info.planes != 1) notValid();

  std::uint64_t remaining = length - position;
  h.bitFields = info.compression == bmp::kCompressionBitFields;
  if (h.bitFields && (info.bitCount == 16 || info.bitCount == 32)) {
    if (info.masksFollow()) {
      std::array<std::uint8_t, bmp::kMaskBytes> maskBytes{};
      if (remaining < maskBytes.size()) throw EReadError(kStreamReadError);
      source.readAt(position, maskBytes.data(), maskBytes.size());
      h.masks = {readU32le(maskBytes, 0), readU32le(maskBytes, 4), readU32le(maskBytes, 8)};
      position += maskBytes.size();
      remaining -= maskBytes.size();
    } else if (info.masks) {
      h.masks = *info.masks;
      h.alphaMask = info.alphaMask;
    }
  }

  // Colour table: biClrUsed entries, or the full table of an indexed bit count.
  const std::uint32_t entries = info.tableEntries();
  if (entries > bmp::kMaxColorTable) notValid();
  const std::uint32_t entrySize = info.tableEntrySize();
  h.table.resize(entries);
  if (entries > 0) {
    std::uint32_t tableBytes = entries * entrySize;
    if (remaining < tableBytes) throw EReadError(kStreamReadError);
    std::vector<std::uint8_t> raw(tableBytes);
    source.readAt(position, raw.data(), raw.size());
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* entry = raw.data() + i * entrySize;
      h.table[i] = RgbQuad{entry[0], entry[1], entry[2], info.core ? std::uint8_t{0} : entry[3]};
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

BmpHeader readHeader(ByteSource& source) {
  const std::uint64_t length = source.size();
  if (length == 0) {
    BmpHeader h;
    h.empty = true;
    return h;
  }

  std::array<std::uint8_t, bmp::kFileHeaderSize> fileHeader{};
  if (length < bmp::kFileHeaderSize) throw EReadError(kStreamReadError);
  source.readAt(0, fileHeader.data(), fileHeader.size());
  if (!isBmpFile(fileHeader)) notValid();
  const std::uint32_t offBits = readU32le(fileHeader, 10);
  return readBitmapInfo(source, bmp::kFileHeaderSize, offBits);
}

// The shape of the bitmap a file decodes to: its own format for uncompressed pixels, the
// display format for run-length data. Refuses what no bitmap can be made of.
SourceShape shapeOf(const BmpHeader& h) {
  const bmp::DibHeader& info = h.info;
  SourceShape shape;
  if (!h.compressed) {
    const bool dimensionsSound = info.width > 0 && info.height != 0 && info.height != INT_MIN;
    if (!bmp::isFixedBitCount(info.bitCount) || !dimensionsSound) notValid();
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
  shape.header = {info.core, info.xPelsPerMeter, info.yPelsPerMeter, info.colorsUsed,
                  info.colorsImportant};
  return shape;
}

// The bitmap `h` describes, its pixels read from `source`. A run-length file is held whole
// (`holdFile`), so that saving the bitmap unchanged writes the file as it was.
TBitmap readBitmap(ByteSource& source, const BmpHeader& h, bool holdFile) {
  SourceShape shape = shapeOf(h);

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
    if (holdFile) result.holdFile(std::move(heldFile));
  }
  if (!shape.palette.empty()) result.setPalette(std::move(shape.palette));
  result.setCoreHeader(shape.header.coreHeader);
  result.setHeaderValues(shape.header.xPelsPerMeter, shape.header.yPelsPerMeter,
                         shape.header.colorsUsed, shape.header.colorsImportant);
  return result;
}

TBitmap readBmp(ByteSource& source) {
  const BmpHeader h = readHeader(source);
  if (h.empty) return TBitmap();
  return readBitmap(source, h, true);
}

}  // namespace

void TBitmap::loadFromSource(ByteSource& source) {
  TBitmap loaded = readBmp(source);
  assign(std::move(loaded));
}

TBitmap readPackedDib(ByteSource& source, std::uint64_t bitsAt) {
  // No file to hold: the bytes are a bitmap without file header.
  return readBitmap(source, readBitmapInfo(source, 0, bitsAt), false);
}

std::optional<SourceShape> describeBitmapFile(ByteSource& source) {
  const BmpHeader h = readHeader(source);
  if (h.empty) return std::nullopt;
  return shapeOf(h);
}

bool isBmpFile(std::span<const std::uint8_t> head) { return startsWith(head, {'B', 'M'}); }

}  // namespace picture
