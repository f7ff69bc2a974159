// The TIFF writer, over libtiff: a sheet's rows as the strips of a TIFF file, a strip at a time,
// so that a sheet of any size needs only a strip of it. Indexed sheets keep their bits and
// colour table (a table of the greys in order is written as grey), others are 8-bit RGB, or
// RGBA where they carry alpha. The resolution and colour profile are kept; the strips are
// compressed as the shape's options say. A file that could pass 4 GiB is written as BigTIFF.
// Where the sink cannot be written over (a pipe), the file is made in a temporary file first.
// A band of rows that the sheet repeats, in whole strips, is compressed once: its strips'
// bytes are written again for every further copy. Uncompressed strips go out as they are.
//
//   TiffRowSink sink(shape);
//   sink.begin(file);  sink.writeRows(rows, count, stride);  sink.finish();
#pragma once

#include <memory>
#include <vector>

#include "io/row_sink.h"

namespace picture {

class ColorRows;

// How the strips of a TIFF file are compressed: the values of the TIFF format's "compression"
// option, in the order of its words.
enum class TiffCompression { None, Lzw, Deflate, Zstd };
inline constexpr const char* kTiffCompressionOption = "compression";

// The compression the shape's settings ask for; none by default.
inline TiffCompression compressionOf(const SheetShape& shape) {
  return static_cast<TiffCompression>(shape.settings.find(kTiffCompressionOption).value_or(0));
}

namespace tiff_internal {
class Writing;
}  // namespace tiff_internal

class TiffRowSink : public FileRowSink {
 public:
  // Throws EWriteError when this build of libtiff lacks the compression asked for.
  explicit TiffRowSink(const SheetShape& shape);
  ~TiffRowSink() override;

  bool topRowFirst() const override { return true; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) override;
  void finish() override;

  // The rows a strip holds.
  std::uint32_t rowsPerStrip() const { return rowsPerStrip_; }
  bool bigTiff() const { return bigTiff_; }

 private:
  void setFields();
  void writeStrip();
  // Row `in`, as the sheet has it, as the file holds it.
  void toFileRow(const std::uint8_t* in, std::uint8_t* out);
  // Writes `band` `times` over where it is uncompressed pixels that differ from the file's only
  // in their order: each piece converted once, the strips made of the converted pieces. False
  // (nothing written) for any other band.
  bool writeRawBand(std::span<const BytePiece> band, std::uint64_t times);
  // Writes `band` `times` over, each piece's pixels taken from `converted` at its offset: the
  // strips go out as gathered pieces.
  void writeConvertedBand(std::span<const BytePiece> band, std::uint64_t times,
                          const std::uint8_t* converted, const std::vector<std::size_t>& offsets);

  SheetShape shape_;
  std::unique_ptr<ColorRows> colors_;  // null for indexed rows, which are kept as they are
  bool grey_ = false;                  // indexed rows written as grey levels
  std::uint64_t rowBytes_ = 0;         // a row in the file
  std::uint32_t rowsPerStrip_ = 1;
  bool bigTiff_ = false;
  std::unique_ptr<std::uint8_t[]> strip_;  // rowsPerStrip_ rows
  std::uint32_t filled_ = 0;  // rows in strip_
  std::uint32_t nextStrip_ = 0;
  bool capturing_ = false;  // the rows written are those of a band to keep
  std::unique_ptr<tiff_internal::Writing> writing_;
  struct File;
  std::unique_ptr<File> file_;
  struct KeptBand;
  std::unique_ptr<KeptBand> kept_;  // the band last repeated, compressed
};

}  // namespace picture
