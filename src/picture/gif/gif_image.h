// gif/ holds the GIF kind: TGifImage (this header) and its reader over giflib (gif_reader.h).
//
// TGifImage: the first frame of a GIF file read into a bitmap, for the command line (the
// window's picture kinds do not include GIF). GIF is read only.
//
//   registerGif(formats);                // "gif" read, from kinds.cpp
//   picture.loadFromFile("anim.gif");    // now read by TGifImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "gif/gif_reader.h"
#include "io/read_bitmap.h"

namespace picture {

extern const GraphicClass kGifClass;

class TGifImage : public TReadBitmap<&readGifBitmap> {};

class Formats;

// Registers GIF (.gif, "GIF images"), read by TGifImage; not written.
void registerGif(Formats& formats);

}  // namespace picture
