// TIFF: sheets of every row format written through the sink, in every compression and to a
// stream, read back as the same pixels; the file keeps indexed sheets indexed and carries what
// the source says; the reader reads strips and tiles, palettes, 16-bit, CMYK and alpha, tells a
// picture's shape before decoding and refuses damaged files with libtiff's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/canvas.h"
#include "core/errors.h"
#include "io/byte_source.h"
#include "sheet/grid_rows.h"
#include "sink_support.h"
#include "test_support.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

#ifndef QUILTORA_FUZZ_SEEDS
#error "QUILTORA_FUZZ_SEEDS must name the fuzzers' seed folder"
#endif

namespace picture {
namespace {

using namespace picture::testing;
using Bytes = std::vector<std::uint8_t>;

// The bytes of a named seed from the fuzzers' seed folder; a name that cannot be opened gives an
// empty vector, since the stream iterator then reads nothing.
Bytes seed(const std::string& name) {
  std::ifstream in(std::string(QUILTORA_FUZZ_SEEDS) + "/tiff/seeds/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Decodes from memory; when `facts` is not null it is handed on to the reader, which is how the
// alpha test gets the resolution and profile back.
TBitmap read(const Bytes& bytes, ImageFacts* facts = nullptr) {
  MemorySource source(bytes);
  return readTiffBitmap(source, facts);
}

// Builds a top-down bitmap whose colours change from pixel to pixel and from row to row, all
// derived from v = x * 37 + y * 101 and cut to bytes. For x 1 and y 2, v is 239, giving red 239,
// green 767 mod 256 = 255 and blue 2636 mod 256 = 76.
TBitmap varied(BitmapFormat format, int width, int height) {
  std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<unsigned>(x * 37 + y * 101);
      rows[static_cast<std::size_t>(y)].push_back(
          Color{std::uint8_t(v), std::uint8_t(v * 3 + 50), std::uint8_t(v * 11 + 7)});
    }
  }
  // The last argument asks for rows stored top first.
  return makeBitmap(std::move(format), rows, true);
}

// Six formats times four compressions: 24 round trips, each through the sink and back through the
// reader.
TEST(TiffSheet, EveryRowFormatAndCompressionReadsBackAsTheSheet) {
  // The fourth colour is a distinct dark one, so that a four-entry table is full.
  const std::vector<Color> four = {kRed, kGreen, kWhite, Color{1, 2, 3}};
  BitmapFormat bits24{PixelFormat::Bits24};
  BitmapFormat bits16{PixelFormat::Bits16};
  BitmapFormat bits32{PixelFormat::Bits32};
  // The 1-bit table holds only black and red; the wider indexed formats share the four colours.
  const BitmapFormat formats[] = {indexed(PixelFormat::Bits1, {kBlack, kRed}),
                                  indexed(PixelFormat::Bits4, four),
                                  indexed(PixelFormat::Bits8, four),
                                  bits16,
                                  bits24,
                                  bits32};
  const TiffCompression compressions[] = {TiffCompression::None, TiffCompression::Lzw,
                                          TiffCompression::Deflate, TiffCompression::Zstd};
  for (const BitmapFormat& format : formats) {
    for (TiffCompression compression : compressions) {
      // The trace names the bit depth and the compression's enum number, so a failure says which
      // of the 24 pairs broke.
      SCOPED_TRACE(std::to_string(bitsPerPixel(format.pixelFormat)) + " bits, compression " +
                   std::to_string(static_cast<int>(compression)));
      const TBitmap sheet = varied(format, 37, 300);  // several strips of odd-sized rows
      SheetShape shape = shapeOfBitmap(sheet);
      // The compression reaches the sink as an integer setting under the key "compression".
      shape.settings.values = {{"compression", static_cast<int>(compression)}};
      MemorySink out;
      TiffRowSink sink(shape);
      // Pushes the sheet's rows through the sink into the memory file.
      writeThrough(sink, sheet, out);
      // Compared as pixels, not bytes, so the test does not depend on how each compression lays
      // out its strips.
      EXPECT_EQ(pixelsOf(read(out.bytes())), pixelsOf(sheet));
    }
  }
}

TEST(TiffSheet, RepeatedBandsGiveTheFileRowsGive) {
  // Rows of 36000 bytes go in strips of 8 (a power of two), which divide copies of 16 rows:
  // the band's strips are kept and written again; copies of 13 rows end inside strips.
  const TiffCompression compressions[] = {TiffCompression::None, TiffCompression::Lzw,
                                          TiffCompression::Deflate, TiffCompression::Zstd};
  // 16 rows is a multiple of the 8-row strips; 13 rows makes copies start and end inside strips.
  for (int height : {16, 13}) {
    // 4000 pixels at 3 bytes are 12000 bytes a tile row; three across make the 36000-byte sheet
    // rows.
    const TBitmap tile = varied(BitmapFormat{PixelFormat::Bits24}, 4000, height);
    for (TiffCompression compression : compressions) {
      SCOPED_TRACE(std::to_string(height) + " rows, compression " +
                   std::to_string(static_cast<int>(compression)));
      SheetShape shape = shapeOfBitmap(tile);
      // The sheet is three copies across and five down: 12000 by 80 or 12000 by 65 pixels.
      shape.width = tile.width() * 3;
      shape.height = tile.height() * 5;
      shape.settings.values = {{"compression", static_cast<int>(compression)}};
      MemorySink banded;
      TiffRowSink bands(shape);
      // begin, the rows, then finish, in that order; finish completes the file.
      bands.begin(banded);
      writeGridRows(tile, 3, 5, bands);
      bands.finish();
      // The same sheet assembled by hand, to write it through the plain row path for comparison.
      TBitmap sheet = TBitmap::create(shape.width, shape.height, true, tile.format());
      // Bytes of one tile row at 3 bytes a pixel, here 12000.
      const std::size_t tileBytes = static_cast<std::size_t>(tile.width()) * 3;
      for (int y = 0; y < shape.height; ++y) {
        for (int c = 0; c < 3; ++c) {
          // Sheet row y takes tile row y % height into each of the three column places; with 13
          // rows, sheet row 27 takes tile row 1.
          std::memcpy(sheet.scanLine(y) + c * tileBytes, tile.scanLine(y % tile.height()),
                      tileBytes);
        }
      }
      MemorySink plain;
      TiffRowSink rows(shape);
      writeThrough(rows, sheet, plain);
      // The banded writer must give byte for byte the file the row-by-row writer gives.
      EXPECT_EQ(banded.bytes(), plain.bytes());
      // And that file must also decode to the sheet.
      EXPECT_EQ(pixelsOf(read(banded.bytes())), pixelsOf(sheet));
    }
  }
}

// Uncompressed bands go out as gathered pieces of their converted pixels: bands that begin and
// end inside strips, handed over in several calls, with and without alpha, to a file or a
// stream, give the bytes their rows give.
TEST(TiffSheet, UncompressedBandsInsideStripsGiveTheFileRowsGive) {
  // A 32-bit format with alpha, so the bands carry 4 bytes a pixel.
  BitmapFormat withAlpha{PixelFormat::Bits32};
  withAlpha.alpha = true;
  // Each format is written both to a file sink and to a stream sink.
  for (const BitmapFormat& format : {BitmapFormat{PixelFormat::Bits24}, withAlpha}) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::to_string(bitsPerPixel(format.pixelFormat)) + (stream ? " bits, a stream" : " bits"));
      const TBitmap tile = varied(format, 3000, 13);  // strips of 32 rows, at 3 or 4 bytes a pixel
      SheetShape shape = shapeOfBitmap(tile);
      // 68 rows: three lead rows, then five copies of the 13-row band.
      shape.height = 3 + 13 * 5;
      std::vector<BytePiece> band;
      // The band's pieces point at the tile's own rows, so the tile must outlive the writes that
      // use them.
      for (int y = 0; y < 13; ++y) band.push_back({tile.scanLine(y), tile.stride()});
      TBitmap sheet = TBitmap::create(shape.width, shape.height, true, tile.format());
      for (int y = 0; y < shape.height; ++y) {
        // The first three sheet rows are tile rows 10, 11 and 12; after them the tile repeats from
        // row 0, so row 3 takes row 0 and row 16 takes row 0 again.
        const int from = y < 3 ? 10 + y : (y - 3) % 13;
        std::memcpy(sheet.scanLine(y), tile.scanLine(from), tile.stride());
      }
      MemorySink file;
      StreamSink pipe;
      // One writer code path, aimed at either sink.
      ByteSink& out = stream ? static_cast<ByteSink&>(pipe) : file;
      TiffRowSink bands(shape);
      bands.begin(out);
      // Three single rows, then two and three repeats of the band: 3 + 26 + 39 = 68 rows, so bands
      // start at row 3, inside a strip.
      bands.writeRows(tile.scanLine(10), 3, tile.stride());
      bands.writeRepeatedRows(band, 2);
      bands.writeRepeatedRows(band, 3);
      bands.finish();
      MemorySink plain;
      TiffRowSink rows(shape);
      writeThrough(rows, sheet, plain);
      // Whichever sink was used, its bytes must equal the plain write's.
      EXPECT_EQ(stream ? pipe.bytes() : file.bytes(), plain.bytes());
    }
  }
}

