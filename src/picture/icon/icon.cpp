// The icon reader and drawing: TIcon.
//
// The directory and the chosen image's header are read with byte helpers and range-checked
// where they are read; the image's bytes are read and its pixels allocated only once every
// size the header declares is known to fit in the image's stored bytes. Images stored as PNG
// are decoded by libpng. An image's size is the one its own header gives: writers often fill
// the directory loosely (a 16 by 16 image listed as 16 by 32, say), while the header has to
// describe the bytes that follow it.
#include "icon/icon.h"

#include <memory>
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "bmp/bmp_format.h"
#include "bmp/dib_header.h"
#include "io/formats.h"
#include "io/byte_source.h"
#include "core/byte_order.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "core/memory.h"
#include "png/png_reader.h"

namespace picture {

const GraphicClass kIconClass{"TIcon", &kGraphicClass,
                         [] { return std::unique_ptr<TGraphic>(std::make_unique<TIcon>()); }};

namespace {

[[noreturn]] void notValid() { throw EInvalidGraphic(kIconNotValid); }

constexpr std::uint16_t kIconType = 1;
constexpr std::uint64_t kDirectoryHeaderSize = 6;
constexpr std::uint64_t kEntrySize = 16;
constexpr int kZeroSideMeans = 256;  // a width or height byte of 0 stands for 256
constexpr std::size_t kPngSignatureSize = 8;
// The widest and highest image read, whatever its header says; directories list at most 256,
// and this bound keeps every area inside an int.
constexpr int kMaxSide = 1024;
constexpr std::uint64_t kTableEntrySize = 4;  // blue, green, red, unused
constexpr std::uint8_t kOpaque = 255;

// One image of the directory, as the directory describes it.
struct Entry {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  std::uint32_t bytes = 0;   // the image's stored length
  std::uint32_t offset = 0;  // where it starts in the file
};

// Reads the directory; every entry must lie inside the file, after the directory.
std::vector<Entry> readDirectory(ByteSource& source) {
  const std::uint64_t length = source.size();
  if (length < kDirectoryHeaderSize) notValid();
  std::array<std::uint8_t, kDirectoryHeaderSize> head{};
  source.readAt(0, head.data(), head.size());
  if (readU16le(head, 0) != 0) notValid();  // reserved
  if (readU16le(head, 2) != kIconType) notValid();
  const std::uint16_t count = readU16le(head, 4);  // legal: 1 and up
  if (count == 0) notValid();
  const std::uint64_t directoryEnd = kDirectoryHeaderSize + kEntrySize * count;
  if (directoryEnd > length) notValid();

  std::vector<std::uint8_t> raw(static_cast<std::size_t>(kEntrySize * count));
  source.readAt(kDirectoryHeaderSize, raw.data(), raw.size());
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> field(raw.data() + i * kEntrySize, kEntrySize);
    Entry& entry = entries[i];
    entry.width = field[0] == 0 ? kZeroSideMeans : field[0];
    entry.height = field[1] == 0 ? kZeroSideMeans : field[1];
    // field[2]: colour count, field[3]: reserved, 4-5: planes; writers fill them loosely.
    entry.bitCount = readU16le(field, 6);
    entry.bytes = readU32le(field, 8);
    entry.offset = readU32le(field, 12);
    // Legal: a non-empty image inside the file and not inside the directory.
    if (entry.bytes == 0 || entry.offset < directoryEnd ||
        std::uint64_t{entry.offset} + entry.bytes > length) {
      notValid();
    }
  }
  return entries;
}

// True when the image is stored as PNG.
bool isPng(ByteSource& source, const Entry& entry) {
  if (entry.bytes < kPngSignatureSize) return false;
  std::array<std::uint8_t, kPngSignatureSize> head{};
  source.readAt(entry.offset, head.data(), head.size());
  return hasPngSignature(head);
}

// The largest image by area, then by bit count; the first of equals.
const Entry& chooseImage(const std::vector<Entry>& entries) {
  const Entry* best = &entries.front();
  for (const Entry& entry : entries) {
    const int area = entry.width * entry.height;  // at most 256 by 256
    if (area > best->width * best->height ||
        (area == best->width * best->height && entry.bitCount > best->bitCount)) {
      best = &entry;
    }
  }
  return *best;
}

bool isIconBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The chosen image decoded: its colours and, for each pixel, how much of it covers what is
// below.
struct Decoded {
  int width = 0;
  int height = 0;
  TBitmap colors;
  std::vector<std::uint8_t> alpha;
};

// A PNG image: libpng decodes it to colours and alpha.
Decoded decodePng(ByteSource& source, const Entry& entry) {
  std::vector<std::uint8_t> bytes = checkedAllocation(
      entry.bytes, entry.width, entry.height, [&] { return std::vector<std::uint8_t>(entry.bytes); });
  source.readAt(entry.offset, bytes.data(), bytes.size());
  const PngPixels png = readPngPixels(bytes, kMaxSide, kIconNotValid);
  const int width = png.width;
  const int height = png.height;
  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Decoded out;
  out.width = width;
  out.height = height;
  // Colours and alpha.
  checkedAllocation(pixelCount * 5, width, height, [&] {
    out.colors = TBitmap::create(width, height, true, BitmapFormat{});
    out.alpha.resize(pixelCount);
  });
  // Blue, green, red and alpha, top row first: the display format's bytes with the alpha
  // moved out.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = png.bgra.data() + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* row = out.colors.scanLine(y);
    std::uint8_t* alpha = out.alpha.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[4 * x] = in[4 * x];
      row[4 * x + 1] = in[4 * x + 1];
      row[4 * x + 2] = in[4 * x + 2];
      alpha[x] = in[4 * x + 3];
    }
  }
  return out;
}

