/*
 * Reads the images of EMF+ records and turns them into grids of tints that fills can sample.
 * readPlusImage dispatches on the image type. A metafile is kept as bytes, with a placeable
 * Windows metafile rebuilt as header plus records. A bitmap goes either to rawPixels for the GDI+
 * pixel formats or to compressedPixels, which tries PNG, then JPEG, then the registry's GIF, BMP
 * and TIFF readers. Every bitmap path charges `spend` one unit per pixel and refuses sides past
 * kMaxSide. imageShade wraps the shared pixels in a closure that maps each target pixel through
 * `back` into the source rectangle and samples it through PixelFetch, which settles what lies past
 * the edges.
 */
#include "metafile/emfplus_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>

#include "core/byte_order.h"
#include "core/errors.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "jpeg/jpeg_image.h"
#include "metafile/emfplus_shade.h"
#include "metafile/metafile.h"
#include "png/png_reader.h"

namespace picture::internal {
namespace {

// Nothing: what is there stays.
constexpr Tint kClear{Color{}, 0};

// The image type is read at offset 0, a metafile's type at 4 and a bitmap's kind at 20.
constexpr std::uint32_t kImageBitmap = 1;
constexpr std::uint32_t kImageMetafile = 2;
constexpr std::uint32_t kMetafileWmfPlaceable = 2;
constexpr std::uint32_t kBitmapPixels = 0;
constexpr std::uint32_t kBitmapCompressed = 1;
// The widest and highest bitmap inside a stream that is decoded.
constexpr int kMaxSide = 16384;

// Bit 0x00010000 is set in the three indexed formats only, which is what rawPixels tests for a
// palette.
enum : std::uint32_t {
  kFormat1Indexed = 0x00030101, kFormat4Indexed = 0x00030402, kFormat8Indexed = 0x00030803,
  kFormat16Grey = 0x00101004, kFormat16Rgb555 = 0x00021005, kFormat16Rgb565 = 0x00021006,
  kFormat16Argb1555 = 0x00061007, kFormat24Rgb = 0x00021808, kFormat32Rgb = 0x00022009,
  kFormat32Argb = 0x0026200A, kFormat32Pargb = 0x000E200B,
};

// Bits a pixel of `format`: its second byte.
int bitsOf(std::uint32_t format) { return static_cast<int>((format >> 8) & 0xFF); }

// Callers keep `at + 3` inside `b`: compressedPixels reads offsets 16 and 20 only once the file
// has at least 24 bytes.
std::uint32_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Scales a 5-bit channel to 0..255, for example 31 to 255 and 16 to 131 (4080 / 31, truncated).
std::uint8_t fiveBits(unsigned v) { return static_cast<std::uint8_t>((v & 31) * 255 / 31); }

// The pixel at `x` of a row of `format`, its palette `palette` where it is indexed.
Tint pixelAt(std::span<const std::uint8_t> row, int x, std::uint32_t format,
             std::span<const Tint> palette) {
  // Sub-byte formats take their first pixel from the high bits: at 1 bit, x = 10 reads byte 1
  // shifted right by 5. An index past the palette gives a default Tint.
  const auto at = static_cast<std::size_t>(x);
  auto indexed = [&](unsigned index) { return index < palette.size() ? palette[index] : Tint{}; };
  switch (format) {
    case kFormat1Indexed: return indexed((row[at / 8] >> (7 - at % 8)) & 1);
    case kFormat4Indexed: return indexed((row[at / 2] >> (at % 2 ? 0 : 4)) & 15);
    case kFormat8Indexed: return indexed(row[at]);
    case kFormat16Grey: {
      // Only the high byte of the little-endian 16-bit grey sample is kept.
      const auto v = row[2 * at + 1];
      return {Color{v, v, v}, 255};
    }
    case kFormat16Rgb555:
    case kFormat16Argb1555:
    case kFormat16Rgb565: {
      // The 16-bit formats are stored low byte first.
      const unsigned v = row[2 * at] | (row[2 * at + 1] << 8);
      if (format == kFormat16Rgb565) {
        // Green in 565 has six bits, so it is scaled by 63 rather than 31.
        return {Color{fiveBits(v >> 11), static_cast<std::uint8_t>(((v >> 5) & 63) * 255 / 63),
                      fiveBits(v)}, 255};
      }
      // The top bit of Argb1555 makes a pixel wholly opaque or wholly clear; Rgb555 ignores that
      // bit.
      const bool opaque = format == kFormat16Rgb555 || (v & 0x8000);
      return {Color{fiveBits(v >> 10), fiveBits(v >> 5), fiveBits(v)},
              static_cast<std::uint8_t>(opaque ? 255 : 0)};
    }
    // Three-byte pixels are stored blue, green, red.
    case kFormat24Rgb: return {Color{row[3 * at + 2], row[3 * at + 1], row[3 * at]}, 255};
    default: {  // the 32-bit formats: blue, green, red, alpha or unused
      const std::uint8_t* p = &row[4 * at];
      const std::uint8_t alpha = format == kFormat32Rgb ? 255 : p[3];
      // Premultiplied colour is divided back by alpha: alpha 128 with stored red 64 gives 64 * 255
      // / 128 = 127. The min caps stored channels that exceed alpha, and alphas of 0 and 255 are
      // left as stored.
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
  // Offsets count from the image type: width 4, height 8, stride 12, format 16, kind 20, and the
  // palette or rows begin at 24.
  const std::int32_t width = r.s32(4), height = r.s32(8), stride = r.s32(12);
  const std::uint32_t format = r.u32(16);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !knownFormat(format)) {
    return std::nullopt;
  }
  std::size_t at = 24;
  std::vector<Tint> palette;
  // The palette is laid out as flags at `at`, count at `at + 4` and colours from `at + 8`, at most
  // 256 of them, all checked present before any is read.
  if (format & 0x00010000) {  // indexed
    const std::uint32_t count = r.u32(at + 4);
    if (count > 256 || !r.has(at + 8, std::size_t{count} * 4)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) palette.push_back(argbOf(r.u32(at + 8 + 4 * i)));
    at += 8 + std::size_t{count} * 4;
  }
  // Bits are rounded up to whole bytes: a width of 10 takes 2 bytes at 1 bit and 30 bytes at 24
  // bits.
  const std::uint64_t rowBytes = (std::uint64_t(width) * bitsOf(format) + 7) / 8;
  // The last row needs only rowBytes, not a whole stride. Negative strides are refused, and the
  // budget is charged only after the bytes are known to be there.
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

// The pixels of `bitmap`, with the alpha of its fourth bytes where it keeps alpha.
PlusPixels pixelsOf(const TBitmap& bitmap) {
  PlusPixels pixels{bitmap.width(), bitmap.height(), {}};
  // Only 32-bit bitmaps whose format keeps alpha take it from the fourth byte; all others come out
  // opaque.
  const bool alpha = bitmap.bitsPerPixel() == 32 && bitmap.format().alpha;
  pixels.tints.reserve(std::size_t(bitmap.width()) * std::size_t(bitmap.height()));
  for (int y = 0; y < bitmap.height(); ++y) {
    const std::uint8_t* row = bitmap.scanLine(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      const auto a = alpha ? row[4 * std::size_t(x) + 3] : std::uint8_t{255};
      pixels.tints.push_back({bitmap.pixel(x, y), a});
    }
  }
  return pixels;
}

// A GIF, BMP or TIFF file, read by the registry's reader of its kind once its headers have
// told its size and the budget has taken it.
std::optional<PlusPixels> registeredPixels(std::span<const std::uint8_t> file,
                                           const SpendWork& spend) {
  // The format is found from the content. Only gif, bmp and tiff are read here, even when the
  // registry knows others.
  const Format* format = Formats::instance().ofContent(file);
  if (!format || !format->describe || !format->reader || !format->reader->make) return std::nullopt;
  const std::string_view name = format->name;
  if (name != "gif" && name != "bmp" && name != "tiff") return std::nullopt;
  // The headers are described from one source and the bitmap is loaded from a second, so the load
  // starts at the file's beginning however far describe read.
  MemorySource head(file);
  const std::optional<SourceShape> shape = format->describe(head);
  if (!shape || shape->width <= 0 || shape->height <= 0 || shape->width > kMaxSide ||
      shape->height > kMaxSide ||
      !spend(std::uint64_t(shape->width) * std::uint64_t(shape->height))) {
    return std::nullopt;
  }
  MemorySource source(file);
  std::unique_ptr<TGraphic> graphic = format->reader->make();
  graphic->loadFromSource(source);
  const auto* bitmap = dynamic_cast<const TBitmap*>(graphic.get());
  // The decoded size is checked again, since it need not match the headers. A graphic that is not
  // a TBitmap gives nothing.
  if (!bitmap || bitmap->width() > kMaxSide || bitmap->height() > kMaxSide) return std::nullopt;
  return pixelsOf(*bitmap);
}

// A PNG or JPEG file; the PNG's header gives its size before anything is decoded, the JPEG's
// is read by its own reader first.
std::optional<PlusPixels> compressedPixels(std::span<const std::uint8_t> file,
                                           const SpendWork& spend) {
  try {
    if (hasPngSignature(file) && file.size() >= 24) {
      // The area is taken from the PNG header's width and height at offsets 16 and 20 and charged
      // before decoding; readPngPixels is also given kMaxSide.
      const std::uint64_t area = std::uint64_t{bigEndian32(file, 16)} * bigEndian32(file, 20);
      if (!spend(area)) return std::nullopt;
      const PngPixels png = readPngPixels(file, kMaxSide, kPngNotValid);
      PlusPixels pixels{png.width, png.height, {}};
      // A trailing partial pixel is dropped; readPlusImage then refuses the count mismatch.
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
      // The JPEG is loaded before its size is checked and charged, but the budget is spent before
      // decodedBitmap is asked for.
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
    return registeredPixels(file, spend);
  } catch (const PictureError&) {
    // A damaged picture inside is not drawn; the stream goes on.
  }
  return std::nullopt;
}

// The pixel at whole coordinates (x, y), or what lies past the edges.
class PixelFetch {
 public:
  // Holds references only: the pixels and attributes must outlive the fetch, which imageShade
  // creates anew for each sample.
  PixelFetch(const PlusPixels& pixels, const PlusImageAttributes* attributes)
      : pixels_(pixels), attributes_(attributes) {}

  Tint operator()(std::int64_t x, std::int64_t y) const {
    const std::int64_t w = pixels_.width, h = pixels_.height;
    // Without attributes every coordinate is clamped to the edge pixels. With attributes, only
    // coordinates outside the image consult wrap: values above 3 return the attributes' clamp
    // tint, wraps 1 and 3 pass true for x, and wraps 2 and 3 pass true for y.
    if (!attributes_) {
      x = std::clamp<std::int64_t>(x, 0, w - 1), y = std::clamp<std::int64_t>(y, 0, h - 1);
    } else if (x < 0 || y < 0 || x >= w || y >= h) {
      const std::uint32_t wrap = attributes_->wrap;
      if (wrap > 3) return attributes_->clamp;
      x = tiledIndex(x, w, wrap == 1 || wrap == 3), y = tiledIndex(y, h, wrap == 2 || wrap == 3);
    }
    return pixels_.tints[std::size_t(y) * std::size_t(w) + std::size_t(x)];
  }

 private:
  const PlusPixels& pixels_;
  const PlusImageAttributes* attributes_;
};

// The four pixels about (u, v) (pixel centres at whole coordinates) mixed by their nearness,
// their colours weighted by their alpha.
Tint sampleBetween(const PixelFetch& fetch, double u, double v) {
  // Bilinear weights: u = 2.25, v = 0.5 gives x0 = 2, fx = 0.25 and fy = 0.5. The weights are then
  // 0.375 at (2,0), 0.125 at (3,0), 0.375 at (2,1) and 0.125 at (3,1).
  const double fx = u - std::floor(u), fy = v - std::floor(v);
  const auto x0 = std::int64_t(std::floor(u)), y0 = std::int64_t(std::floor(v));
  double r = 0, g = 0, b = 0, a = 0;
  for (int k = 0; k < 4; ++k) {
    const double w = ((k & 1) ? fx : 1 - fx) * ((k & 2) ? fy : 1 - fy);
    const Tint t = fetch(x0 + (k & 1), y0 + (k >> 1));
    // Weighting colours by alpha keeps a clear neighbour's colour out of the mix. The summed
    // weighted alpha becomes the result's alpha and stays within 255, because the weights sum to
    // 1.
    const double wa = w * t.alpha;
    r += wa * t.color.red, g += wa * t.color.green, b += wa * t.color.blue, a += wa;
  }
  // All four neighbours wholly clear: nothing is drawn.
  if (a <= 0) return kClear;
  auto channel = [a](double c) { return static_cast<std::uint8_t>(std::lround(c / a)); };
  return {Color{channel(r), channel(g), channel(b)}, static_cast<std::uint8_t>(std::lround(a))};
}

}  // namespace

Shade imageShade(std::shared_ptr<const PlusPixels> pixels, const Transform& back,
                 const double* source, bool smooth, const PlusImageAttributes* attributes) {
  Shade shade;
  // The attributes are copied into the closure, and `pixels` is a shared_ptr, so the shade
  // outlives the caller's objects.
  std::optional<PlusImageAttributes> wraps;
  if (attributes) wraps = *attributes;
  // The unit square maps onto the source rectangle: u = sx + uv.x * sw.
  shade.at = [pixels, t = back, sx = source[0], sy = source[1], sw = source[2], sh = source[3],
              smooth, wraps](double x, double y) {
    const PointD uv = apply(t, x, y);
    double u = sx + uv.x * sw, v = sy + uv.y * sh;
    if (!wraps) {
      // Without attributes nothing past the nearest edge pixel is ever looked at.
      u = std::clamp(u, -1.0, double(pixels->width));
      v = std::clamp(v, -1.0, double(pixels->height));
    }
    if (!sane(u) || !sane(v)) return kClear;
    const PixelFetch fetch(*pixels, wraps ? &*wraps : nullptr);
    // Pixel centres lie at half coordinates, so u = 3.5 becomes 3.0 and takes all of its weight
    // from pixel 3.
    if (smooth) return sampleBetween(fetch, u - 0.5, v - 0.5);
    // Nearest sampling takes the pixel that contains (u, v).
    return fetch(std::int64_t(std::floor(u)), std::int64_t(std::floor(v)));
  };
  return shade;
}

std::optional<PlusPixels> renderedMetafile(std::span<const std::uint8_t> file, int width,
                                           int height, std::uint64_t budget) {
  // Index 0 is drawn over white and index 1 over black, and each drawing spends the whole budget.
  TBitmap over[2];
  try {
    MemorySource source(file);
    TMetafile inner;
    inner.loadFromSource(source);
    for (int i = 0; i < 2; ++i) {
      over[i].setWidth(width);
      over[i].setHeight(height);
      const Color ground = i == 0 ? Color{255, 255, 255} : Color{0, 0, 0};
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) over[i].setPixel(x, y, ground);
      }
      inner.drawInto(over[i], 0, 0, width, height, budget);
    }
  } catch (const PictureError&) {
    return std::nullopt;  // a damaged picture inside is not drawn
  }
  // Over white a pixel is c + (1 - a) * 255, over black c: their difference is what shows
  // through.
  PlusPixels pixels{width, height, {}};
  pixels.tints.reserve(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Half-clear red draws as (255,128,128) over white and (128,0,0) over black. The difference
      // is 383, so through is 127 and alpha is 128, and red is restored as 128 * 255 / 128 = 255.
      const Color w = over[0].pixel(x, y), b = over[1].pixel(x, y);
      const int difference = (w.red - b.red) + (w.green - b.green) + (w.blue - b.blue);
      // The three channels' differences are averaged and clamped to 0..255.
      const int through = std::clamp(difference / 3, 0, 255);
      const auto alpha = static_cast<std::uint8_t>(255 - through);
      auto undo = [alpha](std::uint8_t c) {
        // A wholly clear pixel keeps black as its colour.
        return static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min(255, c * 255 / alpha));
      };
      pixels.tints.push_back({Color{undo(b.red), undo(b.green), undo(b.blue)}, alpha});
    }
  }
  return pixels;
}

