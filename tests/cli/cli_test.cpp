// Tests of quiltora-tile. Every test runs the built program in a fresh folder and checks its
// exit status, what it prints and the files it leaves behind. Pictures are checked with a BMP
// decoder of the tests' own, so the engine never judges its own output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "call_filter.h"
#include "private_mounts.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = QUILTORA_TILE_PATH;
const fs::path kSuite = fs::path(QUILTORA_TESTDATA) / "bmpsuite";

// ---- Files and folders --------------------------------------------------------------------

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A fresh folder, removed with the object. Its path is canonical, as the program's messages
// show the absolute path through the real current folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quiltora-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    root_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

  // The names in the folder, so a test can tell that nothing else was left there.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

 private:
  fs::path root_;
};

// ---- Running the program ------------------------------------------------------------------

struct Outcome {
  int status = -1;  // the exit code, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

// Runs the program with `args` in the folder `cwd`, stdin from /dev/null and stdout and stderr
// captured through pipes (so stderr is never a terminal).
Outcome runTile(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string folder = cwd.string();

  Outcome run;
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return run;
  }
  pid_t child = ::fork();
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return run;
  }

  // Both pipes are drained together, so that a full one cannot stall the program.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// ---- Pictures -----------------------------------------------------------------------------

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top first

  Rgb at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

std::string describe(const Rgb& c) {
  std::ostringstream text;
  text << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
  return text.str();
}

// Compares two pictures and names the first pixel that differs.
::testing::AssertionResult samePicture(const Image& actual, const Image& expected) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (!(actual.at(x, y) == expected.at(x, y))) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << describe(actual.at(x, y))
               << ", expected " << describe(expected.at(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Small pictures are written as rows of letters, one colour each.
Rgb colorOf(char letter) {
  switch (letter) {
    case 'R':
      return {255, 0, 0};
    case 'G':
      return {0, 255, 0};
    case 'B':
      return {0, 0, 255};
    case 'W':
      return {255, 255, 255};
    case 'Y':
      return {255, 255, 0};
    default:
      return {0, 0, 0};
  }
}

Image fromLetters(const std::vector<std::string>& rows) {
  Image image;
  image.height = static_cast<int>(rows.size());
  image.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char letter : row) image.pixels.push_back(colorOf(letter));
  }
  return image;
}

// The picture repeated `across` times side by side and `down` times one above the other.
Image tiled(const Image& tile, int across, int down) {
  Image sheet;
  sheet.width = tile.width * across;
  sheet.height = tile.height * down;
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      sheet.pixels.push_back(tile.at(x % tile.width, y % tile.height));
    }
  }
  return sheet;
}

std::uint32_t u16At(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
void putU16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& b, std::uint32_t v) {
  putU16(b, v & 0xFFFF);
  putU16(b, v >> 16);
}

// A bottom-up 24-bit BMP file with a 40-byte header.
Bytes bmp24(const Image& image) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(image.height);
  Bytes file;
  putU16(file, 0x4D42);
  putU32(file, 54 + imageSize);
  putU32(file, 0);
  putU32(file, 54);
  putU32(file, 40);
  putU32(file, static_cast<std::uint32_t>(image.width));
  putU32(file, static_cast<std::uint32_t>(image.height));
  putU16(file, 1);
  putU16(file, 24);
  for (int i = 0; i < 6; ++i) putU32(file, 0);  // no compression, sizes and colour counts
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      Rgb c = image.at(x, y);
      file.insert(file.end(), {c.blue, c.green, c.red});
    }
    file.resize(file.size() + (stride - static_cast<std::uint32_t>(image.width) * 3));
  }
  return file;
}

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits by repeating its bits (5-bit
// 10011 becomes 10011100), as the suite's reference pictures widen them.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const std::uint32_t level = (value & mask) >> shift;
  std::uint32_t wide = 0;
  for (int free = 8; free > 0; free -= width) {
    wide |= width >= free ? level >> (width - free) : level << (free - width);
  }
  return static_cast<std::uint8_t>(wide);
}

