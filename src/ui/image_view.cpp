#include "image_view.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "image_view_accessible.h"

QSize drawingRect(QSize picture, QSize area, bool stretch, bool proportional) {
  const int pw = picture.width();
  const int ph = picture.height();
  const int cw = area.width();
  const int ch = area.height();
  const bool scales = stretch || (proportional && (pw > cw || ph > ch));
  if (!scales) return picture;
  if (!proportional || pw <= 0 || ph <= 0) return area;
  const double ratio = static_cast<double>(pw) / ph;
  int w;
  int h;
  if (pw > ph) {
    w = cw;
    h = static_cast<int>(cw / ratio);
    if (h > ch) {
      h = ch;
      w = static_cast<int>(ch * ratio);
    }
  } else {
    h = ch;
    w = static_cast<int>(ch * ratio);
    if (w > cw) {
      w = cw;
      h = static_cast<int>(cw / ratio);
    }
  }
  return QSize(w, h);
}

QImage visibleImage(const picture::TBitmap& bitmap, QSize drawn, QSize area) {
  const int width = std::min(drawn.width(), area.width());
  const int height = std::min(drawn.height(), area.height());
  if (!bitmap.hasPixels() || width <= 0 || height <= 0) return {};
  // Only the visible part is sampled, so a huge sheet costs no more than the area.
  picture::TBitmap view;
  view.setWidth(width);
  view.setHeight(height);
  picture::TCanvas(view).stretchDraw(picture::Rect{0, 0, drawn.width(), drawn.height()}, bitmap);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    const std::uint8_t* in = view.scanLine(y);
    for (int x = 0; x < width; ++x) {
      out[x] = 0xFF000000u | (std::uint32_t{in[4 * x + 2]} << 16) |
               (std::uint32_t{in[4 * x + 1]} << 8) | in[4 * x];
    }
  }
  return image;
}

QSize devicePixels(const QWidget& widget, QSize logical) {
  const qreal ratio = widget.devicePixelRatioF();
  return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  static const bool accessible = (QAccessible::installFactory(imageViewAccessible), true);
  (void)accessible;
  picture_.setOnChange([this] { pictureChanged(); });
}

void TImage::setStretch(bool stretch) {
  if (stretch == stretch_) return;
  stretch_ = stretch;
  pictureChanged();
}

void TImage::setProportional(bool proportional) {
  if (proportional == proportional_) return;
  proportional_ = proportional;
  pictureChanged();
}

QSize TImage::drawnSize() const {
  const picture::TGraphic* graphic = picture_.graphic();
  QSize natural = graphic ? QSize(graphic->width(), graphic->height()) : QSize(0, 0);
  return drawingRect(natural, devicePixels(*this, size()), stretch_, proportional_);
}

QSize TImage::shownSize() const {
  const QSize shown = drawnSize().boundedTo(devicePixels(*this, size()));
  const qreal ratio = devicePixelRatioF();
  return QSize(qRound(shown.width() / ratio), qRound(shown.height() / ratio));
}

QString TImage::sizeText() const {
  const picture::TGraphic* graphic = picture_.graphic();
  return QStringLiteral("%1x%2")
      .arg(graphic ? graphic->width() : 0)
      .arg(graphic ? graphic->height() : 0);
}

void TImage::holdChanges(bool hold) {
  held_ = hold;
  if (!hold && changedWhileHeld_) {
    changedWhileHeld_ = false;
    pictureChanged();
  }
}

void TImage::pictureChanged() {
  if (held_) {
    changedWhileHeld_ = true;
    return;
  }
  cached_ = QImage();
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
  }
}

void TImage::resizeEvent(QResizeEvent*) { cached_ = QImage(); }

void TImage::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  auto* bitmap = dynamic_cast<picture::TBitmap*>(picture_.graphic());
  if (!bitmap) return;
  // Made and drawn in screen pixels: the image's pixel ratio is the screen's, so the painter
  // puts each of its pixels on one pixel of the screen.
  const QSize area = devicePixels(*this, size());
  if (cached_.isNull() || cachedArea_ != area) {
    cached_ = visibleImage(*bitmap, drawnSize(), area);
    cached_.setDevicePixelRatio(devicePixelRatioF());
    cachedArea_ = area;
  }
  if (!cached_.isNull()) painter.drawImage(QPointF(0, 0), cached_);
}
