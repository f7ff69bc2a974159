// What the source says beside its pixels goes into a PNG sheet: the resolution (a BMP file's
// pixels per metre, a JPEG file's density, a PNG file's pHYs) and the colour space (a JPEG
// file's ICC profile, a PNG file's iCCP or sRGB), read back through libpng.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "png/png_image.h"
#include "png/png_reader.h"
#include "png/png_writer.h"
#include "sheet/plan.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

// An RGB colour profile of the system's (libpng checks profiles, so a made-up one will not
// do); empty when there is none.
Bytes rgbProfile() {
  namespace fs = std::filesystem;
  const fs::path folder = "/usr/share/color/icc";
  std::error_code error;
  // The error-code overloads keep a missing or unreadable folder from throwing; the loop stops at
  // the first error, and then the function returns empty.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".icc" || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An ICC header is 128 bytes with the tag count after it; bytes 12 to 15 name the device class
    // and 16 to 19 the data colour space, so only display profiles of RGB data are taken.
    if (bytes.size() > 132 && std::string(bytes.begin() + 16, bytes.begin() + 20) == "RGB " &&
        std::string(bytes.begin() + 12, bytes.begin() + 16) == "mntr") {
      return bytes;
    }
  }
  return {};
}

// Only the facts are kept: the decoded bitmap is dropped, and nullptr goes where the alpha flag
// would.
ImageFacts factsOfPng(const Bytes& png) {
  MemorySource source(png);
  ImageFacts facts;
  readPngBitmap(source, nullptr, &facts);
  return facts;
}

// Three pixels by two rows, so a tiled sheet differs in size from its source.
TBitmap picture24() { return make24({{kRed, kGreen, kBlue}, {kWhite, kBlack, kRed}}); }

// A PNG file of picture24() that says `facts`.
Bytes pngSaying(const ImageFacts& facts) {
  const TBitmap bitmap = picture24();
  SheetShape shape;
  shape.width = bitmap.width();
  shape.height = bitmap.height();
  shape.format = bitmap.format();
  // The facts ride on the shape, so the writer puts them in the file beside these pixels.
  shape.facts = facts;
  MemorySink out;
  writePngOfShape(bitmap, out, shape);
  return out.bytes();
}