Decoded decodeImage(ByteSource& source, const Entry& entry) {
  // The PNG signature and the bitmap header both need 8 bytes or more.
  if (entry.bytes < kPngSignatureSize) notValid();
  if (isPng(source, entry)) return decodePng(source, entry);
  std::array<std::uint8_t, bmp::kDibHeaderBytes> head{};
  const std::size_t headBytes = std::min<std::size_t>(entry.bytes, head.size());
  source.readAt(entry.offset, head.data(), headBytes);
  const std::optional<bmp::DibHeader> header =
      bmp::parseDibHeader(std::span<const std::uint8_t>(head.data(), headBytes), entry.bytes);

  // Legal: 40 bytes up to the image's stored length, as a BMP file allows longer headers; an
  // icon image never has the core header.
  if (!header || header->core) notValid();
  const std::uint32_t headerSize = header->size;
  // The header holds the colour rows and the mask rows, hence twice the height. Legal: a
  // width of 1 to kMaxSide, and an even height of 2 to twice that (bottom-up).
  if (header->width < 1 || header->width > kMaxSide) notValid();
  if (header->height < 2 || header->height > 2 * kMaxSide || header->height % 2 != 0) notValid();
  const int width = header->width;
  const int height = header->height / 2;
  if (header->planes != 1) notValid();
  const int bits = header->bitCount;
  if (!isIconBitCount(bits)) notValid();
  if (header->compression != bmp::kCompressionNone) notValid();
  // Legal: up to the indexes the bit count has, and a table of at most 256 for deeper images,
  // which is skipped.
  const std::uint32_t indexes = bits <= 8 ? (1u << bits) : bmp::kMaxColorTable;
  if (header->colorsUsed > indexes) notValid();
  const std::uint32_t tableEntries = header->tableEntries();

  const std::uint64_t colorStride = rowStride(static_cast<std::uint64_t>(width), bits);
  const std::uint64_t maskStride = rowStride(static_cast<std::uint64_t>(width), 1);
  const std::uint64_t tableBytes = kTableEntrySize * tableEntries;
  const std::uint64_t dataBytes = tableBytes + (colorStride + maskStride) * height;
  if (dataBytes > entry.bytes - headerSize) notValid();  // too short for its rows

  const std::uint64_t pixelCount = std::uint64_t{static_cast<unsigned>(width)} * height;
  Decoded out;
  out.width = width;
  out.height = height;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> pixelAlpha;
  // Colours, mask alpha and the pixels' own alpha.
  checkedAllocation(dataBytes + pixelCount * 6, width, height, [&] {
    data.resize(static_cast<std::size_t>(dataBytes));
    out.alpha.resize(static_cast<std::size_t>(pixelCount));
    if (bits == 32) pixelAlpha.resize(static_cast<std::size_t>(pixelCount));
  });
  source.readAt(std::uint64_t{entry.offset} + headerSize, data.data(), data.size());
  out.colors = TBitmap::create(width, height, true, BitmapFormat{});

  std::vector<Color> table(indexes);  // past the stored entries: black
  if (bits <= 8) {
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
      const std::uint8_t* quad = data.data() + i * kTableEntrySize;
      table[i] = Color{quad[2], quad[1], quad[0]};
    }
  }

  // Both sets of rows are stored bottom-up. The mask decides which pixels show, unless a
  // 32-bit image has alpha: then the alpha alone does. A 32-bit image whose alpha is all 0 is
  // an old icon whose fourth byte is unused, so its mask decides.
  const std::uint8_t* colorRows = data.data() + tableBytes;
  const std::uint8_t* maskRows = colorRows + colorStride * height;
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const std::uint64_t stored = static_cast<std::uint64_t>(height - 1 - y);
    const std::uint8_t* row = colorRows + colorStride * stored;
    const std::uint8_t* mask = maskRows + maskStride * stored;
    const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      Color color;
      if (bits <= 8) {
        const int perByte = 8 / bits;
        const int shift = 8 - bits * (x % perByte + 1);
        color = table[(row[x / perByte] >> shift) & (indexes - 1)];
      } else {
        const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * (bits / 8);
        color = Color{pixel[2], pixel[1], pixel[0]};
        if (bits == 32) {
          pixelAlpha[first + x] = pixel[3];
          anyAlpha = anyAlpha || pixel[3] != 0;
        }
      }
      out.colors.setPixel(x, y, color);
      const bool transparent = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
      out.alpha[first + x] = transparent ? 0 : kOpaque;
    }
  }
  if (anyAlpha) out.alpha = std::move(pixelAlpha);
  return out;
}

}  // namespace

