#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "io/byte_source.h"
#include "io/formats.h"
#include "sheet/sheet_job.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace testing;

// What a step threw, once `attributed` has seen it.
struct Seen {
  bool pictureError = false;
  bool outOfResources = false;
  FileRole about = FileRole::Unknown;
  std::string text;
};

template <class Throw>
Seen seenThrough(FileRole role, Throw&& raise) {
  Seen seen;
  try {
    attributed(role, raise);
  } catch (const PictureError& e) {
    seen.pictureError = true;
    seen.outOfResources = dynamic_cast<const EOutOfResources*>(&e) != nullptr;
    seen.about = e.about();
    seen.text = e.detailedText();
  } catch (...) {
  }
  return seen;
}

// An error that knows its file keeps it; one that does not takes the step's; what is not a
// PictureError becomes one, memory the system refuses as "Out of system resources".
TEST(ErrorRoles, AStepGivesItsFileToErrorsThatDoNotKnowTheirs) {
  struct Case {
    const char* what;
    void (*raise)();
    Seen expected;
  };
  const Case cases[] = {
      {"memory for a bitmap", [] { throw EOutOfResources("Not enough memory"); },
       {true, true, FileRole::Output, "Not enough memory."}},
      {"a read error", [] { throw EReadError(kStreamReadError); },
       {true, false, FileRole::Input, "Stream read error."}},
      {"refused memory", [] { throw std::bad_alloc(); },
       {true, true, FileRole::Output, "Out of system resources."}},
      {"another exception", [] { throw std::length_error("vector"); },
       {true, false, FileRole::Output, "vector."}},
      {"a write error with its reason", [] { throw EWriteError(kStreamWriteError, ENOSPC); },
       {true, false, FileRole::Output, "Stream write error. No space left on device."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen seen = seenThrough(FileRole::Output, c.raise);
    EXPECT_EQ(seen.pictureError, c.expected.pictureError);
    EXPECT_EQ(seen.outOfResources, c.expected.outOfResources);
    EXPECT_EQ(seen.about, c.expected.about);
    EXPECT_EQ(seen.text, c.expected.text);
  }
  EXPECT_EQ(attributed(FileRole::Input, [] { return 7; }), 7);
}

// The same failure, memory that is not there, is the input's while it is decoded and the
// output's while the sheet is planned.
TEST(ErrorRoles, SheetJobStepsTellWhichFileTheyFailOn) {
  const Format& bmp = *Formats::instance().named("bmp");
  std::vector<std::uint8_t> huge = writeBytes(make24({{Color{1, 2, 3}}}));
  for (std::size_t at : {18, 22}) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(1000000000u >> (8 * i));
  }
  MemorySource hugeSource(huge);
  SheetJob reading(gridRequest(1, 1), bmp);
  const Seen decoded =
      seenThrough(FileRole::Unknown, [&] { reading.decode(hugeSource, bmp); });
  EXPECT_TRUE(decoded.outOfResources);
  EXPECT_EQ(decoded.about, FileRole::Input);

  const std::vector<std::uint8_t> tile = writeBytes(make24({{Color{1, 2, 3}}, {Color{}}}));
  MemorySource tileSource(tile);
  SheetJob making(gridRequest(1, 2147483647, Size{4, 4}), bmp);
  making.decode(tileSource, bmp);
  const Seen planned = seenThrough(FileRole::Unknown, [&] { making.plan(); });
  EXPECT_TRUE(planned.outOfResources);
  EXPECT_EQ(planned.about, FileRole::Output);
}

}  // namespace
}  // namespace picture
