// Hostile inputs: each row is a small file made here, the outcome it must have (a clean error
// with its message, or a sound picture of a given size) and the class of bug it guards against.
// Pictures that load are also drawn, so that the drawing sees what the reader let through, and
// where it is plain what the picture shows, a few of its pixels are checked: a write past a row
// or a read past the data shows there even when nothing crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "icon/icon.h"
#include "metafile/metafile.h"
#include "core/picture.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

// Chooses which TGraphic outcomeOf makes to load the row's bytes.
enum class Kind { kBmp, kIcon, kMetafile };

struct Spot {
  int x;
  int y;  // from the top
  Color color;
};

// One table entry. file is a builder called only when the row runs. outcome is compared as a whole
// string, so a wrong spot, appended to "loads WxH", fails the row and shows the colour found.
struct Row {
  const char* name;
  const char* guards;  // the class of bug the row would catch
  Kind kind;
  std::function<Bytes()> file;
  std::string outcome;        // "loads WxH" or the error's message
  std::vector<Spot> spots{};  // pixels of the drawn picture, where they are plain
};

// ---- Small builders -----------------------------------------------------------------------

Bytes bmp(const std::function<void(BmpFields&)>& change) {
  BmpFields fields;
  // A 2 by 2 picture at 3 bytes a pixel has 6-byte rows padded to 8, so two rows take 16 bytes,
  // and with every byte 0x5A each pixel reads as kGrey.
  fields.pixels.assign(16, 0x5A);  // two rows of a 2 by 2, 24-bit picture
  // The change runs after the defaults are set, so a row edits only the fields it attacks.
  change(fields);
  return fields.build();
}

// An 8-bit run-length file of 4 by 2 pixels holding `data`, with a 2-entry table; `after`
// follows the declared data in the file.
Bytes rle8(const Bytes& data, std::int32_t height = 2, const Bytes& after = {}) {
  BmpFields fields;
  fields.width = 4;
  fields.height = height;
  fields.bitCount = 8;
  // Compression 1 is BMP's 8-bit run-length coding; index 0 is red and index 1 is blue.
  fields.compression = 1;
  fields.table = tableBytes({kRed, kBlue});
  fields.colorsUsed = 2;
  fields.pixels = data;
  fields.pixels.insert(fields.pixels.end(), after.begin(), after.end());
  // sizeImage counts only data, so after lies in the file beyond the declared image size.
  fields.sizeImage = static_cast<std::uint32_t>(data.size());
  return fields.build();
}

