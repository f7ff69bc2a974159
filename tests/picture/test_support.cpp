/*
 * Holds the shared test helpers. Values are packed and read little-endian, and a BMP file is
 * assembled from chosen header fields. Bytes, bitmaps and colour rows convert into one another.
 * Other helpers keep a temporary directory that is removed with its contents, hold a memory limit
 * for a scope, and read PNG files through the Netpbm tools as a reference. The second namespace
 * builds a laid-out sheet from the layout's row spans and puts it into a picture in place of its
 * bitmap.
 */
#include "test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "bmp/bmp_writer.h"
#include "io/byte_source.h"
#include "core/memory.h"
#include "core/pixel_codec.h"
#include "sheet/operations.h"
#include "io/formats.h"
#include "png/png_image.h"

namespace picture::testing {

// Low byte first: 0x1234 becomes 0x34, 0x12; bits above the low 16 are dropped.
void appendU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// 0x11223344 goes out as 44 33 22 11.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  appendU16(out, value & 0xFFFF);
  appendU16(out, value >> 16);
}

// bytes.at throws std::out_of_range when fewer than four bytes remain from at.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} | (std::uint32_t{bytes.at(at + 1)} << 8) |
         (std::uint32_t{bytes.at(at + 2)} << 16) | (std::uint32_t{bytes.at(at + 3)} << 24);
}

std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

std::vector<std::uint8_t> BmpFields::build() const {
  std::vector<std::uint8_t> header;
  appendU32(header, headerSize);
  // A 12-byte header stores both sides as 16-bit values, so width and height are cut to their low
  // 16 bits, and it has no compression or resolution fields.
  if (headerSize == 12) {
    appendU16(header, static_cast<std::uint32_t>(width));
    appendU16(header, static_cast<std::uint32_t>(height));
    appendU16(header, planes);
    appendU16(header, bitCount);
  } else {
    appendU32(header, static_cast<std::uint32_t>(width));
    appendU32(header, static_cast<std::uint32_t>(height));
    appendU16(header, planes);
    appendU16(header, bitCount);
    appendU32(header, compression);
    appendU32(header, sizeImage);
    appendU32(header, static_cast<std::uint32_t>(xPelsPerMeter));
    appendU32(header, static_cast<std::uint32_t>(yPelsPerMeter));
    appendU32(header, colorsUsed);
    appendU32(header, colorsImportant);
    if (headerMasks) {
      appendU32(header, headerMasks->red);
      appendU32(header, headerMasks->green);
      appendU32(header, headerMasks->blue);
    }
    // The fields written take 40 bytes, or 52 with masks, so a headerSize of 108 is padded with 56
    // zeros. A smaller headerSize leaves all the written fields in place, so the stated size and
    // the bytes disagree.
    if (header.size() < headerSize) header.resize(headerSize, 0);
  }
  // The file header's 14 bytes plus everything before the pixels; with a 40-byte header and a
  // two-colour table of 8 bytes, pixels start at 62.
  std::uint32_t dataStart = static_cast<std::uint32_t>(14 + header.size() + afterHeader.size() +
                                                       table.size() + gap.size());
  std::vector<std::uint8_t> file = {'B', 'M'};
  appendU32(file, static_cast<std::uint32_t>(dataStart + pixels.size()));
  appendU32(file, 0);
  // offBits, when set, replaces the real pixel offset so a file can point its pixels anywhere.
  appendU32(file, offBits.value_or(dataStart));
  const std::vector<std::uint8_t>* parts[] = {&header, &afterHeader, &table, &gap, &pixels};
  for (const auto* part : parts) {
    file.insert(file.end(), part->begin(), part->end());
  }
  return file;
}

// Each entry goes out blue, green, red, then a zero byte.
std::vector<std::uint8_t> tableBytes(const std::vector<Color>& colors) {
  std::vector<std::uint8_t> bytes;
  for (const Color& c : colors) bytes.insert(bytes.end(), {c.blue, c.green, c.red, 0});
  return bytes;
}

TBitmap readBytes(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  TBitmap bitmap;
  bitmap.loadFromSource(source);
  return bitmap;
}

std::vector<std::uint8_t> writeBytes(const TBitmap& bitmap) {
  MemorySink sink;
  writeBmp(bitmap, sink);
  return sink.bytes();
}

BitmapFormat indexed(PixelFormat format, const std::vector<Color>& colors) {
  BitmapFormat f;
  f.pixelFormat = format;
  for (const Color& c : colors) f.colorTable.push_back(RgbQuad{c.blue, c.green, c.red, 0});
  return f;
}

// rows[y][x] is set as pixel (x, y), row 0 at the top whichever way the bitmap is stored.
TBitmap makeBitmap(BitmapFormat format, const std::vector<std::vector<Color>>& rows, bool topDown) {
  TBitmap bitmap = TBitmap::create(static_cast<int>(rows.at(0).size()),
                                   static_cast<int>(rows.size()), topDown, std::move(format));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      bitmap.setPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
    }
  }
  return bitmap;
}

TBitmap make24(const std::vector<std::vector<Color>>& rows) {
  BitmapFormat format;
  format.pixelFormat = PixelFormat::Bits24;
  return makeBitmap(format, rows);
}

