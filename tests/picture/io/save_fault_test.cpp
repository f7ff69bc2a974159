// Saving under faults: a full disk, a read-only file system, a disk that fails to sync, links,
// special files, long names and interrupting signals. After every failure the former file is
// byte for byte as it was and no temporary file is left; file systems are small tmpfs mounts in
// a private mount namespace.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_filter.h"
#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "core/errors.h"
#include "private_mounts.h"
#include "io/save_target.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector, which then fails any comparison with
// kFormer.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  // A set makes the comparisons ignore the order the directory lists entries in.
  // directory_iterator skips . and .. but lists dot files, so a leftover hidden temporary file
  // would show up.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Fills the file system of `folder` to the last byte with one file.
void fillUp(const std::string& folder) {
  int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<char> block(4096, 'f');
  // Whole 4096-byte blocks are written until one fails or falls short, because fewer than 4096
  // bytes are left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Single bytes then take up what remains, so not even one byte stays free for the save.
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

// A 24-bit picture whose file takes `bytes` or a little more.
TBitmap pictureOfAbout(std::size_t bytes) {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  // Pixel data takes about side*side*3 bytes, so side = 1 + floor(sqrt(bytes/3)). For 64 KiB that
  // is 1 + floor(sqrt(21845.3)) = 148, and 148*148*3 = 65712 bytes of pixels.
  const int side = 1 + static_cast<int>(std::sqrt(static_cast<double>(bytes) / 3.0));
  return TBitmap::create(side, side, false, format);
}

// 6000 bytes of a pattern (i*7+1, kept to one byte), so a partial overwrite or a truncation of the
// former file shows in a byte comparison.
const Bytes kFormer = [] {
  Bytes bytes(6000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}();

// Sets which kind of temporary file saves use, for the length of a scope.
class TemporaryStyle {
 public:
  explicit TemporaryStyle(bool unnamed) { internal::setUnnamedTemporaryFiles(unnamed); }
  // The destructor sets unnamed files back on rather than restoring whatever setting was there
  // before.
  ~TemporaryStyle() { internal::setUnnamedTemporaryFiles(true); }
};

// Every case runs once with each style, unnamed first.
const bool kStyles[] = {true, false};
const char* styleName(bool unnamed) { return unnamed ? "unnamed temporary file" : "named temporary file"; }

TEST(SaveFault, FailuresLeaveTheFormerFileAndNoTemporaryFile) {
  // A temporary file named by lengthening this name would not fit, so this case checks that the
  // save fails for the full disk and not because of the name.
  const std::string longName = std::string(251, 'n') + ".bmp";  // 255 bytes, the usual limit
  struct Case {
    const char* name;
    // Makes the folder's files and returns the name to save to; `former` is what must survive.
    std::function<std::string(const std::string& folder, std::string& former)> setUp;
    const char* message;  // what the failure says, after the path where it names one
    int reason = 0;       // the system's reason a write error carries beside its message
  };
  const Case cases[] = {
      {"disk full",
       [](const std::string& folder, std::string& former) {
         former = folder + "/out.bmp";
         writeAll(former, kFormer);
         // The disk is filled after the former file is written, so the former file exists and only
         // the save's own bytes cannot fit.
         fillUp(folder);
         return former;
       },
       "Stream write error", ENOSPC},
      {"disk full, a name of 255 bytes",
       [&](const std::string& folder, std::string& former) {
         former = folder + "/" + longName;
         writeAll(former, kFormer);
         fillUp(folder);
         return former;
       },
       "Stream write error", ENOSPC},
      {"disk full, a target with two names",
       [](const std::string& folder, std::string& former) {
         former = folder + "/out.bmp";
         writeAll(former, kFormer);
         ::link(former.c_str(), (folder + "/other.bmp").c_str());
         // The second hard link is made before filling up, so the target has two names when the
         // save runs out of space.
         fillUp(folder);
         return former;
       },
       "Stream write error", ENOSPC},
      {"disk full, through a symbolic link",
       [](const std::string& folder, std::string& former) {
         former = folder + "/real.bmp";
         writeAll(former, kFormer);
         ::symlink("real.bmp", (folder + "/link.bmp").c_str());
         fillUp(folder);
         // The save goes to the relative link link.bmp, which resolves to real.bmp in the same
         // folder; kFormer lives in real.bmp.
         return folder + "/link.bmp";
       },
       "Stream write error", ENOSPC},
      {"read-only file system",
       [](const std::string& folder, std::string& former) {
         former = folder + "/out.bmp";
         writeAll(former, kFormer);
         ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
         // The remount comes after the former file is written, so that file stays readable for the
         // check while any new file or write is refused.
         return former;
       },
       "Read-only file system"},
      {"a folder as target",
       [](const std::string& folder, std::string& former) {
         former = folder + "/keep.bmp";
         writeAll(former, kFormer);
         ::mkdir((folder + "/dir.bmp").c_str(), 0755);
         // A folder carries the target's name, and the save must leave both it and keep.bmp as
         // they were.
         return folder + "/dir.bmp";
       },
       "Is a directory"},
      {"a loop of links",
       [](const std::string& folder, std::string& former) {
         former = folder + "/keep.bmp";
         writeAll(former, kFormer);
         ::symlink("b.bmp", (folder + "/a.bmp").c_str());
         ::symlink("a.bmp", (folder + "/b.bmp").c_str());
         // The two links name each other and never resolve, so opening a.bmp fails with ELOOP.
         return folder + "/a.bmp";
       },
       "Too many levels of symbolic links"},
  };
  // An empty result means private mounts could not be had, and the test is then skipped; otherwise
  // the value must be 0.
  auto status = runWithPrivateMounts([&] {
    const TBitmap picture = pictureOfAbout(64 * 1024);
    for (const Case& c : cases) {
      for (bool unnamed : kStyles) {
        SCOPED_TRACE(std::string(c.name) + ", " + styleName(unnamed));
        TemporaryStyle style(unnamed);
        // Each run gets a fresh 256 KiB tmpfs, so runs share no leftovers, and the roughly 64 KiB
        // picture would fit on an empty one but not on a filled one.
        const std::string folder = mountSmallTmpfs(256 * 1024);
        std::string former;
        const std::string target = c.setUp(folder, former);
        // Names are taken after setup, so the filler, the links and the folder are all part of
        // what must stay unchanged.
        const std::set<std::string> before = namesIn(folder);
        try {
          picture.saveToFile(target);
          ADD_FAILURE() << "saved";
        } catch (const PictureError& e) {
          // A message may begin with the path, so only its ending is compared.
          EXPECT_TRUE(std::string(e.what()).ends_with(c.message)) << e.what();
          // Only a write error carries a system reason; any other type counts as -1, so a wrong
          // type fails the check.
          const auto* write = dynamic_cast<const EWriteError*>(&e);
          if (c.reason != 0) {
            EXPECT_EQ(write ? write->reason() : -1, c.reason);
          }
        }
        // former holds kFormer and differs from target in the symbolic-link, folder and loop
        // cases.
        EXPECT_EQ(readAll(former), kFormer);
        EXPECT_EQ(namesIn(folder), before);
      }
    }
  });
  if (!status) GTEST_SKIP() << kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

TEST(SaveFault, SavesThatReachTheirTarget) {
  const TBitmap picture = make24({{kRed, kGreen}, {kBlue, kWhite}});
  // expected is what a save of this picture writes, and it is checked at whichever file the save
  // reached.
  const Bytes expected = writeBytes(picture);
  struct Case {
    const char* name;
    std::function<std::string(const std::string& folder)> setUp;  // returns the name saved to
    std::function<void(const std::string& folder)> check;
  };
  const Case cases[] = {
      {"a live link is written through and stays a link",
       [](const std::string& folder) {
         writeAll(folder + "/real.bmp", kFormer);
         ::symlink("real.bmp", (folder + "/link.bmp").c_str());
         // The save must go through the link to real.bmp and leave link.bmp a link, not a regular
         // file.
         return folder + "/link.bmp";
       },
       [&](const std::string& folder) {
         EXPECT_TRUE(fs::is_symlink(folder + "/link.bmp"));
         EXPECT_EQ(readAll(folder + "/real.bmp"), expected);
       }},
      {"a dangling link creates the file it names",
       [](const std::string& folder) {
         ::mkdir((folder + "/sub").c_str(), 0755);
         ::symlink("sub/new.bmp", (folder + "/link.bmp").c_str());
         // The link points into sub/, which exists but has no new.bmp yet.
         return folder + "/link.bmp";
       },
       [&](const std::string& folder) {
         EXPECT_TRUE(fs::is_symlink(folder + "/link.bmp"));
         EXPECT_EQ(readAll(folder + "/sub/new.bmp"), expected);
         // new.bmp is the only name in sub/, so no temporary file was left beside it.
         EXPECT_EQ(namesIn(folder + "/sub"), std::set<std::string>{"new.bmp"});
       }},
      {"both names of a hard-linked file show the new picture",
       [](const std::string& folder) {
         writeAll(folder + "/one.bmp", kFormer);
         ::link((folder + "/one.bmp").c_str(), (folder + "/two.bmp").c_str());
         return folder + "/one.bmp";
       },
       [&](const std::string& folder) {
         EXPECT_EQ(readAll(folder + "/one.bmp"), expected);
         EXPECT_EQ(readAll(folder + "/two.bmp"), expected);
         // equivalent confirms that the two names still share one file and were not split into two
         // copies.
         EXPECT_TRUE(fs::equivalent(folder + "/one.bmp", folder + "/two.bmp"));
       }},
      {"a name of 255 bytes",
       [](const std::string& folder) {
         const std::string name = folder + "/" + std::string(251, 'n') + ".bmp";
         writeAll(name, kFormer);
         return name;
       },
       [&](const std::string& folder) {
         EXPECT_EQ(readAll(folder + "/" + std::string(251, 'n') + ".bmp"), expected);
       }},
      {"mode, owner and group kept, set-id bits dropped",
       [](const std::string& folder) {
         const std::string name = folder + "/out.bmp";
         writeAll(name, kFormer);
         // Ownership is set only when running as root, and the owner and group checks below run
         // under the same condition.
         if (::geteuid() == 0) ::chown(name.c_str(), 1234, 5678);
         ::chmod(name.c_str(), 06750);
         // The mode set above, 06750, adds set-user-id and set-group-id to rwxr-x---; after the
         // save only 0750 may remain.
         return name;
       },
       [&](const std::string& folder) {
         struct stat info {};
         ASSERT_EQ(::stat((folder + "/out.bmp").c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 07777, 0750u);
         if (::geteuid() == 0) {
           EXPECT_EQ(info.st_uid, 1234u);
           EXPECT_EQ(info.st_gid, 5678u);
         }
         EXPECT_EQ(readAll(folder + "/out.bmp"), expected);
       }},
      {"a device node is written to, never replaced",
       [](const std::string& folder) {
         const std::string name = folder + "/null.bmp";
         // makedev(1, 3) is the null character device on Linux. Where mknod is refused, the child
         // ends with kMountsRefused.
         if (::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) ::_exit(kMountsRefused);
         return name;
       },
       [&](const std::string& folder) {
         struct stat info {};
         ASSERT_EQ(::lstat((folder + "/null.bmp").c_str(), &info), 0);
         EXPECT_TRUE(S_ISCHR(info.st_mode));
         // lstat shows the node is still a character device with the same numbers, so it was not
         // replaced by a regular file.
         EXPECT_EQ(info.st_rdev, makedev(1, 3));
       }},
  };
  auto status = runWithPrivateMounts([&] {
    for (const Case& c : cases) {
      for (bool unnamed : kStyles) {
        SCOPED_TRACE(std::string(c.name) + ", " + styleName(unnamed));
        TemporaryStyle style(unnamed);
        // 1 MiB is ample for these small pictures.
        const std::string folder = mountSmallTmpfs(1 << 20);
        const std::string target = c.setUp(folder);
        std::set<std::string> before = namesIn(folder);
        // The target's name is added because a save that creates a file adds it; for the dangling
        // link the name is already there and the insert changes nothing.
        before.insert(fs::path(target).filename());
        EXPECT_NO_THROW(picture.saveToFile(target));
        c.check(folder);
        EXPECT_EQ(namesIn(folder), before);
      }
    }
  });
  if (!status) GTEST_SKIP() << kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

TEST(SaveFault, APipeWithAReaderReceivesThePicture) {
  TempDir dir;
  const std::string pipe = dir.path("pipe.bmp");
  // The save gets a FIFO in place of a regular file; it must write into it and leave it a FIFO.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const TBitmap picture = make24({{kRed, kGreen, kBlue}});
  Bytes received;
  std::thread reader([&] {
    // Opening a FIFO for reading blocks until some writer opens it.
    int fd = ::open(pipe.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.insert(received.end(), buffer, buffer + got);
    }
    ::close(fd);
  });
  // The writer opens without waiting, so it waits for the reader to be there first.
  bool saved = false;
  // Until the reader thread has the FIFO open, the save fails with EFCreateError. 2000 tries 5 ms
  // apart allow about 10 seconds.
  for (int attempt = 0; attempt < 2000 && !saved; ++attempt) {
    try {
      picture.saveToFile(pipe);
      saved = true;
    } catch (const EFCreateError&) {
      ::usleep(5000);
    }
  }
  // Once the save closes its end, the reader's read returns 0 and the thread ends, so after the
  // join received holds every byte.
  reader.join();
  ASSERT_TRUE(saved);
  EXPECT_EQ(received, writeBytes(picture));
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  // lstat confirms the FIFO was written into and not replaced.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(SaveFault, APipeWithoutReaderFailsAtOnce) {
  TempDir dir;
  const std::string pipe = dir.path("pipe.bmp");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  try {
    make24({{kRed}}).saveToFile(pipe);
    ADD_FAILURE() << "saved";
  } catch (const EFCreateError& e) {
    // With no reader, opening for writing without waiting fails with ENXIO, whose text ends the
    // message.
    EXPECT_EQ(e.what(), "Cannot create file \"" + pipe + "\". No such device or address");
  }
}

// A save interrupted by a signal: the program ends as the signal says, and nothing is left.
TEST(SaveFault, InterruptedSaveLeavesNothingBehind) {
  struct Case {
    int signal;
    bool unnamed;
  };
  // SIGINT, SIGTERM and SIGHUP are tried with both temporary styles.
  const Case cases[] = {
      {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true},    {SIGINT, false},
      {SIGTERM, false}, {SIGHUP, false}, {SIGKILL, true},  // no name exists to be left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + ", " + styleName(c.unnamed));
    TempDir dir;
    dir.write("out.bmp", kFormer);
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      internal::setUnnamedTemporaryFiles(c.unnamed);
      ::signal(c.signal, SIG_DFL);
      // The signal is reset to its default just above, so after any cleanup the save does, the
      // child must still end by this very signal, as WTERMSIG checks.
      writeFileReplacing(dir.path("out.bmp"), [&](ByteSink& sink) {
        // The signal is raised after 100000 bytes are written and before the rest, so a temporary
        // file exists when it lands.
        const Bytes part(100000, 0x55);
        sink.write(part.data(), part.size());
        ::kill(::getpid(), c.signal);
        sink.write(part.data(), part.size());
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(dir.read("out.bmp"), kFormer);
    // dir.path("") is the folder itself, and only the former file may be in it.
    EXPECT_EQ(namesIn(dir.path("")), std::set<std::string>{"out.bmp"});
  }
}

// A folder that takes no new file: the target is overwritten in place from a complete copy
// staged in the temporary folder.
TEST(SaveFault, AFolderThatRefusesNewFilesIsWrittenInPlace) {
  const TBitmap picture = make24({{kRed, kGreen}});
  auto status = runWithPrivateMounts([&] {
    const std::string root = mountSmallTmpfs(1 << 20);
    const std::string folder = root + "/locked";
    const std::string scratch = root + "/scratch";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir(scratch.c_str(), 01777);
    // scratch gets mode 01777, world-writable with the sticky bit, so the child can stage its copy
    // there as any user.
    writeAll(folder + "/out.bmp", kFormer);
    // The inode number is kept to prove later that the file was written in place and not replaced.
    struct stat before {};
    ::stat((folder + "/out.bmp").c_str(), &before);
    constexpr uid_t kNobody = 65534;
    ::chown((folder + "/out.bmp").c_str(), kNobody, kNobody);
    // The file was given to nobody so the child can write it after becoming nobody. Without root,
    // a read-only folder mode refuses new files; root ignores that mode, hence the switch to
    // another user in the child.
    if (::geteuid() != 0) ::chmod(folder.c_str(), 0555);

    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      // As root the folder refuses nobody but another user: become one.
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(3);
      }
      ::setenv("TMPDIR", scratch.c_str(), 1);
      // TMPDIR, set just above, sends the staged copy to scratch, which must be empty afterwards.
      try {
        picture.saveToFile(folder + "/out.bmp");
      } catch (const PictureError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ::_exit(2);
      }
      ::_exit(0);
    }
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    ASSERT_TRUE(WIFEXITED(childStatus));
    ASSERT_EQ(WEXITSTATUS(childStatus), 0);
    EXPECT_EQ(readAll(folder + "/out.bmp"), writeBytes(picture));
    struct stat after {};
    ::stat((folder + "/out.bmp").c_str(), &after);
    // The same inode shows that the new bytes went into the existing file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.bmp"});
    EXPECT_TRUE(namesIn(scratch).empty());
    ::chmod(folder.c_str(), 0755);
  });
  if (!status) GTEST_SKIP() << kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

// Every sync fails, as on a disk that reports an error. A save over a file that was there must
// then fail and keep that file: it would not if the new file took the name before its sync, or
// were never synced.
TEST(SaveFault, AReplacementIsOnDiskBeforeItTakesTheName) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir)> before;     // before the save begins
    std::function<void(const TempDir& dir)> meanwhile;  // while its bytes are written
    bool formerKept;  // false where the file is written in place and only the failure shows
  };
  // A file that was there must survive the failed save; the hard-linked file is written in place,
  // so only the failure is checked for it.
  const Case cases[] = {
      {"a file that was there", [](const TempDir& dir) { dir.write("out.bmp", kFormer); }, {},
       true},
      {"a file that appears while the save is written", {},
       [](const TempDir& dir) { dir.write("out.bmp", kFormer); }, true},
      {"a file with two names, written in place",
       [](const TempDir& dir) {
         dir.write("out.bmp", kFormer);
         ::link(dir.path("out.bmp").c_str(), dir.path("two.bmp").c_str());
       },
       {}, false},
  };
  // Each call in kDiskWaits fails with EIO inside the body. An empty result means the call filter
  // is unavailable, and the test is skipped.
  auto status = runWithCallsAnswered(kDiskWaits, CallAnswer::kFailWithEio, [&] {
    const Bytes content(100000, 0x55);
    for (const Case& c : cases) {
      for (bool unnamed : kStyles) {
        SCOPED_TRACE(std::string(c.name) + ", " + styleName(unnamed));
        TemporaryStyle style(unnamed);
        TempDir dir;
        if (c.before) c.before(dir);
        // Names are taken after before() runs, and out.bmp is added for the meanwhile case, so a
        // leftover temporary file shows as an extra name.
        std::set<std::string> names = namesIn(dir.path(""));
        names.insert("out.bmp");
        try {
          writeFileReplacing(dir.path("out.bmp"), [&](ByteSink& sink) {
            // The file appears only after the save has started, so the save cannot count on a
            // check it made at its start.
            if (c.meanwhile) c.meanwhile(dir);
            sink.write(content.data(), content.size());
          });
          ADD_FAILURE() << "saved although the disk failed";
        } catch (const PictureError& e) {
          // The failing sync comes out as the plain stream write error.
          EXPECT_STREQ(e.what(), kStreamWriteError);
        }
        // For the hard-linked file, written in place, the content after the failed sync is not
        // checked.
        if (c.formerKept) {
          EXPECT_EQ(dir.read("out.bmp"), kFormer);
        }
        EXPECT_EQ(namesIn(dir.path("")), names);
      }
    }
  });
  if (!status) GTEST_SKIP() << kNoCallFilter;
  EXPECT_EQ(*status, 0);
}

// Any call that waits for the disk ends the process (with SIGSYS): a save that creates a new
// file has nothing at stake and must make none.
TEST(SaveFault, ANewFileIsSavedWithoutWaitingForTheDisk) {
  const TBitmap picture = make24({{kRed, kGreen}, {kBlue, kWhite}});
  struct Case {
    const char* name;
    const char* saveTo;
    const char* created;           // where the file appears
    std::set<std::string> inSub;  // the names in sub/ after the save
  };
  const Case cases[] = {
      {"a new name", "out.bmp", "out.bmp", {}},
      {"a dangling link", "link.bmp", "sub/new.bmp", {"new.bmp"}},
  };
  // Here any disk-waiting call kills the process with SIGSYS, which the exit status 128 + SIGSYS
  // shows below.
  auto status = runWithCallsAnswered(kDiskWaits, CallAnswer::kEndProcess, [&] {
    for (const Case& c : cases) {
      for (bool unnamed : kStyles) {
        SCOPED_TRACE(std::string(c.name) + ", " + styleName(unnamed));
        TemporaryStyle style(unnamed);
        TempDir dir;
        ::mkdir(dir.path("sub").c_str(), 0755);
        ::symlink("sub/new.bmp", dir.path("link.bmp").c_str());
        EXPECT_NO_THROW(picture.saveToFile(dir.path(c.saveTo)));
        EXPECT_EQ(dir.read(c.created), writeBytes(picture));
        // The expected top-level listing is sub, link.bmp and the saved name. In the link case
        // that name is link.bmp again, and the new file lands in sub/.
        std::set<std::string> top{"sub", "link.bmp"};
        top.insert(c.saveTo);
        EXPECT_EQ(namesIn(dir.path("")), top);
        EXPECT_EQ(namesIn(dir.path("sub")), c.inSub);
      }
    }
  });
  if (!status) GTEST_SKIP() << kNoCallFilter;
  EXPECT_EQ(*status, 0) << (*status == 128 + SIGSYS ? "a save waited for the disk" : "");
}

// Unsynced, a new file's last write errors come with its close (a network file system's): a
// close that fails leaves no file behind, and the save fails.
TEST(SaveFault, ANewFileWhoseCloseFailsIsNotNamed) {
  TempDir dir;
  // Only close is filtered, so writes succeed and the error first shows at close.
  auto status = runWithCallsAnswered({SYS_close}, CallAnswer::kFailWithEio, [&] {
    for (bool unnamed : kStyles) {
      SCOPED_TRACE(styleName(unnamed));
      TemporaryStyle style(unnamed);
      try {
        make24({{kRed}}).saveToFile(dir.path("out.bmp"));
        ADD_FAILURE() << "saved although the close failed";
      } catch (const PictureError& e) {
        EXPECT_STREQ(e.what(), kStreamWriteError);
      }
      // The folder was empty before and must stay empty after each style, so neither out.bmp nor
      // any temporary file remains.
      EXPECT_TRUE(namesIn(dir.path("")).empty());
    }
  });
  if (!status) GTEST_SKIP() << kNoCallFilter;
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace picture
