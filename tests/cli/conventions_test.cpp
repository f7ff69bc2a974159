// quiltora-tile as its users expect a command-line tool to behave: messages on standard error
// that name their file, "-" for standard input and output, colours by name, the progress line,
// and brick and half-drop sheets whose joints stay joints at the edges.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli_support.h"
#include "private_mounts.h"

namespace {

using namespace cli_test;

constexpr const char* kKinds = "bmp, emf, gif, ico, jpeg, jpg, png, tif, tiff, webp, wmf";
constexpr const char* kKindsSentence =
    "It reads .bmp, .emf, .gif, .ico, .jpeg, .jpg, .png, .tif, .tiff, .webp and .wmf files.";

// `text` with "{dir}" replaced by `dir`.
std::string inFolder(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
    text.replace(at, 5, dir.string());
  }
  return text;
}

// Inside a private mount namespace: /dev becomes a tmpfs of the test's own, with /dev/null,
// /dev/stdout and the character devices given (name, major, minor); exits the child as refused
// where the machine allows no such mount.
void privateDev(const std::vector<std::tuple<const char*, int, int>>& devices) {
  struct statfs info {};
  constexpr long kTmpfsMagic = 0x01021994;
  if (::mount("tmpfs", "/dev", "tmpfs", 0, "size=1m,mode=0755") != 0 ||
      ::statfs("/dev", &info) != 0 || info.f_type != kTmpfsMagic ||
      ::symlink("/proc/self/fd/1", "/dev/stdout") != 0) {
    ::_exit(picture::testing::kMountsRefused);
  }
  std::vector<std::tuple<const char*, int, int>> all = devices;
  all.emplace_back("null", 1, 3);
  for (const auto& [name, major, minor] : all) {
    const std::string path = std::string("/dev/") + name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
      ::_exit(picture::testing::kMountsRefused);
    }
  }
}

Image decoded(const std::string& bytes) {
  Image image;
  EXPECT_TRUE(decodeBmp(bytesOf(bytes), image));
  return image;
}

// Runs `options` on the 2 by 2 picture into a BMP file, which must show `expected` (letters).
void expectSheet(const std::vector<std::string>& options,
                 const std::vector<std::string>& expected) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  std::vector<std::string> args = options;
  args.insert(args.end(), {"in.bmp", "out.bmp"});
  Outcome run = runTile(args, dir.root());
  ASSERT_EQ(run.status, 0) << run.err;
  Image saved;
  ASSERT_TRUE(decodeBmp(readFile(dir / "out.bmp"), saved));
  EXPECT_TRUE(samePicture(saved, fromLetters(expected)));
}

// ---- Standard output carries only the picture ----------------------------------------------

TEST(CliConventions, VerboseGoesToStandardErrorAndStandardOutputCarriesOnlyThePicture) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  auto check = [&](const std::string& output) {
    SCOPED_TRACE("OUTPUT " + output);
    Outcome run = runTile({"--verbose", "--across", "2", "in.bmp", output}, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "4x2\n");
    EXPECT_TRUE(samePicture(decoded(run.out), tiled(kTile, 2, 1)));
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  };
  check("-");
  // /dev/stdout by its name: in a private /dev, so that no save can touch the machine's.
  auto status = picture::testing::runWithPrivateMounts([&] {
    privateDev({});
    check("/dev/stdout");
  });
  if (!status) GTEST_SKIP() << picture::testing::kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

// ---- An empty input -------------------------------------------------------------------------

TEST(CliConventions, AnEmptyInputIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;  // the empty file; "" for an empty standard input
    std::string err;
  };
  const Case cases[] = {
      {"saved as it is",
       {"empty.bmp", "out.bmp"},
       "empty.bmp",
       "quiltora-tile: empty.bmp: the picture is empty\n"},
      {"resized",
       {"--size", "10x10", "empty.bmp", "out.bmp"},
       "empty.bmp",
       "quiltora-tile: empty.bmp: the picture is empty\n"},
      {"tiled into PNG",
       {"--across", "2", "empty.png", "out.png"},
       "empty.png",
       "quiltora-tile: empty.png: the picture is empty\n"},
      {"a layout",
       {"--across", "2", "--gap", "1", "empty.bmp", "out.bmp"},
       "empty.bmp",
       "quiltora-tile: empty.bmp: the picture is empty\n"},
      {"standard input",
       {"--across", "2", "-", "out.bmp"},
       "",
       "quiltora-tile: standard input: the picture is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    RunSetup setup;
    if (c.file.empty()) {
      setup.input = Bytes{};
    } else {
      writeFile(dir / c.file, {});
    }
    Outcome run = runTile(c.args, dir.root(), setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), c.file.empty() ? std::set<std::string>{} : std::set{c.file});
  }
}

