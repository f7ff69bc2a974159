// TApplication: the application object. It takes its title from the executable's name once,
// at start, and carries the program icon. Beside it, what the program's arguments ask for and
// the guard that turns a missing display into a plain message.
//
//   const StartRequest request = readStartArguments({"--", "-odd name.bmp"});
//   // request.kind == StartRequest::kShowWindow, request.fileName == "-odd name.bmp"
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// The title for an executable path: the name after the last folder separator, cut at its
// first full stop, every character after the first lower-cased ("/opt/PIXEL.TOOL" gives
// "Pixel").
QString applicationTitle(const QString& executablePath);

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
};

// What the program's arguments (those after its name) ask for.
struct StartRequest {
  enum Kind { kShowWindow, kShowHelp, kShowVersion, kUsageError };
  Kind kind = kShowWindow;
  QString fileName;  // kShowWindow: the file to load once the window is up, or empty
  QString problem;   // kUsageError: what is wrong with the arguments
};

// Reads the arguments: at most one FILE; "-h"/"--help" and "-V"/"--version" anywhere before
// a "--" win over everything else; any other argument that starts with "-" (but "-" itself)
// is an unknown option; after "--" every argument is a file name.
StartRequest readStartArguments(const QStringList& arguments);

// The answers to --help and --version, each ending in a newline.
QString startHelpText();
QString startVersionText();

// While it lives, a start that finds no display (Qt finds no platform to show windows on)
// ends the program with "quiltora: there is no display to show the window on (REASON)" on
// standard error and exit status 1, instead of Qt's abort. Qt's warnings meanwhile are held
// back: they are the reason when the start fails, and are passed on when the guard ends.
class NoDisplayGuard {
 public:
  NoDisplayGuard();
  ~NoDisplayGuard();
  NoDisplayGuard(const NoDisplayGuard&) = delete;
  NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;
};
