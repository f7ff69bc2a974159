#include "group_box.h"

#include <QPainter>
#include <QStyle>

TGroupBox::TGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  // Screen readers get the caption without the spaces that keep it off the frame line.
  setAccessibleName(caption.trimmed());
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  // Drawn here, not by the style, which would put the line below the caption.
  const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(palette().color(QPalette::Window).darker(140));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame, 2, 2);

  // The caption, its own spaces included, over the frame line near the left.
  const QRect caption(8, 0, metrics.horizontalAdvance(title()), metrics.height());
  painter.fillRect(caption, palette().color(QPalette::Window));
  style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        title(), QPalette::WindowText);
}
