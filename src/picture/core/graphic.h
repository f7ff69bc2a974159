// src/picture/core/ holds what knows no file format: bitmaps and their pixel codecs, the
// canvas, memory checks, errors, the picture and graphic classes and the registry of kinds.
// Byte sources and sinks live in io/, the making of sheets in sheet/, and each kind has a
// folder of its own: bmp/, jpeg/, icon/, metafile/ and png/.
//
// TGraphic: the base of every picture kind. A graphic reads itself from a file, reports its
// size, draws itself on a canvas, and tells its owner when it has changed.
#pragma once

#include <functional>
#include <string>

#include "core/image_facts.h"

namespace picture {

class ByteSource;
class TCanvas;

class TGraphic {
 public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual int width() const = 0;
  virtual int height() const = 0;
  // True when the graphic has nothing to draw.
  virtual bool empty() const = 0;
  // True when drawing sets every pixel of the graphic's rectangle, so that what lies below
  // need not be painted first.
  virtual bool opaque() const { return false; }

  // Opens the file, reads it whole with the kind's reader and closes it again, also on error.
  void loadFromFile(const std::string& fileName);
  // Reads the picture from every byte of `source`. On error the graphic is as it was.
  virtual void loadFromSource(ByteSource& source) = 0;

  // Draws the graphic unscaled with its top-left corner at (x, y).
  virtual void draw(TCanvas& canvas, int x, int y) const = 0;

  // What the graphic's file said of its resolution and colour space; nothing by default.
  virtual ImageFacts facts() const { return {}; }

  // Called after every change of the graphic; the owning picture uses it to repaint.
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

 protected:
  void changed() const {
    if (onChange_) onChange_();
  }

 private:
  std::function<void()> onChange_;
};

// The base of the kinds whose size is what their file says (icons, metafiles, JPEG images):
// the reader sets width_ and height_, and a size of 0 in either is an empty graphic.
class TSizedGraphic : public TGraphic {
 public:
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool empty() const override { return width_ <= 0 || height_ <= 0; }

 protected:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace picture
