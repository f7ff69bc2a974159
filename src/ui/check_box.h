// TCheckBox: a check box that is ticked by a click anywhere on it, as a classic check box
// control is: Qt's own takes a click only on the box and its text, so a click in the control's
// rectangle right of a short text did nothing.
#pragma once

#include <QCheckBox>
#include <QPoint>
#include <QString>

class TCheckBox : public QCheckBox {
 public:
  explicit TCheckBox(const QString& text, QWidget* parent = nullptr) : QCheckBox(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
