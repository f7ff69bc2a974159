// Names that are not regular files are refused at once when read, by every path that reads
// a picture: never a wait for a writer of a named pipe, never bytes from a device.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "core/bitmap.h"
#include "core/errors.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A socket bound at `path`, closed when it goes.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ =
        fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

class UnreadableNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(dir.path("pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder.bmp"));
    // A device under a name of the test's own: reading it is harmless, but endless.
    std::filesystem::create_symlink("/dev/zero", dir.path("zero.bmp"));
    socket = std::make_unique<BoundSocket>(dir.path("socket.bmp"));
    ASSERT_TRUE(socket->bound());
    dir.write("tile.bmp", writeBytes(make24({{kRed, kGreen}})));
  }

  struct Case {
    const char* name;
    const char* reason;
  };
  static constexpr Case kCases[] = {
      {"pipe.bmp", "Is a named pipe"},
      {"zero.bmp", "Is a device"},
      {"socket.bmp", "No such device or address"},  // a socket cannot be opened at all
  };

  std::string message(const Case& c) const {
    return "Cannot open file \"" + dir.path(c.name) + "\". " + c.reason;
  }

  TempDir dir;
  std::unique_ptr<BoundSocket> socket;
};

TEST_F(UnreadableNames, LoadingFailsAtOnceAndKeepsThePicture) {
  TPicture picture;
  picture.loadFromFile(dir.path("tile.bmp"));
  TGraphic* loaded = picture.graphic();
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({"folder.bmp", "Is a directory"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      picture.loadFromFile(dir.path(c.name));
      ADD_FAILURE() << "loaded";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), message(c));
    }
    EXPECT_EQ(picture.graphic(), loaded);
  }
}

TEST_F(UnreadableNames, TilingFailsAtOnceAndKeepsTheSheet) {
  TPicture picture;
  ASSERT_TRUE(tileImage(
      dir.path("tile.bmp"), picture, [] { return 2; }, [] { return 1; }));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      tileImage(
          dir.path(c.name), picture, [] { return 3; }, [] { return 1; });
      ADD_FAILURE() << "tiled";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), message(c));
    }
    EXPECT_EQ(sizeText(picture.bitmap()), "4x1");
  }
  // A folder is no file to tile: nothing happens, as for a name that does not exist.
  EXPECT_FALSE(tileImage(
      dir.path("folder.bmp"), picture, [] { return 3; }, [] { return 1; }));
  EXPECT_EQ(sizeText(picture.bitmap()), "4x1");
}

}  // namespace
}  // namespace picture