std::optional<PlusImage> readPlusImage(const Fields& data, const SpendWork& spend) {
  PlusImage image;
  const std::uint32_t type = data.u32(0);
  if (type == kImageMetafile) {
    // A metafile's type is read at offset 4, its byte size at 8, and its bytes from 12.
    const std::uint32_t size = data.u32(8);
    if (!data.has(12, size)) return std::nullopt;
    const std::span<const std::uint8_t> bytes = data.bytes(12, size);
    image.metafile.assign(bytes.begin(), bytes.end());
    // GDI+ writes a placeable metafile as the 22-byte placeable header padded to 24 bytes,
    // then the Windows metafile of the size given, the header not counted in it.
    constexpr std::size_t kPlaceable = 22, kPadded = 24;
    const Fields file(data.bytes(12, data.size() - 12));
    // The rebuild happens only for the placeable type with all records present after the padding.
    // The two bytes after the 22-byte header must be zero, and the Windows metafile header must
    // give type 1 or 2 and size 9 words. The rebuilt bytes drop the padding, so the header runs
    // straight into the records.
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
  // The 20 bytes from offset 4 cover width through kind.
  if (type != kImageBitmap || !data.has(4, 20)) return std::nullopt;
  std::optional<PlusPixels> pixels;
  if (data.u32(20) == kBitmapPixels) {
    pixels = rawPixels(data, spend);
  } else if (data.u32(20) == kBitmapCompressed) {
    // The embedded file runs from offset 24 to the end of the data.
    pixels = compressedPixels(data.bytes(24, data.size() - 24), spend);
  }
  // The tint count must equal width times height, which PixelFetch's indexing relies on.
  if (!pixels || pixels->tints.size() != std::size_t(pixels->width) * std::size_t(pixels->height)) {
    return std::nullopt;
  }
  // The pixels are shared so that every shade made from this image can hold them.
  image.pixels = std::make_shared<const PlusPixels>(std::move(*pixels));
  return image;
}

}  // namespace picture::internal
