// icon/ holds the icon kind: TIcon (this header) and its reader and drawing (icon.cpp).
//
// TIcon: Windows icon files (.ico).
//
// An icon file holds a directory of images; the icon shows the largest one (by area, then by
// bit count, the first of equals). Each image is a PNG file, or a bitmap without file header:
// colour rows and then a one-bit mask whose set bits mark transparent pixels. 32-bit and PNG
// images may carry alpha. An image has the size its own header gives.
//
//   TIcon icon;
//   icon.loadFromFile("/icons/app.ico");  // "Icon image is not valid" for a damaged file
//   canvas.draw(0, 0, icon);              // transparent pixels leave what is below
#pragma once

#include <cstdint>
#include <vector>
#include <span>

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "core/graphic.h"

namespace picture {

class Formats;

extern const GraphicClass kIconClass;
// Registers icons (.ico), read by TIcon; not written.
void registerIcon(Formats& formats);
// True when a file's first bytes are an icon file's (reserved 0, type 1).
bool isIconFile(std::span<const std::uint8_t> head);

inline constexpr const char* kIconNotValid = "Icon image is not valid";

class TIcon : public TSizedGraphic {
 public:
  // Reads the largest image of the icon file; throws EInvalidGraphic(kIconNotValid) for any
  // damaged or unsupported file, and leaves the icon as it was.
  void loadFromSource(ByteSource& source) override;
  // Draws the image at (x, y) in the target's format: pixels of alpha 0 leave the target as it
  // is, opaque ones replace it, and partly transparent ones are blended over it.
  void draw(TCanvas& canvas, int x, int y) const override;

 private:
  TBitmap colors_;                   // the image's colours, display format
  std::vector<std::uint8_t> alpha_;  // one a pixel, top row first: 0 transparent, 255 opaque
};

}  // namespace picture
