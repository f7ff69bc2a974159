#include "application.h"

#include <QIcon>
#include <QRegularExpression>

QString applicationTitle(const QString& executablePath) {
  QString name = executablePath.left(255);
  name = name.mid(name.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\]"))) + 1);
  qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The name, not the display name: Qt would add a display name to every window caption.
  setApplicationName(applicationTitle(applicationFilePath()));
  setApplicationVersion(QStringLiteral(PROJECT_VERSION));
  setWindowIcon(QIcon(QStringLiteral(":/quiltora.xpm")));
}
