// PNG sheets from the command line, checked with tools of their own: pngcheck for the file's
// structure, libpng's netpbm tools and ImageMagick for the pixels, libvips for a reading of its
// own. The compression level, BMP alpha masks, and sheets wider than libpng's default limit.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

const fs::path kSuite = fs::path(QUILTORA_TESTDATA) / "bmpsuite";

// A picture of `width` by `height` whose neighbouring pixels differ.
Image varied(int width, int height) {
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<unsigned>(x * 37 + y * 101 + x * y * 7);
      image.pixels.push_back(Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 3),
                                 static_cast<std::uint8_t>(v * 11 + 7)});
    }
  }
  return image;
}

Rgba opaque(const Image& image) {
  Rgba rgba{image.width, image.height, {}};
  for (const Rgb& p : image.pixels)
    rgba.bytes.insert(rgba.bytes.end(), {p.red, p.green, p.blue, 255});
  return rgba;
}

TEST(CliPngSheet, EveryCompressionLevelWritesTheSameSheet) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  TempDir dir;
  const Image tile = varied(61, 17);
  writeFile(dir / "in.bmp", bmp24(tile));
  const Rgba expected = tiledRgba(opaque(tile), 4, 6);
  std::vector<std::uintmax_t> sizes;
  for (const char* level : {"0", "1", "6", "9"}) {
    SCOPED_TRACE(std::string("level ") + level);
    Outcome run =
        runTile({"--png-compression", level, "--across", "4", "--down", "6", "in.bmp", "sheet.png"},
                dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    Rgba sheet;
    ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
    EXPECT_TRUE(sameRgba(sheet, expected));
    if (haveTool("pngcheck")) {
      EXPECT_EQ(std::system(("pngcheck -q '" + (dir / "sheet.png").string() + "'").c_str()), 0);
    }
    sizes.push_back(fs::file_size(dir / "sheet.png"));
  }
  // Stored rows are at least the raw bytes; every level that compresses is smaller, and 9 no
  // larger than the default.
  EXPECT_GE(sizes[0], 244u * 102 * 3);
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LE(sizes[3], sizes[2]);

  // Without the option, level 6.
  ASSERT_EQ(runTile({"--across", "4", "--down", "6", "in.bmp", "default.png"}, dir.root()).status,
            0);
  ASSERT_EQ(runTile({"--png-compression=6", "--across", "4", "--down", "6", "in.bmp", "six.png"},
                    dir.root())
                .status,
            0);
  EXPECT_EQ(readFile(dir / "default.png"), readFile(dir / "six.png"));
}

