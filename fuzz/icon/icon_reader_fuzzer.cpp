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

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "icon/icon.h"
#include "core/memory.h"
#include "core/picture.h"

namespace {

using fuzz::drawTarget;
using fuzz::finding;

// The largest side the reader reads an image at (directories state at most 256, but an
// image's own header gives its size).
constexpr int kLargestSide = 1024;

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
    finding("a loaded icon is larger than the reader reads");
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
