#include "spin_edit_accessible.h"

#include <QAccessibleWidget>

#include "spin_edit.h"

namespace {

class AccessibleSpinEdit : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleSpinEdit(TSpinEdit* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {
    addControllingSignal(QStringLiteral("changed()"));
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return spin()->text();
    if (t == QAccessible::Name && !spin()->accessibleName().isEmpty()) {
      return spin()->accessibleName();
    }
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return spin()->value(); }
  // Written as a step writes: clamped, and only a changed text fires the change.
  void setCurrentValue(const QVariant& value) override { spin()->setValue(value.toInt()); }
  QVariant maximumValue() const override { return spin()->maxValue(); }
  QVariant minimumValue() const override { return spin()->minValue(); }
  QVariant minimumStepSize() const override { return 1; }

  QStringList actionNames() const override {
    QStringList names{increaseAction(), decreaseAction()};
    names << QAccessibleWidget::actionNames();
    return names;
  }
  void doAction(const QString& action) override {
    if (action == increaseAction()) {
      spin()->stepBy(1);
    } else if (action == decreaseAction()) {
      spin()->stepBy(-1);
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  TSpinEdit* spin() const { return static_cast<TSpinEdit*>(widget()); }
};

class AccessibleSpinArrow : public QAccessibleWidget {
 public:
  explicit AccessibleSpinArrow(SpinArrow* arrow) : QAccessibleWidget(arrow, QAccessible::Button) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) static_cast<SpinArrow*>(widget())->click();
  }
};

}  // namespace

QAccessibleInterface* spinEditAccessible(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("TSpinEdit")) {
    return new AccessibleSpinEdit(static_cast<TSpinEdit*>(object));
  }
  if (className == QLatin1String("SpinArrow")) {
    return new AccessibleSpinArrow(static_cast<SpinArrow*>(object));
  }
  return nullptr;
}
