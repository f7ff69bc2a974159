// What screen readers see of a TSpinEdit: a spin box whose value, minimum and maximum they can
// read, that they can set, and that they step with the increase and decrease actions, as
// they do Qt's own spin box. Its arrows are buttons named "Up" and "Down" that they press.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessibility factory for TSpinEdit and its arrows; installed once with
// QAccessible::installFactory.
QAccessibleInterface* spinEditAccessible(const QString& className, QObject* object);