// An icon directory of `entries` entries whose first one says `bytes` bytes at `offset`,
// followed by `image`.
Bytes icon(std::uint16_t entries, std::uint32_t bytes, std::uint32_t offset, const Bytes& image,
           int width = 2, int height = 2) {
  Bytes out;
  // A 6-byte directory header (reserved 0, type 1, entry count) is followed by exactly one 16-byte
  // entry whatever entries says, so the image starts at offset 22, the offset the sound row gives.
  appendU16(out, 0);
  appendU16(out, 1);
  appendU16(out, entries);
  out.push_back(static_cast<std::uint8_t>(width));
  out.push_back(static_cast<std::uint8_t>(height));
  out.insert(out.end(), {0, 0});
  appendU16(out, 1);
  appendU16(out, 32);
  appendU32(out, bytes);
  appendU32(out, offset);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// A 2 by 2, 32-bit icon image: header of doubled height, pixels, and the mask rows.
Bytes iconImage() {
  Bytes out;
  appendU32(out, 40);
  appendU32(out, 2);
  // Height 4 is twice the 2 rows, since icon headers count the pixel rows and the mask rows
  // together; the six zeros fill the rest of the 40-byte header.
  appendU32(out, 4);
  appendU16(out, 1);
  appendU16(out, 32);
  for (int i = 0; i < 6; ++i) appendU32(out, 0);
  // The sixteen bytes are the 2 by 2 pixels at 4 bytes each; the eight zero bytes are two 1-bit
  // mask rows, each padded to 4 bytes.
  out.insert(out.end(), 16, 0x80);
  out.insert(out.end(), 8, 0);
  return out;
}

// The start of a PNG file whose header says `side` by `side`.
Bytes pngClaiming(std::uint32_t side) {
  // The PNG signature, then the length 13 and the type of the IHDR chunk; width and height follow,
  // big-endian.
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {side, side}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Bit depth 8, colour type 6, and zero compression, filter and interlace, then four zero bytes
  // where the chunk CRC goes; no image data follows.
  out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

struct WmfRecord {
  std::uint16_t function;
  std::vector<int> words;
  std::uint32_t sizeWords = 0;  // 0: the record's true size
};

// A plain Windows metafile of a 32 by 32 window with the given records and an end record.
Bytes wmf(const std::vector<WmfRecord>& body, bool withEnd = true) {
  Bytes records;
  auto put = [&](const WmfRecord& r) {
    // A WMF record size counts 16-bit words: two for the size, one for the function and one per
    // parameter.
    appendU32(records, r.sizeWords ? r.sizeWords : static_cast<std::uint32_t>(3 + r.words.size()));
    appendU16(records, r.function);
    for (int w : r.words) appendU16(records, static_cast<std::uint16_t>(w));
  };
  // Origin 0,0 and extent 32 by 32 set the logical window that the loading rows report as 32x32.
  put({0x020B, {0, 0}});    // window origin
  put({0x020C, {32, 32}});  // window extent
  for (const WmfRecord& r : body) put(r);
  if (withEnd) put({0, {}});
  Bytes out;
  // The 18-byte header: type 1, header size 9 words, version 0x0300, total size in words, 8
  // objects, then a zero largest record and zero members.
  for (int w : {1, 9, 0x0300}) appendU16(out, static_cast<std::uint32_t>(w));
  appendU32(out, static_cast<std::uint32_t>((18 + records.size()) / 2));
  appendU16(out, 8);
  appendU32(out, 0);
  appendU16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// An enhanced metafile of 32 by 32 pixels with records of 32-bit values, and an end record.
Bytes emf(const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& body) {
  Bytes records;
  for (const auto& [type, values] : body) {
    appendU32(records, type);
    appendU32(records, static_cast<std::uint32_t>(8 + 4 * values.size()));
    for (std::uint32_t v : values) appendU32(records, v);
  }
  // The end-of-file record, type 14 and 20 bytes long.
  for (std::uint32_t v : {14u, 20u, 0u, 16u, 16u}) appendU32(records, v);
  Bytes out;
  // A header record of 88 bytes. Its bounds 0,0 to 31,31 are inclusive, so the picture is 32 by 32
  // pixels.
  for (std::uint32_t v : {1u, 88u, 0u, 0u, 31u, 31u, 0u, 0u, 0u, 0u, 0x464D4520u, 0x10000u}) {
    appendU32(out, v);
  }
  appendU32(out, static_cast<std::uint32_t>(88 + records.size()));
  appendU32(out, 0);
  appendU16(out, 8);
  appendU16(out, 0);
  for (std::uint32_t v : {0u, 0u, 0u, 96u, 96u, 25u, 25u}) appendU32(out, v);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

std::uint32_t floatBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// ---- Running a row ------------------------------------------------------------------------

std::string outcomeOf(const Row& row) {
  const Bytes bytes = row.file();
  MemorySource source(bytes);
  try {
    std::unique_ptr<TGraphic> graphic;
    switch (row.kind) {
      case Kind::kBmp:
        graphic = std::make_unique<TBitmap>();
        break;
      case Kind::kIcon:
        graphic = std::make_unique<TIcon>();
        break;
      case Kind::kMetafile:
        graphic = std::make_unique<TMetafile>();
        break;
    }
    // Each loaded picture is rendered, so the drawing code sees whatever the reader let through;
    // drawing at a size other than the picture's is an outcome of its own.
    graphic->loadFromSource(source);
    const TBitmap shown = renderToBitmap(*graphic);
    if (shown.width() != graphic->width() || shown.height() != graphic->height()) {
      return "drawn at another size";
    }
    std::string outcome =
        "loads " + std::to_string(graphic->width()) + "x" + std::to_string(graphic->height());
    for (const Spot& spot : row.spots) {
      const Color color = shown.pixel(spot.x, spot.y);
      if (color != spot.color) {
        outcome += ", but (" + std::to_string(spot.x) + ", " + std::to_string(spot.y) + ") is " +
                   std::to_string(color.red) + "," + std::to_string(color.green) + "," +
                   std::to_string(color.blue);
      }
    }
    return outcome;
  } catch (const PictureError& e) {
    return e.what();
  }
}

void runTable(const std::vector<Row>& rows) {
  // Every row runs under a 256 MB MemoryCap, and the rows claiming huge bitmaps expect its "Not
  // enough memory" message.
  MemoryCap cap(std::uint64_t{256} << 20);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " (guards: " + row.guards + ")");
    EXPECT_EQ(outcomeOf(row), row.outcome);
  }
}

// The colour of every pixel of the 2 by 2 picture bmp() makes.
const Color kGrey{0x5A, 0x5A, 0x5A};

const std::string kInvalid = kBitmapNotValid;
const std::string kReadError = kStreamReadError;

TEST(HostileInput, BmpHeadersAndFields) {
  auto header = [](std::uint32_t size) {
    // Each of these rows changes only the header size; sizes 41, 52, 56 and 66 must still load the
    // grey picture.
    return [size] { return bmp([size](BmpFields& f) { f.headerSize = size; }); };
  };
  const std::vector<Row> rows = {
      {"header size 0", "a size taken on trust", Kind::kBmp, header(0), kInvalid},
      {"header size 13", "a header read past its end", Kind::kBmp, header(13), kInvalid},
      {"header size 39", "a header read past its end", Kind::kBmp, header(39), kInvalid},
      {"header size 41", "an unknown header taken as a known one", Kind::kBmp, header(41),
       "loads 2x2", {{0, 0, kGrey}, {1, 1, kGrey}}},
      {"header size 52, masks inside", "masks read from the wrong place", Kind::kBmp, header(52),
       "loads 2x2", {{0, 0, kGrey}, {1, 1, kGrey}}},
      {"header size 56, masks inside", "masks read from the wrong place", Kind::kBmp, header(56),
       "loads 2x2", {{0, 0, kGrey}, {1, 1, kGrey}}},
      {"header size 66", "an unknown header taken as a known one", Kind::kBmp, header(66),
       "loads 2x2", {{0, 0, kGrey}, {1, 1, kGrey}}},
      {"header past the end of the file", "a read past the end of the input", Kind::kBmp,
       [] {
         // The file claims a 124-byte header but is cut to 60 bytes, 46 after the 14-byte file
         // header.
         Bytes b = bmp([](BmpFields& f) { f.headerSize = 124; });
         b.resize(60);
         return b;
       },
       kInvalid},
      {"bit count 0", "a division or shift by a zero bit count", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.bitCount = 0; }); }, kInvalid},
      {"bit count 2", "a table sized for a format that does not exist", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.bitCount = 2; }); }, kInvalid},
      {"bit count 3", "a row length of a format that does not exist", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.bitCount = 3; }); }, kInvalid},
      {"bit count 64", "a pixel wider than any buffer expects", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.bitCount = 64; }); }, kInvalid},
      {"bit count 30000", "a row length that overflows", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.bitCount = 30000; }); }, kInvalid},
      {"colour count 305402420", "a table allocated from a count taken on trust", Kind::kBmp,
       [] {
         return bmp([](BmpFields& f) {
           // A table of two entries, with a used-colour count far above the 256 an 8-bit picture
           // can index.
           f.bitCount = 8;
           f.colorsUsed = 305402420;
           f.table = tableBytes({kRed, kGreen});
         });
       },
       kInvalid},
      {"height 0", "an empty buffer indexed as a picture", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.height = 0; }); }, kInvalid},
      {"height -2147483648", "a negated height that overflows", Kind::kBmp,
       [] { return bmp([](BmpFields& f) { f.height = INT32_MIN; }); }, kInvalid},
      {"row times height past 32 bits", "a buffer size that wraps in 32 bits", Kind::kBmp,
       [] {
         return bmp([](BmpFields& f) {
           // At 3 bytes a pixel each row is 196608 bytes, so 65536 rows take 12884901888 bytes,
           // more than 32 bits hold.
           f.width = 65536;
           f.height = 65536;
         });
       },
       "Not enough memory for a bitmap of 65536 by 65536 pixels"},
      {"row times height past 64 bits", "a buffer size that wraps in 64 bits", Kind::kBmp,
       [] {
         return bmp([](BmpFields& f) {
           f.width = INT32_MAX;
           f.height = INT32_MAX;
           f.bitCount = 32;
         });
       },
       "Not enough memory for a bitmap of 2147483647 by 2147483647 pixels"},
      {"masks all empty", "a shift found from an empty mask", Kind::kBmp,
       [] {
         return bmp([](BmpFields& f) {
           f.bitCount = 32;
           // Compression 3 takes three masks after the header. All three are zero here, and every
           // pixel byte is 0x11, the colour each pixel is expected to show.
           f.compression = 3;
           f.afterHeader.assign(12, 0);
           f.pixels.assign(16, 0x11);
         });
       },
       "loads 2x2", {{0, 0, Color{0x11, 0x11, 0x11}}, {1, 1, Color{0x11, 0x11, 0x11}}}},
      {"masks overlapping", "channels that step on each other", Kind::kBmp,
       [] {
         return bmp([](BmpFields& f) {
           f.bitCount = 32;
           f.compression = 3;
           f.afterHeader.clear();
           // Each mask shares bits with both of the others; the row asks only that the picture
           // loads.
           for (std::uint32_t m : {0xFFFF00u, 0x00FFFFu, 0xFF00FFu}) appendU32(f.afterHeader, m);
           f.pixels.assign(16, 0x11);
         });
       },
       "loads 2x2"},
      {"masks cut off by the end of the file", "a read past the end of the input", Kind::kBmp,
       [] {
         Bytes b = bmp([](BmpFields& f) {
           f.bitCount = 32;
           f.compression = 3;
           f.pixels.clear();
         });
         // Cut to 58 bytes with no pixels, the file ends inside the masks, and the expected
         // outcome is a read error, not an invalid bitmap.
         b.resize(58);
         return b;
       },
       kReadError},
  };
  runTable(rows);
}

