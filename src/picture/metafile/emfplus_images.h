// The images of EMF+ streams: bitmaps held as pixels of the usual GDI+ formats (with their
// palette where they are indexed), or as a PNG or JPEG file read by our own readers, and
// metafiles held whole for our own player.
#pragma once

#include <optional>

#include "metafile/clip_region.h"
#include "metafile/emfplus_objects.h"
#include "metafile/record_fields.h"

namespace picture::internal {

// Reads the image whose data (after the graphics version) are `data`: its type, then a
// bitmap's width, height, stride, pixel format and kind, or a metafile's type and size, then
// its bytes. Nothing when they are not sound, the format is not one we read, or `spend`
// refuses the pixels (a unit each) before they are decoded.
std::optional<PlusImage> readPlusImage(const Fields& data, const SpendWork& spend);

}  // namespace picture::internal
