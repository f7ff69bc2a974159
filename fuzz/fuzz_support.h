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
