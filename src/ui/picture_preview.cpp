#include "picture_preview.h"

#include <QFileInfo>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/errors.h"

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent) {
  setMinimumSize(150, 150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewArea::setBitmap(std::shared_ptr<picture::TBitmap> bitmap) {
  bitmap_ = std::move(bitmap);
  update();
}

void PreviewArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  QRect inside = rect().adjusted(2, 2, -2, -2);
  if (!bitmap_) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(inside, Qt::AlignCenter, QStringLiteral("(None)"));
    return;
  }
  // Scaled to fit, up or down, proportions kept, centred in the pane, in screen pixels.
  const QSize room = devicePixels(*this, inside.size());
  QSize drawn = drawingRect(QSize(bitmap_->width(), bitmap_->height()), room, true, true);
  QImage image = visibleImage(*bitmap_, drawn, room);
  const qreal ratio = devicePixelRatioF();
  image.setDevicePixelRatio(ratio);
  const QPointF at =
      QPointF(inside.topLeft()) +
      QPointF(room.width() - image.width(), room.height() - image.height()) / (2 * ratio);
  painter.drawImage(at, image);
}

PicturePreviewPane::PicturePreviewPane(QWidget* parent) : QWidget(parent) {
  caption_ = new QLabel(QStringLiteral("Picture:"), this);
  previewButton_ = new QToolButton(this);
  previewButton_->setText(QStringLiteral("\u2922"));
  previewButton_->setToolTip(QStringLiteral("Preview"));
  previewButton_->setAccessibleName(QStringLiteral("Preview"));
  previewButton_->setEnabled(false);
  area_ = new PreviewArea(this);
  auto* top = new QHBoxLayout;
  top->addWidget(caption_, 1);
  top->addWidget(previewButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(area_, 1);
  connect(previewButton_, &QToolButton::clicked, this, &PicturePreviewPane::openLargeView);
}

void PicturePreviewPane::showFile(const QString& fileName) {
  bitmap_.reset();
  QFileInfo info(fileName);
  if (!fileName.isEmpty() && info.isFile()) {
    try {
      picture::TPicture picture;
      picture.loadFromFile(fileName.toStdString());
      auto bitmap = std::make_shared<picture::TBitmap>();
      bitmap->assign(std::move(picture.bitmap()));
      bitmap_ = std::move(bitmap);
    } catch (const std::exception&) {
      // The pane shows none of its loading errors.
    }
  }
  if (bitmap_) {
    caption_->setText(QStringLiteral(" (%1x%2)").arg(bitmap_->width()).arg(bitmap_->height()));
  } else {
    caption_->setText(QStringLiteral("Picture:"));
  }
  previewButton_->setEnabled(bitmap_ != nullptr);
  area_->setBitmap(bitmap_);
}

void PicturePreviewPane::openLargeView() {
  if (!bitmap_) return;
  QDialog view(this);
  view.setWindowTitle(QStringLiteral("Preview"));
  auto* area = new PreviewArea(&view);
  area->setBitmap(bitmap_);
  auto* layout = new QVBoxLayout(&view);
  layout->addWidget(area);
  view.resize(std::clamp(bitmap_->width() + 24, 300, 900),
              std::clamp(bitmap_->height() + 24, 300, 700));
  view.exec();  // Escape closes a dialog
}
