// TBitmap: a picture held as pixel rows in the layout a BMP file uses.
//
// BMP is the core's native layout, not one format among the others: TBitmap's own file I/O
// (loadFromSource, saveToFile) is declared here and defined beside the BMP format in bmp/
// (bmp_reader.cpp, bmp_writer.cpp), the one format the core links to. Every other format
// reaches the core through the registry of formats (io/formats.h, filled from kinds.cpp).
//
// Rows are padded to 4 bytes and stored bottom-up unless the bitmap is top-down, so reading,
// tiling and writing are row copies. The display format (`PixelFormat::Device`) is 32 bits per
// pixel: blue, green, red and one unused byte.
//
//   TBitmap bmp;              // 0 by 0, display format, no pixels
//   bmp.setWidth(64);         // still no pixels: the height is 0
//   bmp.setHeight(32);        // now 64 by 32 white pixels
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/graphic.h"
#include "core/memory.h"

namespace picture {

enum class PixelFormat : std::uint8_t { Device, Bits1, Bits4, Bits8, Bits16, Bits24, Bits32 };

int bitsPerPixel(PixelFormat format);
// The fixed format of `bits` per pixel (1, 4, 8, 16, 24 or 32); Device for any other value.
PixelFormat fixedFormat(int bits);

struct RgbQuad {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct ColorMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  friend bool operator==(const ColorMasks&, const ColorMasks&) = default;
};

// How pixels are laid out, apart from the size.
struct BitmapFormat {
  PixelFormat pixelFormat = PixelFormat::Device;
  bool bitFields = false;  // 16 or 32 bits described by `masks`
  ColorMasks masks;
  std::vector<RgbQuad> colorTable;  // 1, 4 and 8 bits: exactly 2, 16 or 256 entries
  // 32 bits without bit fields: the fourth bytes are alpha (0 transparent, 255 opaque) rather
  // than unused. Kept through drawing and size changes; only files that hold alpha write it.
  bool alpha = false;
  // Bit fields: the bits that hold alpha (0 for none), kept for files that hold alpha; the
  // pixels' colours do not depend on it.
  std::uint32_t alphaMask = 0;
  friend bool operator==(const BitmapFormat&, const BitmapFormat&) = default;
};

// The values of a BMP info header that a bitmap keeps from its file and writes back.
struct BmpHeaderValues {
  bool coreHeader = false;  // read with the 12-byte core header
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
  friend bool operator==(const BmpHeaderValues&, const BmpHeaderValues&) = default;
};

// Makes the colour table as long as the format's bit count has indices (none above 8 bits),
// as every bitmap keeps it: a short table is filled with black, a long one cut.
void normalizeTable(BitmapFormat& format);

// Row length in bytes: width times bits per pixel, made up to a multiple of 32 bits.
std::uint64_t rowStride(std::uint64_t width, int bitsPerPixel);

class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  // A bitmap of the given size and format whose pixel bytes are all zero. Throws
  // EInvalidGraphic for a size below 1 or a format that has no such bitmap, EOutOfResources
  // when the memory is not there. A colour table shorter than the format's is filled with black.
  static TBitmap create(int width, int height, bool topDown, BitmapFormat format);

  int width() const override { return width_; }
  int height() const override { return height_; }
  bool empty() const override { return pixels_.empty(); }
  bool hasPixels() const { return !pixels_.empty(); }

  // The size change: same value, nothing; otherwise a new white buffer in the bitmap's own
  // format with the old pixels at the top left. A value below 0 counts as 0; a size of 0
  // leaves no pixels. On failure (EOutOfResources) the bitmap is as it was.
  void setWidth(int width);
  void setHeight(int height);

  // The two size changes at once, for a caller that will overwrite every byte of the rows,
  // padding included: the bitmap's own storage is reused and nothing is painted. When the
  // row length stays the same, the first rows in storage order keep their bytes; every other
  // byte is unspecified. Only what the storage grows by is checked against the memory there
  // is. On failure (EOutOfResources) the bitmap is as it was.
  void setSizeForOverwrite(int width, int height);

  // What the last tiling left in the pixels: `columns` by `rows` copies of a tile of
  // `tileWidth` by `tileHeight` that cover the bitmap. Any other access that can change the
  // pixels clears it (columns 0), so a tiling can tell which rows already hold its copies.
  struct TiledPattern {
    int tileWidth = 0;
    int tileHeight = 0;
    int columns = 0;
    int rows = 0;
  };
  const TiledPattern& tiledPattern() const { return tiled_; }
  void setTiledPattern(const TiledPattern& pattern) { tiled_ = pattern; }

  const BitmapFormat& format() const { return format_; }
  PixelFormat pixelFormat() const { return format_.pixelFormat; }
  int bitsPerPixel() const { return picture::bitsPerPixel(format_.pixelFormat); }
  bool topDown() const { return topDown_; }
  std::size_t stride() const { return stride_; }
  std::size_t imageSize() const { return pixels_.size(); }

