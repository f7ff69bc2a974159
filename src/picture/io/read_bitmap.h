// Picture kinds read whole into a bitmap by a reader function, for the command line's kinds
// whose files only a library decodes (TIFF, WebP, GIF): the graphic that keeps what the file said
// beside its pixels, and the shape such a reader describes.
//
//   class TTiffImage : public TReadBitmap<&readTiffBitmap> {};
#pragma once

#include <utility>

#include "core/bitmap.h"
#include "io/byte_source.h"

namespace picture {

template <TBitmap (*read)(ByteSource& source, ImageFacts* facts)>
class TReadBitmap : public TBitmap {
 public:
  // Reads the file; on error the picture is as it was.
  void loadFromSource(ByteSource& source) override {
    ImageFacts facts;
    TBitmap picture = read(source, &facts);
    assign(std::move(picture));
    facts_ = std::move(facts);
  }
  ImageFacts facts() const override { return facts_; }

 private:
  ImageFacts facts_;
};

// The shape of a top-down bitmap of `width` by `height` pixels in `pixels`, with alpha in its
// fourth bytes where `alpha` is set.
inline SourceShape topDownShape(int width, int height, PixelFormat pixels, bool alpha) {
  SourceShape shape;
  shape.width = width;
  shape.height = height;
  shape.topDown = true;
  shape.format.pixelFormat = pixels;
  shape.format.alpha = alpha;
  return shape;
}

}  // namespace picture