// ---- Brick and half-drop with gaps and cut sheets -------------------------------------------

// "." is black: the joints, with --background black.
TEST(CliConventions, BrickAndHalfDropKeepTheirJointsAtTheEdges) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The shifted row starts with the joint after the end of the copy before the first.
      {"brick with joints",
       {"--across", "3", "--down", "2", "--shift-rows", "0.5", "--gap", "1"},
       {"RG.RG.RG", "BW.BW.BW", "........", ".RG.RG.R", ".BW.BW.B"}},
      {"half-drop with joints",
       {"--across", "2", "--down", "3", "--shift-columns", "1/2", "--gap", "1"},
       {"RG...", "BW.RG", "...BW", "RG...", "BW.RG", "...BW", "RG...", "BW.RG"}},
      // The left edge shows the end of a copy, not the piece cut off at the right edge.
      {"brick filling a sheet",
       {"--fill", "5x4", "--shift-rows", "0.5"},
       {"RGRGR", "BWBWB", "GRGRG", "WBWBW"}},
      {"half-drop filling a sheet",
       {"--fill", "4x5", "--shift-columns", "0.5"},
       {"RGBW", "BWRG", "RGBW", "BWRG", "RGBW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    std::vector<std::string> options = c.args;
    options.insert(options.end(), {"--background", "black"});
    expectSheet(options, c.expected);
  }
}

// ---- Messages -------------------------------------------------------------------------------

TEST(CliConventions, MessagesNameTheirFileWithControlCharactersEscaped) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made in the folder: "in.bmp" a picture, others text
    std::vector<std::string> args;
    int status;
    std::string err;  // "{dir}" stands for the test's folder
  };
  const Case cases[] = {
      {"not a picture, a line break in the name",
       {"bad\nname.bmp"},
       {"bad\nname.bmp", "out.bmp"},
       1,
       "quiltora-tile: bad\\nname.bmp: Bitmap image is not valid.\n"},
      {"missing, a tab in the name",
       {},
       {"miss\ting.bmp", "out.bmp"},
       1,
       "quiltora-tile: Cannot open file \"{dir}/miss\\ting.bmp\". No such file or directory.\n"},
      {"unknown extension, an escape in the name",
       {"notes\x1b.txt"},
       {"notes\x1b.txt", "out.bmp"},
       1,
       std::string("quiltora-tile: notes\\x1b.txt: Unknown picture file extension (.txt). ") +
           kKindsSentence + "\n"},
      {"no extension at all",
       {"README"},
       {"README", "out.bmp"},
       1,
       std::string("quiltora-tile: README: Unknown picture file extension (.). ") + kKindsSentence +
           "\n"},
      {"output too large, DEL in its name",
       {"in.bmp"},
       {"--size", "2147483647x2147483647", "in.bmp", "big\x7f.bmp"},
       1,
       "quiltora-tile: big\\x7f.bmp: The picture is too large for a BMP file.\n"},
      {"output folder missing, a line break in its name",
       {"in.bmp"},
       {"in.bmp", "no\nsuch/out.bmp"},
       1,
       "quiltora-tile: Cannot create file \"{dir}/no\\nsuch/out.bmp\". No such file or "
       "directory.\n"},
      {"a value with a line break",
       {"in.bmp"},
       {"--across", "1\n2", "in.bmp", "out.bmp"},
       2,
       "quiltora-tile: --across needs a whole number from 1 to 2147483647, not \"1\\n2\" (see "
       "quiltora-tile --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& file : c.files) {
      writeFile(dir / file,
                file == "in.bmp" ? bmp24(kTile) : bytesOf("This is a letter, not a picture.\n"));
    }
    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, inFolder(c.err, dir.root()));
    EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
              1)
        << "one line, and no control character but its end";
  }
}