  // Pixel rows: `scanLine(0)` is the top row whatever the storage order. The writable forms
  // are the one way to change pixels: they drop what was derived from the pixels as they were
  // (the held file, the tiling mark, the bytes known to be zero).
  std::uint8_t* scanLine(int y) { return writableBits() + rowOffset(y); }
  const std::uint8_t* scanLine(int y) const { return pixels_.data() + rowOffset(y); }
  // The rows in storage order, as a BMP file holds them.
  std::uint8_t* bits() { return writableBits(); }
  const std::uint8_t* bits() const { return pixels_.data(); }
  // Storage bytes from this offset on were never written and are zero (see PixelBuffer).
  std::size_t zeroFrom() const { return pixels_.zeroFrom(); }
  void markZeroFrom(std::size_t offset) { pixels_.markZeroFrom(offset); }

  // The colour of one pixel, read through the colour table; (0, 0) is the top left.
  Color pixel(int x, int y) const;
  // Stores the format's nearest value for `color`.
  void setPixel(int x, int y, Color color);

  // A palette carried by a deeper bitmap (from the optional table of its file).
  const std::vector<RgbQuad>& palette() const { return palette_; }
  void setPalette(std::vector<RgbQuad> palette) { palette_ = std::move(palette); }

  // Read from a file with the 12-byte core header.
  bool coreHeader() const { return header_.coreHeader; }
  void setCoreHeader(bool core) { header_.coreHeader = core; }

  const BmpHeaderValues& headerValues() const { return header_; }
  std::int32_t xPelsPerMeter() const { return header_.xPelsPerMeter; }
  std::int32_t yPelsPerMeter() const { return header_.yPelsPerMeter; }
  std::uint32_t colorsUsed() const { return header_.colorsUsed; }
  std::uint32_t colorsImportant() const { return header_.colorsImportant; }
  void setHeaderValues(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter,
                       std::uint32_t colorsUsed, std::uint32_t colorsImportant);

  // The bytes of the compressed file this bitmap was read from, until its pixels are written.
  const std::vector<std::uint8_t>& heldFile() const { return heldFile_; }
  void holdFile(std::vector<std::uint8_t> bytes) { heldFile_ = std::move(bytes); }

  // Takes over `other`'s image, format and header values; this bitmap's former pixels go.
  void assign(TBitmap&& other);

  // Records that the pixels were drawn on: the held file and the colour counts no longer
  // describe them. Reports a change.
  void pixelsDrawn();

  void loadFromSource(ByteSource& source) override;
  void draw(TCanvas& canvas, int x, int y) const override;
  // The resolution the header's pixels per metre give.
  ImageFacts facts() const override {
    ImageFacts facts;
    facts.resolution = resolutionOfPelsPerMetre(header_.xPelsPerMeter, header_.yPelsPerMeter);
    return facts;
  }

  // Writes the bitmap as a BMP file, replacing the file only once the new one is complete.
  void saveToFile(const std::string& fileName) const;

 private:
  std::size_t rowOffset(int y) const {
    std::size_t row =
        topDown_ ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height_ - 1 - y);
    return row * stride_;
  }
  std::uint8_t* writableBits() {
    tiled_ = {};
    if (!heldFile_.empty()) heldFile_ = {};
    return pixels_.data();
  }
  void changeSize(int width, int height);
  // Makes `pixels` the bitmap's storage after a size change and reports the change.
  void adoptPixels(PixelBuffer pixels, std::size_t stride, int width, int height);
  void takeFrom(TBitmap& other) noexcept;

  int width_ = 0;
  int height_ = 0;
  BitmapFormat format_;
  bool topDown_ = false;
  BmpHeaderValues header_;
  std::vector<RgbQuad> palette_;
  std::vector<std::uint8_t> heldFile_;
  std::size_t stride_ = 0;
  PixelBuffer pixels_;
  TiledPattern tiled_;
};

// The shape of a bitmap apart from its pixels: what a kind can tell from a file's headers alone,
// what a sheet is planned from, and (as a sheet's shape, io/row_sink.h) what its rows are.
struct SourceShape {
  int width = 0;
  int height = 0;
  // The rows belong to a top-down bitmap (a BMP file stores such rows top row first, unless
  // they are in the display format).
  bool topDown = false;
  BitmapFormat format;           // as decoded: run-length BMP data in the display format
  std::vector<RgbQuad> palette;  // the optional colour table of a picture deeper than 8 bits
  BmpHeaderValues header;        // what a BMP file keeps from the file it was read from
  ImageFacts facts;              // what the file said of resolution and colour space

  bool hasPixels() const { return width > 0 && height > 0; }
  int bitsPerPixel() const { return picture::bitsPerPixel(format.pixelFormat); }
  // The bytes of one row as it is handed to a sink: the pixels, made up to 4 bytes with zeros.
  std::size_t stride() const {
    return static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width), bitsPerPixel()));
  }
  friend bool operator==(const SourceShape&, const SourceShape&) = default;
};

// The shape of `bitmap`, its facts included.
SourceShape describe(const TBitmap& bitmap);

// "256x64": the width and height in decimal joined by a lower-case x.
std::string sizeText(const TBitmap& bitmap);

}  // namespace picture
