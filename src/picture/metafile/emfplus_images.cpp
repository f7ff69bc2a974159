#include "metafile/emfplus_images.h"

#include <algorithm>
#include <array>
#include <exception>

#include "core/byte_order.h"
#include "core/errors.h"
#include "io/byte_source.h"
#include "jpeg/jpeg_image.h"
#include "png/png_reader.h"

namespace picture::internal {
namespace {

constexpr std::uint32_t kImageBitmap = 1;
constexpr std::uint32_t kImageMetafile = 2;
constexpr std::uint32_t kMetafileWmfPlaceable = 2;
constexpr std::uint32_t kBitmapPixels = 0;
constexpr std::uint32_t kBitmapCompressed = 1;
// The widest and highest bitmap inside a stream that is decoded.
constexpr int kMaxSide = 16384;

enum : std::uint32_t {
  kFormat1Indexed = 0x00030101, kFormat4Indexed = 0x00030402, kFormat8Indexed = 0x00030803,
  kFormat16Grey = 0x00101004, kFormat16Rgb555 = 0x00021005, kFormat16Rgb565 = 0x00021006,
  kFormat16Argb1555 = 0x00061007, kFormat24Rgb = 0x00021808, kFormat32Rgb = 0x00022009,
  kFormat32Argb = 0x0026200A, kFormat32Pargb = 0x000E200B,
};

// Bits a pixel of `format`: its second byte.
int bitsOf(std::uint32_t format) { return static_cast<int>((format >> 8) & 0xFF); }

std::uint32_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint8_t fiveBits(unsigned v) { return static_cast<std::uint8_t>((v & 31) * 255 / 31); }

// The pixel at `x` of a row of `format`, its palette `palette` where it is indexed.
Tint pixelAt(std::span<const std::uint8_t> row, int x, std::uint32_t format,
             std::span<const Tint> palette) {
  const auto at = static_cast<std::size_t>(x);
  auto indexed = [&](unsigned index) { return index < palette.size() ? palette[index] : Tint{}; };
  switch (format) {
    case kFormat1Indexed: return indexed((row[at / 8] >> (7 - at % 8)) & 1);
    case kFormat4Indexed: return indexed((row[at / 2] >> (at % 2 ? 0 : 4)) & 15);
    case kFormat8Indexed: return indexed(row[at]);
    case kFormat16Grey: {
      const auto v = row[2 * at + 1];
      return {Color{v, v, v}, 255};
    }
    case kFormat16Rgb555:
    case kFormat16Argb1555:
    case kFormat16Rgb565: {
      const unsigned v = row[2 * at] | (row[2 * at + 1] << 8);
      if (format == kFormat16Rgb565) {
        return {Color{fiveBits(v >> 11), static_cast<std::uint8_t>(((v >> 5) & 63) * 255 / 63),
                      fiveBits(v)}, 255};
      }
      const bool opaque = format == kFormat16Rgb555 || (v & 0x8000);
      return {Color{fiveBits(v >> 10), fiveBits(v >> 5), fiveBits(v)},
              static_cast<std::uint8_t>(opaque ? 255 : 0)};
    }
    case kFormat24Rgb: return {Color{row[3 * at + 2], row[3 * at + 1], row[3 * at]}, 255};
    default: {  // the 32-bit formats: blue, green, red, alpha or unused
      const std::uint8_t* p = &row[4 * at];
      const std::uint8_t alpha = format == kFormat32Rgb ? 255 : p[3];
      if (format == kFormat32Pargb && alpha != 0 && alpha != 255) {
        auto undo = [alpha](std::uint8_t c) {
          return static_cast<std::uint8_t>(std::min(255, c * 255 / alpha));
        };
        return {Color{undo(p[2]), undo(p[1]), undo(p[0])}, alpha};
      }
      return {Color{p[2], p[1], p[0]}, alpha};
    }
  }
}

bool knownFormat(std::uint32_t format) {
  constexpr std::array kKnown = {kFormat1Indexed, kFormat4Indexed, kFormat8Indexed, kFormat16Grey,
                                 kFormat16Rgb555, kFormat16Rgb565, kFormat16Argb1555,
                                 kFormat24Rgb,    kFormat32Rgb,    kFormat32Argb,   kFormat32Pargb};
  return std::find(kKnown.begin(), kKnown.end(), format) != kKnown.end();
}

// Width, height, stride, format, kind (0), then the palette where the format is indexed
// (flags, count, colours) and the rows, top first.
std::optional<PlusPixels> rawPixels(const Fields& r, const SpendWork& spend) {
  const std::int32_t width = r.s32(4), height = r.s32(8), stride = r.s32(12);
  const std::uint32_t format = r.u32(16);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !knownFormat(format)) {
    return std::nullopt;
  }
  std::size_t at = 24;
  std::vector<Tint> palette;
  if (format & 0x00010000) {  // indexed
    const std::uint32_t count = r.u32(at + 4);
    if (count > 256 || !r.has(at + 8, std::size_t{count} * 4)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) palette.push_back(argbOf(r.u32(at + 8 + 4 * i)));
    at += 8 + std::size_t{count} * 4;
  }
  const std::uint64_t rowBytes = (std::uint64_t(width) * bitsOf(format) + 7) / 8;
  if (stride < 0 || std::uint64_t(stride) < rowBytes ||
      !r.has(at, std::size_t(stride) * std::size_t(height - 1) + rowBytes) ||
      !spend(std::uint64_t(width) * std::uint64_t(height))) {
    return std::nullopt;
  }
  PlusPixels pixels{width, height, {}};
  pixels.tints.reserve(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const std::span<const std::uint8_t> row = r.bytes(at + std::size_t(stride) * y, rowBytes);
    for (int x = 0; x < width; ++x) pixels.tints.push_back(pixelAt(row, x, format, palette));
  }
  return pixels;
}

// A PNG or JPEG file; the PNG's header gives its size before anything is decoded, the JPEG's
// is read by its own reader first.
std::optional<PlusPixels> compressedPixels(std::span<const std::uint8_t> file,
                                           const SpendWork& spend) {
  try {
    if (hasPngSignature(file) && file.size() >= 24) {
      const std::uint64_t area = std::uint64_t{bigEndian32(file, 16)} * bigEndian32(file, 20);
      if (!spend(area)) return std::nullopt;
      const PngPixels png = readPngPixels(file, kMaxSide, kPngNotValid);
      PlusPixels pixels{png.width, png.height, {}};
      for (std::size_t i = 0; i + 3 < png.bgra.size(); i += 4) {
        pixels.tints.push_back(
            {Color{png.bgra[i + 2], png.bgra[i + 1], png.bgra[i]}, png.bgra[i + 3]});
      }
      return pixels;
    }
    if (isJpegFile(file)) {
      MemorySource source(file);
      TJPEGImage jpeg;
      jpeg.loadFromSource(source);
      if (jpeg.width() > kMaxSide || jpeg.height() > kMaxSide ||
          !spend(std::uint64_t(jpeg.width()) * std::uint64_t(jpeg.height()))) {
        return std::nullopt;
      }
      const TBitmap& bitmap = jpeg.decodedBitmap();
      PlusPixels pixels{bitmap.width(), bitmap.height(), {}};
      for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) pixels.tints.push_back({bitmap.pixel(x, y), 255});
      }
      return pixels;
    }
  } catch (const PictureError&) {
    // A damaged picture inside is not drawn; the stream goes on.
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlusImage> readPlusImage(const Fields& data, const SpendWork& spend) {
  PlusImage image;
  const std::uint32_t type = data.u32(0);
  if (type == kImageMetafile) {
    const std::uint32_t size = data.u32(8);
    if (!data.has(12, size)) return std::nullopt;
    const std::span<const std::uint8_t> bytes = data.bytes(12, size);
    image.metafile.assign(bytes.begin(), bytes.end());
    // GDI+ writes a placeable metafile as the 22-byte placeable header padded to 24 bytes,
    // then the Windows metafile of the size given, the header not counted in it.
    constexpr std::size_t kPlaceable = 22, kPadded = 24;
    const Fields file(data.bytes(12, data.size() - 12));
    if (data.u32(4) == kMetafileWmfPlaceable && file.has(kPadded, size) &&
        file.u16(kPlaceable) == 0 && file.u16(kPadded + 2) == 9 &&
        (file.u16(kPadded) == 1 || file.u16(kPadded) == 2)) {
      const std::span<const std::uint8_t> header = file.bytes(0, kPlaceable);
      const std::span<const std::uint8_t> records = file.bytes(kPadded, size);
      image.metafile.assign(header.begin(), header.end());
      image.metafile.insert(image.metafile.end(), records.begin(), records.end());
    }
    return image;
  }
  if (type != kImageBitmap || !data.has(4, 20)) return std::nullopt;
  std::optional<PlusPixels> pixels;
  if (data.u32(20) == kBitmapPixels) {
    pixels = rawPixels(data, spend);
  } else if (data.u32(20) == kBitmapCompressed) {
    pixels = compressedPixels(data.bytes(24, data.size() - 24), spend);
  }
  if (!pixels || pixels->tints.size() != std::size_t(pixels->width) * std::size_t(pixels->height)) {
    return std::nullopt;
  }
  image.pixels = std::make_shared<const PlusPixels>(std::move(*pixels));
  return image;
}

}  // namespace picture::internal
