// JPEG sheets of a repeated band: where the copy is whole rows of MCUs and the sheet holds it
// twice or more, the file has a restart marker after every row of MCUs and its bands are
// written again as coded bytes; it must be byte for byte what libjpeg itself writes for the
// whole sheet with that restart interval, and decode to the pixels of the file without them.
// Other sheets are what libjpeg writes without restarts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

#include "io/byte_source.h"
#include "jpeg/jpeg_image.h"
#include "jpeg/jpeg_writer.h"
#include "sheet/grid_rows.h"
#include "sink_support.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

// A level that changes a lot from pixel to pixel, so that every block codes something.
std::uint8_t level(int x, int y, int channel) {
  return static_cast<std::uint8_t>((x * 37 + y * 91 + channel * 53 + (x * y) % 29) * 7);
}

struct Tile {
  TBitmap bitmap;
  int channels;  // of the samples libjpeg is given: 1 grey, 3 blue-green-red
};

Tile makeTile(bool grey, int width, int height, bool noise = false) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  std::vector<Color> greys;
  for (int i = 0; i < 256; ++i)
    greys.push_back(Color{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  std::vector<std::vector<Color>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (noise) {
        rows[static_cast<std::size_t>(y)].push_back(Color{next(), next(), next()});
        continue;
      }
      const std::uint8_t l = level(x, y, 0);
      rows[static_cast<std::size_t>(y)].push_back(
          grey ? Color{l, l, l} : Color{level(x, y, 2), level(x, y, 1), l});
    }
  }
  BitmapFormat format = indexed(PixelFormat::Bits8, greys);
  if (!grey) {
    format = BitmapFormat();
    format.pixelFormat = PixelFormat::Bits24;
  }
  return {makeBitmap(format, rows, true), grey ? 1 : 3};
}

// What libjpeg writes for a picture of `width` samples a row, made of `rows`, at `quality`, with
// a restart after every row of MCUs or without.
std::vector<std::uint8_t> libjpegFile(const std::vector<const std::uint8_t*>& rows, int width,
                                      int channels, int quality, bool restarts) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &bytes, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(rows.size());
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.restart_in_rows = restarts ? 1 : 0;
  jpeg_start_compress(&info, TRUE);
  for (const std::uint8_t* row : rows) {
    JSAMPROW at = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&info, &at, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> file(bytes, bytes + size);
  jpeg_destroy_compress(&info);
  std::free(bytes);
  return file;
}

// What libjpeg writes for the whole sheet of copies of `tile`.
std::vector<std::uint8_t> libjpegSheet(const Tile& tile, int across, int down, int quality,
                                       bool restarts) {
  const auto tileBytes = static_cast<std::size_t>(tile.bitmap.width() * tile.channels);
  std::vector<std::uint8_t> rowOfCopies(tileBytes * static_cast<std::size_t>(across));
  std::vector<std::vector<std::uint8_t>> rowsOfCopies;
  for (int y = 0; y < tile.bitmap.height(); ++y) {
    const std::uint8_t* in = tile.bitmap.scanLine(y);
    for (int c = 0; c < across; ++c) std::copy(in, in + tileBytes, rowOfCopies.data() + c * tileBytes);
    rowsOfCopies.push_back(rowOfCopies);
  }
  std::vector<const std::uint8_t*> rows;
  for (int y = 0; y < tile.bitmap.height() * down; ++y)
    rows.push_back(rowsOfCopies[static_cast<std::size_t>(y % tile.bitmap.height())].data());
  return libjpegFile(rows, static_cast<int>(rowOfCopies.size()) / tile.channels, tile.channels,
                     quality, restarts);
}

std::vector<std::vector<Color>> decoded(const std::vector<std::uint8_t>& file) {
  TJPEGImage jpeg;
  MemorySource source(file);
  jpeg.loadFromSource(source);
  return pixelsOf(jpeg.decodedBitmap());
}

