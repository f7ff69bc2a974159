// The picture kinds besides bitmaps: icons, metafiles and JPEG files. Their readers refuse
// every file for now, each with its own message, so that loading one leaves the working
// picture as it was.
#pragma once

#include "graphic.h"

namespace picture {

// A graphic of a kind whose reader refuses every file with `message`.
class RefusingGraphic : public TGraphic {
 public:
  int width() const override { return 0; }
  int height() const override { return 0; }
  bool empty() const override { return true; }
  void loadFromSource(ByteSource& source) override;
  void draw(TCanvas&, int, int) const override {}

 protected:
  virtual void refuse() const = 0;
};

class TIcon : public RefusingGraphic {
 protected:
  void refuse() const override;
};

class TMetafile : public RefusingGraphic {
 protected:
  void refuse() const override;
};

class TJPEGImage : public RefusingGraphic {
 protected:
  void refuse() const override;
};

}  // namespace picture