// Decodes an uncompressed or bit-field BMP file (12-byte core header or a header of 40 bytes
// or more) and checks that its fields agree with each other and with the file's length.
::testing::AssertionResult decodeBmp(const Bytes& f, Image& image) {
  auto bad = [] { return ::testing::AssertionFailure() << "not a sound BMP file: "; };
  if (f.size() < 26) return bad() << "only " << f.size() << " bytes";
  if (f[0] != 'B' || f[1] != 'M') return bad() << "no \"BM\" at the start";
  if (u32At(f, 2) != f.size()) {
    return bad() << "file size field " << u32At(f, 2) << " for " << f.size() << " bytes";
  }
  const std::uint32_t offBits = u32At(f, 10);
  const std::uint32_t headerSize = u32At(f, 14);
  const bool core = headerSize == 12;
  if ((!core && headerSize < 40) || 14 + std::uint64_t{headerSize} > f.size()) {
    return bad() << "header size " << headerSize;
  }

  std::int64_t width;
  std::int64_t height;
  std::uint32_t planes;
  std::uint32_t bits;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t colorsUsed = 0;
  if (core) {
    width = u16At(f, 18);
    height = u16At(f, 20);
    planes = u16At(f, 22);
    bits = u16At(f, 24);
  } else {
    width = static_cast<std::int32_t>(u32At(f, 18));
    height = static_cast<std::int32_t>(u32At(f, 22));
    planes = u16At(f, 26);
    bits = u16At(f, 28);
    compression = u32At(f, 30);
    sizeImage = u32At(f, 34);
    colorsUsed = u32At(f, 46);
  }
  if (planes != 1) return bad() << planes << " planes";
  if (width <= 0 || height == 0) return bad() << "size " << width << "x" << height;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return bad() << bits << " bits per pixel";
  }

  std::uint64_t at = 14 + std::uint64_t{headerSize};
  std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
  }
  if (compression == 3 && (bits == 16 || bits == 32)) {
    std::uint64_t maskAt = headerSize == 40 ? at : 54;
    if (maskAt + 12 > f.size()) return bad() << "cut off in the colour masks";
    for (int i = 0; i < 3; ++i) masks[i] = u32At(f, static_cast<std::size_t>(maskAt) + 4 * i);
    if (headerSize == 40) at += 12;
  } else if (compression != 0) {
    return bad() << "compression " << compression;
  }

  std::vector<Rgb> table;
  if (bits <= 8) {
    const std::uint32_t entries = colorsUsed != 0 ? colorsUsed : 1u << bits;
    const std::uint32_t entrySize = core ? 3 : 4;
    if (entries > (1u << bits) || at + std::uint64_t{entries} * entrySize > f.size()) {
      return bad() << entries << " colour table entries";
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::size_t e = static_cast<std::size_t>(at) + i * entrySize;
      table.push_back(Rgb{f[e + 2], f[e + 1], f[e]});
    }
    at += std::uint64_t{entries} * entrySize;
  }
  if (offBits < at) return bad() << "pixel data at " << offBits << " overlap the headers";

  const std::uint64_t rows = height < 0 ? -height : height;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (sizeImage != 0 && sizeImage != stride * rows) return bad() << "image size " << sizeImage;
  if (offBits + stride * rows > f.size()) return bad() << "pixel data cut off";

  image = Image{static_cast<int>(width), static_cast<int>(rows), {}};
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint64_t fileRow = height < 0 ? y : rows - 1 - y;
    const std::size_t row = static_cast<std::size_t>(offBits + fileRow * stride);
    for (std::int64_t x = 0; x < width; ++x) {
      const std::size_t px = static_cast<std::size_t>(x);
      Rgb c;
      if (bits <= 8) {
        std::uint32_t bitAt = static_cast<std::uint32_t>(px * bits);
        std::uint32_t index = (f[row + bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
        if (index >= table.size()) return bad() << "colour index " << index << " past the table";
        c = table[index];
      } else if (bits == 24) {
        c = Rgb{f[row + px * 3 + 2], f[row + px * 3 + 1], f[row + px * 3]};
      } else {
        std::uint32_t value = bits == 16 ? u16At(f, row + px * 2) : u32At(f, row + px * 4);
        c = Rgb{channel(value, masks[0]), channel(value, masks[1]), channel(value, masks[2])};
      }
      image.pixels.push_back(c);
    }
  }
  return ::testing::AssertionSuccess();
}