// A picture of `width` by `height` pixels of noise, which no compression makes much smaller.
Image noise(int width, int height) {
  Image image{width, height, {}};
  std::uint32_t state = 12345;
  for (int i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345u;
    image.pixels.push_back(Rgb{static_cast<std::uint8_t>(state >> 24),
                               static_cast<std::uint8_t>(state >> 16),
                               static_cast<std::uint8_t>(state >> 8)});
  }
  return image;
}

TEST(CliConventions, AFailedWriteSaysWhy) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  writeFile(dir / "noise.bmp", bmp24(noise(200, 200)));
  for (const char* format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    RunSetup gone;
    gone.closeOutput = true;
    Outcome run = runTile({"--across", "2", "--format", format, "in.bmp", "-"}, dir.root(), gone);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quiltora-tile: standard output: Stream write error. Broken pipe.\n");
  }
  auto status = picture::testing::runWithPrivateMounts([&] {
    privateDev({{"full", 1, 7}});
    const std::string small = picture::testing::mountSmallTmpfs(64 * 1024);
    for (const char* format : {"bmp", "png"}) {
      SCOPED_TRACE(format);
      Outcome full = runTile({"--format", format, "in.bmp", "/dev/full"}, dir.root());
      EXPECT_EQ(full.status, 1);
      EXPECT_EQ(full.err,
                "quiltora-tile: /dev/full: Stream write error. No space left on device.\n");
      // 120 kB of noise into a file system of 64 kB: the disk fills up, and no part is left.
      const std::string output = small + "/sheet." + format;
      Outcome disk = runTile({"--format", format, "noise.bmp", output}, dir.root());
      EXPECT_EQ(disk.status, 1);
      EXPECT_EQ(disk.err,
                "quiltora-tile: " + output + ": Stream write error. No space left on device.\n");
      EXPECT_TRUE(fs::is_empty(small));
    }
  });
  if (!status) GTEST_SKIP() << picture::testing::kNoPrivateMounts;
  EXPECT_EQ(*status, 0);
}

// ---- Numbers --------------------------------------------------------------------------------

TEST(CliConventions, NumbersOutOfRangeNameTheRange) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the message between "quiltora-tile: " and " (see ...)"
  };
  const Case cases[] = {
      {{"--across", "2147483648"},
       "--across needs a whole number from 1 to 2147483647, not \"2147483648\""},
      {{"--down=0"}, "--down needs a whole number from 1 to 2147483647, not \"0\""},
      {{"--gap", "-1"}, "--gap needs a whole number from 0 to 2147483647, not \"-1\""},
      {{"--size", "0x5"}, "--size needs WxH, two whole numbers from 1 to 2147483647, not \"0x5\""},
      {{"--fill", "3x99999999999"},
       "--fill needs WxH, two whole numbers from 1 to 2147483647, not \"3x99999999999\""},
      {{"--shift-rows", "1.5"},
       "--shift-rows needs a fraction from 0 to below 1, such as 0.5 or 1/3, not \"1.5\""},
      {{"--across"}, "--across needs a whole number from 1 to 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    TempDir dir;
    std::vector<std::string> args = c.args;
    if (args.size() > 1) args.insert(args.end(), {"in.bmp", "out.bmp"});
    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quiltora-tile: " + c.message + " (see quiltora-tile --help)\n");
  }
}

TEST(CliConventions, NumbersAreTakenAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"--across", "2", "--gap", "00"}, {"RGRG", "BWBW"}},
      {{"--across", "002", "--down=01"}, {"RGRG", "BWBW"}},
      {{"--across", "2", "--down", "2", "--shift-rows", "0.50000000000000000000000000"},
       {"RGRG", "BWBW", "GRGR", "WBWB"}},
      // Just below a half moves a copy of 2 pixels by 1 pixel less: not at all.
      {{"--across", "2", "--down", "2", "--shift-rows", "0.49999999999999999999999999"},
       {"RGRG", "BWBW", "RGRG", "BWBW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    expectSheet(c.args, c.expected);
  }
}

