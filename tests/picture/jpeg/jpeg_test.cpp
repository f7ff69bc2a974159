// TJPEGImage: files made at test time by cjpeg and ImageMagick from small PPM and PGM pictures,
// decoded pixels compared with what djpeg makes of the same file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>
// The message numbers.
#include <jerror.h>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/canvas.h"
#include "core/errors.h"
#include "jpeg/jpeg_image.h"
#include "core/memory.h"
#include "sheet/operations.h"
#include "core/picture.h"
#include "test_support.h"

extern char** environ;

namespace picture {
namespace {

using namespace picture::testing;

using Pixels = std::vector<std::vector<Color>>;

// libjpeg's message numbers for the failures below, as this library version numbers them.
constexpr int kNoSoi = 53;         // not a JPEG file
constexpr int kInputEmpty = 42;    // empty input
constexpr int kNoImage = 51;       // ends before the first scan
constexpr int kSoiDuplicate = 61;  // a second start-of-image marker
constexpr int kSofUnsupported = 60;
constexpr int kNotImpl = 47;
constexpr int kNoBackingStore = 49;  // whole-picture buffers beyond the memory left
constexpr int kOutOfMemory = 54;     // a file larger than the memory left  // what the
                                     // reader itself refuses: too many scans
constexpr int kHitMarker = 117;      // a scan's data end before its picture does
static_assert(kNoSoi == JERR_NO_SOI && kInputEmpty == JERR_INPUT_EMPTY &&
              kNoImage == JERR_NO_IMAGE && kSoiDuplicate == JERR_SOI_DUPLICATE &&
              kSofUnsupported == JERR_SOF_UNSUPPORTED && kNotImpl == JERR_NOTIMPL &&
              kNoBackingStore == JERR_NO_BACKING_STORE && kOutOfMemory == JERR_OUT_OF_MEMORY &&
              kHitMarker == JWRN_HIT_MARKER);

std::string jpegMessage(int code) { return "JPEG error #" + std::to_string(code); }

// Runs a program with its arguments, no shell in between, its output thrown away. Returns its
// exit status, or -1 when it could not run or was killed.
int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kWidth = 37;  // odd sizes: partial blocks and partial chroma samples
constexpr int kHeight = 23;

// A colour picture with gradients in every channel, as a binary PPM.
std::vector<std::uint8_t> colourPpm(int width = kWidth, int height = kHeight) {
  std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      bytes.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      bytes.push_back(static_cast<std::uint8_t>((x * y * 7) & 0xFF));
    }
  }
  return bytes;
}

// A grey picture, as a binary PGM.
std::vector<std::uint8_t> greyPgm() {
  std::string head = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) bytes.push_back(static_cast<std::uint8_t>(x * 7 + y * 11));
  }
  return bytes;
}

// The pixels of a binary PPM or PGM of maximum value 255, rows top first.
Pixels pnmPixels(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  auto token = [&] {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    std::string text;
    while (at < bytes.size() && !std::isspace(bytes[at]))
      text.push_back(static_cast<char>(bytes[at++]));
    return text;
  };
  const std::string magic = token();
  const int width = std::stoi(token());
  const int height = std::stoi(token());
  EXPECT_EQ(token(), "255");
  ++at;  // the one whitespace byte before the samples
  const int channels = magic == "P6" ? 3 : 1;
  EXPECT_TRUE(magic == "P6" || magic == "P5") << magic;
  EXPECT_EQ(bytes.size() - at, static_cast<std::size_t>(width) * height * channels);
  Pixels pixels(height, std::vector<Color>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width && at + channels <= bytes.size(); ++x, at += channels) {
      pixels[y][x] = channels == 3 ? Color{bytes[at], bytes[at + 1], bytes[at + 2]}
                                   : Color{bytes[at], bytes[at], bytes[at]};
    }
  }
  return pixels;
}

// Every byte of a file.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  FileSource file(path);
  return file.readRest(0);
}

// A folder with the two source pictures, in which JPEG files are made.
class JpegFiles {
 public:
  JpegFiles() {
    dir_.write("colour.ppm", colourPpm());
    dir_.write("grey.pgm", greyPgm());
  }

