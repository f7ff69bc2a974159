// jpeg/ holds the JPEG kind: TJPEGImage (this header) over libjpeg (jpeg_image.cpp).
//
// TJPEGImage: JPEG files, read through libjpeg.
//
// A load keeps the whole file and reads only its header: the size, whether the picture is
// progressive and whether it is greyscale. Drawing decodes the pixels straight onto the target,
// a band of rows at a time, so that the picture is never held twice; decodedBitmap() decodes
// them into a bitmap of their own, which later drawing then copies from. Every failure of the library is an
// EJPEG whose message carries libjpeg's message number: "JPEG error #53".
//
//   TJPEGImage jpeg;
//   jpeg.loadFromFile("/photos/tile.jpg");  // header only; EJPEG when it is not a JPEG
//   canvas.draw(0, 0, jpeg);                // decodes now; EJPEG when the data are damaged
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "core/graphic.h"

namespace picture {

class Formats;

extern const GraphicClass kJpegClass;
// Registers JPEG (.jpg and .jpeg), read by TJPEGImage, written by JpegRowSink (jpeg_writer.h).
void registerJpeg(Formats& formats);
// True when a file's first bytes are a JPEG file's (a start-of-image marker and another).
bool isJpegFile(std::span<const std::uint8_t> head);
// The shape of the bitmap a JPEG file is drawn into (its size, in the display format), from
// its header alone; nothing where the header is not in the file's first megabyte or does not
// read.
std::optional<SourceShape> describeJpegFile(ByteSource& source);

class TJPEGImage : public TSizedGraphic {
 public:
  bool opaque() const override { return true; }
  // True when the file holds more than one scan (a progressive JPEG).
  bool progressive() const { return progressive_; }
  // True when the file holds one grey component.
  bool grayscale() const { return grayscale_; }

  // Keeps every byte of `source` and reads the JPEG header from them. On error (EJPEG, or the
  // source's read error) the image is as it was.
  void loadFromSource(ByteSource& source) override;
  // Draws the pixels at (x, y), decoding them onto the target unless decodedBitmap() holds
  // them. Throws EJPEG when the data cannot be decoded (or the library's buffers, counted with
  // the target, do not fit in memory), EOutOfResources when a band of rows does not fit.
  void draw(TCanvas& canvas, int x, int y) const override;

  // The decoded pixels: 24 bits per pixel, of the image's size, kept. Throws EJPEG as draw()
  // does, EOutOfResources when the pixels do not fit in memory.
  const TBitmap& decodedBitmap() const;

  // The JFIF density as a resolution, and the colour profile of the APP2 markers.
  ImageFacts facts() const override { return facts_; }

 private:
  ImageFacts facts_;
  std::vector<std::uint8_t> file_;
  bool progressive_ = false;
  bool grayscale_ = false;
  mutable std::shared_ptr<const TBitmap> decoded_;
};

}  // namespace picture