// ---- Options --------------------------------------------------------------------------------

TEST(CliConventions, ShortOptionsAnswerAsTheLongOnes) {
  TempDir dir;
  const Outcome help = runTile({"--help"}, dir.root());
  const Outcome version = runTile({"--version"}, dir.root());
  for (const auto& [option, expected] : {std::pair{"-h", help}, std::pair{"-V", version}}) {
    SCOPED_TRACE(option);
    Outcome run = runTile({option, "in.bmp", "out.bmp"}, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected.out);
  }
}

TEST(CliConventions, FormatIsTakenInAnyLetterCase) {
  struct Case {
    const char* format;
    bool png;
  };
  const Case cases[] = {{"PNG", true}, {"Png", true}, {"BMP", false}, {"bMp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    Outcome run = runTile({"--format", c.format, "in.bmp", "out.img"}, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes saved = readFile(dir / "out.img");
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[0], c.png ? 0x89 : 'B');
    EXPECT_EQ(saved[1], c.png ? 'P' : 'M');
  }
}

// ---- "-" as INPUT and OUTPUT ----------------------------------------------------------------

// An enhanced metafile of an empty frame of `width` by `height` pixels (at 96 pixels an inch)
// with its header and end records only.
Bytes emfOfSize(int width, int height) {
  Bytes b;
  auto putS32 = [&](std::int32_t v) { putU32(b, static_cast<std::uint32_t>(v)); };
  putU32(b, 1);                                                           // the header record
  putU32(b, 88);                                                          // its size
  for (int v : {0, 0, width - 1, height - 1}) putS32(v);                  // bounds, inclusive
  for (int v : {0, 0, width * 2540 / 96, height * 2540 / 96}) putS32(v);  // frame, 0.01 mm
  putU32(b, 0x464D4520);                                                  // " EMF"
  putU32(b, 0x10000);
  putU32(b, 88 + 20);  // bytes
  putU32(b, 2);        // records
  putU16(b, 1);        // handles
  putU16(b, 0);
  for (int i = 0; i < 3; ++i) putU32(b, 0);                       // description, palette
  for (int v : {1920, 1080, 508, 286}) putS32(v);                 // the reference device
  for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) putU32(b, v);  // the end record
  return b;
}

TEST(CliConventions, DashReadsStandardInputAndWritesStandardOutput) {
  TempDir scratch;
  Image large;  // more than a pipe holds at once
  large.width = 300;
  large.height = 200;
  for (int i = 0; i < large.width * large.height; ++i) {
    large.pixels.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 7),
                               static_cast<std::uint8_t>(i / 300)});
  }
  writeFile(scratch / "tile.bmp", bmp24(kTile));
  const bool tools = havePngTools() && haveTool("cjpeg");
  auto made = [&](const std::string& command) {
    return tools ? bytesOf(commandOutput("cd '" + scratch.root().string() + "' && " + command))
                 : Bytes{};
  };
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string> args;
    std::string err;                              // with --verbose: the size
    std::optional<Image> picture = std::nullopt;  // what standard output or out.bmp holds
    bool toFile = false;
  };
  const Case cases[] = {
      {"BMP in and out", bmp24(kTile), {"--across", "2", "-", "-"}, "4x2\n", tiled(kTile, 2, 1)},
      {"larger than a pipe's buffer", bmp24(large), {"-", "-"}, "300x200\n", large},
      {"the kind named",
       bmp24(kTile),
       {"--input-format", "BMP", "-", "out.bmp"},
       "2x2\n",
       kTile,
       true},
      {"PNG by its signature",
       made("convert tile.bmp png:-"),
       {"--down", "2", "-", "-"},
       "2x4\n",
       tiled(kTile, 1, 2)},
      {"JPEG by its signature",
       made("convert tile.bmp ppm:- | cjpeg"),
       {"-", "out.bmp"},
       "2x2\n",
       std::nullopt,
       true},
      {"icon by its signature", made("convert tile.bmp ico:-"), {"-", "-"}, "2x2\n"},
      {"Windows metafile by its signature", wmfDeclaring(6), {"-", "-"}, "6x6\n"},
      {"enhanced metafile by its signature", emfOfSize(12, 6), {"-", "-"}, "12x6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.input.empty()) {
      ADD_FAILURE() << "ImageMagick, netpbm or cjpeg is missing to make the input";
      continue;
    }
    TempDir dir;
    RunSetup setup;
    setup.input = c.input;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--verbose");
    Outcome run = runTile(args, dir.root(), setup);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), c.toFile ? std::set<std::string>{"out.bmp"} : std::set<std::string>{});
    Image saved;
    ASSERT_TRUE(decodeBmp(c.toFile ? readFile(dir / "out.bmp") : bytesOf(run.out), saved));
    if (c.picture) {
      EXPECT_TRUE(samePicture(saved, *c.picture));
    }
  }
}