void writeAll(const std::string& name, const Bytes& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(PngFacts, TheSourcesResolutionAndColourSpaceGoIntoTheSheet) {
  const Bytes profile = rgbProfile();
  if (profile.empty()) GTEST_SKIP() << "no colour profile in /usr/share/color/icc";
  TempDir dir;
  TBitmap bmp = picture24();
  // Pixels per metre that differ by axis, so an x and y swapped on the way would show.
  bmp.setHeaderValues(3780, 2835, 0, 0);
  dir.write("dense.bmp", writeBytes(bmp));
  // With no header values, the sheet is expected to carry no resolution at all.
  dir.write("plain.bmp", writeBytes(picture24()));

  ImageFacts aspect;
  // False marks a bare ratio with no unit: only the pixels' aspect, 1 across to 2 down.
  aspect.resolution = Resolution{1, 2, false};
  aspect.iccProfile = profile;
  aspect.iccName = "A test profile";
  dir.write("profiled.png", pngSaying(aspect));
  ImageFacts srgb;
  // A rendering intent with no profile, so the sRGB case is checked apart from iCCP.
  srgb.srgbIntent = 2;
  srgb.resolution = Resolution{5000, 5000, true};
  dir.write("srgb.png", pngSaying(srgb));

  struct Case {
    const char* input;
    std::optional<Resolution> resolution;
    Bytes profile;
    std::optional<std::uint8_t> srgbIntent;
  };
  const Case cases[] = {
      {"dense.bmp", Resolution{3780, 2835, true}, {}, std::nullopt},
      {"plain.bmp", std::nullopt, {}, std::nullopt},
      {"profiled.png", Resolution{1, 2, false}, profile, std::nullopt},
      {"srgb.png", Resolution{5000, 5000, true}, {}, 2},
  };
  for (const Case& c : cases) {
    // Each source is written both as a plain copy and as a 3 by 2 grid; the facts must come out
    // the same either way.
    for (bool tiled : {false, true}) {
      SCOPED_TRACE(std::string(c.input) + (tiled ? ", tiled" : ", as it is"));
      writeSheet(dir.path(c.input), tiled ? gridRequest(3, 2) : SheetRequest{}, dir.path("out.png"),
                 "png");
      const ImageFacts facts = factsOfPng(dir.read("out.png"));
      EXPECT_EQ(facts.resolution, c.resolution);
      EXPECT_EQ(facts.iccProfile, c.profile);
      EXPECT_EQ(facts.srgbIntent, c.srgbIntent);
      // A name is only written with a profile, so it is checked only there.
      if (!c.profile.empty()) EXPECT_EQ(facts.iccName, "A test profile");
    }
  }
}

TEST(PngFacts, AResizedSheetKeepsTheColourSpaceButNotTheResolution) {
  const Bytes profile = rgbProfile();
  if (profile.empty()) GTEST_SKIP() << "no colour profile in /usr/share/color/icc";
  TempDir dir;
  ImageFacts facts;
  facts.resolution = Resolution{3000, 3000, true};
  facts.iccProfile = profile;
  dir.write("in.png", pngSaying(facts));
  // Copies resized to 7 by 5 change the pixel density, so the resolution must go, while the colour
  // space still holds.
  writeSheet(dir.path("in.png"), gridRequest(2, 2, Size{7, 5}), dir.path("out.png"), "png");
  const ImageFacts written = factsOfPng(dir.read("out.png"));
  EXPECT_EQ(written.resolution, std::nullopt);
  EXPECT_EQ(written.iccProfile, profile);
}

TEST(PngFacts, AJpegFilesDensityAndProfileGoIntoTheSheet) {
  // The JPEG comes from the command-line encoder, so without it there is nothing to test.
  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg is missing";
  const Bytes profile = rgbProfile();
  if (profile.empty()) GTEST_SKIP() << "no colour profile in /usr/share/color/icc";
  TempDir dir;
  // A 4 by 2 binary PPM: eight pixels of three bytes each.
  std::string ppm = "P6\n4 2\n255\n";
  for (int i = 0; i < 8; ++i) ppm += std::string{static_cast<char>(40 * i), 'x', '\x10'};
  dir.write("in.ppm", Bytes(ppm.begin(), ppm.end()));
  writeAll(dir.path("profile.icc"), profile);
  const std::string make = "cjpeg -icc '" + dir.path("profile.icc") + "' -outfile '" +
                           dir.path("plain.jpg") + "' '" + dir.path("in.ppm") + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Bytes plain = dir.read("plain.jpg");
  // The JFIF segment comes first: units at byte 13, the densities at 14 and 16.
  ASSERT_TRUE(plain.size() > 18 && plain[2] == 0xFF && plain[3] == 0xE0);

  struct Case {
    const char* name;
    std::uint8_t unit;
    std::uint16_t x, y;
    std::optional<Resolution> resolution;
  };
  const Case cases[] = {
      {"300 per inch", 1, 300, 300, Resolution{11811, 11811, true}},
      {"50 by 20 per centimetre", 2, 50, 20, Resolution{5000, 2000, true}},
      {"a ratio of 1 to 2", 0, 1, 2, Resolution{1, 2, false}},
      {"the plain ratio 1 to 1", 0, 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg = plain;
    // The densities are big-endian, high byte first, patched into a copy of the encoder's file.
    jpeg[13] = c.unit;
    jpeg[14] = static_cast<std::uint8_t>(c.x >> 8);
    jpeg[15] = static_cast<std::uint8_t>(c.x);
    jpeg[16] = static_cast<std::uint8_t>(c.y >> 8);
    jpeg[17] = static_cast<std::uint8_t>(c.y);
    dir.write("in.jpg", jpeg);
    writeSheet(dir.path("in.jpg"), gridRequest(2, 3), dir.path("out.png"), "png");
    const ImageFacts facts = factsOfPng(dir.read("out.png"));
    EXPECT_EQ(facts.resolution, c.resolution);
    EXPECT_EQ(facts.iccProfile, profile);
  }
}

}  // namespace
}  // namespace picture
