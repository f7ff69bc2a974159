// The JPEG writer, over libjpeg: a sheet's rows as the scanlines of a baseline JPEG file, a row
// at a time, so that a sheet of any size needs only a row of it. Grey sheets (indexed, with a
// colour table of greys only) give a one-component file; colour ones a YCbCr file; pixels with
// alpha are laid on the shape's background first. The resolution goes into the JFIF header,
// the colour profile into APP2 markers. A sheet that begins with a band it repeats, whose rows
// are whole rows of MCUs, gets a restart marker after every row of MCUs: the band is then
// compressed once and its coded bytes written again for each copy.
//
//   JpegRowSink sink(shape);   // EWriteError for a side past 65500 pixels
//   sink.begin(file);  sink.writeRows(rows, count, stride);  sink.finish();
#pragma once

#include <memory>

#include "io/formats.h"
#include "io/row_sink.h"

namespace picture {

inline constexpr const char* kTooLargeForJpeg =
    "The picture is too large for a JPEG file, whose sides stop at 65500 pixels";
// The quality a JPEG file is written with unless another is asked for.
inline constexpr int kJpegQuality = 90;

namespace jpeg_internal {
struct Compressor;
class RestartedScan;
}  // namespace jpeg_internal

class ColorRows;

class JpegRowSink : public FileRowSink {
 public:
  explicit JpegRowSink(const SheetShape& shape);
  ~JpegRowSink() override;

  bool topRowFirst() const override { return true; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  void writeRepeatedRows(std::span<const BytePiece> band, std::uint64_t times) override;
  void finish() override;

 private:
  // Starts the file once its first rows come: with a restart at every row of MCUs or without.
  void start(bool restarts);

  SheetShape shape_;
  std::unique_ptr<ColorRows> colors_;
  std::unique_ptr<jpeg_internal::Compressor> compressor_;
  ByteSink* out_ = nullptr;
  bool started_ = false;
  std::unique_ptr<jpeg_internal::RestartedScan> restarted_;  // where rows of MCUs restart
};

// Makes the JPEG format `jpeg` written too: its sink, its save, its limit and --quality.
void addJpegOutput(Format& jpeg);

}  // namespace picture