TEST(CliConventions, StandardInputOfNoKnownKindIsRefused) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"text",
       bytesOf("a shopping list\n"),
       {"-", "out.bmp"},
       1,
       std::string("quiltora-tile: standard input: no picture of a kind it reads (") + kKinds +
           "); name its kind with --input-format\n"},
      {"a BMP header cut short",
       bytesOf("BM and nothing more"),
       {"-", "out.bmp"},
       1,
       "quiltora-tile: standard input: Bitmap image is not valid.\n"},
      {"named as another kind",
       bmp24(kTile),
       {"--input-format", "png", "-", "out.bmp"},
       1,
       "quiltora-tile: standard input: PNG image is not valid.\n"},
      {"a kind it does not read",
       bmp24(kTile),
       {"--input-format", "xcf", "-", "out.bmp"},
       2,
       std::string("quiltora-tile: --input-format needs one of ") + kKinds +
           ", not \"xcf\" (see quiltora-tile --help)\n"},
      {"the kind of a file",
       bmp24(kTile),
       {"--input-format", "bmp", "in.bmp", "out.bmp"},
       2,
       "quiltora-tile: --input-format is for - as INPUT; the kind of a file comes from its name "
       "(see quiltora-tile --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunSetup setup;
    setup.input = c.input;
    Outcome run = runTile(c.args, dir.root(), setup);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), std::set<std::string>{});
  }
}

// ---- Colours --------------------------------------------------------------------------------

