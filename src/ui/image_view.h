// TImage: shows the working picture in an area of the window.
//
// With neither option the picture is drawn at its natural size from the top-left corner;
// "Stretch" fills the area and "Proportional" keeps the aspect ratio (shrinking a picture that
// does not fit, or fitting it either way together with "Stretch"). Scaling is nearest
// neighbour; what the picture does not cover shows the window's colour. Sizes are in the
// screen's own pixels: at any scale of the screen, natural size is one picture pixel on one
// screen pixel, and the area is as large as the screen pixels it covers.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include "core/picture.h"

// The size of the rectangle, from the area's top-left corner, that a picture of `picture`
// pixels is drawn into within an area of `area` pixels.
QSize drawingRect(QSize picture, QSize area, bool stretch, bool proportional);

// The part of `bitmap` drawn scaled into a `drawn` rectangle that falls within `area`, as an
// image of at most the area's size (nearest neighbour).
QImage visibleImage(const picture::TBitmap& bitmap, QSize drawn, QSize area);

// The screen pixels that `logical` (a size in the widget's own coordinates) covers.
QSize devicePixels(const QWidget& widget, QSize logical);

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  picture::TPicture& picture() { return picture_; }

  bool stretch() const { return stretch_; }
  bool proportional() const { return proportional_; }
  void setStretch(bool stretch);
  void setProportional(bool proportional);

  // The rectangle the picture is drawn into now, in screen pixels.
  QSize drawnSize() const;
  // The part of the area the picture covers now, in the widget's own coordinates.
  QSize shownSize() const;
  // The size text of the picture shown ("256x64"; "0x0" when there is none).
  QString sizeText() const;

  // While held, changes of the picture are only noted (they may come from work running on
  // another thread); released, a noted change repaints.
  void holdChanges(bool hold);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void pictureChanged();

  picture::TPicture picture_;
  bool stretch_ = false;
  bool proportional_ = false;
  QImage cached_;  // what was drawn last; empty when it must be made anew
  QSize cachedArea_;  // the area, in screen pixels, it was made for
  bool held_ = false;
  bool changedWhileHeld_ = false;
};
