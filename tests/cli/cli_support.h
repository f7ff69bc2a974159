// What the tests of quiltora-tile share: scratch folders, running the built program (with
// standard input fed, standard error on a terminal, standard output's reader gone), and
// pictures checked with decoders of the tests' own (BMP here; PNG through libpng's tools), so
// the engine never judges its own output.
//
//   TempDir dir;
//   writeFile(dir / "in.bmp", bmp24(kTile));
//   Outcome run = runTile({"--across", "2", "in.bmp", "out.bmp"}, dir.root());
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

extern const std::string kProgram;

// ---- Files and folders --------------------------------------------------------------------

Bytes readFile(const fs::path& path);
void writeFile(const fs::path& path, const Bytes& bytes);
Bytes bytesOf(const std::string& text);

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

struct RunSetup {
  std::optional<Bytes> input;  // fed to standard input; /dev/null without
  bool terminal = false;       // standard error a pseudo-terminal (what it shows in `err`)
  unsigned short columns = 0;  // the terminal's width; 0: it does not say
  bool closeOutput = false;    // standard output's reader gone from the start
  std::vector<std::string> environment;  // NAME=value, set for the program
};

// Runs the program with `args` in the folder `cwd`, stdout and stderr captured (through pipes
// unless `setup` asks for a terminal).
Outcome runTile(const std::vector<std::string>& args, const fs::path& cwd,
                const RunSetup& setup = {});

// `args` joined by spaces, for the trace of a case.
std::string joined(const std::vector<std::string>& args);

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

// Compares two pictures and names the first pixel that differs.
::testing::AssertionResult samePicture(const Image& actual, const Image& expected);

// Small pictures are written as rows of letters, one colour each: R, G, B, W, Y (yellow), and
// black for any other.
Rgb colorOf(char letter);
Image fromLetters(const std::vector<std::string>& rows);

// The picture repeated `across` times side by side and `down` times one above the other.
Image tiled(const Image& tile, int across, int down);

std::uint32_t u16At(const Bytes& b, std::size_t at);
std::uint32_t u32At(const Bytes& b, std::size_t at);
void putU16(Bytes& b, std::uint32_t v);
void putU32(Bytes& b, std::uint32_t v);

// A bottom-up 24-bit BMP file with a 40-byte header.
Bytes bmp24(const Image& image);

// Decodes an uncompressed or bit-field BMP file (12-byte core header or a header of 40 bytes
// or more) and checks that its fields agree with each other and with the file's length.
::testing::AssertionResult decodeBmp(const Bytes& f, Image& image);

// A binary PPM file (P6, 8 bits a channel) as the suite's reference pictures are.
::testing::AssertionResult readPpm(const fs::path& path, Image& image);

// A placeable Windows metafile whose frame is `side` by `side` pixels, with a few records.
Bytes wmfDeclaring(int side);

// The 2 by 2 picture most tests start from: red, green over blue, white.
extern const Image kTile;

// ---- PNG ----------------------------------------------------------------------------------

// A picture with alpha, as libpng's own tools read a PNG file (netpbm's pngtopam, 16-bit
// samples scaled to 8 bits by pamdepth).
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // red, green, blue, alpha a pixel, rows top first
};

bool haveTool(const std::string& name);
bool havePngTools();

// The output of a shell command; empty when it fails.
std::string commandOutput(const std::string& command);

bool readPng(const fs::path& file, Rgba& out);
// Any picture ImageMagick reads, as 8-bit RGBA.
bool readWithMagick(const fs::path& file, Rgba& out);
Rgba tiledRgba(const Rgba& tile, int across, int down);

// Compares RGBA pictures (alpha included when `withAlpha`) and names the first pixel that
// differs.
::testing::AssertionResult sameRgba(const Rgba& actual, const Rgba& expected,
                                    bool withAlpha = true);

// What a PNG file's header says: colour type, bit depth, interlacing, and whether a tRNS chunk
// gives transparency.
struct PngHeader {
  int colorType = -1;
  int depth = 0;
  bool interlaced = false;
  bool transparency = false;
};
PngHeader pngHeader(const Bytes& png);

}  // namespace cli_test
