// The images of EMF+ streams: bitmaps held as pixels of the usual GDI+ formats (with their
// palette where they are indexed), or as a PNG, JPEG, GIF, BMP or TIFF file read by our own
// readers, and metafiles held whole for our own player; and how their pixels are sampled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "metafile/clip_region.h"
#include "metafile/emfplus_fill.h"
#include "metafile/emfplus_objects.h"
#include "metafile/record_fields.h"

namespace picture::internal {

// Reads the image whose data (after the graphics version) are `data`: its type, then a
// bitmap's width, height, stride, pixel format and kind, or a metafile's type and size, then
// its bytes. Nothing when they are not sound, the format is not one we read, or `spend`
// refuses the pixels (a unit each) before they are decoded.
std::optional<PlusImage> readPlusImage(const Fields& data, const SpendWork& spend);

// The shade that puts the part `source` (x, y, width, height, in pixels of the image) of
// `pixels` where `back` maps the target's pixels onto the unit square; `smooth` mixes the four
// nearest pixels. Past the image's edges the attributes' wrap mode tiles, mirrors or clamps;
// without attributes the edge pixels stand for what lies past them.
Shade imageShade(std::shared_ptr<const PlusPixels> pixels, const Transform& back,
                 const double* source, bool smooth, const PlusImageAttributes* attributes);

// The metafile `file` drawn onto `width` by `height` pixels within `budget` (spent twice: it is
// drawn over white and over black, and is transparent where the two differ wholly); nothing
// when it does not load.
std::optional<PlusPixels> renderedMetafile(std::span<const std::uint8_t> file, int width,
                                           int height, std::uint64_t budget);

}  // namespace picture::internal
