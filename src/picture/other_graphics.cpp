/*
 * Loading from any source ignores its bytes and calls refuse(), which throws EInvalidGraphic with
 * the message of that graphic kind.
 */
#include "other_graphics.h"

#include "errors.h"

namespace picture {

void RefusingGraphic::loadFromSource(ByteSource&) { refuse(); }

void TIcon::refuse() const { throw EInvalidGraphic("Icon image is not valid"); }

void TMetafile::refuse() const { throw EInvalidGraphic("Metafile is not valid"); }

void TJPEGImage::refuse() const { throw EInvalidGraphic("JPEG image is not valid"); }

}  // namespace picture