// A binary PPM file (P6, 8 bits a channel) as the suite's reference pictures are.
::testing::AssertionResult readPpm(const fs::path& path, Image& image) {
  Bytes f = readFile(path);
  std::size_t at = 0;
  auto number = [&]() -> long {
    while (at < f.size() && (std::isspace(f[at]) || f[at] == '#')) {
      if (f[at] == '#') {
        while (at < f.size() && f[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    long value = -1;
    while (at < f.size() && f[at] >= '0' && f[at] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (f[at++] - '0');
    }
    return value;
  };
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') {
    return ::testing::AssertionFailure() << path << " is not a binary PPM file";
  }
  at = 2;
  long width = number();
  long height = number();
  long maxValue = number();
  ++at;  // the one whitespace character before the samples
  if (width <= 0 || height <= 0 || maxValue != 255 ||
      f.size() - std::min(at, f.size()) < static_cast<std::size_t>(width * height * 3)) {
    return ::testing::AssertionFailure() << path << " has a header this reader does not take";
  }
  image = Image{static_cast<int>(width), static_cast<int>(height), {}};
  for (long i = 0; i < width * height; ++i, at += 3) {
    image.pixels.push_back(Rgb{f[at], f[at + 1], f[at + 2]});
  }
  return ::testing::AssertionSuccess();
}

// The 2 by 2 picture most tests start from: red, green over blue, white.
const Image kTile = fromLetters({"RG", "BW"});

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// ---- Tests --------------------------------------------------------------------------------

TEST(Cli, SavesTheWorkingPicture) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // the saved picture, as letters
    std::string out = "";               // what --verbose prints
    std::string input = "in.bmp";       // where the 2 by 2 picture is written
    std::string output = "out.bmp";
    bool outputExists = false;
  };
  const Case cases[] = {
      {"load and save", {"in.bmp", "out.bmp"}, {"RG", "BW"}},
      {"replaces an existing output",
       {"in.bmp", "out.bmp"},
       {"RG", "BW"},
       "",
       "in.bmp",
       "out.bmp",
       true},
      {"across",
       {"--across", "4", "--verbose", "in.bmp", "out.bmp"},
       {"RGRGRGRG", "BWBWBWBW"},
       "8x2\n"},
      {"across with =", {"--across=4", "in.bmp", "out.bmp"}, {"RGRGRGRG", "BWBWBWBW"}},
      {"down", {"--down", "3", "in.bmp", "out.bmp"}, {"RG", "BW", "RG", "BW", "RG", "BW"}},
      {"grid",
       {"--verbose", "--down=2", "--across", "3", "in.bmp", "out.bmp"},
       {"RGRGRG", "BWBWBW", "RGRGRG", "BWBWBW"},
       "6x4\n"},
      {"size",
       {"--size", "4x6", "--verbose", "in.bmp", "out.bmp"},
       {"RRGG", "RRGG", "RRGG", "BBWW", "BBWW", "BBWW"},
       "4x6\n"},
      // Resizing first would give 8 by 2 here.
      {"tiles before resizing, whatever the option order",
       {"--size=4x2", "--across", "2", "--verbose", "in.bmp", "out.bmp"},
       {"RGRG", "BWBW"},
       "4x2\n"},
      {"the last of a repeated option counts",
       {"--across", "3", "--across", "2", "in.bmp", "out.bmp"},
       {"RGRG", "BWBW"}},
      {"-- ends the options",
       {"--across", "2", "--", "--in.bmp", "-out.bmp"},
       {"RGRG", "BWBW"},
       "",
       "--in.bmp",
       "-out.bmp"},
      {"an output name without .bmp is kept",
       {"in.bmp", "sheet.gif"},
       {"RG", "BW"},
       "",
       "in.bmp",
       "sheet.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / c.input, bmp24(kTile));
    if (c.outputExists) writeFile(dir / c.output, bytesOf("an older file, longer than 2x2"));

    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
    // Nothing besides the output is left, in particular no temporary file of the saving.
    EXPECT_EQ(dir.names(), (std::set<std::string>{c.input, c.output}));
    Image saved;
    ASSERT_TRUE(decodeBmp(readFile(dir / c.output), saved));
    EXPECT_TRUE(samePicture(saved, fromLetters(c.expected)));
  }
}

// The layout options on the 2 by 2 picture; "." is black.
TEST(Cli, LayoutOptionsShapeTheSheet) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"gap, white by default", {"--across", "2", "--gap", "2"}, {"RGWWRG", "BWWWBW"}},
      {"gap in both directions, black",
       {"--across", "2", "--down", "2", "--gap", "1", "--background", "black"},
       {"RG.RG", "BW.BW", ".....", "RG.RG", "BW.BW"}},
      {"background #rgb", {"--across", "2", "--gap=1", "--background=#FF0"}, {"RGYRG", "BWYBW"}},
      {"mirror x", {"--across", "3", "--mirror", "x"}, {"RGGRRG", "BWWBBW"}},
      {"mirror y", {"--down", "2", "--mirror", "y"}, {"RG", "BW", "BW", "RG"}},
      {"mirror xy",
       {"--across", "2", "--down", "2", "--mirror", "xy"},
       {"RGGR", "BWWB", "BWWB", "RGGR"}},
      {"brick",
       {"--across", "2", "--down", "2", "--shift-rows", "0.5"},
       {"RGRG", "BWBW", "GRGR", "WBWB"}},
      {"half-drop",
       {"--across", "2", "--down", "2", "--shift-columns", "1/2"},
       {"RGBW", "BWRG", "RGBW", "BWRG"}},
      {"fill, cut at the right and bottom", {"--fill", "3x3"}, {"RGR", "BWB", "RGR"}},
      {"fill, then resize", {"--fill", "3x1", "--size", "6x2"}, {"RRGGRR", "RRGGRR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--verbose", "in.bmp", "out.bmp"});

    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Image expected = fromLetters(c.expected);
    EXPECT_EQ(run.out,
              std::to_string(expected.width) + "x" + std::to_string(expected.height) + "\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.bmp", "out.bmp"}));
    Image saved;
    ASSERT_TRUE(decodeBmp(readFile(dir / "out.bmp"), saved));
    EXPECT_TRUE(samePicture(saved, expected));
  }
}

// Every picture of the suite's "good" folder, saved as it is and tiled 3 by 2, must show the
// suite's reference decoding in every copy. An odd width of 127 puts the copies at bit and
// nibble offsets that are not byte-aligned.
TEST(Cli, TilesEverySuitePictureExactly) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSuite / "g")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 20u) << "the suite is missing under " << kSuite
                               << "; set QUILTORA_TESTDATA";

  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Image reference;
    ASSERT_TRUE(readPpm(kSuite / "ref" / file.filename().replace_extension(".ppm"), reference));
    const Bytes original = readFile(file);
    const bool compressed =
        u32At(original, 14) >= 40 && (u32At(original, 30) == 1 || u32At(original, 30) == 2);

    TempDir dir;
    if (!compressed) {  // compressed files come back as they were; see the next test
      Outcome plain = runTile({file.string(), "plain.bmp"}, dir.root());
      EXPECT_EQ(plain.status, 0) << plain.err;
      Image saved;
      ASSERT_TRUE(decodeBmp(readFile(dir / "plain.bmp"), saved));
      EXPECT_TRUE(samePicture(saved, reference));
    }

    Outcome grid = runTile({"--across", "3", "--down", "2", "--verbose", file.string(), "grid.bmp"},
                           dir.root());
    EXPECT_EQ(grid.status, 0) << grid.err;
    EXPECT_EQ(grid.out, std::to_string(reference.width * 3) + "x" +
                            std::to_string(reference.height * 2) + "\n");
    Image sheet;
    ASSERT_TRUE(decodeBmp(readFile(dir / "grid.bmp"), sheet));
    EXPECT_TRUE(samePicture(sheet, tiled(reference, 3, 2)));
  }
}

