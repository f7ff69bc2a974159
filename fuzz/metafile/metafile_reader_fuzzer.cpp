// libFuzzer target for the metafile reader and player. Any input must load or fail with a
// PictureError; every other exception escapes and ends the run as a finding. A metafile that
// loads is drawn: into a bitmap of its own size as the program renders it (unless large), and
// onto a small bitmap of another format at an offset, so that the clip and the conversion to
// an indexed target are exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "core/memory.h"
#include "metafile/metafile.h"
#include "core/picture.h"

namespace {

using fuzz::drawTarget;
using fuzz::finding;

// Pictures are rendered at their own size up to this many pixels a side.
constexpr int kRenderLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picture::TMetafile metafile;
  try {
    picture::MemorySource source(std::span<const std::uint8_t>(data, size));
    metafile.loadFromSource(source);
  } catch (const picture::PictureError&) {
    if (!metafile.empty()) finding("a failed load left a picture");
    return 0;
  }
  if (metafile.empty()) finding("a metafile loaded with no size");
  if (metafile.width() > picture::TMetafile::kMaxSide ||
      metafile.height() > picture::TMetafile::kMaxSide) {
    finding("a metafile reports a size above the limit");
  }
  const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
  try {
    if (metafile.width() <= kRenderLimit && metafile.height() <= kRenderLimit) {
      picture::TBitmap view = picture::renderToBitmap(metafile);
      if (view.width() != metafile.width() || view.height() != metafile.height()) {
        finding("rendered at the wrong size");
      }
    }
    picture::TBitmap target = drawTarget(pick, 23, 17);
    picture::TCanvas canvas(target);
    canvas.draw(-(pick & 7), -((pick >> 3) & 7), metafile);
  } catch (const picture::EOutOfResources&) {
    return 0;  // the rendering's bitmap is larger than the memory cap
  }
  return 0;
}
