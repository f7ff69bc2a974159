// Tests of quiltora-tile. Every test runs the built program in a fresh folder and checks its
// exit status, what it prints and the files it leaves behind. Pictures are checked with a BMP
// decoder of the tests' own, so the engine never judges its own output.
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
#include <set>
#include <string>
#include <vector>

#include "call_filter.h"
#include "cli_support.h"
#include "private_mounts.h"

namespace {

using namespace cli_test;

const fs::path kSuite = fs::path(QUILTORA_TESTDATA) / "bmpsuite";

// ---- Tests --------------------------------------------------------------------------------

TEST(Cli, SavesTheWorkingPicture) {
  // One row of the table: the options to run with, the picture the output must hold, and the files
  // the run must leave. Fields after `expected` have defaults, so most rows give only three
  // values.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Each string is one row of pixels, one letter per pixel. The input tile reads back as the
    // rows "RG" and "BW".
    std::vector<std::string> expected;  // the saved picture, as letters
    // An empty string means the run must print nothing on standard error. With --verbose, the line
    // printed is the saved width and height as "WxH".
    std::string err = "";               // what --verbose prints, on standard error
    std::string input = "in.bmp";       // where the 2 by 2 picture is written
    std::string output = "out.bmp";
    // When true, a file that is longer than the result is put at the output path first. Only a
    // full replacement can then match the expected picture.
    bool outputExists = false;
  };
  // The width and height in `expected` follow from the options. For example, --across 4 on the 2
  // by 2 tile gives 8 by 2, and --down=2 --across 3 gives 6 by 4.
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
      {"an output name without an extension is BMP and kept",
       {"in.bmp", "sheet"},
       {"RG", "BW"},
       "",
       "in.bmp",
       "sheet"},
  };
  // Every case runs in a folder of its own, so no file from an earlier case can satisfy or spoil a
  // later one.
  for (const Case& c : cases) {
    // The failure report names the case and the full command line, so a failing row can be found
    // among the others.
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / c.input, bmp24(kTile));
    // The old content is longer than the new picture. If the old file were only overwritten in
    // place, its tail would stay and the decoding below would fail.
    if (c.outputExists) writeFile(dir / c.output, bytesOf("an older file, longer than 2x2"));

    // A successful run exits with 0 and writes nothing to standard output. Standard error holds
    // only what --verbose asked for.
    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // Nothing besides the output is left, in particular no temporary file of the saving.
    EXPECT_EQ(dir.names(), (std::set<std::string>{c.input, c.output}));
    Image saved;
    // The test's own BMP decoder reads the result. ASSERT stops this case if the bytes do not
    // decode, so samePicture never sees a half-filled image.
    ASSERT_TRUE(decodeBmp(readFile(dir / c.output), saved));
    EXPECT_TRUE(samePicture(saved, fromLetters(c.expected)));
  }
}