// The codes are RLE8: a count and an index make a run, 0 0 ends a line, 0 1 ends the picture, 0 2
// dx dy moves, and 0 n starts n literal indices. The file is bottom-up, so its first row is y 1
// from the top, and pixels no code reaches stay black.
TEST(HostileInput, RunLengthData) {
  // A 200-pixel blue run stops at the row's end instead of spilling into the top row. The literal
  // run 1 0 1 0 puts red at x 3. A delta of 250, or four line ends, moves past the picture, and
  // the runs after it draw nothing. 2000 line ends with no end code must still finish. A literal
  // run cut after two indices leaves x 2 and 3 black instead of taking the trailing index-1 bytes.
  const std::vector<Row> rows = {
      {"run past the right edge", "a write past the end of a row", Kind::kBmp,
       [] { return rle8({200, 1, 0, 1}); }, "loads 4x2", {{3, 1, kBlue}, {0, 0, kBlack}}},
      {"absolute run past the right edge", "a write past the end of a row", Kind::kBmp,
       [] { return rle8({0, 8, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1}); }, "loads 4x2",
       {{3, 1, kRed}, {0, 0, kBlack}}},
      {"delta past the right and the top", "a position moved outside the picture", Kind::kBmp,
       [] { return rle8({0, 2, 250, 250, 4, 1, 0, 1}); }, "loads 4x2",
       {{0, 0, kBlack}, {0, 1, kBlack}}},
      {"end of line past the top", "rows written above the last one", Kind::kBmp,
       [] { return rle8({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1}); }, "loads 4x2",
       {{0, 0, kBlack}, {0, 1, kBlack}}},
      {"never ending: no end of bitmap", "a decoder that loops on missing data", Kind::kBmp,
       [] { return rle8(Bytes(4000, 0)); }, "loads 4x2"},
      // Bytes of index 1 follow the declared data: a run that reads on draws them in blue.
      {"cut short inside an absolute run", "a read past the end of the data", Kind::kBmp,
       [] { return rle8({0, 200, 1, 0}, 2, Bytes(16, 1)); }, "loads 4x2",
       {{0, 1, kBlue}, {1, 1, kRed}, {2, 1, kBlack}, {3, 1, kBlack}}},
      {"top-down", "run-length rows taken in the wrong order", Kind::kBmp,
       [] { return rle8({4, 1, 0, 1}, -2); }, kInvalid},
  };
  runTable(rows);
}

