// The preview pane of the picture-open dialog and its larger view.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "image_view.h"

class QToolButton;

// Shows a picture scaled to fit with its proportions kept.
class PreviewArea : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewArea(QWidget* parent = nullptr);
  // Shows `bitmap` (null: "(None)").
  void setBitmap(std::shared_ptr<picture::TBitmap> bitmap);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<picture::TBitmap> bitmap_;
};

// The pane beside the dialog's controls: a caption line, the picture, and a "Preview" button
// that opens a larger modal view.
class PicturePreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit PicturePreviewPane(QWidget* parent = nullptr);

  // Loads `fileName` with the registry's readers into a picture of the pane's own; shows
  // "Picture:" and "(None)" when it is no file of a registered kind or fails to load.
  void showFile(const QString& fileName);
  QString caption() const { return caption_->text(); }

 private:
  void openLargeView();

  QLabel* caption_;
  QToolButton* previewButton_;
  PreviewArea* area_;
  std::shared_ptr<picture::TBitmap> bitmap_;
};