// The layout options on the 2 by 2 picture; "." is black.
TEST(Cli, LayoutOptionsShapeTheSheet) {
  // Every case in this table saves to out.bmp with --verbose. The expected picture alone therefore
  // sets both the pixels and the "WxH" line.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // Letters stand for colours: "W" is white, "." is black and "Y" is yellow. For example, --gap 2
  // with --across 2 puts two white columns between copies, giving 2+2+2 = 6 columns.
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
  // The shared arguments are added after each case's own options, so the file names always come
  // last.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--verbose", "in.bmp", "out.bmp"});

    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // The expected stderr line is built from the expected picture's size. For example, "RG.RG"
    // repeated over 5 rows gives "5x5\n".
    const Image expected = fromLetters(c.expected);
    EXPECT_EQ(run.err,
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
  // directory_iterator gives no fixed order, so the list is sorted. This keeps the order of
  // reports the same from run to run.
  for (const auto& entry : fs::directory_iterator(kSuite / "g")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // A bound of 20 files catches a missing or empty suite folder. Without it the loop would pass
  // while checking nothing.
  ASSERT_GE(files.size(), 20u) << "the suite is missing under " << kSuite
                               << "; set QUILTORA_TESTDATA";

  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Image reference;
    // Every picture in "g" has a reference decoding in "ref" under the same name with ".ppm".
    // Without it, this case stops.
    ASSERT_TRUE(readPpm(kSuite / "ref" / file.filename().replace_extension(".ppm"), reference));
    const Bytes original = readFile(file);
    // In the BMP file header, the info header size is at offset 14 and the compression field at
    // offset 30. The values 1 and 2 are the run-length codings for 8-bit and 4-bit pixels, which
    // the standard defines only for info headers of 40 bytes or more.
    const bool compressed =
        u32At(original, 14) >= 40 && (u32At(original, 30) == 1 || u32At(original, 30) == 2);

    TempDir dir;
    // Run-length files are copied unchanged by a plain load and save. Their pixels are checked
    // only through the tiled sheet below, which must be decoded and drawn again.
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
    // --verbose reports the sheet size, here three times the width by twice the height. For the
    // 127-pixel-wide pictures that is 381 pixels across.
    EXPECT_EQ(grid.err, std::to_string(reference.width * 3) + "x" +
                            std::to_string(reference.height * 2) + "\n");
    Image sheet;
    ASSERT_TRUE(decodeBmp(readFile(dir / "grid.bmp"), sheet));
    // `tiled` builds the expected sheet from the reference alone. The comparison therefore never
    // depends on how quiltora-tile decoded the file.
    EXPECT_TRUE(samePicture(sheet, tiled(reference, 3, 2)));
  }
}

// Only a plain load and save without layout options is checked here. For these two run-length
// files the copy must equal the original byte for byte.
TEST(Cli, LoadAndSaveKeepsRunLengthFilesByteForByte) {
  const char* const files[] = {"g/pal8rle.bmp", "g/pal4rle.bmp"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    TempDir dir;
    Outcome run = runTile({(kSuite / name).string(), "copy.bmp"}, dir.root());
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes original = readFile(kSuite / name);
    // An empty original would make two empty files compare equal, so this check makes sure the
    // suite file was really read.
    ASSERT_FALSE(original.empty());
    EXPECT_TRUE(readFile(dir / "copy.bmp") == original);
  }
}

TEST(CliPng, EveryColourTypeAndDepthLoadsExactlyAndTilesIntoAPngLibpngReadsBack) {
  // The PNG cases make their input with ImageMagick's convert. Without the tools the case is
  // skipped, not failed.
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  // These are the colour type codes from the PNG standard's IHDR chunk.
  constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgbAlpha = 6;
  struct Case {
    int colorType;
    int depth;
    bool interlaced;
    bool transparentColour;  // a tRNS chunk instead of an alpha channel
  };
  // The depths listed are ones the PNG standard allows for each colour type: grey from 1 to 16
  // bits, palette from 1 to 8, and RGB and the alpha types at 8 or 16. Interlacing and a tRNS
  // colour are spread over the rows.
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
      // The palette size fits the depth. Depths 1, 2 and 4 get 2, 4 and 16 colours, and depth 8
      // gets 100, more than 4 bits can hold.
      picture += "-colors " + std::to_string(c.depth == 8 ? 100 : 1 << c.depth) + " ";
    }
    if (c.colorType == kGreyAlpha || c.colorType == kRgbAlpha) {
      // With -fx 'i/w', the alpha rises from 0 at the left column toward opaque at the right. Each
      // column gets its own alpha value.
      picture += "-alpha set -channel A -fx 'i/w' +channel ";
    }
    std::string form = "convert base.png ";
    // Every pixel of the first pixel's colour made transparent: one transparent colour.
    if (c.transparentColour) form += "-alpha set -fill none -draw 'color 0,0 replace' ";
    if (c.interlaced) form += "-interlace PNG ";
    form += "-strip ";
    // A palette with a transparent colour is asked for through the PNG8 prefix. The other cases
    // force the colour type and depth with -define.
    if (c.transparentColour && c.colorType == kPalette) {
      form += "PNG8:in.png";  // ImageMagick's way to a palette with transparency
    } else {
      form += "-define png:color-type=" + std::to_string(c.colorType) +
              " -define png:bit-depth=" + std::to_string(c.depth) + " in.png";
    }
    const std::string inFile = (dir / "in.png").string();
    // Both convert commands run in the test folder, joined by &&. A nonzero status means a tool
    // failed, and this case stops.
    ASSERT_EQ(std::system(("cd '" + dir.root().string() + "' && " + picture + "PNG:base.png && " +
                           form)
                              .c_str()),
              0);
    // The header must show the requested form. Otherwise ImageMagick may have chosen another type
    // or depth, and the case would test something other than its name.
    const PngHeader header = pngHeader(readFile(inFile));
    ASSERT_EQ(header.colorType, c.colorType);
    ASSERT_EQ(header.depth, c.depth);
    ASSERT_EQ(header.interlaced, c.interlaced);
    ASSERT_EQ(header.transparency, c.transparentColour);

    Rgba source;
    // The source is read by the test's own PNG reader, never by quiltora-tile. It is the standard
    // that both saves below are compared against.
    ASSERT_TRUE(readPng(inFile, source));
    Outcome run = runTile({"--across", "3", "--down", "2", "--verbose", "in.png", "sheet.png"},
                          dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // 13 by 7 tiled 3 across and 2 down gives 39 by 14.
    EXPECT_EQ(run.err, "39x14\n");
    Rgba sheet;
    ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
    EXPECT_TRUE(sameRgba(sheet, tiledRgba(source, 3, 2)));
    // Alpha where the picture has it; indexed and grey pictures stay indexed.
    const bool alpha =
        c.colorType == kGreyAlpha || c.colorType == kRgbAlpha || c.transparentColour;
    // Any kind of transparency in the input gives an RGBA sheet (6). RGB without transparency
    // stays RGB (2). Grey and palette inputs come out as palette (3).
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
    // The PNG colour type expected in the written file: 3 for the palette files and 2 for the
    // others.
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
    // Only the RGB reference exists, so every pixel gets an alpha of 255 to compare with the RGBA
    // read from the PNG.
    Rgba expected{reference.width, reference.height, {}};
    for (const Rgb& p : reference.pixels) expected.bytes.insert(expected.bytes.end(), {p.red, p.green, p.blue, 255});
    TempDir dir;
    // Both runs write sheet.png in the same folder. Each check reads the file just written, with
    // one copy or three copies side by side.
    for (const char* across : {"1", "3"}) {
      SCOPED_TRACE(std::string("across ") + across);
      Outcome run = runTile({"--across", across, (kSuite / c.file).string(), "sheet.png"},
                            dir.root());
      ASSERT_EQ(run.status, 0) << run.err;
      Rgba sheet;
      ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
      // across is parsed back into a number, so the expected sheet has as many copies as were
      // asked for.
      EXPECT_TRUE(sameRgba(sheet, tiledRgba(expected, std::stoi(across), 1)));
      EXPECT_EQ(pngHeader(readFile(dir / "sheet.png")).colorType, c.colorType);
    }
  }
}

