// TIcon: Windows icon files (.ico).
#pragma once

#include "graphic.h"

namespace picture {

class TIcon : public TGraphic {
 public:
  int width() const override { return width_; }
  int height() const override { return height_; }
  // A new icon is empty: both sides start at 0, and a side of zero or less counts as no picture.
  bool empty() const override { return width_ <= 0 || height_ <= 0; }
  void loadFromSource(ByteSource& source) override;
  void draw(TCanvas& canvas, int x, int y) const override;

 private:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace picture
