#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_formats.h"
#include "io/formats.h"
#include "png/png_image.h"

namespace picture {
namespace {

const Formats& formats() { return Formats::instance(); }

TEST(Formats, ReadersAndWritersByFileName) {
  struct Case {
    const char* name;
    const char* reader;  // the format's name, "" for none
    const char* writer;  // "" for none
  };
  const Case cases[] = {
      {"a.BMP", "bmp", "bmp"},   {"a.png", "png", "png"},   {"a.Jpg", "jpeg", ""},
      {"a.jpeg", "jpeg", ""},    {"a.ico", "ico", ""},      {"a.wmf", "wmf", ""},
      {"a.emf", "emf", ""},      {"a.txt", "", ""},         {"-", "", ""},
      {"pics.png/sheet", "", ""}, {"sheet.", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Format* reader = formats().readerForFileName(c.name);
    const Format* writer = formats().writerForFileName(c.name);
    EXPECT_EQ(reader ? reader->name : "", c.reader);
    EXPECT_EQ(writer ? writer->name : "", c.writer);
  }
  EXPECT_EQ(formats().defaultWriter().name, "bmp");
}

TEST(Formats, ContentTellsTheFormat) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    const char* format;  // "" for none
  };
  const Case cases[] = {
      {"BMP", {'B', 'M', 0, 0}, "bmp"},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "png"},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "jpeg"},
      {"icon", {0, 0, 1, 0, 1, 0}, "ico"},
      {"placeable metafile", {0xD7, 0xCD, 0xC6, 0x9A}, "wmf"},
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
  EXPECT_EQ(bmp.holds.largestFile, 0xFFFFFFFFull);
  EXPECT_FALSE(formats().named("jpeg")->writes());
}

// The window keeps its six kinds though the engine reads PNG too.
TEST(Formats, TheWindowsKindsLeaveOutWhatItDoesNotOpen) {
  std::vector<std::string> window;
  for (const auto& kind : TFileFormatsList::instance().kinds()) window.push_back(kind.extension);
  EXPECT_EQ(window, (std::vector<std::string>{"wmf", "emf", "ico", "bmp", "jpeg", "jpg"}));
  EXPECT_EQ(TFileFormatsList::instance().find("png"), nullptr);
  EXPECT_EQ(formats().reading("png")->reader, &kPngClass);
}

}  // namespace
}  // namespace picture