TEST(HostileInput, Icons) {
  const Bytes image = iconImage();
  // The reference icon points at its image at offset 22 with its true size. The other rows claim
  // 4000 bytes, an offset near 2^31, or 65535 entries when only one is written, and each must be
  // refused.
  const std::vector<Row> rows = {
      {"a sound icon", "(the reference row)", Kind::kIcon,
       [&] { return icon(1, static_cast<std::uint32_t>(image.size()), 22, image); }, "loads 2x2"},
      {"an entry past the end of the file", "a read past the end of the input", Kind::kIcon,
       [&] { return icon(1, 4000, 22, image); }, kIconNotValid},
      {"an entry starting past the end", "an offset taken on trust", Kind::kIcon,
       [&] { return icon(1, 64, 0x7FFFFFF0, image); }, kIconNotValid},
      {"65535 entries in a short file", "a directory allocated from a count taken on trust",
       Kind::kIcon, [&] { return icon(65535, static_cast<std::uint32_t>(image.size()), 22, image); },
       kIconNotValid},
      {"a PNG image claiming 65535 by 65535", "a size taken from the image on trust", Kind::kIcon,
       [] {
         // A PNG image stored in an icon, with directory width and height 0, whose header claims
         // 65535 by 65535 and which holds no data; the icon is refused instead of being sized from
         // that claim.
         const Bytes png = pngClaiming(65535);
         return icon(1, static_cast<std::uint32_t>(png.size()), 22, png, 0, 0);
       },
       kIconNotValid},
  };
  runTable(rows);
}

