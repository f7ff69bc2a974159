#include "jpeg_image.h"

#include "errors.h"

namespace picture {

void TJPEGImage::loadFromSource(ByteSource&) { throw EInvalidGraphic("JPEG image is not valid"); }

void TJPEGImage::draw(TCanvas&, int, int) const {}

}  // namespace picture
