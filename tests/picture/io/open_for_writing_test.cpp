// A file that another process has open for writing is not read while it may be half written;
// where the system cannot tell (no lease can be had), it is read as it is. While a file is
// read, writers wait; once it is read, they do not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/errors.h"
#include "core/picture.h"
#include "io/byte_source.h"
#include "sheet/operations.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A file descriptor closed when it goes.
class OpenFile {
 public:
  OpenFile(const std::string& name, int flags) : fd_(::open(name.c_str(), flags | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class OpenForWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("tile.bmp", writeBytes(make24({{kRed, kGreen}})));
    dir.write("other.bmp", writeBytes(make24({{kBlue}, {kBlue}, {kBlue}})));
    name = dir.path("tile.bmp");
  }

  TempDir dir;
  std::string name;
};

TEST_F(OpenForWriting, LoadingAndTilingRefuseTheFileWhileAnotherOpenWrites) {
  struct Case {
    const char* what;
    std::function<void(TPicture&)> read;
  };
  const Case cases[] = {
      {"loading", [&](TPicture& picture) { picture.loadFromFile(name); }},
      {"tiling",
       [&](TPicture& picture) {
         tileImage(
             name, picture, [] { return 2; }, [] { return 1; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPicture picture;
    picture.loadFromFile(dir.path("other.bmp"));
    {
      OpenFile writer(name, O_WRONLY | O_APPEND);
      ASSERT_GE(writer.fd(), 0);
      try {
        c.read(picture);
        ADD_FAILURE() << "read a file open for writing";
      } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + name + "\". Resource temporarily unavailable");
      }
      EXPECT_EQ(sizeText(picture.bitmap()), "1x3");  // the former picture stays
    }
    // The writer has closed it: the file reads.
    c.read(picture);
    EXPECT_EQ(sizeText(picture.bitmap()), std::string(c.what) == "tiling" ? "4x1" : "2x1");
  }
}

TEST_F(OpenForWriting, WritersWaitOnlyWhileTheFileIsRead) {
  {
    FileSource source(name);
    // A writer that will not wait is told to come back, and the reader is not disturbed by
    // the notice the system sends it.
    OpenFile writer(name, O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer.fd(), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    std::uint8_t magic[2] = {};
    source.readAt(0, magic, 2);
    EXPECT_EQ(magic[0], 'B');
  }
  // Read and closed: writers open it at once.
  EXPECT_GE(OpenFile(name, O_WRONLY | O_NONBLOCK).fd(), 0);
  TPicture picture;
  picture.loadFromFile(name);
  EXPECT_GE(OpenFile(name, O_WRONLY | O_NONBLOCK).fd(), 0);
  ASSERT_TRUE(tileImage(
      name, picture, [] { return 1; }, [] { return 1; }));
  EXPECT_GE(OpenFile(name, O_WRONLY | O_NONBLOCK).fd(), 0);
}

TEST_F(OpenForWriting, AFileOfAnotherOwnerIsReadAsItIs) {
  // No lease can be had on another's file: it is read while it is open for writing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  std::filesystem::permissions(
      std::filesystem::path(name).parent_path(),
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
          std::filesystem::perms::others_exec);
  OpenFile writer(name, O_WRONLY | O_APPEND);
  ASSERT_GE(writer.fd(), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    try {
      TPicture picture;
      picture.loadFromFile(name);
      ::_exit(sizeText(picture.bitmap()) == "2x1" ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user, 3: read wrongly, "
                                       "4: the load failed";
}

}  // namespace
}  // namespace picture
