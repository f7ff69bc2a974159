// libFuzzer target for the TIFF reader: any input is described and read or refused with a
// PictureError, a picture read is what its headers described, and one without alpha is written
// by the TIFF sink and must read back with the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/byte_sink.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const picture::TBitmap read = fuzz::checkReader(
      data, size, [](picture::ByteSource& s) { return picture::describeTiffFile(s); },
      [](picture::ByteSource& s) { return picture::readTiffBitmap(s); });
  if (!read.hasPixels() || read.format().alpha) return 0;
  picture::SheetShape shape;
  shape.width = read.width();
  shape.height = read.height();
  shape.format = read.format();
  shape.topDown = read.topDown();
  shape.settings.values = {{"compression", data[0] % 4}};
  picture::MemorySink sink;
  try {
    picture::TiffRowSink writer(shape);
    writer.begin(sink);
    for (int y = 0; y < read.height(); ++y) writer.writeRows(read.scanLine(y), 1, read.stride());
    writer.finish();
  } catch (const picture::EOutOfResources&) {
    return 0;  // the strip buffer under the cap
  }
  picture::MemorySource written(sink.bytes());
  const picture::TBitmap again = picture::readTiffBitmap(written);
  if (again.width() != read.width() || again.height() != read.height()) {
    fuzz::finding("the written TIFF reads back in another size");
  }
  for (int y = 0; y < read.height(); ++y) {
    if (std::memcmp(read.scanLine(y), again.scanLine(y), read.stride()) != 0) {
      fuzz::finding("the written TIFF reads back with other pixels");
    }
  }
  return 0;
}