TEST(TiffSheet, AStreamGetsTheFileAFileGets) {
  const TBitmap sheet = varied(BitmapFormat{PixelFormat::Bits24}, 50, 40);
  MemorySink file;
  StreamSink stream;
  TiffRowSink toFile(shapeOfBitmap(sheet));
  TiffRowSink toStream(shapeOfBitmap(sheet));
  writeThrough(toFile, sheet, file);
  writeThrough(toStream, sheet, stream);
  // A stream sink must receive exactly the bytes a file sink does.
  EXPECT_EQ(stream.bytes(), file.bytes());
  // This small sheet is expected to come out without the big-file form.
  EXPECT_FALSE(toFile.bigTiff());
}

TEST(TiffSheet, AlphaResolutionAndProfileAreKept) {
  BitmapFormat format{PixelFormat::Bits32};
  format.alpha = true;
  // 4 by 2 pixels, stored top first.
  TBitmap sheet = TBitmap::create(4, 2, true, format);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // 4 bytes a pixel; the third byte is later read back at offset 6 of pixel 1.
      std::uint8_t* p = sheet.scanLine(y) + 4 * x;
      p[0] = 10;
      p[1] = 20;
      p[2] = 30;
      p[3] = static_cast<std::uint8_t>(x == 0 ? 0 : 255);  // straight, so only opaque ones
    }
  }
  SheetShape shape = shapeOfBitmap(sheet);
  // The reader's resolution is compared within 1, allowing for rounding when it is stored and read
  // back.
  shape.facts.resolution = Resolution{11811, 11811, true};
  shape.facts.iccProfile = {1, 2, 3, 4, 5};
  MemorySink out;
  TiffRowSink sink(shape);
  writeThrough(sink, sheet, out);
  ImageFacts facts;
  const TBitmap again = read(out.bytes(), &facts);
  ASSERT_TRUE(again.format().alpha);
  // The transparent first pixel keeps alpha 0.
  EXPECT_EQ(again.scanLine(0)[3], 0);
  // Byte 7 of row 1 is the alpha of pixel 1, opaque.
  EXPECT_EQ(again.scanLine(1)[7], 255);
  // An opaque pixel keeps its colour byte exactly.
  EXPECT_EQ(again.scanLine(1)[6], 30);
  ASSERT_TRUE(facts.resolution);
  EXPECT_NEAR(facts.resolution->x, 11811, 1);
  EXPECT_EQ(facts.iccProfile, shape.facts.iccProfile);
}