TEST(CliPngSheet, AWrongCompressionLevelIsAUsageError) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  const std::vector<std::vector<std::string>> cases = {
      {"--png-compression", "10", "in.bmp", "out.png"},
      {"--png-compression", "-1", "in.bmp", "out.png"},
      {"--png-compression", "fast", "in.bmp", "out.png"},
      {"--png-compression=", "in.bmp", "out.png"},
      {"in.bmp", "out.png", "--png-compression"},
      {"--png-compression", "5", "in.bmp", "out.bmp"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    Outcome run = runTile(args, dir.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--png-compression"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  }
}

TEST(CliPngSheet, BmpAlphaMasksGiveRgbaSheets) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  struct Case {
    const char* file;
    // ImageMagick widens channels narrower than 8 bits by a shift (4 bits: 15 to 240; 1 bit:
    // 1 to 128), not to 255.
    bool sameAsMagick;
  };
  const Case cases[] = {
      {"q/rgba32-1.bmp", true},     {"q/rgba32-2.bmp", true},     {"q/rgba32h56.bmp", true},
      {"q/rgba16-4444.bmp", false}, {"q/rgba16-5551.bmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Outcome run = runTile({"--across", "3", "--down", "2", (kSuite / c.file).string(), "sheet.png"},
                          dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pngHeader(readFile(dir / "sheet.png")).colorType, 6);
    Rgba sheet;
    ASSERT_TRUE(readPng(dir / "sheet.png", sheet));
    Rgba source;
    ASSERT_TRUE(readWithMagick(kSuite / c.file, source));
    if (c.sameAsMagick) {
      EXPECT_TRUE(sameRgba(sheet, tiledRgba(source, 3, 2)));
      continue;
    }
    // The same picture but for that widening: colours within it, alpha 0 where it is 0; and
    // alpha that is not all opaque.
    bool translucent = false;
    const Rgba tiledSource = tiledRgba(source, 3, 2);
    ASSERT_EQ(sheet.bytes.size(), tiledSource.bytes.size());
    for (std::size_t i = 0; i < sheet.bytes.size(); ++i) {
      const int ours = sheet.bytes[i];
      const int theirs = tiledSource.bytes[i];
      if (i % 4 == 3) {
        ASSERT_EQ(ours == 0, theirs == 0) << "alpha of byte " << i;
        translucent = translucent || ours != 255;
      } else {
        ASSERT_LE(std::abs(ours - theirs), 16) << "byte " << i;
      }
    }
    EXPECT_TRUE(translucent);
  }
}

TEST(CliPngSheet, RepeatedBandsMakeAFileEveryReaderTakes) {
  if (!havePngTools()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
  TempDir dir;
  const Image tile = varied(130, 33);
  writeFile(dir / "in.bmp", bmp24(tile));
  for (const char* mirror : {"", "xy"}) {
    SCOPED_TRACE(std::string("mirror ") + mirror);
    std::vector<std::string> args = {"--across", "5", "--down", "11", "in.bmp", "sheet.png"};
    if (*mirror) args.insert(args.begin(), {"--mirror", mirror});
    ASSERT_EQ(runTile(args, dir.root()).status, 0);
    const fs::path sheet = dir / "sheet.png";
    Rgba byLibpng;
    Rgba byMagick;
    ASSERT_TRUE(readPng(sheet, byLibpng));
    ASSERT_TRUE(readWithMagick(sheet, byMagick));
    EXPECT_TRUE(sameRgba(byMagick, byLibpng));
    if (!*mirror) EXPECT_TRUE(sameRgba(byLibpng, tiledRgba(opaque(tile), 5, 11)));
    if (haveTool("pngcheck")) {
      EXPECT_EQ(std::system(("pngcheck -q '" + sheet.string() + "'").c_str()), 0);
    }
    if (haveTool("vips")) {
      // libvips decodes the file itself and writes what it read as a PNG of its own.
      const std::string again = (dir / "vips.png").string();
      ASSERT_EQ(
          std::system(("vips copy '" + sheet.string() + "' '" + again + "' 2>/dev/null").c_str()),
          0);
      Rgba byVips;
      ASSERT_TRUE(readPng(again, byVips));
      EXPECT_TRUE(sameRgba(byVips, byLibpng));
    }
  }
}

TEST(CliPngSheet, ASheetWiderThanAMillionPixelsIsWrittenAndReadBack) {
  TempDir dir;
  const Image tile = varied(250009, 2);
  writeFile(dir / "in.bmp", bmp24(tile));
  Outcome run = runTile({"--across", "4", "--down", "3", "in.bmp", "wide.png"}, dir.root());
  ASSERT_EQ(run.status, 0) << run.err;
  if (haveTool("pngcheck")) {
    EXPECT_EQ(std::system(("pngcheck -q '" + (dir / "wide.png").string() + "'").c_str()), 0);
  }
  // Read back by the program itself, which takes PNG files of any width.
  run = runTile({"wide.png", "back.bmp"}, dir.root());
  ASSERT_EQ(run.status, 0) << run.err;
  Image back;
  ASSERT_TRUE(decodeBmp(readFile(dir / "back.bmp"), back));
  ASSERT_EQ(back.width, 1000036);
  EXPECT_TRUE(samePicture(back, tiled(tile, 4, 3)));
}

}  // namespace
}  // namespace cli_test