  std::string path(const std::string& name) const { return dir_.path(name); }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    dir_.write(name, bytes);
  }

  // cjpeg with `options` on one of the source pictures; the file's path.
  std::string cjpeg(const std::string& name, const std::vector<std::string>& options,
                    const std::string& source = "colour.ppm") const {
    std::vector<std::string> args = {"/usr/bin/cjpeg"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-outfile", path(name), path(source)});
    EXPECT_EQ(runTool(args), 0) << "cjpeg failed for " << name;
    return path(name);
  }

  // A genuine JPEG of `side` by `side` pixels, all its data there: cjpeg with `options`.
  std::string square(const std::string& name, int side,
                     const std::vector<std::string>& options) const {
    const std::string source = name + ".ppm";
    dir_.write(source, colourPpm(side, side));
    return cjpeg(name, options, source);
  }

  // A CMYK JPEG with an Adobe marker, as ImageMagick writes it.
  std::string cmyk(const std::string& name) const {
    EXPECT_EQ(runTool({"/usr/bin/convert", path("colour.ppm"), "-colorspace", "CMYK", path(name)}),
              0);
    return path(name);
  }

  // What djpeg decodes the file to. A damaged file makes djpeg warn (exit status 2) but still
  // write the picture.
  Pixels djpeg(const std::string& file) const {
    const std::string out = file + ".pnm";
    const int status = runTool({"/usr/bin/djpeg", "-pnm", "-outfile", out, file});
    EXPECT_TRUE(status == 0 || status == 2) << "djpeg exit status " << status;
    return pnmPixels(fileBytes(out));
  }

 private:
  TempDir dir_;
};

void loadBytes(TJPEGImage& jpeg, const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  jpeg.loadFromSource(source);
}

// Where the marker segments of a JPEG begin: the offset of every 0xFF that starts a marker,
// entropy-coded data skipped.
std::vector<std::size_t> markerOffsets(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> offsets;
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    offsets.push_back(at);
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xD9) break;
    at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    if (marker != 0xDA) continue;
    // Entropy-coded data end at a marker other than a stuffed zero or a restart marker.
    while (at + 1 < bytes.size() &&
           !(bytes[at] == 0xFF && bytes[at + 1] != 0 && (bytes[at + 1] & 0xF8) != 0xD0)) {
      ++at;
    }
  }
  return offsets;
}

// The offsets of the start-of-scan markers.
std::vector<std::size_t> scanOffsets(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> scans;
  for (std::size_t at : markerOffsets(bytes)) {
    if (bytes[at + 1] == 0xDA) scans.push_back(at);
  }
  return scans;
}

// Where the first scan's entropy-coded data begin.
std::size_t firstScanData(const std::vector<std::uint8_t>& bytes) {
  const std::vector<std::size_t> scans = scanOffsets(bytes);
  EXPECT_FALSE(scans.empty());
  if (scans.empty()) return bytes.size();
  const std::size_t at = scans.front();
  return at + 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
}

