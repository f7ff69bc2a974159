// TPngImage: a PNG file read into a bitmap, for the command line (the window's picture kinds
// do not include PNG). It is a TBitmap, so tiling, resizing and saving treat it as one; whether
// its 32-bit pixels carry alpha is a property of its pixel format.
//
//   const Format& png = *Formats::instance().named("png");
//   TPicture picture;
//   picture.loadFromSource(source, *png.reader);  // read by TPngImage
#pragma once

#include <span>

#include "core/bitmap.h"
#include "core/file_formats.h"

namespace picture {

extern const GraphicClass kPngClass;
// True when a file's first bytes are a PNG file's signature.
bool isPngFile(std::span<const std::uint8_t> head);

class TPngImage : public TBitmap {
 public:
  // Reads the PNG file (see readPngBitmap); on error the picture is as it was.
  void loadFromSource(ByteSource& source) override;
  // True when the picture read has alpha, held in each 32-bit pixel's fourth byte.
  bool hasAlpha() const { return format().alpha; }
  // The file's resolution and colour space.
  ImageFacts facts() const override { return facts_; }

 private:
  ImageFacts facts_;
};

class Formats;

// Registers PNG: read by TPngImage, written by PngRowSink, with the output option
// "compression" (zlib's level). The window's picture kinds do not take it.
void registerPng(Formats& formats);

}  // namespace picture