TEST(HostileInput, Metafiles) {
  static constexpr std::uint16_t kSaveDc = 0x001E;
  static constexpr std::uint16_t kCreatePen = 0x02FA;
  static constexpr std::uint16_t kSelectObject = 0x012D;
  static constexpr std::uint16_t kLineTo = 0x0213;
  static constexpr std::uint16_t kStretchDib = 0x0F43;
  static constexpr std::uint32_t kEmfPolygon16 = 86;
  static constexpr std::uint32_t kEmfSetWorldTransform = 35;
  static constexpr std::uint32_t kEmfRectangle = 43;
  // In the first row the second record declares 1 word, fewer than its own size and function
  // fields. The second row's record claims 40000 words with no end record after it. 100000 SaveDC
  // records with no restore must still load.
  const std::vector<Row> rows = {
      {"a record of size 0", "a record walk that never moves on", Kind::kMetafile,
       [] { return wmf({{kLineTo, {10, 10}, 0}, {kLineTo, {5, 5}, 1}}); },
       kMetafileNotValid},
      {"a record past the end", "a read past the end of the input", Kind::kMetafile,
       [] { return wmf({{kLineTo, {10, 10}, 40000}}, false); }, kMetafileNotValid},
      {"a bitmap record with zero sizes", "a division by a zero source size", Kind::kMetafile,
       [] {
         std::vector<int> words{0x20, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0};  // rop, then sizes of 0
         // A 40-byte info header as 20 words: size 40, width 1, height 1, 1 plane, 24 bits, and
         // zeros for the rest.
         for (int w : {40, 0, 1, 0, 1, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) {
           words.push_back(w);  // a 1 by 1 header
         }
         words.insert(words.end(), {0, 0});
         return wmf({{kStretchDib, words}});
       },
       "loads 32x32"},
      {"a pen 32767 wide", "a stroke that costs its width squared", Kind::kMetafile,
       [] {
         // A pen 32767 units wide, selected as object 0, strokes a line to 30,30 and covers the
         // whole 32 by 32 window, so the corners and the centre are black.
         return wmf({{kCreatePen, {0, 32767, 0, 0, 0}}, {kSelectObject, {0}}, {kLineTo, {30, 30}}});
       },
       "loads 32x32", {{0, 31, kBlack}, {31, 0, kBlack}, {16, 16, kBlack}}},
      {"saved states nested 100000 deep", "a stack that grows without bound", Kind::kMetafile,
       [] { return wmf(std::vector<WmfRecord>(100000, {kSaveDc, {}})); }, "loads 32x32"},
      {"a polygon of a million points", "a point count taken on trust", Kind::kMetafile,
       [] {
         // Bounds 0,0 to 31,31, then the point count, then one value per point.
         std::vector<std::uint32_t> values{0, 0, 31, 31, 1000000};
         for (std::uint32_t i = 0; i < 1000000; ++i) {
           // x is in the low 16 bits and y in the high: x runs 0 to 31 over and over, while y
           // rises by one every 31250 points, from 0 to 31.
           values.push_back((i % 32) | ((i / 31250) << 16));  // rows of zigzags, top to bottom
         }
         return emf({{kEmfPolygon16, values}});
       },
       "loads 32x32"},
      {"a polygon declaring a million points, holding three", "a point count taken on trust",
       Kind::kMetafile,
       [] { return emf({{kEmfPolygon16, {0, 0, 31, 31, 1000000, 0, 5 << 16, 5}}}); },
       "loads 32x32"},
      // A transform with a NaN in it is not taken: the rectangle is drawn as it stands.
      {"a NaN transform", "a float turned into an integer out of range", Kind::kMetafile,
       [] {
         // The six values are the transform's 2 by 2 matrix and its offset, and four of them are
         // NaN.
         const std::uint32_t nan = floatBits(std::numeric_limits<float>::quiet_NaN());
         // The rectangle 2,2 to 20,20 is expected as a black outline ending at 19, with 10,10
         // inside it and 20,20 outside it left white.
         return emf({{kEmfSetWorldTransform, {nan, 0, 0, nan, nan, nan}},
                     {kEmfRectangle, {2, 2, 20, 20}}});
       },
       "loads 32x32", {{2, 2, kBlack}, {19, 19, kBlack}, {10, 10, kWhite}, {20, 20, kWhite}}},
  };
  runTable(rows);
}

}  // namespace
}  // namespace picture
