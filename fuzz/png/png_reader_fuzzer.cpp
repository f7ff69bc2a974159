// libFuzzer target for the PNG reader and writer. Any input must load or fail with a
// PictureError; every other exception escapes and ends the run as a finding. A picture that
// loads is written as PNG into memory, with what it says of resolution and colour space, and
// read back, which must give the same size, format, pixel bytes and facts; and it is drawn, cut
// off, onto a small bitmap. A sheet of 3 by 2 copies of it, written from the copies' rows at a
// level the input's first byte picks, must read back as those copies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "core/memory.h"
#include "png/png_reader.h"
#include "png/png_writer.h"
#include "sheet/grid_rows.h"

namespace {

using fuzz::drawTarget;
using fuzz::finding;

// The bytes of row y that hold pixels (not the padding).
std::size_t usedBytes(const picture::TBitmap& bitmap) {
  return static_cast<std::size_t>(
      (static_cast<std::uint64_t>(bitmap.width()) * bitmap.bitsPerPixel() + 7) / 8);
}

// Writes 3 by 2 copies of `tile` as a PNG sheet and checks what reads back.
void checkSheet(const picture::TBitmap& tile, int level) {
  constexpr int kAcross = 3;
  constexpr int kDown = 2;
  constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;
  if (std::int64_t{tile.width()} * tile.height() * kAcross * kDown > kMostPixels) return;
  picture::SheetShape shape;
  shape.width = tile.width() * kAcross;
  shape.height = tile.height() * kDown;
  shape.format = tile.format();
  shape.settings.values = {{picture::kPngCompressionOption, level}};
  picture::MemorySink sink;
  try {
    picture::PngRowSink rows(shape);
    rows.begin(sink);
    picture::writeGridRows(tile, kAcross, kDown, rows);
    rows.finish();
  } catch (const picture::PictureError&) {
    return;  // out of memory under the cap
  }
  picture::MemorySource written(sink.bytes());
  bool alpha = false;
  const picture::TBitmap sheet = picture::readPngBitmap(written, &alpha, nullptr);
  if (sheet.width() != shape.width || sheet.height() != shape.height) {
    finding("the PNG sheet reads back in another size");
  }
  if (tile.bitsPerPixel() < 8) return;  // copies that share bytes: the size is what is checked
  const std::size_t bytes = usedBytes(tile);
  for (int y = 0; y < sheet.height(); ++y) {
    for (int c = 0; c < kAcross; ++c) {
      if (std::memcmp(sheet.scanLine(y) + c * bytes, tile.scanLine(y % tile.height()), bytes) != 0) {
        finding("the PNG sheet reads back with other pixels than its copies");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picture::TBitmap read;
  bool alpha = false;
  picture::ImageFacts facts;
  try {
    picture::MemorySource source(std::span<const std::uint8_t>(data, size));
    read = picture::readPngBitmap(source, &alpha, &facts);
  } catch (const picture::PictureError&) {
    return 0;
  }
  if (!read.hasPixels()) finding("a loaded PNG has no pixels");
  if (alpha && read.bitsPerPixel() != 32) finding("alpha outside a 32-bit bitmap");

  picture::MemorySink sink;
  picture::SheetShape shape;
  shape.width = read.width();
  shape.height = read.height();
  shape.format = read.format();
  shape.facts = facts;
  try {
    picture::writePngOfShape(read, sink, shape);
  } catch (const picture::PictureError&) {
    return 0;  // out of memory for the row buffers under the cap
  }
  picture::MemorySource written(sink.bytes());
  bool alphaAgain = false;
  picture::ImageFacts factsAgain;
  const picture::TBitmap again = picture::readPngBitmap(written, &alphaAgain, &factsAgain);
  // A file's four-byte numbers stop at 2^31 - 1; the writer holds larger ones to that.
  std::optional<picture::Resolution> resolution = facts.resolution;
  if (resolution) {
    resolution->x = std::min<std::uint32_t>(resolution->x, 0x7FFFFFFF);
    resolution->y = std::min<std::uint32_t>(resolution->y, 0x7FFFFFFF);
  }
  if (factsAgain.resolution != resolution || factsAgain.iccProfile != facts.iccProfile ||
      (facts.iccProfile.empty() && factsAgain.srgbIntent != facts.srgbIntent)) {
    finding("the written PNG reads back with another resolution or colour space");
  }
  if (again.width() != read.width() || again.height() != read.height() ||
      again.bitsPerPixel() != read.bitsPerPixel() || alphaAgain != alpha) {
    finding("the written PNG reads back in another size or format");
  }
  for (int y = 0; y < read.height(); ++y) {
    if (std::memcmp(read.scanLine(y), again.scanLine(y), usedBytes(read)) != 0) {
      finding("the written PNG reads back with other pixels");
    }
  }
  if (read.bitsPerPixel() <= 8 && read.format().colorTable != again.format().colorTable) {
    finding("the written PNG reads back with another colour table");
  }

  checkSheet(read, data[0] % 10);

  picture::TBitmap target = drawTarget(data[size - 1]);
  picture::TCanvas canvas(target);
  canvas.draw(-1, -2, read);
  canvas.draw(5, 3, read);
  return 0;
}
