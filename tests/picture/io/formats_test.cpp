/*
 * Checks the format registry reached through Formats::instance(): which reader and writer a file
 * name picks, which format a file's leading bytes point to, and which output options, flags and
 * capacities each format declares. In the cases here, extensions match whatever their case, and a
 * name with no extension, with a trailing dot, or with an extension only in a folder part gets
 * neither a reader nor a writer. A second list, TFileFormatsList, is checked to hold only the
 * window's six kinds. The registry is still checked to read PNG through kPngClass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_formats.h"
#include "io/formats.h"
#include "png/png_image.h"

namespace picture {
namespace {

// Every test goes through this one shared instance, and the tests here only read its tables.
const Formats& formats() { return Formats::instance(); }

TEST(Formats, ReadersAndWritersByFileName) {
  struct Case {
    const char* name;
    const char* reader;  // the format's name, "" for none
    const char* writer;  // "" for none
  };
  // Some formats read but do not write (ico, wmf, emf, gif), so their writer column is empty.
  // "pics.png/sheet" shows that only an extension on the last part of the name counts.
  const Case cases[] = {
      {"a.BMP", "bmp", "bmp"},   {"a.png", "png", "png"},    {"a.Jpg", "jpeg", "jpeg"},
      {"a.jpeg", "jpeg", "jpeg"}, {"a.ico", "ico", ""},       {"a.wmf", "wmf", ""},
      {"a.emf", "emf", ""},      {"a.txt", "", ""},          {"-", "", ""},
      {"pics.png/sheet", "", ""}, {"sheet.", "", ""},       {"a.tif", "tiff", "tiff"},
      {"a.TIFF", "tiff", "tiff"}, {"a.webp", "webp", "webp"}, {"a.gif", "gif", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Format* reader = formats().readerForFileName(c.name);
    const Format* writer = formats().writerForFileName(c.name);
    // A null pointer stands for no format and is compared as an empty name.
    EXPECT_EQ(reader ? reader->name : "", c.reader);
    EXPECT_EQ(writer ? writer->name : "", c.writer);
  }
  // defaultWriter is checked apart from the name lookups and must be BMP.
  EXPECT_EQ(formats().defaultWriter().name, "bmp");
}

TEST(Formats, ContentTellsTheFormat) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    const char* format;  // "" for none
  };
  // Each head holds just enough leading bytes to tell its format apart. Text and an empty head
  // match no signature, so ofContent returns null for them.
  const Case cases[] = {
      {"BMP", {'B', 'M', 0, 0}, "bmp"},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "png"},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "jpeg"},
      {"icon", {0, 0, 1, 0, 1, 0}, "ico"},
      {"placeable metafile", {0xD7, 0xCD, 0xC6, 0x9A}, "wmf"},
      {"TIFF", {'I', 'I', 42, 0, 8, 0, 0, 0}, "tiff"},
      {"WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}, "webp"},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, "gif"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Format* format = formats().ofContent(c.head);
    EXPECT_EQ(format ? format->name : "", c.format);
  }
}

TEST(Formats, OutputOptionsBelongToTheirFormat) {
  // named accepts "PNG" in capitals here and "bmp" in lower case below, so the lookup by name
  // ignores case.
  const Format& png = *formats().named("PNG");
  const FormatOption* level = png.option("compression");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->least, 0);
  EXPECT_EQ(level->most, 9);
  EXPECT_EQ(level->fallback, 6);
  EXPECT_TRUE(png.holds.alpha);
  const Format& bmp = *formats().named("bmp");
  EXPECT_EQ(bmp.option("compression"), nullptr);
  EXPECT_FALSE(bmp.holds.alpha);
  // 0xFFFFFFFF is the largest value an unsigned 32-bit field can hold.
  EXPECT_EQ(bmp.holds.largestFile, 0xFFFFFFFFull);
  // A flag that formats share names the same option in each; words stand for its values.
  const Format& jpeg = *formats().named("jpeg");
  const Format& webp = *formats().named("webp");
  EXPECT_EQ(jpeg.extensions.front(), "jpg");
  ASSERT_NE(jpeg.optionFlagged("--quality"), nullptr);
  // optionFlagged returns the same FormatOption object as option, so pointer equality proves that
  // the flag and the name reach one entry.
  EXPECT_EQ(jpeg.optionFlagged("--quality"), jpeg.option("quality"));
  EXPECT_EQ(webp.optionFlagged("--quality"), webp.option("quality"));
  // PNG's compression flag has the format name in it, which keeps it apart from TIFF's
  // --tiff-compression.
  EXPECT_EQ(png.flagOf(*level), "--png-compression");
  EXPECT_EQ(png.optionFlagged("--quality"), nullptr);
  ASSERT_NE(webp.optionFlagged("--lossless"), nullptr);
  EXPECT_TRUE(webp.optionFlagged("--lossless")->isSwitch());
  const Format& tiff = *formats().named("tiff");
  const FormatOption* strips = tiff.optionFlagged("--tiff-compression");
  ASSERT_NE(strips, nullptr);
  // words lists the accepted values in order, and the comparison checks that order too.
  EXPECT_EQ(strips->words, (std::vector<std::string>{"none", "lzw", "deflate", "zstd"}));
  EXPECT_FALSE(jpeg.holds.alpha);
  EXPECT_TRUE(tiff.holds.alpha && webp.holds.alpha);
  // GIF is registered for reading only, so writes() is false.
  EXPECT_FALSE(formats().named("gif")->writes());
}

// The window keeps its six kinds though the engine reads PNG, TIFF, WebP and GIF too.
TEST(Formats, TheWindowsKindsLeaveOutWhatItDoesNotOpen) {
  std::vector<std::string> window;
  // kinds() is walked in order, so the expected list fixes that order as well, with jpeg and jpg
  // as two separate kinds.
  for (const auto& kind : TFileFormatsList::instance().kinds()) window.push_back(kind.extension);
  EXPECT_EQ(window, (std::vector<std::string>{"wmf", "emf", "ico", "bmp", "jpeg", "jpg"}));
  for (const char* other : {"png", "tif", "tiff", "webp", "gif"}) {
    EXPECT_EQ(TFileFormatsList::instance().find(other), nullptr) << other;
  }
  // The reading side still maps png to kPngClass, so leaving PNG out of the window's list does not
  // stop the engine from reading it.
  EXPECT_EQ(formats().reading("png")->reader, &kPngClass);
}

}  // namespace
}  // namespace picture
