// TGroupBox: a group of controls under a caption, framed the classic way: the frame's top line
// runs half the font's height below the group's top, and the caption sits on that line,
// so that the frame clears the first control placed inside the group.
#pragma once

#include <QGroupBox>
#include <QString>

class TGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TGroupBox(const QString& caption, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
