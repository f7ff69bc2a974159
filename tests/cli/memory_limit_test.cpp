// quiltora-tile under a memory limit: inside a control group of 1 GiB made by the test, inputs
// and options that ask for more memory than that fail with the size message or run within it;
// none is killed by the kernel. And a file that declares far more rows than it holds is saved
// without those rows ever becoming resident.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "private_mounts.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = QUILTORA_TILE_PATH;
constexpr std::uint64_t kGroupLimit = std::uint64_t{1} << 30;

// Appends the low `count` bytes of `value`, least significant first.
void putLittleEndian(Bytes& b, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putU16(Bytes& b, std::uint32_t v) { putLittleEndian(b, v, 2); }
void putU32(Bytes& b, std::uint32_t v) { putLittleEndian(b, v, 4); }

// A BMP file with a 40-byte header that declares `width` by `height` and holds `pixelBytes`
// bytes of pixels (which may be far fewer than it declares).
Bytes bmpDeclaring(std::int32_t width, std::int32_t height, int bitCount, std::size_t pixelBytes) {
  Bytes b{'B', 'M'};
  putU32(b, static_cast<std::uint32_t>(54 + pixelBytes));
  putU32(b, 0);
  putU32(b, 54);
  putU32(b, 40);
  putU32(b, static_cast<std::uint32_t>(width));
  putU32(b, static_cast<std::uint32_t>(height));
  putU16(b, 1);
  putU16(b, static_cast<std::uint32_t>(bitCount));
  for (int i = 0; i < 6; ++i) putU32(b, 0);
  for (std::size_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<std::uint8_t>(i * 13));
  return b;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small baseline JPEG made by libjpeg-turbo's cjpeg, its frame header then set to declare
// `side` by `side`; empty when cjpeg is missing.
Bytes jpegDeclaring(const fs::path& folder, int side) {
  const fs::path ppm = folder / "small.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) out << char(i * 4) << char(255 - i * 4) << char(i);
  }
  const fs::path jpg = folder / "small.jpg";
  const std::string command = "cjpeg -baseline " + ppm.string() + " > " + jpg.string();
  if (std::system(command.c_str()) != 0) return {};
  Bytes bytes = readFile(jpg);
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // start of frame: height, then width
      bytes[i + 5] = static_cast<std::uint8_t>(side >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(side);
      bytes[i + 7] = static_cast<std::uint8_t>(side >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(side);
      return bytes;
    }
  }
  return {};
}

// A memory control group below the test's own, removed with the object.
class MemoryGroup {
 public:
  // Makes the group with `limit`; folder() is empty when the machine allows none.
  explicit MemoryGroup(std::uint64_t limit) {
    std::ifstream membership("/proc/self/cgroup");
    std::string v1Path, v2Path;
    for (std::string line; std::getline(membership, line);) {
      const auto first = line.find(':');
      const auto second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
      if (controllers == ",," && line.compare(0, first, "0") == 0) v2Path = line.substr(second + 1);
      if (controllers.find(",memory,") != std::string::npos) v1Path = line.substr(second + 1);
    }
    const std::string name = "quiltora-test-" + std::to_string(::getpid());
    if (!v2Path.empty() && fs::exists("/sys/fs/cgroup/cgroup.controllers")) {
      tryMake("/sys/fs/cgroup" + (v2Path == "/" ? "" : v2Path) + "/" + name, "memory.max", limit);
    }
    if (folder_.empty() && !v1Path.empty() && fs::exists("/sys/fs/cgroup/memory")) {
      tryMake("/sys/fs/cgroup/memory" + (v1Path == "/" ? "" : v1Path) + "/" + name,
              "memory.limit_in_bytes", limit);
    }
  }
  ~MemoryGroup() {
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  void tryMake(const std::string& folder, const std::string& limitFile, std::uint64_t limit) {
    if (::mkdir(folder.c_str(), 0755) != 0) return;
    std::ofstream out(folder + "/" + limitFile);
    out << limit;
    out.close();
    if (!out) {
      ::rmdir(folder.c_str());
      return;
    }
    folder_ = folder;
  }

  std::string folder_;
};

struct Outcome {
  int status = -1;  // the exit code, or 128 + the signal that ended the program
  std::string err;
  long peakKib = 0;
};

// Runs the program in `cwd`, in the control group `group` when one is given, with standard
// input read from `input` when one is given.
Outcome runTile(const std::vector<std::string>& args, const fs::path& cwd,
                const std::string& group = "", const std::string& input = "") {
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const fs::path errFile = cwd / "stderr.txt";
  const std::string errName = errFile.string();
  const std::string folder = cwd.string();
  const std::string procs = group + "/cgroup.procs";
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (!group.empty()) {
      const std::string pid = std::to_string(::getpid());
      int fd = ::open(procs.c_str(), O_WRONLY);
      if (fd < 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        ::_exit(125);
      }
      ::close(fd);
    }
    ::signal(SIGPIPE, SIG_DFL);
    int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    if (!input.empty()) {
      int in = ::open(input.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome run;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKib = usage.ru_maxrss;
  Bytes err = readFile(errFile);
  run.err.assign(err.begin(), err.end());
  fs::remove(errFile);
  return run;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quiltora-mem-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

TEST(CliMemory, NothingIsKilledInAOneGibibyteGroup) {
  MemoryGroup group(kGroupLimit);
  if (group.folder().empty()) {
    GTEST_SKIP() << "no memory control group can be made here (needs cgroup v2 with the memory "
                    "controller, or v1's memory hierarchy, and the right to make a group)";
  }
  TempDir dir;
  const Bytes small = bmpDeclaring(64, 64, 24, 64 * 64 * 3);
  writeFile(dir.root() / "small.bmp", small);
  writeFile(dir.root() / "huge24.bmp", bmpDeclaring(65535, 65535, 24, 9 * 1024));
  writeFile(dir.root() / "huge32.bmp", bmpDeclaring(30000, 30000, 32, 4 * 1024));
  writeFile(dir.root() / "huge.wmf", cli_test::wmfDeclaring(16384));
  const Bytes jpeg = jpegDeclaring(dir.root(), 65500);
  if (!jpeg.empty()) writeFile(dir.root() / "huge.jpg", jpeg);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"resize far past the limit", {"--size", "20000x20000", "small.bmp", "out.bmp"}},
      {"a sheet past the limit, then resized",
       {"--across", "300", "--down", "300", "--size", "100x100", "small.bmp", "out.bmp"}},
      {"9 KB declaring 65535 by 65535", {"huge24.bmp", "out.bmp"}},
      {"4 KB declaring 30000 by 30000 at 32 bits", {"huge32.bmp", "out.bmp"}},
      {"a metafile declaring 16384 by 16384", {"huge.wmf", "out.bmp"}},
      {"a JPEG declaring 65500 by 65500", {"huge.jpg", "out.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(dir.root() / c.args[c.args.size() - 2])) {
      std::printf("skipped \"%s\": its input could not be made here\n", c.name);
      continue;
    }
    Outcome run = runTile(c.args, dir.root(), group.folder());
    ASSERT_NE(run.status, 125) << "the child could not join the group";
    EXPECT_LT(run.status, 128) << "ended by a signal: " << run.err;
    if (run.status != 0) {
      EXPECT_EQ(run.status, 1);
      // A result that could never be a BMP file may be refused as such before its memory is
      // weighed; either is a clean end.
      EXPECT_TRUE(run.err.find("Not enough memory for a bitmap of") != std::string::npos ||
                  run.err.find("The picture is too large for a BMP file") != std::string::npos)
          << run.err;
    }
    std::error_code ignored;
    fs::remove(dir.root() / "out.bmp", ignored);
    // No temporary file of a save is left, whatever became of the run.
    for (const auto& entry : fs::directory_iterator(dir.root())) {
      EXPECT_NE(entry.path().filename().string().rfind(".quiltora-", 0), 0u) << entry.path();
    }
  }
}

// A sheet that can only fail the 4 GiB limit of a BMP file is refused for that from the
// headers of its BMP source, before the source (whose pixels alone need 12 GB) is loaded:
// neither the memory the source needs nor the time to read it comes first.
TEST(CliMemory, BmpSheetPastTheFileLimitIsRefusedFromTheSourceHeaders) {
  MemoryGroup group(kGroupLimit);
  if (group.folder().empty()) GTEST_SKIP() << "no memory control group can be made here";
  TempDir dir;
  writeFile(dir.root() / "huge24.bmp", bmpDeclaring(65535, 65535, 24, 9 * 1024));
  Outcome run = runTile({"--across", "2", "huge24.bmp", "out.bmp"}, dir.root(), group.folder());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quiltora-tile: out.bmp: The picture is too large for a BMP file.\n");
  EXPECT_FALSE(fs::exists(dir.root() / "out.bmp"));
}

// The peak a save of the 3.6 GB picture may reach; AddressSanitizer's shadow of the buffer
// (an eighth of it) comes on top in the sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakLimitKib = (256 + 3600 / 8) * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kPeakLimitKib = (256 + 3600 / 8) * 1024;
#else
constexpr long kPeakLimitKib = 256 * 1024;
#endif
#else
constexpr long kPeakLimitKib = 256 * 1024;
#endif

// Saved onto a device (the test's own null device in a private /dev), the 3.6 GB picture of a
// 4 KB file is written without its missing rows ever being read.
TEST(CliMemory, RowsAFileDoesNotHoldNeverBecomeResident) {
  TempDir dir;
  writeFile(dir.root() / "huge32.bmp", bmpDeclaring(30000, 30000, 32, 4 * 1024));
  auto status = picture::testing::runWithPrivateMounts([&] {
    struct statfs info {};
    constexpr long kTmpfsMagic = 0x01021994;
    if (::mount("tmpfs", "/dev", "tmpfs", 0, "size=1m,mode=0755") != 0 ||
        ::statfs("/dev", &info) != 0 || info.f_type != kTmpfsMagic ||
        ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0) {
      ::_exit(picture::testing::kMountsRefused);
    }
    Outcome run = runTile({"huge32.bmp", "/dev/null"}, dir.root());
    if (run.status == 1 && run.err.find("Not enough memory") != std::string::npos) {
      std::printf("skipped: this machine has not 3.6 GB to give\n");
      return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKib, kPeakLimitKib) << "peak resident set in KiB";
  });
  if (!status) GTEST_SKIP() << picture::testing::kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

// A resize is written row by row in either file format: the run's peak stays far below the
// 96 MB the stretched picture would take in memory.
TEST(CliMemory, AResizeHoldsOnlyABandOfItsRows) {
  constexpr long kLimitKib = 40 * 1024;
  TempDir dir;
  writeFile(dir.root() / "small.bmp", bmpDeclaring(64, 64, 24, 64 * 64 * 3));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"BMP", {"--size", "6000x4000", "small.bmp", "out.bmp"}},
      {"PNG", {"--size", "6000x4000", "small.bmp", "out.png"}},
      {"PNG of a sheet of copies",
       {"--across", "300", "--down", "200", "--size", "6000x4000", "small.bmp", "out.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKib, kLimitKib) << "peak resident set in KiB";
    EXPECT_TRUE(fs::exists(dir.root() / c.args.back()));
  }
}

// The CRC of a PNG chunk over `bytes` (its type and data).
std::uint32_t pngCrc(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG file of a 4 by 3 picture whose header is followed by a chunk that declares 1.7 GB and
// ends with the file after a few bytes: a text chunk (skipped), or a colour profile (read).
Bytes pngWithHugeChunk(bool profile = false) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const Bytes ihdr{'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 3, 8, 2, 0, 0, 0};
  b.insert(b.end(), ihdr.begin(), ihdr.end());
  const std::uint32_t crc = pngCrc(ihdr);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(crc >> shift));
  const Bytes text{0x66, 0x00, 0x00, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e', 0, '2', '0'};
  const Bytes icc{0x66, 0x00, 0x00, 0x25, 'i', 'C', 'C', 'P', 'p', 'r', 'o', 'f', 0, 0, 0x78, 0x9C};
  const Bytes& chunk = profile ? icc : text;
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

// An icon whose one image is `png`.
Bytes iconHolding(const Bytes& png) {
  Bytes b;
  putU16(b, 0);
  putU16(b, 1);
  putU16(b, 1);
  b.insert(b.end(), {4, 3, 0, 0});
  putU16(b, 1);
  putU16(b, 32);
  putU32(b, static_cast<std::uint32_t>(png.size()));
  putU32(b, 22);
  b.insert(b.end(), png.begin(), png.end());
  return b;
}

// A chunk whose length passes the end of the file is refused without libpng first taking the
// memory its length asks for, whether the PNG file is read by itself or inside an icon, and
// whether libpng skips the chunk or reads it.
TEST(CliMemory, AChunkLongerThanItsFileTakesNoMemory) {
  constexpr long kLimitKib = 64 * 1024;
  TempDir dir;
  writeFile(dir.root() / "text.png", pngWithHugeChunk());
  writeFile(dir.root() / "text.ico", iconHolding(pngWithHugeChunk()));
  writeFile(dir.root() / "profile.png", pngWithHugeChunk(true));
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {{"text.png", "PNG image is not valid"},
                        {"text.ico", "Icon image is not valid"},
                        {"profile.png", "PNG image is not valid"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome run = runTile({c.input, "out.bmp"}, dir.root());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_LT(run.peakKib, kLimitKib) << "peak resident set in KiB";
  }
}

// A JPEG file of a few hundred bytes whose frame header declares 64250 by 64250 pixels: cjpeg's
// 16 by 16 file with the frame's size changed. Empty when cjpeg is missing.
Bytes jpegDeclaringHugeSize(const fs::path& dir) {
  if (!cli_test::haveTool("cjpeg")) return {};
  const std::string ppm = (dir / "small.ppm").string();
  Bytes pixels = cli_test::bytesOf("P6\n16 16\n255\n");
  pixels.resize(pixels.size() + 16 * 16 * 3, 0x80);
  writeFile(ppm, pixels);
  Bytes b = cli_test::bytesOf(cli_test::commandOutput("cjpeg '" + ppm + "'"));
  for (std::size_t i = 2; i + 9 < b.size();) {
    const std::size_t length = static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3]);
    if (b[i + 1] == 0xC0 || b[i + 1] == 0xC2) {
      for (std::size_t at : {i + 5, i + 7}) {
        b[at] = 64250 >> 8;
        b[at + 1] = 64250 & 0xFF;
      }
      return b;
    }
    i += 2 + length;
  }
  return {};
}

// A picture that no BMP file can hold is refused from its header, before its pixels are made:
// a JPEG of 64250 by 64250 pixels (16.5 GB drawn) saved as it is, or tiled.
TEST(CliMemory, AJpegTooLargeForABmpFileIsRefusedFromItsHeader) {
  constexpr long kLimitKib = 100 * 1024;
  TempDir dir;
  const Bytes jpeg = jpegDeclaringHugeSize(dir.root());
  ASSERT_FALSE(jpeg.empty()) << "cjpeg is missing to make the input";
  writeFile(dir.root() / "huge.jpg", jpeg);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"huge.jpg", "out.bmp"},
        std::vector<std::string>{"--across", "2", "huge.jpg", "out.bmp"}}) {
    SCOPED_TRACE(cli_test::joined(args));
    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "quiltora-tile: out.bmp: The picture is too large for a BMP file.\n");
    EXPECT_LT(run.peakKib, kLimitKib) << "peak resident set in KiB";
    EXPECT_FALSE(fs::exists(dir.root() / "out.bmp"));
  }
}

// Standard input is held in memory as it is read: one that never ends fails once the next
// bytes would pass what the group gives, with a message and not by the kernel's hand.
TEST(CliMemory, StandardInputPastTheLimitFailsCleanly) {
#ifdef QUILTORA_SANITIZED_BUILD
  // AddressSanitizer keeps freed blocks in quarantine, so a buffer that grows by reallocation
  // holds several times its size and the group's limit ends the process before the check can.
  GTEST_SKIP() << "the growth of a buffer is measured in the normal build";
#endif
  constexpr std::uint64_t kLimit = kGroupLimit / 4;
  MemoryGroup group(kLimit);
  if (group.folder().empty()) GTEST_SKIP() << "no memory control group can be made here";
  TempDir dir;
  const fs::path fifo = dir.root() / "endless";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction ignore {};
  struct sigaction former {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &former);  // the program stops reading: a failed write ends it
  std::thread feeder([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
    if (fd < 0) return;
    const std::vector<char> block(std::size_t{1} << 20, 'B');
    for (std::uint64_t sent = 0; sent < 4 * kLimit; sent += block.size()) {
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    ::close(fd);
  });
  Outcome run = runTile({"-", "out.bmp"}, dir.root(), group.folder(), fifo.string());
  // A program that never opened the pipe leaves the feeder waiting: a reader of our own that
  // goes at once ends it.
  const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (unblock >= 0) ::close(unblock);
  feeder.join();
  ::sigaction(SIGPIPE, &former, nullptr);
  ASSERT_NE(run.status, 125) << "the child could not join the group";
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(run.err.starts_with(
      "quiltora-tile: standard input: Not enough memory to read more than "))
      << run.err;
  EXPECT_TRUE(run.err.ends_with(" bytes.\n")) << run.err;
  EXPECT_FALSE(fs::exists(dir.root() / "out.bmp"));
}

}  // namespace