// Only the first bytes of the output are inspected, so this test needs no PNG tools and is never
// skipped.
TEST(CliPng, TheOutputFormatFollowsTheExtensionUnlessFormatIsGiven) {
  struct Case {
    std::vector<std::string> args;
    const char* output;
    bool png;
  };
  // The format comes from the last extension of the output name, with upper case accepted. A name
  // without an extension, or ending in ".bmp", is BMP. --format overrides the extension in either
  // direction.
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
    // A PNG file starts with the byte 0x89 followed by "PNG", and a BMP file starts with "BM".
    // Exactly one of the two must hold, matching `png`.
    EXPECT_EQ(saved[0] == 0x89 && saved[1] == 'P' && saved[2] == 'N' && saved[3] == 'G', c.png);
    EXPECT_EQ(saved[0] == 'B' && saved[1] == 'M', !c.png);
  }

  // A format that is not known, an empty value and a --format with nothing after it are each a
  // usage error. Status 2 is expected, and no output file may appear.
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
  // The two pixels as RGBA bytes: opaque red, then blue with alpha 0. Blue keeps its colour bytes
  // even though it is invisible.
  const Rgba source{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};
  Rgba read;
  ASSERT_TRUE(readPng(dir / "in.png", read));
  // The file made by convert is confirmed to hold exactly these bytes before any run, so a
  // difference below is due to quiltora-tile.
  ASSERT_TRUE(sameRgba(read, source));
  struct Case {
    std::vector<std::string> args;
    Rgba expected;
  };
  // The --size 4x2 case expects each source pixel to become a 2 by 2 block, giving the rows "red
  // red blue blue" twice with no mixed colours or alpha at the edge. In the third case, --across 2
  // already gives 4 by 1, so the resize to 4x1 changes nothing.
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
    // Every output in the table must keep an alpha channel, so the PNG colour type must be 6
    // (RGBA).
    EXPECT_EQ(pngHeader(readFile(dir / "out.png")).colorType, 6);
  }
  // As BMP, the colours are written (ImageMagick reads them back).
  Outcome run = runTile({"--across", "2", "in.png", "out.bmp"}, dir.root());
  ASSERT_EQ(run.status, 0) << run.err;
  Rgba bmp;
  // The BMP output is read with ImageMagick, not with the test's own BMP decoder.
  ASSERT_TRUE(readWithMagick(dir / "out.bmp", bmp));
  EXPECT_TRUE(sameRgba(bmp, tiledRgba(source, 2, 1), false));
}

