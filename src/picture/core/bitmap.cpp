/*
 * Maps pixel formats to bit counts and row strides, and implements TBitmap's construction,
 * resizing, pixel access and hand-over of contents. Pixel storage comes from allocatePixels or a
 * checked resize, with rows padded to 32 bits as rowStride gives. A new buffer becomes the
 * bitmap's storage only once it is complete, so a refused allocation leaves the bitmap unchanged.
 * Size changes end in adoptPixels, which drops the held file and the tiling mark and reports a
 * change. Drawing ends in pixelsDrawn, which also clears the colour counts. Move construction and
 * move assignment hand over every field without reporting a change; assign reports one.
 */
#include "core/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/canvas.h"
#include "core/errors.h"
#include "core/pixel_codec.h"

namespace picture {

namespace {

// The fixed pixel formats and their bits per pixel; Device has the 32 of the display.
struct FormatBits {
  PixelFormat format;
  int bits;
};
// Searched both ways: by format for bitsPerPixel and by bit count for fixedFormat. Each format and
// each count appears once, so each lookup has at most one match.
constexpr FormatBits kFixedFormats[] = {
    {PixelFormat::Bits1, 1},   {PixelFormat::Bits4, 4},   {PixelFormat::Bits8, 8},
    {PixelFormat::Bits16, 16}, {PixelFormat::Bits24, 24}, {PixelFormat::Bits32, 32},
};

}  // namespace

// Device, the one format not in the table, falls through to 32; Bits4, for example, gives 4.
int bitsPerPixel(PixelFormat format) {
  const auto* at = std::ranges::find(kFixedFormats, format, &FormatBits::format);
  return at != std::end(kFixedFormats) ? at->bits : 32;
}

PixelFormat fixedFormat(int bits) {
  const auto* at = std::ranges::find(kFixedFormats, bits, &FormatBits::bits);
  return at != std::end(kFixedFormats) ? at->format : PixelFormat::Device;
}

std::uint64_t rowStride(std::uint64_t width, int bits) {
  // Rounds width times bits up to whole 32-bit words, then turns words into bytes. 3 pixels at 4
  // bits are 12 bits: (12 + 31) / 32 is 1 word, or 4 bytes. 3 pixels at 24 bits are 72 bits: 3
  // words, or 12 bytes.
  return (width * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
}

namespace {

// Storage for `width` by `height` pixels at `bits` per pixel, checked against the memory the
// system can give before anything is touched.
PixelBuffer allocatePixels(int width, int height, int bits, std::size_t& stride) {
  std::uint64_t rowBytes = rowStride(static_cast<std::uint64_t>(width), bits);
  std::uint64_t total = rowBytes * static_cast<std::uint64_t>(height);  // < 2^31 * 2^33
  // Keeps the total inside size_t before the casts below, so a 32-bit build cannot truncate it; a
  // larger request throws without allocating anything.
  if (total > SIZE_MAX / 2) throwNotEnoughMemory(width, height);
  PixelBuffer buffer = checkedAllocation(
      total, width, height, [&] { return PixelBuffer(static_cast<std::size_t>(total)); });
  // The stride is stored only after the allocation succeeds, so a throw leaves the caller's stride
  // as it was.
  stride = static_cast<std::size_t>(rowBytes);
  return buffer;
}

}  // namespace

TBitmap::TBitmap(TBitmap&& other) noexcept { takeFrom(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) takeFrom(other);
  return *this;
}

// Each field of `other` is reset to its default as it is taken, leaving it 0 by 0 with default
// format and header values; the pixel buffer is moved rather than exchanged.
void TBitmap::takeFrom(TBitmap& other) noexcept {
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  format_ = std::exchange(other.format_, BitmapFormat{});
  topDown_ = std::exchange(other.topDown_, false);
  header_ = std::exchange(other.header_, BmpHeaderValues{});
  palette_ = std::exchange(other.palette_, {});
  heldFile_ = std::exchange(other.heldFile_, {});
  stride_ = std::exchange(other.stride_, 0);
  pixels_ = std::move(other.pixels_);
  tiled_ = std::exchange(other.tiled_, {});
}

void normalizeTable(BitmapFormat& format) {
  if (picture::bitsPerPixel(format.pixelFormat) <= 8) {
    // Bits1, Bits4 and Bits8 get 2, 16 and 256 entries. Vector resize fills new entries with
    // value-initialised RgbQuads, which are black, and drops any extras. Device counts as 32 bits,
    // so its table is cleared.
    format.colorTable.resize(std::size_t{1} << picture::bitsPerPixel(format.pixelFormat));
  } else {
    format.colorTable.clear();
  }
}

TBitmap TBitmap::create(int width, int height, bool topDown, BitmapFormat format) {
  if (width <= 0 || height <= 0) throw EInvalidGraphic(kBitmapNotValid);
  int bits = picture::bitsPerPixel(format.pixelFormat);
  normalizeTable(format);
  // The table is normalized before the checks, and bit fields pass only at 16 or 32 bits. Device
  // counts as 32 here, so it passes this check and then loses its bit fields on the next line.
  // Masks are zeroed whenever bit fields are off, so stale masks never stay in such a format.
  if (format.bitFields && bits != 16 && bits != 32) throw EInvalidGraphic(kBitmapNotValid);
  if (format.pixelFormat == PixelFormat::Device) format.bitFields = false;
  if (!format.bitFields) format.masks = ColorMasks{};

  // The fields are set only after the allocation, so a throw leaves no half-made bitmap.
  TBitmap bitmap;
  bitmap.pixels_ = allocatePixels(width, height, bits, bitmap.stride_);
  bitmap.width_ = width;
  bitmap.height_ = height;
  bitmap.topDown_ = topDown;
  bitmap.format_ = std::move(format);
  return bitmap;
}

// A negative width counts as 0, which makes changeSize drop the pixels.
void TBitmap::setWidth(int width) { changeSize(std::max(width, 0), height_); }

void TBitmap::setHeight(int height) { changeSize(width_, std::max(height, 0)); }

void TBitmap::setSizeForOverwrite(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // A zero side gives an empty buffer with stride 0, and no row length is computed.
  if (width == 0 || height == 0) {
    adoptPixels(PixelBuffer(), 0, width, height);
    return;
  }
  const int bits = bitsPerPixel();
  const std::uint64_t rowBytes = rowStride(static_cast<std::uint64_t>(width), bits);
  const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(height);
  // Only a growth past the memory already held needs more.
  const std::uint64_t held = pixels_.capacity();
  // A total past SIZE_MAX / 2 is reported as UINT64_MAX, so the check refuses it before the size_t
  // cast. Otherwise only growth beyond the held capacity counts: capacity 1000 and total 1200 ask
  // for 200, and a shrink asks for 0.
  const std::uint64_t more = total > SIZE_MAX / 2 ? UINT64_MAX : total > held ? total - held : 0;
  // A refused resize leaves the pixels as they were.
  checkedAllocation(more, width, height,
                    [&] { pixels_.resize(static_cast<std::size_t>(total)); });
  // pixels_ is passed back through adoptPixels so this path shares the bookkeeping of other size
  // changes: new stride and size, cleared marks and a change report.
  adoptPixels(std::move(pixels_), static_cast<std::size_t>(rowBytes), width, height);
}

void TBitmap::changeSize(int width, int height) {
  if (width == width_ && height == height_) return;

  PixelBuffer fresh;
  std::size_t freshStride = 0;
  if (width > 0 && height > 0) {
    int bits = bitsPerPixel();
    fresh = allocatePixels(width, height, bits, freshStride);
    auto fill = internal::fillPatternFor(format_, Color{255, 255, 255});
    std::size_t usedBytes = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 7) / 8);
    // Bits past the last pixel of a row stay 0, as in a new buffer.
    int tailBits = static_cast<int>((static_cast<std::uint64_t>(width) * bits) % 8);
    // usedBytes rounds the row's bits up to whole bytes, and the mask keeps only the pixel bits of
    // the last byte. 3 pixels at 1 bit use 1 byte with tailBits 3, giving mask 0xE0; a row of
    // whole bytes gives 0xFF and no masking.
    auto trailingMask = static_cast<std::uint8_t>(tailBits == 0 ? 0xFF : 0xFF << (8 - tailBits));
    // With no old pixels, nothing is kept and every row is painted white.
    int keepRows = hasPixels() ? std::min(height, height_) : 0;
    int keepColumns = hasPixels() ? std::min(width, width_) : 0;
    // Target rows are placed in storage order. scanLine(y) still reads the old buffer with the old
    // height, because the fields change only in adoptPixels.
    for (int y = 0; y < height; ++y) {
      std::size_t row =
          topDown_ ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
      std::uint8_t* target = fresh.data() + row * freshStride;
      // A row whose width did not grow and whose pixels are whole bytes copies straight over.
      // Sub-byte rows take the slower path, so old pixels past a narrower width never land in the
      // last byte's spare bits.
      if (y < keepRows && keepColumns == width && bits >= 8) {
        std::memcpy(target, scanLine(y), usedBytes);
        continue;
      }
      internal::fillRow(target, usedBytes, fill);
      if (trailingMask != 0xFF) target[usedBytes - 1] &= trailingMask;
      // Rows past the old height stay white; other rows lay the kept columns over the fill, which
      // stays white to their right.
      if (y >= keepRows) continue;
      const std::uint8_t* source = scanLine(y);
      if (bits >= 8) {
        std::memcpy(target, source, static_cast<std::size_t>(keepColumns) * (bits / 8));
      } else {
        internal::copyBits(target, 0, source, 0, static_cast<std::uint64_t>(keepColumns) * bits);
      }
    }
  }