TEST(TiffReader, EveryLayoutOfOnePictureReadsAlike) {
  // The plain RGB seed is the reference picture for the other layouts.
  const auto plain = pixelsOf(read(seed("rgb_7x5.tif")));
  for (const char* name :
       {"rgb_lzw_7x5.tif", "rgb_deflate_7x5.tif", "tiled_7x5.tif", "bigendian_7x5.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pixelsOf(read(seed(name))), plain);
  }
  // These have other colour kinds, so only their size and their alpha are checked.
  for (const char* name :
       {"palette_7x5.tif", "bilevel_7x5.tif", "grey16_7x5.tif", "cmyk_7x5.tif", "rgba_7x5.tif"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = seed(name);
    MemorySource source(bytes);
    // The shape is told without decoding; its alpha must agree with the decoded bitmap's.
    const std::optional<SourceShape> shape = describeTiffFile(source);
    const TBitmap bitmap = read(bytes);
    ASSERT_TRUE(shape);
    EXPECT_EQ(bitmap.width(), 7);
    EXPECT_EQ(bitmap.height(), 5);
    EXPECT_EQ(bitmap.format().alpha, shape->format.alpha);
    // Of these seeds only the RGBA one has alpha.
    EXPECT_EQ(bitmap.format().alpha, std::string(name) == "rgba_7x5.tif");
  }
}

TEST(TiffReader, DamagedFilesAreRefusedWithTheReason) {
  Bytes cut = seed("rgb_lzw_7x5.tif");
  // The LZW seed cut to its first 150 bytes.
  cut.resize(150);
  // A damaged seed, an 8-byte little-endian header whose first directory offset (65535) lies far
  // past the end, and the cut file.
  const Bytes cases[] = {seed("cut_lzw.tif"), Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}, cut};
  for (const Bytes& bytes : cases) {
    try {
      read(bytes);
      ADD_FAILURE() << "read a damaged file";
    } catch (const EInvalidGraphic& e) {
      // rfind from position 0 tests that the message starts with the reader's prefix.
      EXPECT_EQ(std::string(e.what()).rfind("TIFF image is not valid: ", 0), 0u) << e.what();
    }
  }
}

TEST(TiffReader, ALargeDeclaredSizeIsToldBeforeDecoding) {
  // A few kilobytes declaring 200000 by 200000 pixels in one strip.
  Bytes bytes = {'I', 'I', 42, 0};
  // The first directory sits right after the 8-byte header.
  appendU32(bytes, 8);
  // Standard TIFF tags: width, height, bits per sample, compression 1 (none), photometric 2 (RGB),
  // strip offset 200, 3 samples a pixel, one strip of all 200000 rows and its byte count of 4000.
  const std::pair<std::uint16_t, std::uint32_t> entries[] = {
      {256, 200000}, {257, 200000}, {258, 8},      {259, 1},   {262, 2},
      {273, 200},    {277, 3},      {278, 200000}, {279, 4000}};
  appendU16(bytes, static_cast<std::uint32_t>(std::size(entries)));
  for (const auto& [tag, value] : entries) {
    appendU16(bytes, tag);
    // Type 3 (SHORT) for the small values, 4 (LONG) for the rest, each with a count of 1.
    appendU16(bytes, tag == 258 || tag == 259 || tag == 262 || tag == 277 ? 3 : 4);
    appendU32(bytes, 1);
    appendU32(bytes, value);
  }
  // A next-directory offset of 0 ends the chain.
  appendU32(bytes, 0);
  // Padding to 4200 bytes puts the declared strip, at 200 for 4000 bytes, inside the file.
  bytes.resize(4200);
  MemorySource source(bytes);
  // The shape comes from the header alone, whatever size it declares.
  const std::optional<SourceShape> shape = describeTiffFile(source);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 200000);
  EXPECT_EQ(shape->height, 200000);
  // A 512 MiB cap; 200000 by 200000 RGB pixels need about 120 GB, so decoding must give up with
  // EOutOfResources.
  MemoryCap cap(std::uint64_t{512} << 20);
  EXPECT_THROW(read(bytes), EOutOfResources);
}

}  // namespace
}  // namespace picture
