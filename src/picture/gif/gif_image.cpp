#include "gif/gif_image.h"

#include <memory>

#include "gif/gif_reader.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeGifImage() { return std::make_unique<TGifImage>(); }

}  // namespace

const GraphicClass kGifClass{"TGifImage", &kBitmapClass, &makeGifImage, &describeGifFile};

void registerGif() {
  TFileFormatsList& kinds = TFileFormatsList::instance();
  if (kinds.find("gif") != &kGifClass) kinds.add("gif", "GIF images", kGifClass, &isGifFile);
}

}  // namespace picture