// In every case, a run that fails on input must exit with 1, print one exact line and leave a
// previous output untouched.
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
    std::string err = "quiltora-tile: in.png: PNG image is not valid.\n";
  };
  // Removing the last 40 bytes takes off the 12-byte IEND chunk and the end of the image data
  // before it.
  Bytes cut(good.begin(), good.end() - 40);
  Bytes flipped = good;
  // With -strip, the file is assumed to end in the image data and then IEND. Counting 30 bytes
  // from the end lands before the data chunk's CRC, inside the compressed pixels.
  flipped[flipped.size() - 30] ^= 0x40;
  // The first 8 bytes are the PNG signature alone, with no chunk after them.
  Bytes signatureOnly(good.begin(), good.begin() + 8);
  const Case cases[] = {
      {"cut in its image data", cut},
      {"a byte of its image data changed", flipped},
      {"the signature only", signatureOnly},
      {"empty", {}, "quiltora-tile: in.png: the picture is empty\n"},
      {"not a PNG file", bytesOf("GIF89a and so on")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "in.png", c.bytes);
    writeFile(dir / "out.png", bytesOf("former"));
    // Across 1 and across 2 both run, so the failure is checked both without and with tiling.
    for (const char* across : {"1", "2"}) {
      Outcome run = runTile({"--across", across, "in.png", "out.png"}, dir.root());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.err);
      EXPECT_TRUE(readFile(dir / "out.png") == bytesOf("former"));
    }
  }
}

TEST(Cli, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    // A part of the single error line that must appear in it, such as the option at fault.
    const char* mentions;  // what the one line must name
  };
  // Numbers must be plain positive decimals that fit a signed 32-bit int. 2147483648 is one past
  // that limit. 4294967297 would wrap to 1 if cut to 32 bits, so it must still be refused.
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
      // Both shifts would cut copies inside the sheet: the line names both options.
      {{"--shift-rows", "0.5", "--shift-columns", "1/3", "in.bmp", "out.bmp"},
       "--shift-rows and --shift-columns"},
      {{"--background", "pinkish", "in.bmp", "out.bmp"}, "pinkish"},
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
    // Exactly one newline, even for "--bad\nline", whose newline inside the argument must not give
    // a second line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_TRUE(run.err.starts_with("quiltora-tile: ")) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("quiltora-tile --help"), std::string::npos) << run.err;
    // A usage error creates no file at all, so the folder still holds only the input.
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  }
}

