// TPicture: holds at most one graphic of any registered kind: the working picture that the
// window shows and that every operation changes.
//
//   TPicture picture;
//   picture.loadFromFile("/photos/tile.bmp");   // kind by extension; on error, unchanged
//   TBitmap& bitmap = picture.bitmap();         // the bitmap view
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/file_formats.h"
#include "core/graphic.h"

namespace picture {

class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic held, or null.
  TGraphic* graphic() const { return graphic_.get(); }

  // Replaces the graphic by a new one of the kind the name's extension gives, read from the
  // file. On any error the former graphic stays, untouched.
  void loadFromFile(const std::string& fileName);
  // The same from a source already open, read by a graphic of `kind`.
  void loadFromSource(ByteSource& source, const GraphicClass& kind);

  // The bitmap view: the graphic itself when it is a bitmap; with no graphic, a new empty
  // bitmap that becomes the graphic; a graphic of another kind is replaced by a bitmap of its
  // size in the display format with the graphic drawn on it.
  TBitmap& bitmap();

  // Makes `graphic` the picture's graphic and reports a change.
  void setGraphic(std::unique_ptr<TGraphic> graphic);

  // Writes the graphic's bitmap view as a BMP file; does nothing when there is no graphic.
  void saveToFile(const std::string& fileName);

  // Called after every change of the picture or of its graphic.
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  void changed() const {
    if (onChange_) onChange_();
  }

  std::unique_ptr<TGraphic> graphic_;
  std::function<void()> onChange_;
};

// A bitmap of the graphic's size in the display format, white, with the graphic drawn on it.
TBitmap renderToBitmap(const TGraphic& graphic);

}  // namespace picture
