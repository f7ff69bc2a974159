#include "spin_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <climits>

#include "spin_edit_accessible.h"

namespace {

constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;

int hexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> spinTextValue(const QString& text) {
  qsizetype at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  bool hex = false;
  if (at < text.size() && (text[at] == u'$' || text[at] == u'x' || text[at] == u'X')) {
    hex = true;
    ++at;
  } else if (at + 1 < text.size() && text[at] == u'0' &&
             (text[at + 1] == u'x' || text[at + 1] == u'X')) {
    hex = true;
    at += 2;
  }
  if (at == text.size()) return std::nullopt;

  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = hex ? hexDigit(text[at])
                    : (text[at] >= u'0' && text[at] <= u'9' ? text[at].unicode() - u'0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    // A 32-bit pattern, which a minus sign negates.
    auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    return negative ? static_cast<int>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
  }
  long long signedValue =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (signedValue < INT_MIN || signedValue > INT_MAX) return std::nullopt;
  return static_cast<int>(signedValue);
}

SpinLineEdit::SpinLineEdit(TSpinEdit* owner) : QLineEdit(owner), owner_(owner) { setFrame(false); }

void SpinLineEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int steps = event->key() == Qt::Key_Up ? 1 : -1;
      if (event->isAutoRepeat()) {
        owner_->queueRepeatStep(steps);
      } else {
        owner_->cancelRepeatStep();
        owner_->stepBy(steps);
      }
      return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      QApplication::beep();
      return;
    default:
      break;
  }
  const QString typed = event->text();
  if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    const QChar c = typed.front();
    const QString separator = QLocale().decimalPoint();
    bool accepted = c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') ||
                    (c.unicode() < 0x20 && c != u'\r') || c.unicode() == 0x7F ||
                    (!separator.isEmpty() && c == separator.front());
    if (!accepted) {
      QApplication::beep();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void SpinLineEdit::keyReleaseEvent(QKeyEvent* event) {
  // The arrow key is let go: a repeat still waiting behind a step is not taken.
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !event->isAutoRepeat()) {
    owner_->cancelRepeatStep();
  }
  QLineEdit::keyReleaseEvent(event);
}

namespace {

// Whether the focus moved between the controls of one window, rather than to a box, a
// dialog, a menu or another application, or away from a window that closes.
bool movesWithinWindow(const QFocusEvent* event, const QWidget* from) {
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
    return false;
  }
  const QWidget* to = QApplication::focusWidget();
  return to && to != from && to->window() == from->window() && from->window()->isVisible() &&
         from->window()->isActiveWindow();
}

}  // namespace

void SpinLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  owner_->update();
  // Back from a box, a dialog, a menu or another application: the text and its selection
  // are as they were.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
    return;
  }
  // A click into the text places the cursor; Tab or an arrow press selects the whole text.
  if (event->reason() == Qt::MouseFocusReason && !owner_->up_->isDown() &&
      !owner_->down_->isDown()) {
    return;
  }
  selectAll();
}

void SpinLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  owner_->update();
  owner_->cancelRepeatStep();
  if (movesWithinWindow(event, this)) owner_->leave();
}

SpinArrow::SpinArrow(bool up, QWidget* parent) : QWidget(parent), up_(up) {
  setAccessibleName(up ? QStringLiteral("Up") : QStringLiteral("Down"));
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  timer_.setParent(this);  // a child of the arrow, so that the wait it runs can be looked up
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SpinArrow::repeat);
}

void SpinArrow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  option.state |= QStyle::State_Enabled;
  if (isDown()) option.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
  option.rect = rect().adjusted(2, 1, -2, -1);
  style()->drawPrimitive(up_ ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option,
                         &painter, this);
}

void SpinArrow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  under_ = true;
  emit pressed();
  timer_.start(kFirstRepeatMs);
  update();
}

void SpinArrow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  bool under = rect().contains(event->position().toPoint());
  if (under != under_) {
    under_ = under;
    update();
  }
}

void SpinArrow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  timer_.stop();
  bool over = rect().contains(event->position().toPoint());
  update();
  if (over) emit step();
}