TEST(Cli, LoadAndSaveKeepsRunLengthFilesByteForByte) {
  const char* const files[] = {"g/pal8rle.bmp", "g/pal4rle.bmp"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    TempDir dir;
    Outcome run = runTile({(kSuite / name).string(), "copy.bmp"}, dir.root());
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes original = readFile(kSuite / name);
    ASSERT_FALSE(original.empty());
    EXPECT_TRUE(readFile(dir / "copy.bmp") == original);
  }
}

// ---- PNG ----------------------------------------------------------------------------------

// A picture with alpha, as libpng's own tools read a PNG file (netpbm's pngtopam, 16-bit
// samples scaled to 8 bits by pamdepth).
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // red, green, blue, alpha a pixel, rows top first
};

bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}
bool havePngTools() { return haveTool("convert") && haveTool("pngtopam") && haveTool("pamdepth"); }

// The output of a shell command; empty when it fails.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) out.clear();
  return out;
}

// `pam` holds a PAM file of 1 to 4 samples a pixel (grey, grey and alpha, RGB, RGBA).
bool rgbaOfPam(const std::string& pam, Rgba& out) {
  const std::size_t end = pam.find("ENDHDR\n");
  if (!pam.starts_with("P7\n") || end == std::string::npos) return false;
  std::istringstream header(pam.substr(3, end - 3));
  int depth = 0, maxval = 0;
  for (std::string name; header >> name;) {
    if (name == "WIDTH") header >> out.width;
    else if (name == "HEIGHT") header >> out.height;
    else if (name == "DEPTH") header >> depth;
    else if (name == "MAXVAL") header >> maxval;
    else header.ignore(1 << 20, '\n');
  }
  const std::size_t count = static_cast<std::size_t>(out.width) * out.height;
  const std::size_t start = end + 7;
  if (maxval != 255 || depth < 1 || depth > 4 || pam.size() - start != count * depth) return false;
  out.bytes.assign(count * 4, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(pam.data() + start + i * depth);
    const bool grey = depth <= 2;
    out.bytes[4 * i] = in[0];
    out.bytes[4 * i + 1] = grey ? in[0] : in[1];
    out.bytes[4 * i + 2] = grey ? in[0] : in[2];
    out.bytes[4 * i + 3] = depth == 2 ? in[1] : depth == 4 ? in[3] : 255;
  }
  return true;
}

bool readPng(const fs::path& file, Rgba& out) {
  return rgbaOfPam(
      commandOutput("pngtopam -alphapam '" + file.string() + "' 2>/dev/null | pamdepth 255"), out);
}

// Any picture ImageMagick reads, as 8-bit RGBA.
bool readWithMagick(const fs::path& file, Rgba& out) {
  return rgbaOfPam(commandOutput("convert '" + file.string() + "' -depth 8 pam:-"), out);
}

Rgba tiledRgba(const Rgba& tile, int across, int down) {
  Rgba sheet{tile.width * across, tile.height * down, {}};
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      const std::size_t from =
          4 * (static_cast<std::size_t>(y % tile.height) * tile.width + x % tile.width);
      sheet.bytes.insert(sheet.bytes.end(), tile.bytes.begin() + from,
                         tile.bytes.begin() + from + 4);
    }
  }
  return sheet;
}

// Compares RGBA pictures (alpha included when `withAlpha`) and names the first pixel that
// differs.
::testing::AssertionResult sameRgba(const Rgba& actual, const Rgba& expected,
                                    bool withAlpha = true) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                         << ", expected " << expected.width << "x"
                                         << expected.height;
  }
  const std::size_t channels = withAlpha ? 4 : 3;
  for (std::size_t i = 0; i < actual.bytes.size(); i += 4) {
    if (!std::equal(actual.bytes.begin() + i, actual.bytes.begin() + i + channels,
                    expected.bytes.begin() + i)) {
      const std::size_t pixel = i / 4;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << ") differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// What a PNG file's header says: colour type, bit depth, interlacing, and whether a tRNS chunk
// gives transparency.
struct PngHeader {
  int colorType = -1;
  int depth = 0;
  bool interlaced = false;
  bool transparency = false;
};
PngHeader pngHeader(const Bytes& png) {
  PngHeader header;
  if (png.size() < 33 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return header;
  header.depth = png[24];
  header.colorType = png[25];
  header.interlaced = png[28] != 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) |
                                 (png[at + 2] << 8) | png[at + 3];
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "tRNS") header.transparency = true;
    at += 12 + std::uint64_t{length};
  }
  return header;
}

