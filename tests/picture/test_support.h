// Helpers for the engine's tests: BMP files built field by field, temporary folders, and
// small bitmaps filled from colour lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "sheet/layout.h"
#include "sheet/sheet_job.h"

namespace picture::testing {

// The fields of a BMP file; build() lays them out in order. Fields left alone give a sound
// 2 by 2, 24-bit file without pixel data.
struct BmpFields {
  std::uint32_t headerSize = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
  std::optional<ColorMasks> headerMasks;  // at bytes 40 to 51 of a longer header
  std::vector<std::uint8_t> afterHeader;  // masks after a 40-byte header, or any filler
  std::vector<std::uint8_t> table;        // raw colour-table bytes
  std::vector<std::uint8_t> gap;          // bytes between the table and the pixel data
  std::vector<std::uint8_t> pixels;
  std::optional<std::uint32_t> offBits;  // default: where the pixel data start

  std::vector<std::uint8_t> build() const;
};

void appendU16(std::vector<std::uint8_t>& out, std::uint32_t value);
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at);

// Raw 4-byte table entries (blue, green, red, 0) for the given colours.
std::vector<std::uint8_t> tableBytes(const std::vector<Color>& colors);

// Reads bytes with the BMP reader.
TBitmap readBytes(const std::vector<std::uint8_t>& bytes);

// Writes the sheet `request` asks of the picture in `input` to `output` as quiltora-tile does,
// in the format named `format` ("bmp", or "png", which this registers); its size.
Size writeSheet(const std::string& input, const SheetRequest& request, const std::string& output,
                const char* format = "bmp");
// A request for the plain grid of `across` by `down` copies, stretched to `size` when given.
SheetRequest gridRequest(int across, int down, std::optional<Size> size = std::nullopt);

// Writes a bitmap with the BMP writer into memory.
std::vector<std::uint8_t> writeBytes(const TBitmap& bitmap);

// An indexed format (1, 4 or 8 bits) whose table holds `colors`, the rest black.
BitmapFormat indexed(PixelFormat format, const std::vector<Color>& colors);

// A bitmap of the given format whose rows, top first, hold `rows` (one colour a pixel).
TBitmap makeBitmap(BitmapFormat format, const std::vector<std::vector<Color>>& rows,
                   bool topDown = false);
// The same in 24 bits per pixel.
TBitmap make24(const std::vector<std::vector<Color>>& rows);

// Every pixel of the bitmap, rows top first.
std::vector<std::vector<Color>> pixelsOf(const TBitmap& bitmap);

// A fresh folder that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> read(const std::string& name) const;

 private:
  std::filesystem::path root_;
};

// Removes the memory cap a test has set, also when the test fails.
class MemoryCap {
 public:
  explicit MemoryCap(std::uint64_t bytes);
  ~MemoryCap();
};

// A PNG file's pixels as libpng's own tools read them (netpbm's pngtopam, scaled to 8 bits
// by pamdepth): red, green, blue and alpha a pixel, top row first.
struct ReferencePixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
// Empty (width 0) when the tools are missing or refuse the file.
ReferencePixels libpngReads(const std::string& pngFile);
// True when netpbm's PNG tools are installed.
bool haveNetpbm();

inline constexpr Color kWhite{255, 255, 255};
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kRed{255, 0, 0};
inline constexpr Color kGreen{0, 255, 0};
inline constexpr Color kBlue{0, 0, 255};

}  // namespace picture::testing

namespace picture {

// The whole laid-out sheet built in memory from `source` (drawn in the sheet's format), top-down
// as `topDown` says, row by row from the layout's spans: what the streamed rows are checked
// against. Throws EOutOfResources when it does not fit.
TBitmap buildLayoutSheet(const TBitmap& source, const BitmapFormat& format, bool topDown,
                         const SheetLayout& layout);

// Reads `fileName` as a tiling does and builds the laid-out sheet in `picture`, replacing its
// bitmap as the window's tiling would. Returns false, having done nothing, when the file does
// not exist.
bool layoutImage(const std::string& fileName, TPicture& picture, const SheetLayout& layout);

}  // namespace picture
