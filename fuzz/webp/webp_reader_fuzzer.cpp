// libFuzzer target for the WebP reader: any input is described and read or refused with a
// PictureError, and a picture read is what its headers described.
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "fuzz_support.h"
#include "webp/webp_reader.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::checkReader(
      data, size, [](picture::ByteSource& s) { return picture::describeWebpFile(s); },
      [](picture::ByteSource& s) { return picture::readWebpBitmap(s); });
  return 0;
}
