// The memory the engine counts on: never more than the address-space limit leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/bitmap.h"
#include "core/errors.h"
#include "core/memory.h"

namespace picture {
namespace {

// The child process takes the address-space limit, so the limit never touches the test runner. The
// child reports its result only as an exit code, and the parent checks that code.
TEST(AvailableMemory, KeepsWithinTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's reserved shadow memory leaves no room for an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's reserved shadow memory leaves no room for an address-space limit";
#endif
#endif
  // Flushing before the fork keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first field of statm is the number of pages already mapped, and the limit allows 256 MB
    // on top of them.
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::uint64_t kRoom = std::uint64_t{256} << 20;
    rlimit limit{mapped + kRoom, mapped + kRoom};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    const std::uint64_t available = availableMemory();
    if (available == 0 || available > kRoom) ::_exit(4);
    try {
      BitmapFormat format;
      format.pixelFormat = PixelFormat::Bits32;
      (void)TBitmap::create(10000, 10000, false, format);  // 400 MB
      ::_exit(5);
    } catch (const EOutOfResources& e) {
      // At 4 bytes a pixel the bitmap needs 400 MB, more than the 256 MB of room, so creating it
      // must throw exactly this message.
      if (std::string(e.what()) != "Not enough memory for a bitmap of 10000 by 10000 pixels") ::_exit(6);
    } catch (...) {
      ::_exit(7);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 4: the limit was not counted; 5: the bitmap was made; 6, 7: it failed some other way.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace picture
