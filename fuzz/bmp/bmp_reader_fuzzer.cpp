// libFuzzer target for the BMP reader. Any input must load or fail with a PictureError; every
// other exception escapes and ends the run as a finding. A picture that loads then goes through
// the writer (and, unless it is large, is read back), is drawn onto a small bitmap of another
// format, plain and stretched, and is finally stretched in place, so that the paths a loaded
// picture takes in the program all see the odd sizes and formats the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "bmp/bmp_writer.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "core/memory.h"
#include "sheet/operations.h"

namespace {

using fuzz::drawTarget;
using fuzz::finding;

// Pictures above this size are written into a CountingSink instead of a MemorySink and not
// read back. Memory touched for the first time is slow, and copying a picture near the memory
// cap into a growing vector, then reading it back, takes seconds: close to the time limit per
// input, for a mostly zero picture that a few bytes declared.
constexpr std::size_t kCopyLimit = std::size_t{16} << 20;

// Counts the bytes written and keeps the file header.
class CountingSink : public picture::ByteSink {
 public:
  void write(const void* bytes, std::size_t count) override {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count && head_.size() < kFileHeaderSize; ++i) {
      head_.push_back(at[i]);
    }
    total_ += count;
  }
  const std::vector<std::uint8_t>& head() const { return head_; }
  std::uint64_t total() const { return total_; }

 private:
  static constexpr std::size_t kFileHeaderSize = 14;
  std::vector<std::uint8_t> head_;
  std::uint64_t total_ = 0;
};

// A file the writer builds (rather than one it hands back as read) states its own length.
void checkStatedLength(const picture::TBitmap& bitmap, std::span<const std::uint8_t> head,
                       std::uint64_t total) {
  if (total == 0) {
    if (bitmap.hasPixels()) finding("a picture with pixels was written as an empty file");
    return;
  }
  if (!bitmap.heldFile().empty()) return;
  if (head.size() < 6 || head[0] != 'B' || head[1] != 'M') finding("no BMP file header written");
  const std::uint32_t stated = std::uint32_t{head[2]} | (std::uint32_t{head[3]} << 8) |
                               (std::uint32_t{head[4]} << 16) | (std::uint32_t{head[5]} << 24);
  if (stated != total) finding("the file header states another length than was written");
}

// What the writer makes of the picture must read back with the same size.
void writeAndReadBack(const picture::TBitmap& bitmap) {
  if (bitmap.imageSize() > kCopyLimit) {
    CountingSink sink;
    picture::writeBmp(bitmap, sink);
    checkStatedLength(bitmap, sink.head(), sink.total());
    return;
  }
  picture::MemorySink sink;
  picture::writeBmp(bitmap, sink);
  checkStatedLength(bitmap, sink.bytes(), sink.bytes().size());
  if (sink.bytes().empty()) return;
  picture::MemorySource source(sink.bytes());
  picture::TBitmap back;
  try {
    back.loadFromSource(source);
  } catch (const picture::EOutOfResources&) {
    return;  // the machine itself is short of memory
  } catch (const picture::PictureError&) {
    finding("the reader refuses a file the writer made");
  }
  if (back.width() != bitmap.width() || back.height() != bitmap.height()) {
    finding("a written file reads back with another size");
  }
}

void exercise(picture::TBitmap& bitmap, std::uint8_t pick) {
  writeAndReadBack(bitmap);
  if (!bitmap.hasPixels()) return;

  picture::TBitmap target = drawTarget(pick);
  picture::TCanvas canvas(target);
  canvas.draw(-1, -2, bitmap);  // cut off at the top left
  canvas.draw(5, 3, bitmap);    // cut off at the bottom right
  canvas.stretchDraw(picture::Rect{-2, 1, 7, 5}, bitmap);

  picture::stretchBitmap(bitmap, 7, 5);
  if (bitmap.width() != 7 || bitmap.height() != 5) finding("stretched to the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Declared sizes that the input cannot back must fail as "not enough memory" long before
  // the fuzzer's own memory limit is reached.
  picture::setMemoryLimit(std::uint64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picture::TBitmap bitmap;
  try {
    picture::MemorySource source(std::span<const std::uint8_t>(data, size));
    bitmap.loadFromSource(source);
  } catch (const picture::PictureError&) {
    return 0;
  }
  const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
  exercise(bitmap, pick);
  return 0;
}
