// GIF: the first frame, as the file's colour table in 8 bits, or with alpha where it has a
// transparent colour or leaves part of its screen uncovered; interlaced frames in their order;
// damaged files refused with giflib's reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/errors.h"
#include "gif/gif_reader.h"
#include "io/byte_source.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

Bytes seed(const std::string& name) {
  std::ifstream in(std::string(QUILTORA_FUZZ_SEEDS) + "/gif/seeds/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TBitmap read(const std::string& name) {
  const Bytes bytes = seed(name);
  MemorySource source(bytes);
  const std::optional<SourceShape> shape = describeGifFile(source);
  TBitmap bitmap = readGifBitmap(source);
  EXPECT_TRUE(shape && shape->width == bitmap.width() && shape->height == bitmap.height() &&
              shape->format.alpha == bitmap.format().alpha);
  return bitmap;
}

TEST(GifReader, FirstFramesInTheirFormat) {
  const TBitmap plain = read("plain_7x5.gif");
  EXPECT_EQ(plain.bitsPerPixel(), 8);
  EXPECT_EQ(plain.width(), 7);
  EXPECT_EQ(pixelsOf(read("interlaced_7x5.gif")), pixelsOf(plain));
  const TBitmap animated = read("animated_7x5.gif");
  EXPECT_EQ(animated.width(), 7);
  EXPECT_EQ(animated.height(), 5);

  const TBitmap transparent = read("transparent_7x5.gif");
  ASSERT_TRUE(transparent.format().alpha);
  int clear = 0;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) clear += transparent.scanLine(y)[4 * x + 3] == 0;
  }
  EXPECT_GT(clear, 0);
  EXPECT_LT(clear, 35);

  // A 7x5 frame at (3, 2) on a 12x9 screen: the rest of the screen is transparent.
  const TBitmap offset = read("offset_frame.gif");
  ASSERT_EQ(offset.width(), 12);
  ASSERT_EQ(offset.height(), 9);
  EXPECT_EQ(offset.scanLine(0)[3], 0);
  EXPECT_EQ(offset.scanLine(2)[4 * 3 + 3], 255);
  EXPECT_EQ(pixelsOf(offset)[2][3], pixelsOf(plain)[0][0]);
}

TEST(GifReader, DamagedFilesAreRefusedWithTheReason) {
  Bytes cut = seed("plain_7x5.gif");
  cut.resize(cut.size() - 12);
  const Bytes cases[] = {seed("cut.gif"), cut, Bytes{'G', 'I', 'F', '8', '9', 'a'}};
  for (const Bytes& bytes : cases) {
    MemorySource source(bytes);
    try {
      readGifBitmap(source);
      ADD_FAILURE() << "read a damaged file";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(std::string(e.what()).rfind("GIF image is not valid: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace picture
