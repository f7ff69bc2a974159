// What screen readers see of a TImage: an image named by the window ("Picture") whose
// description is the size text of the picture it shows ("256x64", "0x0" with none).
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessibility factory for TImage; installed once with QAccessible::installFactory.
QAccessibleInterface* imageViewAccessible(const QString& className, QObject* object);
