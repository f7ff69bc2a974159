// The BMP reader and writer against the files of the BMP suite in the shared test data:
// good files must decode pixel for pixel like the reference pictures next to them,
// questionable and bad ones must load or fail with one of the reader's own messages, and
// every good file must come back unchanged through the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "bmp/bmp_reader.h"
#include "bmp/bmp_writer.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "core/errors.h"

namespace {

namespace fs = std::filesystem;

using picture::Color;
using picture::TBitmap;

fs::path suiteFolder() { return fs::path(QUILTORA_TESTDATA) / "bmpsuite"; }

// The regular files of one folder of the suite, sorted by name so that runs read alike.
std::vector<fs::path> filesIn(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(suiteFolder() / folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// "g/pal8.bmp": how a file is named in failure messages.
std::string shortName(const fs::path& file) {
  return (file.parent_path().filename() / file.filename()).string();
}

std::string colorText(const Color& c) {
  std::ostringstream out;
  out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
  return out.str();
}

// A picture as rows of colours, top row first: what a reference file holds.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;  // row by row

  const Color& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

Image imageOf(const TBitmap& bitmap) {
  Image image{bitmap.width(), bitmap.height(), {}};
  image.pixels.reserve(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(bitmap.pixel(x, y));
  }
  return image;
}

// Skips white space and "#" comments between the fields of a PPM header.
void skipSpaceAndComments(std::istream& in) {
  while (in) {
    int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in.get();
    } else {
      return;
    }
  }
}

// Reads a binary PPM (P6) with 8 bits a channel; nothing for any other file.
std::optional<Image> readPpm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P6") return std::nullopt;
  int fields[3] = {0, 0, 0};  // width, height, largest value
  for (int& field : fields) {
    skipSpaceAndComments(in);
    in >> field;
  }
  if (!in || fields[0] <= 0 || fields[1] <= 0 || fields[2] != 255) return std::nullopt;
  in.get();  // the single white-space character before the samples
  Image image{fields[0], fields[1], {}};
  std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::vector<char> samples(count * 3);
  if (!in.read(samples.data(), static_cast<std::streamsize>(samples.size()))) return std::nullopt;
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    image.pixels[i] = Color{static_cast<std::uint8_t>(samples[3 * i]),
                            static_cast<std::uint8_t>(samples[3 * i + 1]),
                            static_cast<std::uint8_t>(samples[3 * i + 2])};
  }
  return image;
}

// Equal sizes and colours, or a message naming the first differing pixel, both colours there
// and how many pixels differ in all.
::testing::AssertionResult samePixels(const Image& expected, const Image& actual) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  long long differing = 0;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (expected.at(x, y) == actual.at(x, y)) continue;
      if (differing++ == 0) {
        first << "first difference at (" << x << ", " << y << "): got "
              << colorText(actual.at(x, y)) << ", expected " << colorText(expected.at(x, y));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << first.str() << "; " << differing << " of "
                                       << expected.pixels.size() << " pixels differ";
}

TBitmap loadFile(const fs::path& file) {
  TBitmap bitmap;
  picture::FileSource source(file.string());
  bitmap.loadFromSource(source);
  return bitmap;
}

TBitmap writeAndReadBack(const TBitmap& bitmap) {
  picture::MemorySink sink;
  picture::writeBmp(bitmap, sink);
  picture::MemorySource source(sink.bytes());
  TBitmap back;
  back.loadFromSource(source);
  return back;
}

TEST(BmpSuite, GoodFilesDecodeLikeTheirReferencePictures) {
  const std::vector<fs::path> files = filesIn("g");
  ASSERT_FALSE(files.empty()) << "no files in " << (suiteFolder() / "g");
  for (const fs::path& file : files) {
    SCOPED_TRACE(shortName(file));
    const fs::path referenceFile =
        suiteFolder() / "ref" / file.filename().replace_extension(".ppm");
    std::optional<Image> reference = readPpm(referenceFile);
    if (!reference) {
      ADD_FAILURE() << "no readable 8-bit P6 picture " << referenceFile;
      continue;
    }
    try {
      TBitmap bitmap = loadFile(file);
      EXPECT_TRUE(samePixels(*reference, imageOf(bitmap)));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not load: " << e.what();
    }
  }
}

