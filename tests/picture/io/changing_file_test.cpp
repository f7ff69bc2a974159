// A file that changes size while it is read is read as far as it was when it was opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A file can change while it is read only where no lease holds its writers off (a file of
// another owner, a network file system): these files are read so.
class WithoutReadLeases {
 public:
  WithoutReadLeases() { setReadLeases(false); }
  ~WithoutReadLeases() { setReadLeases(true); }
};

TEST(ChangingFile, ReadsAsFarAsTheFileWasWhenOpened) {
  WithoutReadLeases noLeases;
  struct Case {
    const char* name;
    std::size_t newSize;  // what the file is cut to, or grows to, after opening
  };
  const Case cases[] = {
      {"cut to nothing", 0},
      {"cut inside the pixels", 60},
      {"grown", 4000},
  };
  BmpFields fields;
  fields.width = 2;
  fields.height = 2;
  fields.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  const std::vector<std::uint8_t> file = fields.build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.bmp", file);
    FileSource source(dir.path("in.bmp"));
    ASSERT_EQ(::truncate(dir.path("in.bmp").c_str(), static_cast<off_t>(c.newSize)), 0);

    EXPECT_EQ(source.size(), file.size());
    std::vector<std::uint8_t> read = source.readRest(0);
    std::vector<std::uint8_t> expected = file;
    for (std::size_t i = c.newSize; i < expected.size(); ++i) expected[i] = 0;
    EXPECT_EQ(read, expected);
    // Past the size it had, nothing is read, however much is there now.
    std::uint8_t byte = 0;
    EXPECT_THROW(source.readAt(file.size(), &byte, 1), EReadError);
  }
}

}  // namespace
}  // namespace picture