// Inputs that are not what their names say: the message says what they are. A JPEG failure
// gives the library's reason beside its number; a JPEG file whose data end long before the
// picture its header declares stops there, at once; a folder is a folder, whatever its name.
TEST(Cli, InputsAreRefusedForWhatTheyAre) {
  TempDir dir;
  // A real 16 by 16 JPEG whose frame header then declares 64250 by 64250 pixels.
  std::string ppm = "P6\n16 16\n255\n";
  // The PPM data is 768 bytes of i*7 kept to 8 bits, a varied pattern for cjpeg to compress.
  for (int i = 0; i < 16 * 16 * 3; ++i) ppm += static_cast<char>(i * 7);
  writeFile(dir / "small.ppm", bytesOf(ppm));
  // "made" is printed only when cjpeg succeeds, so a missing or failing cjpeg shows up as a failed
  // assertion.
  ASSERT_EQ(commandOutput("cd '" + dir.root().string() +
                          "' && cjpeg -outfile small.jpg small.ppm && echo made"),
            "made\n");
  Bytes bomb = readFile(dir / "small.jpg");
  // Each marker segment is walked in turn, starting after the 2-byte start marker. Byte at+1 is
  // the marker code, and at+2 and at+3 give the big-endian segment length, which counts those two
  // length bytes. The next marker is therefore at at+2+length.
  for (std::size_t at = 2; at + 9 < bomb.size();) {
    // Marker code 0xC0 is the baseline frame header. In that segment, precision is at at+4, the
    // height at at+5 and at+6, and the width at at+7 and at+8.
    if (bomb[at + 1] == 0xC0) {
      for (std::size_t i : {at + 5, at + 7}) {  // height, then width, big-endian
        // 64250 is 0xFAFA, so both the high byte and the low byte become 250.
        bomb[i] = 64250 >> 8;
        bomb[i + 1] = 64250 & 0xFF;
      }
      break;
    }
    at += 2 + (bomb[at + 2] << 8 | bomb[at + 3]);
  }
  writeFile(dir / "bomb.jpg", bomb);
  // The 8-byte PNG signature is written under a .jpg name. The kind is taken from the extension,
  // so the JPEG decoder reports that the bytes are not JPEG.
  Bytes png = bytesOf("\x89PNG\r\n\x1a\n");
  writeFile(dir / "png.jpg", png);
  fs::create_directory(dir / "pics.d");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "{dir}" stands for the test's folder
  };
  const Case cases[] = {
      {{"png.jpg", "out.png"},
       "quiltora-tile: png.jpg: JPEG error #53 (Not a JPEG file: starts with 0x89 0x50)\n"},
      {{"bomb.jpg", "out.png"},
       "quiltora-tile: bomb.jpg: JPEG error #117 (Corrupt JPEG data: premature end of data "
       "segment)\n"},
      {{"--size", "100x100", "bomb.jpg", "out.png"},
       "quiltora-tile: bomb.jpg: JPEG error #117 (Corrupt JPEG data: premature end of data "
       "segment)\n"},
      {{"--fill", "100x100", "bomb.jpg", "out.png"},
       "quiltora-tile: bomb.jpg: JPEG error #117 (Corrupt JPEG data: premature end of data "
       "segment)\n"},
      {{"pics.d", "out.png"},
       "quiltora-tile: Cannot open file \"{dir}/pics.d\". Is a directory.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    std::string expected = c.err;
    // Only the first "{dir}" is replaced, with 5 being its length. Each message here holds at most
    // one.
    if (std::size_t at = expected.find("{dir}"); at != std::string::npos) {
      expected.replace(at, 5, dir.root().string());
    }
    Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected);
    // A refused input leaves no out.png behind.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

TEST(Cli, FailuresExitOneAndKeepTheOutput) {
  struct File {
    std::string name;
    Bytes bytes;
    // When set, `bytes` is ignored and a FIFO is made with mkfifo. Opening it for reading without
    // a writer would block if the program tried to read it.
    bool namedPipe = false;  // a pipe with no writer instead of a file
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;
    std::string err;  // "{dir}" stands for the test's folder
  };
  const Bytes tile = bmp24(kTile);
  // The tile's headers declaring 1000000000 by 1000000000 pixels: more than any memory.
  Bytes huge = tile;
  // In the BMP info header, the width is at byte 18 and the height at byte 22. Both are
  // little-endian 32-bit values, written here byte by byte from the low end.
  for (std::size_t at : {18, 22}) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(1000000000u >> (8 * i));
  }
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
       "quiltora-tile: notes.txt: Unknown picture file extension (.txt). It reads .bmp, .emf, "
       ".gif, .ico, .jpeg, .jpg, .png, .tif, .tiff, .webp and .wmf files.\n"},
      {"10-byte file",
       {{"short.bmp", Bytes(10, 'B')}},
       {"short.bmp", "out.bmp"},
       "quiltora-tile: short.bmp: Stream read error.\n"},
      {"text named .bmp",
       {{"text.bmp", bytesOf("This is a letter, not a picture.\n")}},
       {"text.bmp", "out.bmp"},
       "quiltora-tile: text.bmp: Bitmap image is not valid.\n"},
      // The kind is taken from the name, so sound BMP bytes do not make an icon.
      {"BMP content named .ico",
       {{"tile.ico", tile}},
       {"tile.ico", "out.bmp"},
       "quiltora-tile: tile.ico: Icon image is not valid.\n"},
      // A BMP file holds its sides in 32 bits: the format's limit comes before memory.
      {"sheet wider than 32 bits can count",
       {{"in.bmp", tile}},
       {"--across", "2147483647", "in.bmp", "out.bmp"},
       "quiltora-tile: out.bmp: The picture is too large for a BMP file.\n"},
      // The resize streams, so only the file format limits its size.
      {"resize past the BMP limit",
       {{"in.bmp", tile}},
       {"--size", "2147483647x2147483647", "in.bmp", "out.bmp"},
       "quiltora-tile: out.bmp: The picture is too large for a BMP file.\n"},
      // The size alone cannot fail before the input is known to read.
      {"missing input, resized past the BMP limit",
       {},
       {"--size", "2147483647x2147483647", "missing.bmp", "out.bmp"},
       "quiltora-tile: Cannot open file \"{dir}/missing.bmp\". No such file or directory.\n"},
      {"tiling and resize past the BMP limit",
       {{"in.bmp", tile}},
       {"--across", "3", "--size", "32768x32768", "in.bmp", "out.bmp"},
       "quiltora-tile: out.bmp: The picture is too large for a BMP file.\n"},
      {"sheet higher than 32 bits can count, then a resize",
       {{"in.bmp", tile}},
       {"--down", "2147483647", "--size", "4x4", "in.bmp", "out.bmp"},
       "quiltora-tile: out.bmp: Not enough memory for a bitmap of 2 by 4294967294 pixels.\n"},
      // Memory that is not there for the picture while it is read is about INPUT, for the
      // sheet about OUTPUT (above).
      {"picture too large for memory",
       {{"huge.bmp", huge}},
       {"huge.bmp", "out.bmp"},
       "quiltora-tile: huge.bmp: Not enough memory for a bitmap of 1000000000 by 1000000000 "
       "pixels.\n"},
      {"output folder missing",
       {{"in.bmp", tile}},
       {"in.bmp", "no/such/out.bmp"},
       "quiltora-tile: Cannot create file \"{dir}/no/such/out.bmp\". No such file or "
       "directory.\n"},
  };
  // This text is put at out.bmp before every run. After the failure it must still be there
  // unchanged.
  const Bytes previous = bytesOf("the output of an earlier run");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": quiltora-tile " + joined(c.args));
    TempDir dir;
    // The expected names start with out.bmp, which every case writes, and gain each file the case
    // makes. No other file may remain.
    std::set<std::string> names{"out.bmp"};
    writeFile(dir / "out.bmp", previous);
    for (const File& file : c.files) {
      if (file.namedPipe) {
        // A FIFO that cannot be made stops this case, so the pipe message is never compared
        // against a plain file.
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
    // On every failure, whether in reading, in size limits or in creating the file, the earlier
    // output must stay as it was.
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
  // The cases cover tiling, mirroring and resizing, each writing BMP or PNG. The rule on disk
  // waits must hold for every way of saving.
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
    // With kEndProcess, any disk wait ends the process. Creating a new output must therefore
    // finish without one.
    auto created = runWithCallsAnswered(kDiskWaits, CallAnswer::kEndProcess, [&] {
      Outcome run = runTile(args, dir.root());
      // A status of 128 + SIGSYS is read as the process having been ended at a disk wait, and the
      // message says so instead of showing stderr.
      EXPECT_EQ(run.status, 0) << (run.status == 128 + SIGSYS ? "it waited for the disk" : run.err);
    });
    // An empty result means no call filter could be installed here, so the test is skipped rather
    // than failed.
    if (!created) GTEST_SKIP() << picture::testing::kNoCallFilter;
    EXPECT_EQ(*created, 0);
    // More than 40 bytes shows that a real picture was written, not an empty or short file.
    EXPECT_GT(readFile(dir / output).size(), 40u);

    // An output is now present, so the next run replaces it. With every disk wait failing with
    // EIO, that run must fail.
    writeFile(dir / output, previous);
    auto replaced = runWithCallsAnswered(kDiskWaits, CallAnswer::kFailWithEio, [&] {
      Outcome run = runTile(args, dir.root());
      EXPECT_EQ(run.status, 1);
      // The message names the output and the system error for EIO.
      EXPECT_EQ(run.err, "quiltora-tile: " + output + ": Stream write error. Input/output error.\n");
    });
    EXPECT_EQ(replaced, 0);
    // The failed replacement must keep the previous content and leave no other file in the folder.
    EXPECT_TRUE(readFile(dir / output) == previous);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.bmp", output}));
  }
}