TEST(CliPng, EveryColourTypeAndDepthLoadsExactlyAndTilesIntoAPngLibpngReadsBack) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgbAlpha = 6;
  struct Case {
    int colorType;
    int depth;
    bool interlaced;
    bool transparentColour;  // a tRNS chunk instead of an alpha channel
  };
  const Case cases[] = {
      {kGrey, 1, false, false},      {kGrey, 2, false, false},     {kGrey, 4, true, false},
      {kGrey, 8, false, false},      {kGrey, 16, true, false},     {kGrey, 8, false, true},
      {kRgb, 8, false, false},       {kRgb, 8, true, false},       {kRgb, 16, false, false},
      {kRgb, 8, false, true},        {kPalette, 1, false, false},  {kPalette, 2, true, false},
      {kPalette, 4, false, false},   {kPalette, 8, false, false},  {kPalette, 8, true, true},
      {kGreyAlpha, 8, false, false}, {kGreyAlpha, 16, true, false}, {kRgbAlpha, 8, false, false},
      {kRgbAlpha, 8, true, false},   {kRgbAlpha, 16, false, false},
  };
  for (const Case& c : cases) {
    const std::string name = "colour type " + std::to_string(c.colorType) + ", " +
                             std::to_string(c.depth) + "-bit" +
                             (c.interlaced ? ", interlaced" : "") +
                             (c.transparentColour ? ", transparent colour" : "");
    SCOPED_TRACE(name);
    TempDir dir;
    // 13 by 7: rows of odd length, so that packed samples end inside a byte. The picture is
    // made first, then written in the case's form.
    const bool colour = c.colorType == kRgb || c.colorType == kPalette || c.colorType == kRgbAlpha;
    std::string picture = "convert -size 13x7 ";
    picture += colour ? "plasma:fractal " : "gradient:black-white ";
    if (c.colorType == kPalette) {
      picture += "-colors " + std::to_string(c.depth == 8 ? 100 : 1 << c.depth) + " ";
    }
    if (c.colorType == kGreyAlpha || c.colorType == kRgbAlpha) {
      picture += "-alpha set -channel A -fx 'i/w' +channel ";
    }
    std::string form = "convert base.png ";
    // Every pixel of the first pixel's colour made transparent: one transparent colour.
    if (c.transparentColour) form += "-alpha set -fill none -draw 'color 0,0 replace' ";
    if (c.interlaced) form += "-interlace PNG ";
    form += "-strip ";
    if (c.transparentColour && c.colorType == kPalette) {
      form += "PNG8:in.png";  // ImageMagick's way to a palette with transparency
    } else {
      form += "-define png:color-type=" + std::to_string(c.colorType) +
              " -define png:bit-depth=" + std::to_string(c.depth) + " in.png";
    }
    const std::string inFile = (dir / "in.png").string();
    ASSERT_EQ(std::system(("cd '" + dir.root().string() + "' && " + picture + "PNG:base.png && " +
                           form)
                              .c_str()),
              0);
    const PngHeader header = pngHeader(readFile(inFile));
    ASSERT_EQ(header.colorType, c.colorType);
    ASSERT_EQ(header.depth, c.depth);
    ASSERT_EQ(header.interlaced, c.interlaced);
    ASSERT_EQ(header.transparency, c.transparentColour);

    Rgba source;
    ASSERT_TRUE(readPng(inFile, source));
    Outcome run = runTile({"--across", "3", "--down", "2", "--verbose", "in.png", "sheet.png"},
                          dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "39x14\n");
    Rgba sheet;
    ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
    EXPECT_TRUE(sameRgba(sheet, tiledRgba(source, 3, 2)));
    // Alpha where the picture has it; indexed and grey pictures stay indexed.
    const bool alpha =
        c.colorType == kGreyAlpha || c.colorType == kRgbAlpha || c.transparentColour;
    const int expectedType = alpha ? kRgbAlpha : c.colorType == kRgb ? kRgb : kPalette;
    EXPECT_EQ(pngHeader(readFile(dir / "sheet.png")).colorType, expectedType);

    // The picture as it was loaded, unscaled and untiled, through the in-memory writer.
    run = runTile({"in.png", "copy.png"}, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    Rgba copy;
    ASSERT_TRUE(readPng(dir / "copy.png", copy));
    EXPECT_TRUE(sameRgba(copy, source));
  }
}

TEST(CliPng, BmpFilesOfEveryDepthWritePngWithTheirPixels) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  struct Case {
    const char* file;
    int colorType;  // of the PNG written
  };
  const Case cases[] = {
      // Run-length files are decoded into the display format: RGB.
      {"g/pal1.bmp", 3},    {"g/pal4.bmp", 3},     {"g/pal8.bmp", 3},  {"g/pal8rle.bmp", 2},
      {"g/rgb16.bmp", 2},   {"g/rgb16-565.bmp", 2}, {"g/rgb24.bmp", 2}, {"g/rgb32.bmp", 2},
      {"g/pal8topdown.bmp", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Image reference;
    ASSERT_TRUE(readPpm(kSuite / "ref" / fs::path(c.file).filename().replace_extension(".ppm"),
                        reference));
    Rgba expected{reference.width, reference.height, {}};
    for (const Rgb& p : reference.pixels) expected.bytes.insert(expected.bytes.end(), {p.red, p.green, p.blue, 255});
    TempDir dir;
    for (const char* across : {"1", "3"}) {
      SCOPED_TRACE(std::string("across ") + across);
      Outcome run = runTile({"--across", across, (kSuite / c.file).string(), "sheet.png"},
                            dir.root());
      ASSERT_EQ(run.status, 0) << run.err;
      Rgba sheet;
      ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
      EXPECT_TRUE(sameRgba(sheet, tiledRgba(expected, std::stoi(across), 1)));
      EXPECT_EQ(pngHeader(readFile(dir / "sheet.png")).colorType, c.colorType);
    }
  }
}

