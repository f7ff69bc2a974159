/*
 * Ties TGifImage into the format list: kGifClass makes a new TGifImage, and registerGif adds the
 * "gif" format, recognised by isGifFile and described by describeGifFile.
 */
#include "gif/gif_image.h"

#include <memory>

#include "gif/gif_reader.h"
#include "io/formats.h"

namespace picture {
namespace {

std::unique_ptr<TGraphic> makeGifImage() { return std::make_unique<TGifImage>(); }

}  // namespace

const GraphicClass kGifClass{"TGifImage", &kBitmapClass, &makeGifImage};

void registerGif(Formats& formats) {
  Format gif = readFormat("gif", "GIF", "GIF images", {"gif"}, kGifClass, &isGifFile);
  gif.describe = &describeGifFile;
  formats.add(std::move(gif));
}

}  // namespace picture
