// TApplication: the application object. It takes its title from the executable's name once,
// at start, and carries the program icon.
#pragma once

#include <QApplication>
#include <QString>

// The title for an executable path: the name after the last folder separator, cut at its
// first full stop, every character after the first lower-cased ("/opt/PIXEL.TOOL" gives
// "Pixel").
QString applicationTitle(const QString& executablePath);

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
};