TEST(CliPng, TheOutputFormatFollowsTheExtensionUnlessFormatIsGiven) {
  struct Case {
    std::vector<std::string> args;
    const char* output;
    bool png;
  };
  const Case cases[] = {
      {{}, "sheet.png", true},
      {{}, "sheet.PNG", true},
      {{}, "sheet.bmp", false},
      {{}, "sheet", false},
      {{}, "sheet.png.bmp", false},
      {{"--format", "png"}, "sheet.bmp", true},
      {{"--format=png"}, "sheet", true},
      {{"--format", "bmp"}, "sheet.png", false},
      {{"--size", "3x3"}, "sheet.png", true},
      {{"--across", "2", "--format", "bmp"}, "sheet.png", false},
      {{"--across", "2"}, "sheet.png", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"in.bmp", c.output});
    SCOPED_TRACE("quiltora-tile " + joined(args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    Outcome run = runTile(args, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes saved = readFile(dir / c.output);
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(saved[0] == 0x89 && saved[1] == 'P' && saved[2] == 'N' && saved[3] == 'G', c.png);
    EXPECT_EQ(saved[0] == 'B' && saved[1] == 'M', !c.png);
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--format", "gif", "in.bmp", "out.png"},
        std::vector<std::string>{"--format=", "in.bmp", "out.png"},
        std::vector<std::string>{"in.bmp", "out.png", "--format"}}) {
    SCOPED_TRACE("quiltora-tile " + joined(args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--format"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  }
}

TEST(CliPng, AlphaIsKeptThroughTilingAndResizing) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  TempDir dir;
  // Opaque red on the left, fully transparent blue on the right.
  ASSERT_EQ(std::system(("cd '" + dir.root().string() +
                         "' && convert -size 1x1 xc:red xc:'rgba(0,0,255,0)' +append -strip "
                         "PNG32:in.png")
                            .c_str()),
            0);
  const Rgba source{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};
  Rgba read;
  ASSERT_TRUE(readPng(dir / "in.png", read));
  ASSERT_TRUE(sameRgba(read, source));
  struct Case {
    std::vector<std::string> args;
    Rgba expected;
  };
  const Case cases[] = {
      {{"--across", "2", "--down", "2"}, tiledRgba(source, 2, 2)},
      {{"--size", "4x2"}, tiledRgba(Rgba{4, 1, {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0,
                                                0, 0, 255, 0}},
                                    1, 2)},
      {{"--across", "2", "--size", "4x1"}, tiledRgba(source, 2, 1)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"in.png", "out.png"});
    SCOPED_TRACE("quiltora-tile " + joined(args));
    Outcome run = runTile(args, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    Rgba out;
    ASSERT_TRUE(readPng(dir / "out.png", out));
    EXPECT_TRUE(sameRgba(out, c.expected));
    EXPECT_EQ(pngHeader(readFile(dir / "out.png")).colorType, 6);
  }
  // As BMP, the colours are written (ImageMagick reads them back).
  Outcome run = runTile({"--across", "2", "in.png", "out.bmp"}, dir.root());
  ASSERT_EQ(run.status, 0) << run.err;
  Rgba bmp;
  ASSERT_TRUE(readWithMagick(dir / "out.bmp", bmp));
  EXPECT_TRUE(sameRgba(bmp, tiledRgba(source, 2, 1), false));
}

TEST(CliPng, ADamagedPngFailsAndLeavesTheOutputAsItWas) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  TempDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.root().string() +
                         "' && convert -size 40x30 plasma:fractal -strip PNG24:good.png")
                            .c_str()),
            0);
  const Bytes good = readFile(dir / "good.png");
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes cut(good.begin(), good.end() - 40);
  Bytes flipped = good;
  flipped[flipped.size() - 30] ^= 0x40;
  Bytes signatureOnly(good.begin(), good.begin() + 8);
  const Case cases[] = {
      {"cut in its image data", cut},
      {"a byte of its image data changed", flipped},
      {"the signature only", signatureOnly},
      {"empty", {}},
      {"not a PNG file", bytesOf("GIF89a and so on")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "in.png", c.bytes);
    writeFile(dir / "out.png", bytesOf("former"));
    for (const char* across : {"1", "2"}) {
      Outcome run = runTile({"--across", across, "in.png", "out.png"}, dir.root());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "quiltora-tile: PNG image is not valid.\n");
      EXPECT_TRUE(readFile(dir / "out.png") == bytesOf("former"));
    }
  }
}

