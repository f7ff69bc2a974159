// TSpinEdit: a number field with up and down arrows whose only state is its text.
//
// The value is worked out from the text each time it is read and is not held to the range
// while the user types; a step, or leaving the field, brings the text into range. `changed`
// is emitted exactly when the text changes.
//
//   auto* across = new TSpinEdit(1, 100, this);
//   connect(across, &TSpinEdit::changed, this, &TForm1::SpinEdit1Change);
//   int n = across->value();
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QAbstractButton;

// The 32-bit integer the text of a spin edit converts to: optional leading spaces, at most one
// sign, then decimal digits or a hexadecimal prefix ("$", "x", "X", "0x", "0X") with digits.
// Nothing may follow. No value when the text does not convert.
std::optional<int> spinTextValue(const QString& text);

class TSpinEdit;

// The edit field of a spin edit: filters typed characters and takes the arrow keys.
class SpinLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit SpinLineEdit(TSpinEdit* owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TSpinEdit* owner_;
};

// One arrow button: steps on release over it, and while held, 400 ms after the press and
// then every 100 ms with the pointer on it.
class SpinArrow : public QWidget {
  Q_OBJECT
 public:
  SpinArrow(bool up, QWidget* parent);
  bool isUp() const { return up_; }
  bool isDown() const { return pressed_ && under_; }
  // Ends a press without a step, as when the mouse capture is cancelled.
  void cancelPress();
  // Steps once, as a click does (screen readers press the arrow so).
  void click();

 signals:
  void pressed();
  void step();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void repeat();

  bool up_;
  bool pressed_ = false;
  bool under_ = false;
  QTimer timer_;
};

class TSpinEdit : public QWidget {
  Q_OBJECT
 public:
  TSpinEdit(int minValue, int maxValue, QWidget* parent = nullptr);

  int minValue() const { return min_; }
  int maxValue() const { return max_; }
  // The spin-edit value: the text converted, or the minimum when it does not convert.
  int value() const;
  // Writes the digits of the clamped value; nothing happens when they equal the text.
  void setValue(int value);
  QString text() const;
  QLineEdit* editor() const;

  // Up (+1) or down (-1) from the value the text has now, clamped.
  void stepBy(int steps);
  // Ends a held arrow, by mouse or key, without a further step.
  void cancelPress();

  QSize sizeHint() const override;

 signals:
  // The text changed: by typing, pasting, a step or the rewrite on leaving the field.
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class SpinLineEdit;
  int clamp(long long value) const;
  void setText(const QString& text);
  void leave();
  void queueRepeatStep(int steps);
  void cancelRepeatStep();

  int min_;
  int max_;
  SpinLineEdit* edit_;
  SpinArrow* up_;
  SpinArrow* down_;
  QTimer repeatStep_;  // a key repeat's step, run once the events before it are read
  int repeatSteps_ = 0;
};