// A file of the suite that is allowed to be refused: only with the reader's own errors.
::testing::AssertionResult loadsOrFailsCleanly(const fs::path& file, std::string& outcome) {
  try {
    TBitmap bitmap = loadFile(file);
    // Every pixel is read once, so that a sanitizer build sees rows shorter than the picture.
    (void)imageOf(bitmap);
    outcome = "loads, " + picture::sizeText(bitmap);
    return ::testing::AssertionSuccess();
  } catch (const picture::PictureError& e) {
    const std::string message = e.what();
    outcome = "fails: " + message;
    if (message == picture::kBitmapNotValid || message == picture::kStreamReadError ||
        message.starts_with("Not enough memory for a bitmap of ")) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "fails with an unexpected message: " << message;
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure()
           << "throws an exception that is no PictureError: " << e.what();
  } catch (...) {
    return ::testing::AssertionFailure() << "throws something that is no std::exception";
  }
}

TEST(BmpSuite, QuestionableAndBadFilesLoadOrFailWithTheReadersMessages) {
  for (const std::string folder : {"q", "b"}) {
    const std::vector<fs::path> files = filesIn(folder);
    ASSERT_FALSE(files.empty()) << "no files in " << (suiteFolder() / folder);
    for (const fs::path& file : files) {
      SCOPED_TRACE(shortName(file));
      std::string outcome;
      EXPECT_TRUE(loadsOrFailsCleanly(file, outcome));
      std::cout << "  " << shortName(file) << ": " << outcome << "\n";
    }
  }
}

// What the headers alone tell of every suite file is what loading it gives: the same size,
// layout, table and header values, or the same error (a file whose pixels cannot be read
// past sound headers may still fail the load alone).
TEST(BmpSuite, HeadersAloneTellTheShapeLoadingGives) {
  for (const std::string folder : {"g", "q", "b", "x"}) {
    for (const fs::path& file : filesIn(folder)) {
      SCOPED_TRACE(shortName(file));
      std::optional<picture::SourceShape> shape;
      std::string peekError;
      try {
        picture::FileSource source(file.string());
        shape = picture::describeBitmapFile(source);
      } catch (const picture::PictureError& e) {
        peekError = e.what();
      }
      std::optional<TBitmap> loaded;
      std::string loadError;
      try {
        loaded = loadFile(file);
      } catch (const picture::PictureError& e) {
        loadError = e.what();
      }
      if (!peekError.empty()) {
        EXPECT_EQ(loadError, peekError);
        continue;
      }
      if (!loaded) continue;
      ASSERT_TRUE(shape.has_value() == loaded->hasPixels());
      if (!shape) continue;
      EXPECT_EQ(shape->width, loaded->width());
      EXPECT_EQ(shape->height, loaded->height());
      EXPECT_EQ(shape->topDown, loaded->topDown());
      EXPECT_TRUE(shape->format.pixelFormat == loaded->format().pixelFormat);
      EXPECT_EQ(shape->format.bitFields, loaded->format().bitFields);
      EXPECT_TRUE(shape->format.masks == loaded->format().masks);
      EXPECT_EQ(shape->format.colorTable.size(), loaded->format().colorTable.size());
      EXPECT_EQ(shape->palette.size(), loaded->palette().size());
      EXPECT_EQ(shape->header.coreHeader, loaded->headerValues().coreHeader);
      EXPECT_EQ(shape->header.colorsUsed, loaded->headerValues().colorsUsed);
    }
  }
}

TEST(BmpSuite, FileOfAnotherFormatIsRefused) {
  const std::vector<fs::path> files = filesIn("x");
  ASSERT_FALSE(files.empty()) << "no files in " << (suiteFolder() / "x");
  for (const fs::path& file : files) {
    SCOPED_TRACE(shortName(file));
    try {
      (void)loadFile(file);
      ADD_FAILURE() << "loads";
    } catch (const picture::PictureError& e) {
      EXPECT_STREQ(e.what(), picture::kBitmapNotValid);
    }
  }
}

// Written with the writer and read again, a good file keeps its size and every colour: both
// as read (a run-length file writes the bytes it was read from) and once drawn on, when the
// writer builds the headers itself.
TEST(BmpSuite, GoodFilesComeBackUnchangedThroughTheWriter) {
  const std::vector<fs::path> files = filesIn("g");
  ASSERT_FALSE(files.empty()) << "no files in " << (suiteFolder() / "g");
  for (const fs::path& file : files) {
    SCOPED_TRACE(shortName(file));
    try {
      TBitmap bitmap = loadFile(file);
      const Image original = imageOf(bitmap);
      EXPECT_TRUE(samePixels(original, imageOf(writeAndReadBack(bitmap)))) << "as read";
      bitmap.pixelsDrawn();
      EXPECT_TRUE(bitmap.heldFile().empty());
      EXPECT_TRUE(samePixels(original, imageOf(writeAndReadBack(bitmap)))) << "once drawn on";
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