TEST(Cli, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;  // what the one line must name
  };
  const Case cases[] = {
      {{"--across", "0", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "-3", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "3x", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "abc", "in.bmp", "out.bmp"}, "--across"},
      {{"--across=", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", " 3", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "+3", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "2147483648", "in.bmp", "out.bmp"}, "--across"},
      {{"--across", "99999999999999999999", "in.bmp", "out.bmp"}, "--across"},
      {{"in.bmp", "out.bmp", "--across"}, "--across"},
      {{"--down", "0", "in.bmp", "out.bmp"}, "--down"},
      {{"--down=1.5", "in.bmp", "out.bmp"}, "--down"},
      {{"--size", "0x5", "in.bmp", "out.bmp"}, "--size"},
      {{"--size", "5", "in.bmp", "out.bmp"}, "--size"},
      {{"--size", "5x", "in.bmp", "out.bmp"}, "--size"},
      {{"--size", "x5", "in.bmp", "out.bmp"}, "--size"},
      {{"--size", "5x5x5", "in.bmp", "out.bmp"}, "--size"},
      {{"--size=5x-5", "in.bmp", "out.bmp"}, "--size"},
      {{"--size", "4294967297x5", "in.bmp", "out.bmp"}, "--size"},
      {{"in.bmp", "out.bmp", "--size"}, "--size"},
      {{"--shift-rows", "1", "in.bmp", "out.bmp"}, "--shift-rows"},
      {{"--shift-columns", "-0.5", "in.bmp", "out.bmp"}, "--shift-columns"},
      {{"--shift-rows=2/2", "in.bmp", "out.bmp"}, "--shift-rows"},
      {{"--background", "pink", "in.bmp", "out.bmp"}, "pink"},
      {{"--background", "#12345", "in.bmp", "out.bmp"}, "#12345"},
      {{"--mirror", "z", "in.bmp", "out.bmp"}, "--mirror"},
      {{"--gap", "2", "--background", "transparent", "in.bmp", "out.bmp"}, "transparent"},
      {{"--gap", "-1", "in.bmp", "out.bmp"}, "--gap"},
      {{"--fill", "0x3", "in.bmp", "out.bmp"}, "--fill"},
      {{"--fill", "3x3", "--across", "2", "in.bmp", "out.bmp"}, "--fill"},
      {{"--down", "2", "--fill", "3x3", "in.bmp", "out.bmp"}, "--fill"},
      {{"--bogus", "in.bmp", "out.bmp"}, "--bogus"},
      {{"-a", "in.bmp", "out.bmp"}, "-a"},
      {{"--verbose=yes", "in.bmp", "out.bmp"}, "--verbose"},
      {{"--bad\nline", "in.bmp", "out.bmp"}, "--bad"},
      {{}, "INPUT and OUTPUT"},
      {{"in.bmp"}, "INPUT and OUTPUT"},
      {{"in.bmp", "out.bmp", "extra.bmp"}, "INPUT and OUTPUT"},
      {{"--across", "2", "--", "in.bmp", "out.bmp", "--verbose"}, "INPUT and OUTPUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));

    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_TRUE(run.err.starts_with("quiltora-tile: ")) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("quiltora-tile --help"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  }
}

TEST(Cli, FailuresExitOneAndKeepTheOutput) {
  struct File {
    std::string name;
    Bytes bytes;
    bool namedPipe = false;  // a pipe with no writer instead of a file
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;
    std::string err;  // "{dir}" stands for the test's folder
  };
  const Bytes tile = bmp24(kTile);
  const Case cases[] = {
      {"missing input",
       {},
       {"missing.bmp", "out.bmp"},
       "quiltora-tile: Cannot open file \"{dir}/missing.bmp\". No such file or directory.\n"},
      // Refused at once: nothing waits for a writer.
      {"named pipe as input",
       {{"pipe.bmp", {}, true}},
       {"--across", "2", "pipe.bmp", "out.bmp"},
       "quiltora-tile: Cannot open file \"{dir}/pipe.bmp\". Is a named pipe.\n"},
      // ")" sorts before ".", so the shown text gets no full stop.
      {"unknown extension",
       {{"notes.txt", bytesOf("shopping list\n")}},
       {"notes.txt", "out.bmp"},
       "quiltora-tile: Unknown picture file extension (.txt)\n"},
      {"10-byte file",
       {{"short.bmp", Bytes(10, 'B')}},
       {"short.bmp", "out.bmp"},
       "quiltora-tile: Stream read error.\n"},
      {"text named .bmp",
       {{"text.bmp", bytesOf("This is a letter, not a picture.\n")}},
       {"text.bmp", "out.bmp"},
       "quiltora-tile: Bitmap image is not valid.\n"},
      // The kind is taken from the name, so sound BMP bytes do not make an icon.
      {"BMP content named .ico",
       {{"tile.ico", tile}},
       {"tile.ico", "out.bmp"},
       "quiltora-tile: Icon image is not valid.\n"},
      {"sheet wider than 32 bits can count",
       {{"in.bmp", tile}},
       {"--across", "2147483647", "in.bmp", "out.bmp"},
       "quiltora-tile: Not enough memory for a bitmap of 4294967294 by 2 pixels.\n"},
      // The resize streams, so only the file format limits its size.
      {"resize past the BMP limit",
       {{"in.bmp", tile}},
       {"--size", "2147483647x2147483647", "in.bmp", "out.bmp"},
       "quiltora-tile: The picture is too large for a BMP file.\n"},
      // The size alone cannot fail before the input is known to read.
      {"missing input, resized past the BMP limit",
       {},
       {"--size", "2147483647x2147483647", "missing.bmp", "out.bmp"},
       "quiltora-tile: Cannot open file \"{dir}/missing.bmp\". No such file or directory.\n"},
      {"tiling and resize past the BMP limit",
       {{"in.bmp", tile}},
       {"--across", "3", "--size", "32768x32768", "in.bmp", "out.bmp"},
       "quiltora-tile: The picture is too large for a BMP file.\n"},
      {"sheet higher than 32 bits can count, then a resize",
       {{"in.bmp", tile}},
       {"--down", "2147483647", "--size", "4x4", "in.bmp", "out.bmp"},
       "quiltora-tile: Not enough memory for a bitmap of 2 by 4294967294 pixels.\n"},
      {"output folder missing",
       {{"in.bmp", tile}},
       {"in.bmp", "no/such/out.bmp"},
       "quiltora-tile: Cannot create file \"{dir}/no/such/out.bmp\". No such file or "
       "directory.\n"},
  };
  const Bytes previous = bytesOf("the output of an earlier run");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    std::set<std::string> names{"out.bmp"};
    writeFile(dir / "out.bmp", previous);
    for (const File& file : c.files) {
      if (file.namedPipe) {
        ASSERT_EQ(::mkfifo((dir / file.name).c_str(), 0600), 0);
      } else {
        writeFile(dir / file.name, file.bytes);
      }
      names.insert(file.name);
    }
    std::string expected = c.err;
    if (std::size_t at = expected.find("{dir}"); at != std::string::npos) {
      expected.replace(at, 5, dir.root().string());
    }

    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expected);
    EXPECT_TRUE(readFile(dir / "out.bmp") == previous);
    EXPECT_EQ(dir.names(), names);
  }
}

// The program waits for the disk only to replace an output that was there, whichever writer makes
// the file. With every sync ending the process, a new output is written; with every sync
// failing, replacing one fails and keeps it.
TEST(Cli, OnlyAReplacedOutputWaitsForTheDisk) {
  using picture::testing::CallAnswer;
  using picture::testing::kDiskWaits;
  using picture::testing::runWithCallsAnswered;
  const std::vector<std::string> cases[] = {
      {"--across", "3", "in.bmp", "out.bmp"},
      {"--across", "2", "--mirror", "x", "in.bmp", "out.bmp"},
      {"--size", "40x40", "in.bmp", "out.bmp"},
      {"--across", "2", "in.bmp", "out.png"},
      {"--size", "40x40", "in.bmp", "out.png"},
  };
  const Bytes previous = bytesOf("the output of an earlier run");
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    const std::string output = args.back();
    auto created = runWithCallsAnswered(kDiskWaits, CallAnswer::kEndProcess, [&] {
      Outcome run = runTile(args, dir.root());
      EXPECT_EQ(run.status, 0) << (run.status == 128 + SIGSYS ? "it waited for the disk" : run.err);
    });
    if (!created) GTEST_SKIP() << picture::testing::kNoCallFilter;
    EXPECT_EQ(*created, 0);
    EXPECT_GT(readFile(dir / output).size(), 40u);

    writeFile(dir / output, previous);
    auto replaced = runWithCallsAnswered(kDiskWaits, CallAnswer::kFailWithEio, [&] {
      Outcome run = runTile(args, dir.root());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "quiltora-tile: Stream write error.\n");
    });
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(readFile(dir / output) == previous);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.bmp", output}));
  }
}

