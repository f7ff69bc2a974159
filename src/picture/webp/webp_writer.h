// The WebP writer, over libwebp: a sheet as a lossy WebP file at the shape's quality, or a
// lossless one, with alpha where the rows carry it (laid on nothing: kept). libwebp encodes a
// whole picture at once, so the sink gathers the rows into the encoder's own picture and
// encodes it at the end; its sides stop at 16383 pixels, and the sink checks both that and the
// memory the encoding takes when it is made, before any work.
#pragma once

#include <memory>

#include "io/row_sink.h"

namespace picture {

class ColorRows;

inline constexpr int kWebpLargestSide = 16383;
inline constexpr const char* kTooLargeForWebp =
    "The picture is too large for a WebP file, whose sides stop at 16383 pixels";
// The quality a lossy WebP file is written with unless another is asked for.
inline constexpr int kWebpQuality = 90;

// Whether the shape's settings ask for a lossless file.
inline bool losslessOf(const SheetShape& shape) {
  return shape.settings.find("lossless").value_or(0) != 0;
}

namespace webp_internal {
struct Picture;
}  // namespace webp_internal

class WebpRowSink : public FileRowSink {
 public:
  // Throws EWriteError (kTooLargeForWebp) for a side past 16383 pixels, EOutOfResources when
  // the picture and the encoder's work do not fit in memory.
  explicit WebpRowSink(const SheetShape& shape);
  ~WebpRowSink() override;

  bool topRowFirst() const override { return true; }
  void begin(ByteSink& out) override;
  void writeRows(const std::uint8_t* rows, std::size_t count, std::size_t stride) override;
  // Encodes the picture into the sink.
  void finish() override;

 private:
  SheetShape shape_;
  std::unique_ptr<ColorRows> colors_;
  std::unique_ptr<webp_internal::Picture> picture_;
  ByteSink* out_ = nullptr;
  int rowsDone_ = 0;
};

}  // namespace picture