TEST(CliConventions, ColoursByNameAndWithAlpha) {
  struct Case {
    const char* color;
    Rgb rgb;
    int alpha;  // -1: BMP output, which has none
  };
  const Case cases[] = {
      {"navy", {0, 0, 128}, -1},     {"RebeccaPurple", {102, 51, 153}, -1},
      {"GREY", {128, 128, 128}, -1}, {"gray", {128, 128, 128}, -1},
      {"green", {0, 128, 0}, -1},    {"#1a2B3c", {26, 43, 60}, -1},
      {"#abc", {170, 187, 204}, -1}, {"#102030ff", {16, 32, 48}, -1},
      {"#fc0f", {255, 204, 0}, -1},  {"#ff000080", {255, 0, 0}, 128},
      {"#0f08", {0, 255, 0}, 136},   {"transparent", {0, 0, 0}, 0},
      {"Navy", {0, 0, 128}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    const bool png = c.alpha >= 0;
    const std::string output = png ? "out.png" : "out.bmp";
    Outcome run = runTile(
        {"--across", "2", "--gap", "1", "--background", c.color, "in.bmp", output}, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    if (!png) {
      Image saved;
      ASSERT_TRUE(decodeBmp(readFile(dir / output), saved));
      EXPECT_EQ(saved.at(2, 1), c.rgb);
      continue;
    }
    if (!havePngTools()) GTEST_SKIP() << "netpbm is missing";
    Rgba saved;
    ASSERT_TRUE(readPng(dir / output, saved));
    const std::size_t gap = 4 * (static_cast<std::size_t>(saved.width) + 2);  // pixel (2, 1)
    EXPECT_EQ(std::vector<int>(saved.bytes.begin() + gap, saved.bytes.begin() + gap + 4),
              (std::vector<int>{c.rgb.red, c.rgb.green, c.rgb.blue, c.alpha}));
    EXPECT_EQ(saved.bytes[3], 255) << "the copies stay opaque";
  }
  // Alpha needs a format that holds it.
  for (const char* color : {"transparent", "#ff000080", "#0f08"}) {
    SCOPED_TRACE(color);
    TempDir dir;
    Outcome run = runTile({"--gap", "1", "--background", color, "in.bmp", "out.bmp"}, dir.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("transparent"), std::string::npos) << run.err;
  }
}

// ---- The progress line ----------------------------------------------------------------------

// Standard error a terminal `columns` wide (0: it does not say), the progress line shown at once.
RunSetup onATerminalAtOnce(unsigned short columns = 0) {
  RunSetup setup;
  setup.terminal = true;
  setup.columns = columns;
  setup.environment = {"QUILTORA_TILE_PROGRESS_DELAY=0"};
  return setup;
}

// With no delay, every run shows the line at once; it says what the run does and is blanked
// again at the end, so that nothing of it stays on the terminal. With the usual delay of a
// second, a quick run shows nothing.
TEST(CliConventions, EveryRunShowsItsProgressOnATerminalUnlessQuiet) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* work;        // nullptr: no line at all
    const char* delay{"0"};  // QUILTORA_TILE_PROGRESS_DELAY; "": the usual one
  };
  const Case cases[] = {
      {"tiling", {"--across", "3", "in.bmp", "out.bmp"}, "tiling"},
      {"a layout built in memory, into PNG",
       {"--across", "3", "--gap", "1", "in.bmp", "out.png"},
       "tiling"},
      {"resizing", {"--size", "9x9", "in.bmp", "out.png"}, "resizing"},
      {"saving as PNG", {"in.bmp", "out.png"}, "saving"},
      {"quiet", {"--quiet", "--across", "3", "in.bmp", "out.bmp"}, nullptr},
      {"a quick run, the usual delay", {"--across", "3", "in.bmp", "out.bmp"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    RunSetup setup = onATerminalAtOnce();
    setup.environment = {std::string("QUILTORA_TILE_PROGRESS_DELAY=") + c.delay};
    Outcome run = runTile(c.args, dir.root(), setup);
    ASSERT_EQ(run.status, 0) << run.err;
    if (!c.work) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    const std::string start = std::string("\rquiltora-tile: ") + c.work;
    EXPECT_TRUE(run.err.starts_with(start)) << run.err;
    // The last text is blanked: "\r", as many spaces as it had, "\r".
    const std::size_t lastStart = run.err.rfind('\r', run.err.size() - 2);
    ASSERT_NE(lastStart, std::string::npos) << run.err;
    const std::string blanks = run.err.substr(lastStart + 1, run.err.size() - lastStart - 2);
    EXPECT_TRUE(run.err.ends_with("\r")) << run.err;
    EXPECT_GE(blanks.size(), start.size() - 1);
    EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << run.err;
  }
}

// On a narrow terminal each text fits in the width less one column, so that the terminal never
// wraps it into lines the next text cannot overwrite; the program's name gives way first, and a
// terminal too narrow for what is left shows nothing.
TEST(CliConventions, TheProgressLineFitsTheTerminal) {
  struct Case {
    unsigned short columns;
    bool named;  // whether "quiltora-tile: " still leads
  };
  const Case cases[] = {{200, true}, {24, false}, {12, false}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    Outcome run =
        runTile({"--across", "3", "in.bmp", "out.bmp"}, dir.root(), onATerminalAtOnce(c.columns));
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t texts = 0;
    for (std::size_t at = 0; at < run.err.size();) {
      const std::size_t end = std::min(run.err.find('\r', at + 1), run.err.size());
      const std::string text = run.err.substr(at + 1, end - at - 1);
      EXPECT_LT(text.size(), c.columns) << text;
      if (text.find_first_not_of(' ') != std::string::npos) {
        ++texts;
        EXPECT_EQ(text.starts_with("quiltora-tile: "), c.named) << text;
      }
      at = end;
    }
    EXPECT_EQ(texts > 0, c.columns > 10) << run.err;
  }
}

}  // namespace