bool isIconFile(std::span<const std::uint8_t> head) {
  return head.size() >= 4 && readU16le(head, 0) == 0 && readU16le(head, 2) == kIconType;
}

void TIcon::loadFromSource(ByteSource& source) {
  const std::vector<Entry> entries = readDirectory(source);
  Decoded image = decodeImage(source, chooseImage(entries));
  width_ = image.width;
  height_ = image.height;
  colors_ = std::move(image.colors);
  alpha_ = std::move(image.alpha);
  changed();
}

void TIcon::draw(TCanvas& canvas, int x, int y) const {
  TBitmap& target = canvas.target();
  if (empty() || !target.hasPixels()) return;
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width_, target.width());
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height_, target.height());
  if (left >= right || top >= bottom) return;

  // Pixel by pixel through the target's own format, so every target format is served alike.
  for (std::int64_t row = top; row < bottom; ++row) {
    const int sourceY = static_cast<int>(row - y);
    const std::uint8_t* alpha =
        alpha_.data() + static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(width_);
    for (std::int64_t column = left; column < right; ++column) {
      const int sourceX = static_cast<int>(column - x);
      const unsigned cover = alpha[sourceX];
      if (cover == 0) continue;
      Color color = colors_.pixel(sourceX, sourceY);
      if (cover != kOpaque) {
        const Color below = target.pixel(static_cast<int>(column), static_cast<int>(row));
        auto mix = [cover](std::uint8_t over, std::uint8_t under) {
          return static_cast<std::uint8_t>((over * cover + under * (kOpaque - cover) + 127) /
                                           kOpaque);
        };
        color = Color{mix(color.red, below.red), mix(color.green, below.green),
                      mix(color.blue, below.blue)};
      }
      target.setPixel(static_cast<int>(column), static_cast<int>(row), color);
    }
  }
  target.pixelsDrawn();
}

void registerIcon(Formats& formats) {
  formats.add(readFormat("ico", "icon", "Icons", {"ico"}, kIconClass, &isIconFile));
}

}  // namespace picture
