// The PNG writer: a bitmap as an 8-bit RGB file, an RGBA file where it carries alpha, or an
// indexed file where it is indexed; and the row sink that streams a sheet into such a file row by
// row, so that a sheet far larger than memory needs only a few rows of it. A band of rows that the
// sheet repeats is compressed once and its compressed bytes written again (png_encoder.h).
//
//   savePngFile(picture.bitmap(), "/out/sheet.png", hasAlpha);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/byte_sink.h"
#include "io/row_sink.h"

namespace picture {

namespace internal {
class RowConverter;
}  // namespace internal

inline constexpr const char* kTooLargeForPng = "The picture is too large for a PNG file";

// The zlib level a PNG file is written with unless another is asked for: zlib's own default,
// a fair trade of size for speed.
inline constexpr int kPngCompressionLevel = 6;
// The output option that sets it.
inline constexpr const char* kPngCompressionOption = "compression";

// Writes `bitmap` as a PNG file: 1-, 4- and 8-bit bitmaps as indexed files with their
// colour table, a 32-bit one as RGBA when `alpha` is set (its fourth bytes are the alpha), one
// with an alpha mask as RGBA, any other as RGB; the resolution of its header as pHYs. A bitmap
// without pixels writes nothing. Throws EWriteError when the sink fails.
void writePng(const TBitmap& bitmap, ByteSink& sink, bool alpha = false);

// Writes `bitmap` into `sink` as the PNG file of `shape` (made for the bitmap: its facts and
// compression level).
void writePngOfShape(const TBitmap& bitmap, ByteSink& sink, const SheetShape& shape);

// writePng into `fileName`, through the same safe replacement as every other save.
void savePngFile(const TBitmap& bitmap, const std::string& fileName, bool alpha = false);

namespace png_internal {
struct Layout;
class PngEncoder;
struct KeptBand;
struct PngPeriod;
}  // namespace png_internal

// A sheet's rows into a PNG file, top row first: indexed rows as an indexed file with
// their colour table, 32-bit rows with alpha, and rows with an alpha mask, as RGBA, any other
// as RGB; the shape's facts as pHYs, iCCP and sRGB, at the shape's compression level.
class PngRowSink : public FileRowSink {
 public:
  explicit PngRowSink(const SheetShape& shape);
  ~PngRowSink() override;

  bool topRowFirst() const override { return true; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  // Takes the pieces row by row: a row whose pieces repeat across is worked out only as far
  // as it takes to begin repeating.
  void writeRowPieces(std::span<const BytePiece> pieces) override;
  // The band is filtered and compressed once (twice when its first copy follows a row other
  // than its own last one); every further copy is those compressed bytes again.
  void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) override;
  void finish() override;

 private:
  // True when the row goes on as the band kept began, and is held back (the band is no
  // longer matched when it does not).
  bool holdRow(std::span<const BytePiece> row);
  // One row of pieces: as far as it repeats, or whole.
  void writePiecedRow(std::span<const BytePiece> row);
  // The row, when it repeats across soon enough, worked out only as far as it takes to begin
  // repeating; false when it must be written whole.
  bool writeRepeatingRow(std::span<const BytePiece> row);
  // How a row of pieces repeats across, in its own bytes (0 bytes when it does not).
  png_internal::PngPeriod periodOf(std::span<const BytePiece> row) const;
  // The pieces gathered into rows, the encoder told how the first pieces may repeat.
  void writeGatheredRows(std::span<const BytePiece> pieces);
  // One row into the file's bytes.
  void convert(const std::uint8_t* in, std::uint8_t* out);
  // The first `width` pixels of a row.
  void convertPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t width);
  // Writes the rows held back as the start of the band last repeated.
  void releaseHeldRows();
  // Writes the band of kept_ once, its rows in groups of compressed bytes kept, and its first
  // row again after them; false when the groups grew too large to keep (the band is then
  // written once all the same).
  bool compressBand(std::span<const BytePiece> band);
  // Row `i` of the band kept, made again, into row_.
  void convertKeptRow(std::size_t i);

  std::unique_ptr<png_internal::Layout> layout_;
  std::unique_ptr<internal::RowConverter> convert_;
  std::unique_ptr<png_internal::PngEncoder> encoder_;
  std::unique_ptr<png_internal::KeptBand> kept_;
  std::uint64_t rowsDone_ = 0;  // rows written (or held back) so far
  SheetShape shape_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> gathered_;  // a row of the band kept, as it was handed over
  std::vector<std::uint8_t> wide_;  // a row in 24 bits, on its way to RGB
  // How the rows handed over may repeat, in their own bytes (the encoder hears of it in the
  // file's bytes).
  std::vector<png_internal::PngPeriod> inputPeriods_;
  std::vector<BytePiece> rowPieces_;   // the pieces of the row being taken
  std::vector<BytePiece> keptPieces_;  // the pieces of a row of the band kept
  std::size_t looseBytes_ = 0;        // bytes of a row begun by pieces gathered and not ended
};

}  // namespace picture
