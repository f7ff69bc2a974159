#include "core/picture.h"

#include "core/canvas.h"
#include "core/file_formats.h"

namespace picture {

TBitmap renderToBitmap(const TGraphic& graphic) {
  TBitmap bitmap;
  if (graphic.opaque()) {
    // Every pixel will be drawn: nothing is painted (or touched) before the drawing has
    // checked what it needs.
    bitmap.setSizeForOverwrite(graphic.width(), graphic.height());
  } else {
    bitmap.setWidth(graphic.width());
    bitmap.setHeight(graphic.height());
  }
  TCanvas canvas(bitmap);
  canvas.draw(0, 0, graphic);
  return bitmap;
}

void TPicture::loadFromFile(const std::string& fileName) {
  const GraphicClass& cls = TFileFormatsList::instance().classForFileName(fileName);
  std::unique_ptr<TGraphic> fresh = cls.make();
  fresh->loadFromFile(fileName);
  setGraphic(std::move(fresh));
}

void TPicture::loadFromSource(ByteSource& source, const GraphicClass& kind) {
  std::unique_ptr<TGraphic> fresh = kind.make();
  fresh->loadFromSource(source);
  setGraphic(std::move(fresh));
}

void TPicture::setGraphic(std::unique_ptr<TGraphic> graphic) {
  graphic_ = std::move(graphic);
  if (graphic_) graphic_->setOnChange([this] { changed(); });
  changed();
}

TBitmap& TPicture::bitmap() {
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return *bitmap;
  auto view = std::make_unique<TBitmap>();
  if (graphic_) *view = renderToBitmap(*graphic_);
  TBitmap& result = *view;
  setGraphic(std::move(view));
  return result;
}

void TPicture::saveToFile(const std::string& fileName) {
  if (!graphic_) return;
  bitmap().saveToFile(fileName);
}

}  // namespace picture
