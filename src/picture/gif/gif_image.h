// gif/ holds the GIF kind: TGifImage (this header) and its reader over giflib (gif_reader.h).
//
// TGifImage: the first frame of a GIF file read into a bitmap, for the command line (the
// window's picture kinds do not include GIF). GIF is read only.
//
//   registerGif();                       // "gif" read
//   picture.loadFromFile("anim.gif");    // now read by TGifImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "gif/gif_reader.h"
#include "io/read_bitmap.h"

namespace picture {

extern const GraphicClass kGifClass;

class TGifImage : public TReadBitmap<&readGifBitmap> {};

// Adds the kind "gif" ("GIF images", TGifImage) to the registry of picture kinds; a second call
// does nothing.
void registerGif();

}  // namespace picture
