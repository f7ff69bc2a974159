// quiltora-tile's further formats from the outside: OUTPUT's extension picks the format (or
// --format does), a name of no format it writes is a usage error, each format's options are
// refused for the others, every new kind reads back as the picture it was written from, and a
// failure leaves no file and an existing output as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Three rows of four letters; every test here writes it as a 24-bit BMP input with bmp24.
const Image kTile = fromLetters({"RGBW", "BWRG", "GRWB"});

// Names the format of a written file by its leading signature bytes, or "?" when none matches, so
// a wrong or empty output shows up as a mismatch in EXPECT_EQ rather than a crash; TIFF is
// recognised only in its little-endian ("II") byte order.
std::string magicOf(const Bytes& bytes) {
  // WebP sits inside a RIFF container, so its name is at offsets 8 to 11, not at the start.
  if (bytes.size() >= 12 && std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP") {
    return "webp";
  }
  if (bytes.size() >= 4 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42) return "tiff";
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "jpeg";
  if (bytes.size() >= 2 && bytes[0] == 0x89 && bytes[1] == 'P') return "png";
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return "bmp";
  return "?";
}

// The cases show that extensions match in any case (.JPEG, .Tiff), that a name with no extension
// gives BMP, and that --format, also case-insensitive and taking jpg and TIF, overrides whatever
// extension OUTPUT has.
TEST(CliFormats, OutputsExtensionOrFormatPicksTheFormat) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    const char* format;
  };
  const Case cases[] = {
      {{"in.bmp", "out.jpg"}, "out.jpg", "jpeg"},
      {{"in.bmp", "out.JPEG"}, "out.JPEG", "jpeg"},
      {{"in.bmp", "out.tif"}, "out.tif", "tiff"},
      {{"in.bmp", "out.Tiff"}, "out.Tiff", "tiff"},
      {{"in.bmp", "out.webp"}, "out.webp", "webp"},
      {{"in.bmp", "out"}, "out", "bmp"},
      {{"--format", "jpg", "in.bmp", "out.txt"}, "out.txt", "jpeg"},
      {{"--format", "TIF", "in.bmp", "out.png"}, "out.png", "tiff"},
      {{"--format", "webp", "--quality", "50", "in.bmp", "out.img"}, "out.img", "webp"},
      {{"--across", "3", "--tiff-compression", "deflate", "in.bmp", "out.tif"}, "out.tif", "tiff"},
      {{"--across", "2", "--lossless", "in.bmp", "out.webp"}, "out.webp", "webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    // A fresh folder per case, so the set of names checked at the end holds only what this run
    // made.
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    const Outcome run = runTile(c.args, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(magicOf(readFile(dir / c.output)), c.format);
    // Exactly the input and the output: no temporary file of the save is left behind.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.bmp", c.output}));
  }
}

// Everything written into the named pipe `path` while `write` runs.
Bytes readPipeWhile(const fs::path& path, const std::function<void()>& write) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // does not wait for a writer
  // On failure the empty result makes magicOf give "?", so the case fails visibly.
  if (fd < 0) return {};
  Bytes bytes;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::uint8_t chunk[1 << 16];
    for (;;) {
      // The short poll timeout keeps the loop from spinning. A non-blocking read of a FIFO returns
      // 0 while no writer has it open, both before the program opens it and after it closes it, so
      // 0 alone cannot end the loop; only with done set, after write() has returned, does it mean
      // the end.
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 20);
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
      } else if (got == 0 && done) {
        break;  // the program has ended and its end of the pipe is closed
      }
    }
  });
  // The pipe is already open for reading, so the program's open for writing does not block and its
  // output is drained as it comes.
  write();
  done = true;
  // The thread appends to bytes by reference, so it must be joined before bytes is returned.
  reader.join();
  ::close(fd);
  return bytes;
}

// A pipe or device takes the format its name's extension names, as a file does; one whose
// extension names no writer takes BMP instead of being refused.
TEST(CliFormats, APipeIsWrittenInTheFormatItsNameNames) {
  struct Case {
    const char* name;
    const char* format;
  };
  const Case cases[] = {
      {"sheet.png", "png"}, {"sheet.jpg", "jpeg"}, {"sheet.txt", "bmp"}, {"sheet", "bmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0600), 0);
    const Bytes written = readPipeWhile(dir / c.name, [&] {
      const Outcome run = runTile({"--across", "2", "in.bmp", c.name}, dir.root());
      // EXPECT rather than ASSERT: an ASSERT here would only return from the lambda, not from the
      // test.
      EXPECT_EQ(run.status, 0) << run.err;
    });
    EXPECT_EQ(magicOf(written), c.format);
  }
}

// Status 2 marks a usage error; a null err checks only the status and that no file was made. The
// cases cover an unknown extension or --format name, one format's options given to another,
// out-of-range values, and a flag given a value.
TEST(CliFormats, WrongNamesAndOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"in.bmp", "out.txt"},
       "quiltora-tile: the extension of OUTPUT (.txt) names no format it writes: give a name "
       "ending in .bmp, .png, .jpg, .jpeg, .tif, .tiff or .webp, or --format with bmp, png, "
       "jpeg, tiff or webp (see quiltora-tile --help)\n"},
      {{"in.bmp", "out.ico"}, nullptr},
      {{"--format", "gif", "in.bmp", "out.gif"},
       "quiltora-tile: --format needs bmp, png, jpeg, tiff or webp, not \"gif\" (see "
       "quiltora-tile --help)\n"},
      {{"--quality", "90", "in.bmp", "out.png"},
       "quiltora-tile: --quality needs JPEG or WebP output (OUTPUT.jpg, OUTPUT.webp or --format) "
       "(see quiltora-tile --help)\n"},
      {{"--quality", "0", "in.bmp", "out.jpg"},
       "quiltora-tile: --quality needs a whole number from 1 to 100, not \"0\" (see "
       "quiltora-tile --help)\n"},
      {{"--lossless", "in.bmp", "out.jpg"}, nullptr},
      {{"--lossless=yes", "in.bmp", "out.webp"}, nullptr},
      {{"--tiff-compression", "jpeg", "in.bmp", "out.tif"},
       "quiltora-tile: --tiff-compression needs none, lzw, deflate or zstd, not \"jpeg\" (see "
       "quiltora-tile --help)\n"},
      {{"--tiff-compression", "lzw", "in.bmp", "out.webp"}, nullptr},
      {{"--background", "transparent", "in.bmp", "out.jpg"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quiltora-tile " + joined(c.args));
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    const Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 2);
    if (c.err) EXPECT_EQ(run.err, c.err);
    // Refused before any output is opened: only the input remains.
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.bmp"});
  }
}