TEST(JpegImage, DecodesEveryKindExactlyAsDjpeg) {
  struct Case {
    const char* name;
    std::vector<std::string> options;  // cjpeg's; empty source: ImageMagick's CMYK file
    const char* source;
    bool grayscale;
    bool progressive;
  };
  const Case cases[] = {
      {"baseline colour", {"-quality", "90"}, "colour.ppm", false, false},
      {"baseline colour, 4:4:4", {"-sample", "1x1"}, "colour.ppm", false, false},
      {"baseline colour, 4:2:2", {"-sample", "2x1"}, "colour.ppm", false, false},
      {"greyscale", {}, "grey.pgm", true, false},
      {"colour made greyscale", {"-grayscale"}, "colour.ppm", true, false},
      {"progressive colour", {"-progressive"}, "colour.ppm", false, true},
      {"progressive greyscale", {"-progressive"}, "grey.pgm", true, true},
      {"restart every row", {"-restart", "1"}, "colour.ppm", false, false},
      {"restart every block", {"-restart", "1B"}, "grey.pgm", true, false},
      {"arithmetic coding", {"-arithmetic"}, "colour.ppm", false, false},
      {"RGB without colour transform", {"-rgb"}, "colour.ppm", false, false},
      {"CMYK, Adobe", {}, nullptr, false, false},
  };
  JpegFiles files;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(number++) + ".jpg";
    const std::string file = c.source ? files.cjpeg(name, c.options, c.source) : files.cmyk(name);
    const Pixels expected = files.djpeg(file);

    TJPEGImage jpeg;
    jpeg.loadFromFile(file);
    EXPECT_EQ(jpeg.width(), kWidth);
    EXPECT_EQ(jpeg.height(), kHeight);
    EXPECT_EQ(jpeg.grayscale(), c.grayscale);
    EXPECT_EQ(jpeg.progressive(), c.progressive);
    EXPECT_EQ(jpeg.decodedBitmap().pixelFormat(), PixelFormat::Bits24);
    EXPECT_EQ(pixelsOf(jpeg.decodedBitmap()), expected);
    // Drawn into a bitmap of the display format, as the picture's bitmap view does.
    const TBitmap rendered = renderToBitmap(jpeg);
    EXPECT_EQ(rendered.pixelFormat(), PixelFormat::Device);
    EXPECT_EQ(pixelsOf(rendered), expected);
  }
}

TEST(JpegImage, DrawsAtAPointCutOffAtTheEdges) {
  JpegFiles files;
  const std::string file = files.cjpeg("a.jpg", {});
  const Pixels expected = files.djpeg(file);
  TJPEGImage jpeg;
  jpeg.loadFromFile(file);

  TBitmap target;
  target.setWidth(20);
  target.setHeight(10);
  TCanvas canvas(target);
  canvas.draw(-5, 3, jpeg);
  const Pixels drawn = pixelsOf(target);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      SCOPED_TRACE("x " + std::to_string(x) + ", y " + std::to_string(y));
      EXPECT_EQ(drawn[y][x], y < 3 ? kWhite : expected[y - 3][x + 5]);
    }
  }
}

TEST(JpegImage, LoadReadsOnlyTheHeader) {
  JpegFiles files;
  std::vector<std::uint8_t> bytes = fileBytes(files.cjpeg("a.jpg", {}));
  // The scan data replaced by a second start-of-image marker, which only decoding meets: the
  // data end there.
  bytes.resize(firstScanData(bytes));
  bytes.insert(bytes.end(), {0xFF, 0xD8, 0xFF, 0xD8});

  TJPEGImage jpeg;
  loadBytes(jpeg, bytes);
  EXPECT_EQ(jpeg.width(), kWidth);
  EXPECT_EQ(jpeg.height(), kHeight);
  EXPECT_FALSE(jpeg.empty());
  try {
    renderToBitmap(jpeg);
    ADD_FAILURE() << "drawn without error";
  } catch (const EJPEG& e) {
    EXPECT_EQ(std::string(e.what()), jpegMessage(kHitMarker));
  }
  // Still refused on the next draw, rather than drawing a half-decoded picture.
  EXPECT_THROW(jpeg.decodedBitmap(), EJPEG);
}

