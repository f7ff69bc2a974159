#include "png/png_image.h"

#include <memory>

#include "png/png_reader.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makePngImage() { return std::make_unique<TPngImage>(); }

}  // namespace

const GraphicClass kPngClass{"TPngImage", &kBitmapClass, &makePngImage};

void TPngImage::loadFromSource(ByteSource& source) {
  bool alpha = false;
  TBitmap read = readPngBitmap(source, &alpha);
  assign(std::move(read));
  hasAlpha_ = alpha;
}

void registerPngKind() {
  TFileFormatsList& kinds = TFileFormatsList::instance();
  if (kinds.find("png") != &kPngClass) kinds.add("png", "PNG images", kPngClass);
}

}  // namespace picture
