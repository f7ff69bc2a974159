#include "image_view_accessible.h"

#include <QAccessibleWidget>

#include "image_view.h"

namespace {

class AccessibleImageView : public QAccessibleWidget, public QAccessibleImageInterface {
 public:
  explicit AccessibleImageView(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ImageInterface) return static_cast<QAccessibleImageInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return imageDescription();
    return QAccessibleWidget::text(t);
  }

  QString imageDescription() const override { return image()->sizeText(); }
  // The part of the area the picture covers, in the widget's own coordinates.
  QSize imageSize() const override { return image()->shownSize(); }
  QPoint imagePosition() const override { return image()->mapToGlobal(QPoint(0, 0)); }

 private:
  TImage* image() const { return static_cast<TImage*>(widget()); }
};

}  // namespace

QAccessibleInterface* imageViewAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("TImage") && object && object->isWidgetType()) {
    return new AccessibleImageView(static_cast<TImage*>(object));
  }
  return nullptr;
}