TEST(JpegImage, RefusesBadFilesAndKeepsTheFormerPicture) {
  JpegFiles files;
  const std::string goodFile = files.cjpeg("good.jpg", {}, "grey.pgm");
  const std::vector<std::uint8_t> good = fileBytes(goodFile);
  const Pixels goodPixels = files.djpeg(goodFile);
  const std::vector<std::size_t> markers = markerOffsets(good);
  ASSERT_GE(markers.size(), 3u);
  std::size_t sof = 0;
  for (std::size_t at : markers) {
    if (good[at + 1] == 0xC0) sof = at;
  }
  ASSERT_NE(sof, 0u);
  auto cut = [&](std::size_t length) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(length));
  };
  std::vector<std::uint8_t> lossless = good;
  lossless[sof + 1] = 0xC3;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int code;
  };
  const std::string bmpStart = "BM not a JPEG at all";
  const Case cases[] = {
      {"empty file", {}, kInputEmpty},
      {"one byte", {0xFF}, kNoSoi},
      {"a BMP header", std::vector<std::uint8_t>(bmpStart.begin(), bmpStart.end()), kNoSoi},
      {"start-of-image marker only", {0xFF, 0xD8}, kNoImage},
      {"cut after the first marker segment", cut(markers[1]), kNoImage},
      {"cut before the frame header", cut(sof), kNoImage},
      {"lossless frame", lossless, kSofUnsupported},
  };
  TJPEGImage jpeg;
  jpeg.loadFromFile(goodFile);
  int changes = 0;
  jpeg.setOnChange([&] { ++changes; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      loadBytes(jpeg, c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), jpegMessage(c.code));
    }
    EXPECT_EQ(jpeg.width(), kWidth);
    EXPECT_EQ(jpeg.height(), kHeight);
    EXPECT_TRUE(jpeg.grayscale());
    EXPECT_EQ(pixelsOf(jpeg.decodedBitmap()), goodPixels);
  }
  EXPECT_EQ(changes, 0);
}

// A file whose data end before its picture does is refused where they end, with the library's
// reason; one that lacks only its end marker holds every pixel and decodes as djpeg decodes it.
TEST(JpegImage, TruncatedFilesStopWhereTheirDataEnd) {
  JpegFiles files;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    double keep;  // the part of the scan data kept
    bool complete;
  };
  const Case cases[] = {
      {"baseline, half the data", {}, 0.5, false},
      {"baseline, no data", {}, 0.0, false},
      {"baseline, all but the end marker", {}, 1.0, true},
      {"progressive, a third of the data", {"-progressive"}, 0.33, false},
      {"restart markers, two thirds of the data", {"-restart", "1"}, 0.66, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = files.cjpeg("whole" + std::to_string(number) + ".jpg", c.options);
    std::vector<std::uint8_t> bytes = fileBytes(whole);
    const std::size_t start = firstScanData(bytes);
    const std::size_t end = bytes.size() - 2;  // before the end-of-image marker
    bytes.resize(start + static_cast<std::size_t>(c.keep * static_cast<double>(end - start)));
    const std::string name = files.path("cut" + std::to_string(number++) + ".jpg");
    files.write(name.substr(name.rfind('/') + 1), bytes);

    TJPEGImage jpeg;
    loadBytes(jpeg, bytes);
    if (c.complete) {
      EXPECT_EQ(pixelsOf(renderToBitmap(jpeg)), files.djpeg(name));
      continue;
    }
    try {
      renderToBitmap(jpeg);
      ADD_FAILURE() << "decoded";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), jpegMessage(kHitMarker));
      EXPECT_EQ(e.reason(), "Corrupt JPEG data: premature end of data segment");
    }
  }
}

// Peak memory of this process so far, in bytes.
std::uint64_t peakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(JpegImage, DecodesOnceForEveryDraw) {
  JpegFiles files;
  TJPEGImage jpeg;
  jpeg.loadFromFile(files.cjpeg("a.jpg", {}));
  const TBitmap* first = &jpeg.decodedBitmap();
  renderToBitmap(jpeg);
  EXPECT_EQ(&jpeg.decodedBitmap(), first);
  // A new load drops the pixels of the former picture.
  jpeg.loadFromFile(files.cjpeg("b.jpg", {}, "grey.pgm"));
  EXPECT_EQ(pixelsOf(jpeg.decodedBitmap()), files.djpeg(files.path("b.jpg")));
}

TEST(JpegImage, MemoryIsCheckedBeforeItIsTaken) {
  JpegFiles files;
  TJPEGImage jpeg;
  jpeg.loadFromFile(files.cjpeg("a.jpg", {}));
  {
    const std::string other = files.cjpeg("b.jpg", {"-sample", "1x1"}, "grey.pgm");
    MemoryCap cap(fileBytes(other).size() - 1);
    try {
      jpeg.loadFromFile(other);
      ADD_FAILURE() << "loaded";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), jpegMessage(kOutOfMemory));
    }
    EXPECT_FALSE(jpeg.grayscale());
  }
  {
    MemoryCap cap(rowStride(kWidth, 24) * kHeight - 1);
    try {
      jpeg.decodedBitmap();
      ADD_FAILURE() << "decoded";
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(std::string(e.what()), notEnoughMemoryMessage(kWidth, kHeight));
    }
  }
  EXPECT_EQ(pixelsOf(jpeg.decodedBitmap()), files.djpeg(files.path("a.jpg")));
}