std::vector<std::vector<Color>> pixelsOf(const TBitmap& bitmap) {
  std::vector<std::vector<Color>> rows(
      static_cast<std::size_t>(bitmap.hasPixels() ? bitmap.height() : 0));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x)
      rows[y].push_back(bitmap.pixel(x, static_cast<int>(y)));
  }
  return rows;
}

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in the string's own buffer, which holds the created directory's
  // name on success.
  std::string pattern = (std::filesystem::temp_directory_path() / "quiltora-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> TempDir::read(const std::string& name) const {
  std::ifstream in(root_ / name, std::ios::binary);
  // A file that cannot be opened reads as no bytes.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

MemoryCap::MemoryCap(std::uint64_t bytes) { setMemoryLimit(bytes); }
// The limit set for this object's lifetime is reset to 0 when it leaves scope.
MemoryCap::~MemoryCap() { setMemoryLimit(0); }

bool haveNetpbm() {
  // The command returns 0 only when both tools start and succeed.
  return std::system("pngtopam -version > /dev/null 2>&1 && pamdepth -version > /dev/null 2>&1") ==
         0;
}

ReferencePixels libpngReads(const std::string& pngFile) {
  // The file name is quoted for the shell. -alphapam keeps any alpha plane, and pamdepth brings
  // every sample to a maxval of 255.
  const std::string command = "pngtopam -alphapam '" + pngFile + "' 2>/dev/null | pamdepth 255";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Any failure, here or below, returns an empty ReferencePixels.
  if (!pipe) return {};
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  if (::pclose(pipe) != 0) return {};

  // A PAM header: "P7", then lines of "NAME value" up to "ENDHDR".
  const std::size_t end = bytes.find("ENDHDR\n");
  // rfind at 0 succeeds only when the text begins with "P7\n".
  if (bytes.rfind("P7\n", 0) != 0 || end == std::string::npos) return {};
  std::istringstream header(bytes.substr(3, end - 3));
  int width = 0, height = 0, depth = 0, maxval = 0;
  for (std::string name; header >> name;) {
    if (name == "WIDTH") header >> width;
    else if (name == "HEIGHT") header >> height;
    else if (name == "DEPTH") header >> depth;
    else if (name == "MAXVAL") header >> maxval;
    else header.ignore(1 << 20, '\n');
  }
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Seven bytes skip "ENDHDR\n".
  const std::size_t start = end + 7;
  // With a maxval of 255 each sample is one byte, so a 3 by 2 picture of depth 4 must hold exactly
  // 24 bytes of pixels.
  if (maxval != 255 || depth < 1 || depth > 4 || bytes.size() - start != count * depth) return {};

  ReferencePixels out{width, height, std::vector<std::uint8_t>(count * 4)};
  for (std::size_t i = 0; i < count; ++i) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data() + start + i * depth);
    std::uint8_t* px = out.rgba.data() + 4 * i;
    // Depth 1 and 2 are grey, copied into all three colours. Alpha comes from the second sample at
    // depth 2 or the fourth at depth 4, and is 255 otherwise.
    const bool grey = depth <= 2;
    px[0] = in[0];
    px[1] = grey ? in[0] : in[1];
    px[2] = grey ? in[0] : in[2];
    px[3] = depth == 2 ? in[1] : depth == 4 ? in[3] : 255;
  }
  return out;
}

Size writeSheet(const std::string& input, const SheetRequest& request, const std::string& output,
                const char* format) {
  // named() is used unchecked, so format must be a registered format's name.
  return writeSheetOfFile(input, request, *Formats::instance().named(format), output);
}

SheetRequest gridRequest(int across, int down, std::optional<Size> size) {
  SheetRequest request;
  // gridRequest(1, 1) tiles, but gridRequest(1, 1, Size{9, 7}) only resizes.
  request.tiling = across != 1 || down != 1 || !size;
  request.layout.across = across;
  request.layout.down = down;
  request.size = size;
  return request;
}

}  // namespace picture::testing

namespace picture {

TBitmap buildLayoutSheet(const TBitmap& source, const BitmapFormat& format, bool topDown,
                         const SheetLayout& layout) {
  const Size size = sheetSize(source.width(), source.height(), layout);
  const BitmapFormat shown = sheetFormat(format, layout);
  TBitmap sheet = TBitmap::create(size.width, size.height, topDown, shown);
  // For each sheet row, LayoutRows lists spans: runs of count pixels taken from a source row
  // starting at first.
  LayoutRows rows(source, shown, layout, size);
  const auto bits = static_cast<std::uint64_t>(bitsPerPixel(shown.pixelFormat));
  std::vector<RowSpan> spans;
  for (int y = 0; y < size.height; ++y) {
    rows.spans(y, spans);
    std::uint64_t x = 0;
    for (const RowSpan& span : spans) {
      const auto count = static_cast<std::uint64_t>(span.count);
      // Offsets are in bits so that 1- and 4-bit rows pack correctly; a 4-bit span of 3 pixels
      // from pixel 2 copies 12 bits starting at source bit 8.
      internal::copyBits(sheet.scanLine(y), x * bits, span.row,
                         static_cast<std::uint64_t>(span.first) * bits, count * bits);
      x += count;
    }
  }
  return sheet;
}

bool layoutImage(const std::string& fileName, TPicture& picture, const SheetLayout& layout) {
  // false only when the file is missing; unreadable pixels still give true.
  if (!fileExists(fileName)) return false;
  TBitmap source;
  readTileSource(fileName, source);
  TBitmap& present = picture.bitmap();
  // An empty source leaves the picture 0 pixels wide and still reports success.
  if (!source.hasPixels()) {
    present.setWidth(0);
    return true;
  }
  TBitmap sheet = buildLayoutSheet(source, present.format(), present.topDown(), layout);
  // The sheet's format comes from sheetFormat and may differ from the picture's, so the palette is
  // carried over only when the pixel format stayed the same.
  const bool sameFormat = sheet.pixelFormat() == present.pixelFormat();
  sheet.setHeaderValues(present.xPelsPerMeter(), present.yPelsPerMeter(), 0, 0);
  sheet.setCoreHeader(present.coreHeader());
  if (sameFormat) sheet.setPalette(present.palette());
  present.assign(std::move(sheet));
  present.pixelsDrawn();
  return true;
}

}  // namespace picture