TEST(JpegBands, RepeatedBandsAreWhatLibjpegWritesForTheWholeSheet) {
  struct Case {
    const char* name;
    bool grey;
    int width, height, across, down, quality;
    bool restarts;  // the copy is whole rows of MCUs (8 grey, 16 colour) and repeats
    bool noise = false;
  } cases[] = {
      // A band whose coded bytes are more than a sink keeps: compressed for every copy.
      {"colour noise, quality 100, a band of 10 MB", false, 2048, 1280, 2, 2, 100, true, true},
      {"colour, one MCU row", false, 40, 16, 3, 5, 90, true},
      {"colour, many MCU rows, many copies", false, 70, 48, 2, 9, 90, true},
      {"colour, quality 1", false, 24, 32, 3, 3, 1, true},
      {"colour, quality 100", false, 24, 32, 3, 3, 100, true},
      {"colour, copy of half an MCU row", false, 30, 8, 2, 6, 90, false},
      {"colour, copy off MCU rows", false, 30, 20, 2, 4, 90, false},
      {"colour, one copy down", false, 30, 32, 3, 1, 90, false},
      {"grey, one MCU row", true, 33, 8, 2, 7, 90, true},
      {"grey, many MCU rows, quality 100", true, 17, 40, 3, 4, 100, true},
      {"grey, quality 1", true, 17, 24, 1, 3, 1, true},
      {"grey, copy off MCU rows", true, 20, 13, 2, 5, 90, false},
      {"grey, one copy", true, 20, 16, 1, 1, 90, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tile tile = makeTile(c.grey, c.width, c.height, c.noise);
    SheetShape shape;
    shape.width = c.width * c.across;
    shape.height = c.height * c.down;
    shape.format = tile.bitmap.format();
    shape.topDown = true;
    shape.settings.values = {{"quality", c.quality}};
    MemorySink out;
    JpegRowSink sink(shape);
    sink.begin(out);
    writeGridRows(tile.bitmap, c.across, c.down, sink);
    sink.finish();
    EXPECT_EQ(out.bytes(), libjpegSheet(tile, c.across, c.down, c.quality, c.restarts));
    if (c.noise) {
      EXPECT_GT(out.bytes().size(), std::size_t{16} << 20);  // more than a sink keeps, a band
      continue;
    }
    EXPECT_EQ(decoded(out.bytes()),
              decoded(libjpegSheet(tile, c.across, c.down, c.quality, false)));
  }
}

// Bands handed over in several calls, one whose bytes changed under the same pieces, and rows
// that leave the rows of MCUs: each goes out as its rows, and the file stays libjpeg's.
TEST(JpegBands, BandsThatChangeOrLeaveTheMcuRowsAreTheirRows) {
  const Tile tile = makeTile(false, 24, 64);
  const std::size_t stride = tile.bitmap.stride();
  std::vector<std::uint8_t> band(stride * 16);
  auto fill = [&](const TBitmap& from, int first) {
    for (int y = 0; y < 16; ++y)
      std::copy(from.scanLine(first + y), from.scanLine(first + y) + stride, band.data() + y * stride);
  };
  const BytePiece piece{band.data(), band.size()};
  SheetShape shape = shapeOfBitmap(tile.bitmap);
  shape.height = 16 * 7 + 3 + 16;
  MemorySink out;
  JpegRowSink sink(shape);
  sink.begin(out);
  std::vector<std::vector<std::uint8_t>> rows;  // the samples of the sheet, for libjpeg
  auto handed = [&](int times) {
    for (int t = 0; t < times; ++t)
      for (int y = 0; y < 16; ++y)
        rows.emplace_back(band.data() + y * stride, band.data() + y * stride + 24 * 3);
  };
  fill(tile.bitmap, 0);
  sink.writeRepeatedRows(std::span(&piece, 1), 2);
  handed(2);
  sink.writeRepeatedRows(std::span(&piece, 1), 3);  // the band kept, again
  handed(3);
  fill(tile.bitmap, 16);  // the same piece, other bytes
  sink.writeRepeatedRows(std::span(&piece, 1), 2);
  handed(2);
  sink.writeRows(tile.bitmap.scanLine(40), 3, stride);  // off the rows of MCUs from here on
  for (int y = 40; y < 43; ++y)
    rows.emplace_back(tile.bitmap.scanLine(y), tile.bitmap.scanLine(y) + 24 * 3);
  sink.writeRepeatedRows(std::span(&piece, 1), 1);
  handed(1);
  sink.finish();
  std::vector<const std::uint8_t*> pointers;
  for (const auto& row : rows) pointers.push_back(row.data());
  EXPECT_EQ(out.bytes(), libjpegFile(pointers, 24, 3, kJpegQuality, true));
}

}  // namespace
}  // namespace picture