// The file with its frame header's size changed to `width` by `height`: its data end long
// before such a picture does.
std::vector<std::uint8_t> resized(std::vector<std::uint8_t> bytes, int width, int height) {
  for (std::size_t at : markerOffsets(bytes)) {
    if (bytes[at + 1] != 0xC0 && bytes[at + 1] != 0xC2) continue;
    bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[at + 6] = static_cast<std::uint8_t>(height);
    bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[at + 8] = static_cast<std::uint8_t>(width);
  }
  return bytes;
}

TEST(JpegImage, WholePictureBuffersBeyondMemoryFailWhenDrawn) {
  JpegFiles files;
  constexpr int kSide = 1000;
  // Room for the pixels and 1 MiB more: a sequential file needs a few rows besides, a
  // progressive one holds all its coefficients (here about 3 MB).
  const std::uint64_t cap = rowStride(kSide, 24) * kSide + (std::uint64_t{1} << 20);
  TJPEGImage sequential;
  sequential.loadFromFile(files.square("s.jpg", kSide, {}));
  TJPEGImage progressive;
  progressive.loadFromFile(files.square("p.jpg", kSide, {"-progressive"}));
  {
    MemoryCap memory(cap);
    EXPECT_EQ(sequential.decodedBitmap().width(), kSide);
    try {
      progressive.decodedBitmap();
      ADD_FAILURE() << "decoded";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), jpegMessage(kNoBackingStore));
    }
  }
  EXPECT_EQ(progressive.decodedBitmap().height(), kSide);
}

TEST(JpegImage, ShownAsABitmapItIsHeldOnce) {
  // The bitmap view is drawn straight from the file: with room for that bitmap and 1 MiB,
  // a sequential file renders (no decoded copy beside it); a progressive one, whose
  // coefficients need more, fails at once; a bitmap beyond memory fails with its size.
  JpegFiles files;
  constexpr int kSide = 1000;
  const std::uint64_t shown = rowStride(kSide, 32) * kSide;
  TJPEGImage sequential;
  sequential.loadFromFile(files.square("s.jpg", kSide, {}));
  TJPEGImage progressive;
  progressive.loadFromFile(files.square("p.jpg", kSide, {"-progressive"}));
  TJPEGImage huge;
  loadBytes(huge, resized(fileBytes(files.cjpeg("h.jpg", {})), 64250, 64250));
  MemoryCap memory(shown + (std::uint64_t{1} << 20));
  TBitmap view = renderToBitmap(sequential);
  EXPECT_EQ(sizeText(view), "1000x1000");
  EXPECT_EQ(view.pixelFormat(), PixelFormat::Device);
  try {
    renderToBitmap(progressive);
    ADD_FAILURE() << "rendered";
  } catch (const EJPEG& e) {
    EXPECT_EQ(std::string(e.what()), jpegMessage(kNoBackingStore));
  }
  try {
    renderToBitmap(huge);
    ADD_FAILURE() << "rendered";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(std::string(e.what()), notEnoughMemoryMessage(64250, 64250));
  }
}