TEST(CliFormats, EveryNewKindReadsBackAsThePictureItWasWrittenFrom) {
  // Through the lossless formats and back: TIFF to TIFF, WebP to WebP, each read by the
  // program and written as PNG, which must be the tiled picture.
  for (const char* kind : {"tif", "webp"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    writeFile(dir / "in.bmp", bmp24(kTile));
    const std::string written = std::string("tile.") + kind;
    std::vector<std::string> first = {"in.bmp", written};
    // WebP is asked for lossless so the read-back can match exactly; TIFF needs no option for that
    // here.
    if (std::string(kind) == "webp") first.insert(first.begin(), "--lossless");
    ASSERT_EQ(runTile(first, dir.root()).status, 0);
    // The second run takes the written file as its input and tiles it two across into a BMP, which
    // is decoded and compared with kTile tiled the same way.
    const Outcome run = runTile({"--across", "2", written, "sheet.bmp"}, dir.root());
    ASSERT_EQ(run.status, 0) << run.err;
    Image saved;
    ASSERT_TRUE(decodeBmp(readFile(dir / "sheet.bmp"), saved));
    EXPECT_TRUE(samePicture(saved, tiled(kTile, 2, 1)));
  }
}

// Status 1 marks a failure at run time. Each output is filled beforehand with known bytes, so the
// test can tell it was left untouched and that no new file appeared.
TEST(CliFormats, FailuresLeaveNoFileAndTheOutputAsItWas) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string> args;
    const char* errStart;
  };
  // A ten-byte input for the damaged-TIFF case.
  Bytes cutTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  // With the four-column, three-row tile, 6000 across gives 24000 columns, past WebP's 16383, and
  // 30000 down gives 90000 rows, past JPEG's 65500; both messages name the output file.
  const Case cases[] = {
      {"a WebP sheet past 16383 pixels",
       bmp24(kTile),
       {"--across", "6000", "in.bmp", "old.webp"},
       "quiltora-tile: old.webp: The picture is too large for a WebP file"},
      {"a JPEG sheet past 65500 pixels",
       bmp24(kTile),
       {"--down", "30000", "in.bmp", "old.jpg"},
       "quiltora-tile: old.jpg: The picture is too large for a JPEG file"},
      {"a damaged TIFF picture",
       cutTiff,
       {"--across", "2", "in.tif", "old.tif"},
       "quiltora-tile: in.tif: TIFF image is not valid: "},
      {"a damaged GIF picture",
       bytesOf("GIF89a\x07"),
       {"in.gif", "old.webp"},
       "quiltora-tile: in.gif: GIF image is not valid: "},
      {"a damaged WebP picture",
       bytesOf("RIFF\x10\0\0\0WEBPVP8 "),
       {"in.webp", "old.jpg"},
       "quiltora-tile: in.webp: WebP image is not valid: "},
  };
  const Bytes previous = bytesOf("the output of an earlier run");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Relies on INPUT and OUTPUT being the last two arguments in every case.
    const std::string input = c.args[c.args.size() - 2];
    const std::string output = c.args.back();
    writeFile(dir / input, c.input);
    writeFile(dir / output, previous);
    const Outcome run = runTile(c.args, dir.root());
    EXPECT_EQ(run.status, 1);
    // rfind at position 0 is a starts-with test: only the start of each message is fixed, the rest
    // is left free.
    EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
    EXPECT_EQ(readFile(dir / output), previous);
    EXPECT_EQ(dir.names(), (std::set<std::string>{input, output}));
  }
}

TEST(CliFormats, StandardOutputTakesATiffFile) {
  TempDir dir;
  writeFile(dir / "in.bmp", bmp24(kTile));
  // "-" names standard output, which has no extension, so --format is what makes it TIFF; without
  // it the extension rule would give BMP.
  const Outcome piped = runTile({"--across", "3", "--format", "tiff", "in.bmp", "-"}, dir.root());
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(runTile({"--across", "3", "in.bmp", "file.tif"}, dir.root()).status, 0);
  // The TIFF written to a pipe must match byte for byte the one written to a regular file with the
  // same options.
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), readFile(dir / "file.tif"));
}

}  // namespace
