/*
 * Pins the text rules around picture files: the file-dialog filter built from the registered
 * kinds, the kind chosen from a file name, the name a picture is saved under, and the full stop
 * added to a message before it is shown. Each test walks a table of cases and names the current
 * one with SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/file_formats.h"
#include "icon/icon.h"
#include "jpeg/jpeg_image.h"
#include "metafile/metafile.h"
#include "sheet/operations.h"

namespace picture {
namespace {

// A registry of its own: the shared one also holds what other tests register (PNG).
TEST(FileFormats, FilterTextListsEveryKindNewestFirst) {
  TFileFormatsList kinds;
  registerBuiltInKinds(kinds);
  // Each entry is a description and a pattern joined by '|'. The All entry gathers every pattern,
  // joined by semicolons. A kind with two extensions, JPEG, gets one entry for each.
  EXPECT_EQ(kinds.filterText(kGraphicClass),
            "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
            "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
            "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
            "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
  // One kind alone gets no "All" entry.
  EXPECT_EQ(kinds.filterText(kBitmapClass), "Bitmaps (*.bmp)|*.bmp");
}

TEST(FileFormats, KindFromTheFileName) {
  struct Case {
    const char* name;
    const GraphicClass* kind;  // null: refused
    const char* message;
  };
  // Only what follows the last dot of the last path component counts. It is matched without regard
  // to case but quoted as written, and a name with a dot only in a directory, or none at all, is
  // quoted as "(.)".
  const Case cases[] = {
      {"PHOTO.BMP", &kBitmapClass, ""},
      {"photo.txt.bmp", &kBitmapClass, ""},
      {"/pics/a.Jpeg", &kJpegClass, ""},
      {"x.ico", &kIconClass, ""},
      {"x.emf", &kMetafileClass, ""},
      {"notes.txt", nullptr, "Unknown picture file extension (.txt)"},
      {"Notes.TXT", nullptr, "Unknown picture file extension (.TXT)"},
      {"photo.bmp.txt", nullptr, "Unknown picture file extension (.txt)"},
      {"README", nullptr, "Unknown picture file extension (.)"},
      {"name.", nullptr, "Unknown picture file extension (.)"},
      {"C:\\pics.old\\readme", nullptr, "Unknown picture file extension (.)"},
      {"/home/u/pics.old/readme", nullptr, "Unknown picture file extension (.)"},
      {"c:bmp", nullptr, "Unknown picture file extension (.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // A refused name throws EInvalidGraphic instead of returning, so refusals are checked in the
      // catch.
      const GraphicClass& kind = TFileFormatsList::instance().classForFileName(c.name);
      EXPECT_EQ(&kind, c.kind);
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(c.kind, nullptr);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SaveFileName, AddsBmpUnlessTheNameEndsInIt) {
  struct Case {
    const char* chosen;
    const char* saved;
  };
  // Only a lower-case ".bmp" at the very end of the whole string keeps the name: "A.BMP" and
  // "x.bmp/" still get ".bmp" appended.
  const Case cases[] = {
      {"/pics/wall.bmp", "/pics/wall.bmp"},
      {"/pics/a.jpg", "/pics/a.jpg.bmp"},
      {"/pics/A.BMP", "/pics/A.BMP.bmp"},
      {"/pics/a", "/pics/a.bmp"},
      {"/pics/a.", "/pics/a..bmp"},
      {"/old.dir/tile", "/old.dir/tile.bmp"},
      {"C:\\old.dir\\tile", "C:\\old.dir\\tile.bmp"},
      {"x.bmp/", "x.bmp/.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(saveFileName(c.chosen), c.saved);
  }
}

TEST(DisplayText, FullStopAfterLettersDigitsAndHigherCharacters) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // A stop follows a last letter, digit, byte of 0x80 or above, '?', '/' or ':'. None is added
  // after '.', '!', '-', ')' or whitespace, or to an empty message.
  const Case cases[] = {
      {"", ""},
      {"Stream read error", "Stream read error."},
      {"Unknown picture file extension (.)", "Unknown picture file extension (.)"},
      {"ends in a digit 7", "ends in a digit 7."},
      {"Done.", "Done."},
      {"What?", "What?."},
      {"path/", "path/."},
      {"colon:", "colon:."},
      {"dash-", "dash-"},
      {"bang!", "bang!"},
      {"space ", "space "},
      {"line\n", "line\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(displayText(c.message), c.shown);
  }
}

}  // namespace
}  // namespace picture