  adoptPixels(std::move(fresh), freshStride, width, height);
}

void TBitmap::adoptPixels(PixelBuffer pixels, std::size_t stride, int width, int height) {
  pixels_ = std::move(pixels);
  stride_ = stride;
  width_ = width;
  height_ = height;
  // The held file and the tiling mark no longer describe pixels of the new size.
  heldFile_.clear();
  tiled_ = {};
  changed();
}

// A codec is built from the format on every call. scanLine does no bounds check, so y must lie
// inside the bitmap.
Color TBitmap::pixel(int x, int y) const {
  internal::PixelCodec codec(format_);
  return codec.decode(internal::readValue(scanLine(y), x, codec.bits()));
}

void TBitmap::setPixel(int x, int y, Color color) {
  internal::PixelCodec codec(format_);
  // Goes through the writable scanLine, so the held file and the tiling mark are dropped, though
  // no change is reported.
  internal::writeValue(scanLine(y), x, codec.bits(), codec.encode(color));
}

void TBitmap::setHeaderValues(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter,
                              std::uint32_t colorsUsed, std::uint32_t colorsImportant) {
  // coreHeader is left as it was.
  header_.xPelsPerMeter = xPelsPerMeter;
  header_.yPelsPerMeter = yPelsPerMeter;
  header_.colorsUsed = colorsUsed;
  header_.colorsImportant = colorsImportant;
}

void TBitmap::assign(TBitmap&& other) {
  if (&other == this) return;
  takeFrom(other);
  // Unlike move assignment, this reports the change.
  changed();
}

void TBitmap::pixelsDrawn() {
  tiled_ = {};
  heldFile_.clear();
  // The colour counts from the file are zeroed along with the held file, because drawing may have
  // brought in other colours.
  header_.colorsUsed = 0;
  header_.colorsImportant = 0;
  changed();
}

void TBitmap::draw(TCanvas& canvas, int x, int y) const { canvas.drawBitmap(x, y, *this); }

std::string sizeText(const TBitmap& bitmap) {
  return std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height());
}

SourceShape describe(const TBitmap& bitmap) {
  SourceShape shape;
  shape.width = bitmap.width();
  shape.height = bitmap.height();
  shape.topDown = bitmap.topDown();
  shape.format = bitmap.format();
  shape.palette = bitmap.palette();
  shape.header = bitmap.headerValues();
  shape.facts = bitmap.facts();
  return shape;
}

}  // namespace picture