// /dev/null and /dev/stdout are the test's own: a tmpfs on /dev in a private mount namespace,
// so a save that wrongly replaced them could not touch the machine's.
TEST(Cli, WritesToDevicesAndStandardOutputWithoutReplacingThem) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  auto status = picture::testing::runWithPrivateMounts([&] {
    struct statfs info {};
    constexpr long kTmpfsMagic = 0x01021994;
    if (::mount("tmpfs", "/dev", "tmpfs", 0, "size=1m,mode=0755") != 0 ||
        ::statfs("/dev", &info) != 0 || info.f_type != kTmpfsMagic ||
        ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::symlink("/proc/self/fd/1", "/dev/stdout") != 0) {
      ::_exit(picture::testing::kMountsRefused);
    }
    Outcome toStdout = runTile({"--across", "2", "in.bmp", "/dev/stdout"}, dir.root());
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    Image sheet;
    EXPECT_TRUE(decodeBmp(bytesOf(toStdout.out), sheet));
    EXPECT_TRUE(samePicture(sheet, tiled(kTile, 2, 1)));
    Outcome toNull = runTile({"in.bmp", "/dev/null"}, dir.root());
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_EQ(toNull.out, "");

    struct stat null {};
    ASSERT_EQ(::lstat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    EXPECT_EQ(null.st_rdev, makedev(1, 3));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    std::set<std::string> inDev;
    for (const auto& entry : fs::directory_iterator("/dev")) inDev.insert(entry.path().filename());
    EXPECT_EQ(inDev, (std::set<std::string>{"null", "stdout"}));
  });
  if (!status) GTEST_SKIP() << picture::testing::kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
}

TEST(Cli, HelpAndVersionExitZero) {
  const std::string usage =
      "quiltora-tile [--across N] [--down M] [--size WxH] [--format bmp|png] [--verbose]\n";
  const std::string alternative = "quiltora-tile --help | --version\n";
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"--verbose", "--help", "in.bmp", "out.bmp"}, true},
      {{"--version"}, false},
      {{"--version", "in.bmp", "out.bmp"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));

    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
    if (!c.help) {
      EXPECT_EQ(run.out, std::string("quiltora-tile ") + QUILTORA_VERSION + "\n");
      continue;
    }
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(alternative), std::string::npos) << run.out;
    for (const char* option : {"--across N", "--down M", "--size WxH", "--format F", "--verbose"}) {
      EXPECT_NE(run.out.find("  " + std::string(option)), std::string::npos) << option;
    }
    EXPECT_NE(run.out.find("man quiltora-tile"), std::string::npos) << run.out;
  }
}

}  // namespace
