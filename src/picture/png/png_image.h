// TPngImage: a PNG file read into a bitmap, for the command line (the window's picture kinds
// do not include PNG). It is a TBitmap, so tiling, resizing and saving treat it as one; it
// remembers whether its 32-bit pixels carry alpha.
//
//   registerPngKind();                      // "png" joins the registry of picture kinds
//   picture.loadFromFile("photo.png");      // now read by TPngImage
#pragma once

#include "core/bitmap.h"
#include "core/file_formats.h"

namespace picture {

extern const GraphicClass kPngClass;

class TPngImage : public TBitmap {
 public:
  // Reads the PNG file (see readPngBitmap); on error the picture is as it was.
  void loadFromSource(ByteSource& source) override;
  // True when the picture read has alpha, held in each 32-bit pixel's fourth byte.
  bool hasAlpha() const { return hasAlpha_; }

 private:
  bool hasAlpha_ = false;
};

// Adds the kind "png" ("PNG images", TPngImage) to the registry; a second call does nothing.
void registerPngKind();

}  // namespace picture
