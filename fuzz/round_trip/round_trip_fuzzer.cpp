// libFuzzer target for the whole path of the program: any input is loaded by one of the kinds
// (the first byte picks it), drawn into a bitmap, tiled 3 by 2, resized to a size the next two
// bytes give, and written as a BMP file; each bitmap written must read back to the same picture.
// Any input must load or fail with a PictureError; every other exception is a finding.
//
// Under a memory control group (fuzz/in_memory_group.sh sets QUILTORA_FUZZ_OWN_LIMITS) it runs
// with the engine's own memory limits, less room for the sanitizer's shadow, so a size check
// that misjudges the memory gets the run killed; otherwise a 256 MB cap keeps it from taking
// the shared machine's memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "bmp/bmp_writer.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "icon/icon.h"
#include "jpeg/jpeg_image.h"
#include "core/memory.h"
#include "metafile/metafile.h"
#include "sheet/operations.h"
#include "core/picture.h"

namespace {

using fuzz::finding;

// Pictures up to this many pixels are also compared colour by colour after their round trip.
constexpr std::int64_t kComparedPixels = std::int64_t{64} * 64;

std::vector<std::uint8_t> bmpBytes(const picture::TBitmap& bitmap) {
  picture::MemorySink sink;
  picture::writeBmp(bitmap, sink);
  return sink.bytes();
}

std::unique_ptr<picture::TGraphic> graphicOfKind(std::uint8_t pick) {
  switch (pick % 4) {
    case 0:
      return std::make_unique<picture::TBitmap>();
    case 1:
      return std::make_unique<picture::TIcon>();
    case 2:
      return std::make_unique<picture::TMetafile>();
    default:
      return std::make_unique<picture::TJPEGImage>();
  }
}

// Writes `bitmap` as a BMP file in memory and checks that it reads back to the same picture:
// the same size, the same file when written again, and for small ones the same colours.
void checkRoundTrip(const picture::TBitmap& bitmap) {
  // The file in memory, the bitmap read back and that one's file: the byte vectors are this
  // harness's own, beside the engine's checks, and grow by doubling. A picture whose copies
  // (five times its size, with the growth) do not fit is not tried: the engine cannot weigh
  // memory it is never asked for.
  if (5 * (bitmap.imageSize() + (std::uint64_t{1} << 12)) > picture::availableMemory()) return;
  const std::vector<std::uint8_t> written = bmpBytes(bitmap);
  if (!bitmap.hasPixels()) {
    if (!written.empty()) finding("a bitmap without pixels wrote bytes");
    return;
  }
  picture::TBitmap back;
  try {
    picture::MemorySource source(written);
    back.loadFromSource(source);
  } catch (const picture::PictureError&) {
    finding("a written bitmap does not read back");
  }
  if (back.width() != bitmap.width() || back.height() != bitmap.height()) {
    finding("a written bitmap reads back with another size");
  }
  if (bmpBytes(back) != written) finding("a written bitmap reads back to another file");
  if (std::int64_t{bitmap.width()} * bitmap.height() > kComparedPixels) return;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (!(back.pixel(x, y) == bitmap.pixel(x, y))) finding("a written pixel reads back changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (std::getenv("QUILTORA_FUZZ_OWN_LIMITS") == nullptr) {
    picture::setMemoryLimit(std::uint64_t{256} << 20);
  } else {
    // AddressSanitizer adds an eighth of every allocation as shadow, and libjpeg and libpng
    // allocate beside the engine's checks: inside the group, that much is kept free.
    picture::setMemoryReserve(std::uint64_t{192} << 20);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t kind = data[0];
  const int width = 1 + data[1] % 48;
  const int height = 1 + data[2] % 48;
  const std::span<const std::uint8_t> file(data + 3, size - 3);

  std::unique_ptr<picture::TGraphic> graphic = graphicOfKind(kind);
  try {
    picture::MemorySource source(file);
    graphic->loadFromSource(source);
  } catch (const picture::PictureError&) {
    return 0;
  }

  try {
    // The bitmap view of the loaded picture, as the window and the command line make it.
    picture::TBitmap shown;
    if (auto* bitmap = dynamic_cast<picture::TBitmap*>(graphic.get())) {
      checkRoundTrip(*bitmap);
      shown = picture::TBitmap::create(std::max(bitmap->width(), 1), std::max(bitmap->height(), 1),
                                       bitmap->topDown(), bitmap->format());
      picture::TCanvas(shown).drawBitmap(0, 0, *bitmap);
    } else {
      shown = picture::renderToBitmap(*graphic);
    }
    if (!shown.hasPixels()) return 0;

    // The sheet of 3 by 2 copies, drawn in the bitmap's own format as tiling does.
    if (std::int64_t{shown.width()} * 3 > INT32_MAX) return 0;
    picture::TBitmap sheet =
        picture::TBitmap::create(shown.width(), shown.height(), shown.topDown(), shown.format());
    sheet.setWidth(shown.width() * 3);
    sheet.setHeight(shown.height() * 2);
    picture::TCanvas canvas(sheet);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 3; ++column) {
        canvas.drawBitmap(column * shown.width(), row * shown.height(), shown);
      }
    }
    sheet.pixelsDrawn();
    checkRoundTrip(sheet);

    picture::stretchBitmap(sheet, width, height);
    if (sheet.width() != width || sheet.height() != height) finding("resized to another size");
    checkRoundTrip(sheet);
  } catch (const picture::PictureError&) {
    // Too large for the memory or the format: a clean failure.
  }
  return 0;
}
