// webp/ holds the WebP kind: TWebpImage (this header), the reader (webp_reader.h) and the
// sheet's row sink (webp_writer.h), over libwebp.
//
// TWebpImage: a WebP file read into a bitmap, for the command line (the window's picture kinds
// do not include WebP).
//
//   registerWebp(formats);               // "webp" read, WebP sheets written; from kinds.cpp
//   picture.loadFromFile("photo.webp");  // now read by TWebpImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "io/read_bitmap.h"
#include "webp/webp_reader.h"

namespace picture {

extern const GraphicClass kWebpClass;

class TWebpImage : public TReadBitmap<&readWebpBitmap> {};

class Formats;

// Registers WebP (.webp, "WebP images"): read by TWebpImage, written by WebpRowSink, with
// --quality and --lossless.
void registerWebp(Formats& formats);

}  // namespace picture
