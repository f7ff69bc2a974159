// libFuzzer target for the TIFF reader: any input is described and read or refused with a
// PictureError, a picture read is what its headers described, and one without alpha is written
// by the TIFF sink and must read back with the same pixels; written again as a band repeated
// three times, it must give the bytes its rows give.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/byte_sink.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

namespace {

// The TIFF file of `shape`, its rows handed over by `write`.
template <typename Write>
std::vector<std::uint8_t> written(const picture::SheetShape& shape, Write&& write) {
  picture::MemorySink sink;
  picture::TiffRowSink writer(shape);
  writer.begin(sink);
  write(writer);
  writer.finish();
  return sink.bytes();
}

// The picture `read` as three copies down, once as rows and once as a repeated band.
void checkRepeatedBand(const picture::TBitmap& read, picture::SheetShape shape) {
  shape.height = read.height() * 3;
  std::vector<picture::BytePiece> band;
  for (int y = 0; y < read.height(); ++y) band.push_back({read.scanLine(y), read.stride()});
  const auto rows = written(shape, [&](picture::TiffRowSink& writer) {
    for (int copy = 0; copy < 3; ++copy)
      for (int y = 0; y < read.height(); ++y) writer.writeRows(read.scanLine(y), 1, read.stride());
  });
  const auto bands = written(shape, [&](picture::TiffRowSink& writer) {
    writer.writeRepeatedRows(band, 1);
    writer.writeRepeatedRows(band, 2);
  });
  if (rows != bands) fuzz::finding("a repeated band gives other bytes than its rows");
}

}  // namespace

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
  std::vector<std::uint8_t> file;
  try {
    file = written(shape, [&](picture::TiffRowSink& writer) {
      for (int y = 0; y < read.height(); ++y) writer.writeRows(read.scanLine(y), 1, read.stride());
    });
    // Small pictures only, so that each input stays quick.
    if (std::int64_t{read.width()} * read.height() <= (std::int64_t{1} << 20)) {
      checkRepeatedBand(read, shape);
    }
  } catch (const picture::EOutOfResources&) {
    return 0;  // the strip buffer under the cap
  }
  picture::MemorySource source(file);
  const picture::TBitmap again = picture::readTiffBitmap(source);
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
