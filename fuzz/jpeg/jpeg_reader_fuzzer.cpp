// libFuzzer target for the JPEG reader. Any input must load or fail with a PictureError; every
// other exception escapes and ends the run as a finding. A picture that loads is rendered the
// way the program shows it (a white display-format bitmap of its size with the picture drawn on
// it), then drawn again, cut off, onto a small bitmap, which must reuse the decoded pixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "jpeg/jpeg_image.h"
#include "core/memory.h"
#include "core/picture.h"

namespace {

using fuzz::finding;

// Pictures with more pixels than this are loaded but not decoded: a few bytes can declare a
// picture of 65500 by 65500 pixels, whose decoding the library carries out in full, filling in
// the missing data, and that takes longer than the fuzzer allows for one input.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{2048} * 2048;

void exercise(const picture::TJPEGImage& jpeg) {
  if (jpeg.empty()) finding("a loaded JPEG reports no size");
  if (std::int64_t{jpeg.width()} * jpeg.height() > kMaxDecodedPixels) return;
  picture::TBitmap rendered;
  try {
    rendered = picture::renderToBitmap(jpeg);
  } catch (const picture::PictureError&) {
    return;
  }
  if (rendered.width() != jpeg.width() || rendered.height() != jpeg.height()) {
    finding("rendered with another size");
  }
  const picture::TBitmap& decoded = jpeg.decodedBitmap();  // kept: must not throw now
  if (decoded.width() != jpeg.width() || decoded.height() != jpeg.height()) {
    finding("decoded with another size");
  }

  picture::TBitmap target;
  target.setWidth(9);
  target.setHeight(6);
  picture::TCanvas canvas(target);
  canvas.draw(-1, -2, jpeg);  // cut off at the top left
  canvas.draw(5, 3, jpeg);    // cut off at the bottom right
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Declared sizes that the input cannot back must fail as "not enough memory" long before
  // the fuzzer's own memory limit is reached.
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picture::TJPEGImage jpeg;
  std::optional<picture::SourceShape> shape;
  try {
    picture::MemorySource source(std::span<const std::uint8_t>(data, size));
    shape = picture::describeJpegFile(source);  // the header alone, as a sheet's limits read it
    jpeg.loadFromSource(source);
  } catch (const picture::PictureError&) {
    return 0;
  }
  // What the header said is the picture that loads.
  if (shape && (shape->width != jpeg.width() || shape->height != jpeg.height())) {
    finding("described with another size");
  }
  exercise(jpeg);
  return 0;
}