// A real 16 by 16 picture whose frame header declares 20000 by 20000 pixels: the data end
// after the first row of blocks, and decoding stops there, with none of the memory and time
// the declared rows would take. A genuine picture of that shape is made only where memory
// allows; this one never gets that far.
TEST(JpegImage, APictureItsFileCannotHoldStopsAtTheDataEnd) {
  JpegFiles files;
  constexpr int kSide = 20000;
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"baseline", {}},
      {"progressive", {"-progressive"}},
      {"restart markers", {"-restart", "1"}},
      {"greyscale", {"-grayscale"}},
  };
  const std::uint64_t before = peakMemory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage jpeg;
    loadBytes(jpeg, resized(fileBytes(files.cjpeg("bomb.jpg", c.options)), kSide, kSide));
    ASSERT_EQ(jpeg.width(), kSide);
    try {
      renderToBitmap(jpeg);
      ADD_FAILURE() << "rendered";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), jpegMessage(kHitMarker));
    }
    EXPECT_THROW(jpeg.decodedBitmap(), EJPEG);
    // Drawn onto a small target, whose memory is no question: still stopped.
    TBitmap small;
    small.setWidth(16);
    small.setHeight(16);
    TCanvas canvas(small);
    EXPECT_THROW(canvas.draw(0, 0, jpeg), EJPEG);
  }
#ifndef QUILTORA_SANITIZED_BUILD
  // The declared pictures are 1.2 GB and 1.6 GB; filled in, their rows would all be touched.
  EXPECT_LT(peakMemory() - before, std::uint64_t{200} << 20);
#endif
}

TEST(JpegImage, RefusesFilesWithTooManyScans) {
  JpegFiles files;
  const std::vector<std::uint8_t> bytes = fileBytes(files.cjpeg("p.jpg", {"-progressive"}));
  const std::vector<std::size_t> scans = scanOffsets(bytes);
  ASSERT_GE(scans.size(), 2u);
  // The first scan (the DC one, which the decoder takes again with a warning and whose data
  // suffice every time) repeated before the end marker until the file holds `count` scans.
  auto withScans = [&](std::size_t count) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end() - 2);
    const std::vector<std::uint8_t> first(bytes.begin() + static_cast<long>(scans[0]),
                                          bytes.begin() + static_cast<long>(scans[1]));
    for (std::size_t n = scans.size(); n < count; ++n)
      out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  TJPEGImage jpeg;
  loadBytes(jpeg, withScans(500));
  EXPECT_NO_THROW(renderToBitmap(jpeg));
  loadBytes(jpeg, withScans(501));
  try {
    renderToBitmap(jpeg);
    ADD_FAILURE() << "drawn";
  } catch (const EJPEG& e) {
    EXPECT_EQ(std::string(e.what()), jpegMessage(kNotImpl));
  }
}

TEST(JpegImage, SavesAsADisplayFormatBmpThroughThePicture) {
  JpegFiles files;
  const std::string file = files.cjpeg("photo.jpg", {"-progressive"});
  TPicture picture;
  picture.loadFromFile(file);
  ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.graphic()), nullptr);
  const std::string saved = files.path("photo.bmp");
  picture.saveToFile(saved);

  const std::vector<std::uint8_t> bmp = fileBytes(saved);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(u16At(bmp, 28), 32);  // bits per pixel
  const TBitmap back = readBytes(bmp);
  EXPECT_EQ(back.width(), kWidth);
  EXPECT_EQ(back.height(), kHeight);
  EXPECT_EQ(pixelsOf(back), files.djpeg(file));
}

TEST(JpegImage, TilesIntoExactCopies) {
  JpegFiles files;
  const std::string file = files.cjpeg("tile.jpg", {"-restart", "1"});
  const Pixels copy = files.djpeg(file);
  TPicture picture;
  Size sourceSize;
  ASSERT_TRUE(tileImage(
      file, picture, [] { return 3; }, [] { return 2; }, &sourceSize));
  EXPECT_EQ(sourceSize.width, kWidth);
  EXPECT_EQ(sourceSize.height, kHeight);
  const Pixels sheet = pixelsOf(picture.bitmap());
  ASSERT_EQ(sheet.size(), static_cast<std::size_t>(2 * kHeight));
  ASSERT_EQ(sheet[0].size(), static_cast<std::size_t>(3 * kWidth));
  for (int y = 0; y < 2 * kHeight; ++y) {
    for (int x = 0; x < 3 * kWidth; ++x) {
      if (sheet[y][x] != copy[y % kHeight][x % kWidth]) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " differs";
        return;
      }
    }
  }
}

}  // namespace
}  // namespace picture
