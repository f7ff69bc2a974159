// TCanvas: drawing onto a bitmap. Draws a graphic unscaled at a point (a plain copy, converted
// to the target's pixel format), or a bitmap stretched over a rectangle by nearest-neighbour
// sampling.
//
//   TCanvas canvas(sheet);
//   canvas.draw(64, 0, tile);                       // one copy, top-left corner at (64, 0)
//   canvas.stretchDraw({0, 0, 512, 128}, picture);  // scaled to 512 by 128
#pragma once

#include "core/bitmap.h"

namespace picture {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}

  TBitmap& target() { return target_; }

  // Draws `graphic` unscaled with its top-left corner at (x, y); what falls outside the target
  // is cut off. Nothing happens when either side has no pixels.
  void draw(int x, int y, const TGraphic& graphic);

  // Copies `source` pixel for pixel; colours are converted to the target's format, to the
  // nearest entry of its colour table where it has one.
  void drawBitmap(int x, int y, const TBitmap& source);

  // Stretches the whole of `source` over `dest`. Every target pixel takes the colour of one
  // source pixel, except that a shrunk two-colour source combines the pixels falling on one
  // target pixel by AND of their indexes, so that index 0 (black) wins.
  void stretchDraw(const Rect& dest, const TBitmap& source);

 private:
  TBitmap& target_;
};

}  // namespace picture
