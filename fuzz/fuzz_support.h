// Shared pieces of the reader fuzzers: how a finding is reported, and the bitmaps a loaded
// picture is drawn onto.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "core/bitmap.h"

namespace fuzz {

// Ends the run as a finding, for a result no reader may give.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// The bitmap a loaded picture is drawn onto: `pick` chooses its format and row order, so that
// the draws cover both plain copies and conversions into every kind of target.
inline picture::TBitmap drawTarget(std::uint8_t pick, int width = 9, int height = 6) {
  using picture::PixelFormat;
  static constexpr PixelFormat kFormats[] = {
      PixelFormat::Device, PixelFormat::Bits1,  PixelFormat::Bits4, PixelFormat::Bits8,
      PixelFormat::Bits16, PixelFormat::Bits24, PixelFormat::Bits32};
  picture::BitmapFormat format;
  format.pixelFormat = kFormats[pick % std::size(kFormats)];
  const int bits = picture::bitsPerPixel(format.pixelFormat);
  if (bits <= 8) {
    // A grey ramp: every entry differs, so the nearest-colour search has real choices.
    const std::size_t entries = std::size_t{1} << bits;
    for (std::size_t i = 0; i < entries; ++i) {
      auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
      format.colorTable.push_back(picture::RgbQuad{level, level, level, 0});
    }
  } else if ((pick & 0x10) != 0 && bits != 24) {
    format.bitFields = true;
    format.masks = bits == 16 ? picture::ColorMasks{0xF800, 0x07E0, 0x001F}
                              : picture::ColorMasks{0x0000FF, 0x00FF00, 0xFF0000};
  }
  const bool topDown = (pick & 0x20) != 0;
  return picture::TBitmap::create(width, height, topDown, std::move(format));
}

}  // namespace fuzz

#include <cstring>
#include <optional>

#include "core/canvas.h"
#include "core/errors.h"
#include "io/byte_source.h"

namespace fuzz {

// Pictures declaring more pixels than this are described but not decoded: a few bytes can
// declare a picture whose decoding fills in megabytes of missing data, for longer than the
// fuzzer allows one input.
inline constexpr std::int64_t kMaxDecodedPixels = std::int64_t{2048} * 2048;

// Fuzzes a reader of bitmaps: any input must be described and read or fail with a
// PictureError; a picture that reads must be the shape its headers described, and is drawn,
// cut off, onto a small target. Returns the picture read (without pixels when none was).
template <typename Describe, typename Read>
picture::TBitmap checkReader(const std::uint8_t* data, std::size_t size, Describe describe,
                             Read read) {
  picture::MemorySource source(std::span<const std::uint8_t>(data, size));
  std::optional<picture::SourceShape> shape;
  bool described = true;
  try {
    shape = describe(source);
  } catch (const picture::PictureError&) {
    described = false;
  }
  if (shape && std::int64_t{shape->width} * shape->height > kMaxDecodedPixels) return {};
  picture::TBitmap bitmap;
  try {
    bitmap = read(source);
  } catch (const picture::PictureError&) {
    return {};
  }
  if (!described || !shape) finding("a picture read whose headers were refused");
  if (shape->width != bitmap.width() || shape->height != bitmap.height() ||
      shape->format.pixelFormat != bitmap.format().pixelFormat ||
      shape->format.alpha != bitmap.format().alpha) {
    finding("the picture read is not the shape its headers described");
  }
  picture::TBitmap target = drawTarget(data[size - 1]);
  picture::TCanvas canvas(target);
  canvas.draw(-1, -2, bitmap);
  canvas.draw(5, 3, bitmap);
  return bitmap;
}

}  // namespace fuzz