// /dev/null and /dev/stdout are the test's own: a tmpfs on /dev in a private mount namespace,
// so a save that wrongly replaced them could not touch the machine's.
TEST(Cli, WritesToDevicesAndStandardOutputWithoutReplacingThem) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  // The lambda runs with a private mount namespace, so the tmpfs put on /dev below is visible only
  // there. An empty result means such mounts are not available.
  auto status = picture::testing::runWithPrivateMounts([&] {
    struct statfs info {};
    constexpr long kTmpfsMagic = 0x01021994;
    // Each step must succeed in order: mount the tmpfs, confirm with statfs that /dev really is
    // that tmpfs, make /dev/null as character device 1,3, and link /dev/stdout to the process's
    // descriptor 1. Any failure exits with kMountsRefused before anything is written to /dev.
    if (::mount("tmpfs", "/dev", "tmpfs", 0, "size=1m,mode=0755") != 0 ||
        ::statfs("/dev", &info) != 0 || info.f_type != kTmpfsMagic ||
        ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::symlink("/proc/self/fd/1", "/dev/stdout") != 0) {
      ::_exit(picture::testing::kMountsRefused);
    }
    // Writing to /dev/stdout sends the sheet to the program's own standard output, where it is
    // decoded from `out`.
    Outcome toStdout = runTile({"--across", "2", "in.bmp", "/dev/stdout"}, dir.root());
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    Image sheet;
    EXPECT_TRUE(decodeBmp(bytesOf(toStdout.out), sheet));
    EXPECT_TRUE(samePicture(sheet, tiled(kTile, 2, 1)));
    Outcome toNull = runTile({"in.bmp", "/dev/null"}, dir.root());
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    // Saving to /dev/null must put nothing on standard output.
    EXPECT_EQ(toNull.out, "");

    // After both runs, /dev/null must still be the same device and /dev/stdout still a symlink.
    // /dev must hold only these two names, so no temporary file or replacement was left in the
    // folder.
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
  // Neither run wrote anything to the test folder, which still holds only the input.
  EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
}

TEST(Cli, HelpAndVersionExitZero) {
  // The help text must contain this usage line and the alternative line word for word.
  const std::string usage =
      "quiltora-tile [--across N] [--down M] [--size WxH] [--format F] [--verbose]\n";
  const std::string alternative = "quiltora-tile --help | --version\n";
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  // --help and --version win over any other option and over positional arguments. Nothing is read,
  // no file is created and status 0 is returned.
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
      // The version line is the program name followed by the version from the build.
      EXPECT_EQ(run.out, std::string("quiltora-tile ") + QUILTORA_VERSION + "\n");
      continue;
    }
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(alternative), std::string::npos) << run.out;
    for (const char* option : {"--across N", "--down M", "--size WxH", "--format F", "--verbose"}) {
      // Each option must appear on a line indented by two spaces, in the form shown in the usage
      // line.
      EXPECT_NE(run.out.find("  " + std::string(option)), std::string::npos) << option;
    }
    // The help text must also point to the manual page.
    EXPECT_NE(run.out.find("man quiltora-tile"), std::string::npos) << run.out;
  }
}

}  // namespace
