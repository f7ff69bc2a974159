// jpeg/ holds the JPEG kind: TJPEGImage (this header) over libjpeg (jpeg_image.cpp).
//
// TJPEGImage: JPEG files, read through libjpeg.
//
// A load keeps the whole file and reads only its header: the size, whether the picture is
// progressive and whether it is greyscale. The pixels are decoded the first time the picture is
// drawn and kept, so that drawing many copies decodes once. Every failure of the library is an
// EJPEG whose message carries libjpeg's message number: "JPEG error #53".
//
//   TJPEGImage jpeg;
//   jpeg.loadFromFile("/photos/tile.jpg");  // header only; EJPEG when it is not a JPEG
//   canvas.draw(0, 0, jpeg);                // decodes now; EJPEG when the data are damaged
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap.h"
#include "graphic.h"

namespace picture {

class TJPEGImage : public TSizedGraphic {
 public:
  // True when the file holds more than one scan (a progressive JPEG).
  bool progressive() const { return progressive_; }
  // True when the file holds one grey component.
  bool grayscale() const { return grayscale_; }

  // Keeps every byte of `source` and reads the JPEG header from them. On error (EJPEG, or the
  // source's read error) the image is as it was.
  void loadFromSource(ByteSource& source) override;
  // Decodes the pixels unless that has been done, and draws them at (x, y). Throws EJPEG when
  // the data cannot be decoded, EOutOfResources when the pixels do not fit in memory.
  void draw(TCanvas& canvas, int x, int y) const override;

  // The decoded pixels: 24 bits per pixel, of the image's size. Throws as draw() does.
  const TBitmap& decodedBitmap() const;

 private:
  std::vector<std::uint8_t> file_;
  bool progressive_ = false;
  bool grayscale_ = false;
  mutable std::shared_ptr<const TBitmap> decoded_;
};

}  // namespace picture
