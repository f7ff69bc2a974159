// libFuzzer target for the icon reader. Any input must load or fail with a PictureError; every
// other exception escapes and ends the run as a finding. An icon that loads is rendered the way
// the picture view renders it, and drawn onto small bitmaps of every format, cut off at each
// edge, so that the mask, the alpha and the conversions see every image the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <utility>

#include "bitmap.h"
#include "byte_source.h"
#include "canvas.h"
#include "errors.h"
#include "icon.h"
#include "memory.h"
#include "picture.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "icon_reader_fuzzer: %s\n", what);
  std::abort();
}

// A small target whose format and row order `pick` chooses.
picture::TBitmap drawTarget(std::uint8_t pick) {
  using picture::PixelFormat;
  static constexpr PixelFormat kFormats[] = {
      PixelFormat::Device, PixelFormat::Bits1,  PixelFormat::Bits4, PixelFormat::Bits8,
      PixelFormat::Bits16, PixelFormat::Bits24, PixelFormat::Bits32};
  picture::BitmapFormat format;
  format.pixelFormat = kFormats[pick % std::size(kFormats)];
  const int bits = picture::bitsPerPixel(format.pixelFormat);
  if (bits <= 8) {
    const std::size_t entries = std::size_t{1} << bits;
    for (std::size_t i = 0; i < entries; ++i) {
      auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
      format.colorTable.push_back(picture::RgbQuad{level, level, level, 0});
    }
  }
  const bool topDown = (pick & 0x20) != 0;
  return picture::TBitmap::create(9, 6, topDown, std::move(format));
}

// The largest side a directory entry can state.
constexpr int kLargestSide = 256;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picture::TIcon icon;
  try {
    picture::MemorySource source(std::span<const std::uint8_t>(data, size));
    icon.loadFromSource(source);
  } catch (const picture::PictureError&) {
    if (!icon.empty()) finding("a failed load left a picture behind");
    return 0;
  }
  if (icon.empty() || icon.width() > kLargestSide || icon.height() > kLargestSide) {
    finding("a loaded icon has a size no directory entry can state");
  }

  const picture::TBitmap shown = picture::renderToBitmap(icon);
  if (shown.width() != icon.width() || shown.height() != icon.height()) {
    finding("the rendered icon has another size");
  }

  const std::uint8_t pick = data[size - 1];
  picture::TBitmap target = drawTarget(pick);
  picture::TCanvas canvas(target);
  canvas.draw(-1, -2, icon);  // cut off at the top left
  canvas.draw(5, 3, icon);    // cut off at the bottom right
  canvas.draw(1 - icon.width(), 0, icon);
  return 0;
}