void SpinArrow::cancelPress() {
  if (!pressed_) return;
  pressed_ = false;
  timer_.stop();
  update();
}

void SpinArrow::click() {
  emit pressed();
  emit step();
}

void SpinArrow::changeEvent(QEvent* event) {
  // Another window took over (a box, a dialog, another application): the press is over, and
  // the release it will never see must not be waited for.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) cancelPress();
  QWidget::changeEvent(event);
}

void SpinArrow::repeat() {
  if (!pressed_) return;
  if (under_) emit step();
  // The next repeat counts from the end of this step, so that steps never queue up behind a
  // slow one; and none at all once the step's outcome ended the press.
  if (pressed_) timer_.start(kRepeatMs);
}

TSpinEdit::TSpinEdit(int minValue, int maxValue, QWidget* parent)
    : QWidget(parent), min_(minValue), max_(maxValue) {
  static const bool accessible = (QAccessible::installFactory(spinEditAccessible), true);
  (void)accessible;
  edit_ = new SpinLineEdit(this);
  up_ = new SpinArrow(true, this);
  down_ = new SpinArrow(false, this);
  setFocusProxy(edit_);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  edit_->setText(QString::number(minValue));
  connect(edit_, &QLineEdit::textChanged, this, [this] { update(); });
  connect(edit_, &QLineEdit::textChanged, this, &TSpinEdit::changed);
  for (SpinArrow* arrow : {up_, down_}) {
    connect(arrow, &SpinArrow::pressed, this, [this] {
      if (!edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
    });
    connect(arrow, &SpinArrow::step, this, [this, arrow] { stepBy(arrow->isUp() ? 1 : -1); });
  }
  setAutoFillBackground(false);
  repeatStep_.setSingleShot(true);
  repeatStep_.setInterval(0);
  connect(&repeatStep_, &QTimer::timeout, this, [this] { stepBy(repeatSteps_); });
}

int TSpinEdit::value() const { return spinTextValue(edit_->text()).value_or(min_); }

int TSpinEdit::clamp(long long value) const {
  if (value < min_) return min_;
  if (value > max_) return max_;
  return static_cast<int>(value);
}

void TSpinEdit::setText(const QString& text) {
  if (text != edit_->text()) edit_->setText(text);  // an equal text fires nothing
}

void TSpinEdit::setValue(int value) { setText(QString::number(clamp(value))); }

QString TSpinEdit::text() const { return edit_->text(); }

QLineEdit* TSpinEdit::editor() const { return edit_; }

void TSpinEdit::stepBy(int steps) {
  setText(QString::number(clamp(static_cast<long long>(value()) + steps)));
  edit_->selectAll();
}

void TSpinEdit::queueRepeatStep(int steps) {
  // Key repeats that arrived while a step ran are taken as one: the step after them runs once
  // they have all been read.
  if (repeatStep_.isActive()) return;
  repeatSteps_ = steps;
  repeatStep_.start();
}

void TSpinEdit::cancelRepeatStep() { repeatStep_.stop(); }

void TSpinEdit::cancelPress() {
  up_->cancelPress();
  down_->cancelPress();
  cancelRepeatStep();
}

void TSpinEdit::leave() {
  std::optional<int> typed = spinTextValue(edit_->text());
  if (typed && (*typed < min_ || *typed > max_)) setText(QString::number(clamp(*typed)));
}

void TSpinEdit::paintEvent(QPaintEvent*) {
  // The field's frame, around the text and the arrows.
  QPainter painter(this);
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = rect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (edit_->hasFocus()) option.state |= QStyle::State_HasFocus;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

QSize TSpinEdit::sizeHint() const { return QSize(57, 22); }

void TSpinEdit::resizeEvent(QResizeEvent*) {
  const int arrowWidth = 15;
  const int w = width();
  const int h = height();
  edit_->setGeometry(3, 2, std::max(0, w - arrowWidth - 5), std::max(0, h - 4));
  up_->setGeometry(w - arrowWidth - 1, 1, arrowWidth, h / 2 - 1);
  down_->setGeometry(w - arrowWidth - 1, h / 2, arrowWidth, h - h / 2 - 1);
}
