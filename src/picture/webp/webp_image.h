// webp/ holds the WebP kind: TWebpImage (this header), the reader (webp_reader.h) and the
// sheet's row sink (webp_writer.h), over libwebp.
//
// TWebpImage: a WebP file read into a bitmap, for the command line (the window's picture kinds
// do not include WebP).
//
//   registerWebp();                      // "webp" read, WebP sheets written
//   picture.loadFromFile("photo.webp");  // now read by TWebpImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "io/read_bitmap.h"
#include "webp/webp_reader.h"

namespace picture {

extern const GraphicClass kWebpClass;

class TWebpImage : public TReadBitmap<&readWebpBitmap> {};

// Adds the kind "webp" ("WebP images", TWebpImage) to the registry of picture kinds and WebP
// ("webp", OUTPUT.webp) to the formats a sheet is written in; a second call does nothing.
void registerWebp();

}  // namespace picture
