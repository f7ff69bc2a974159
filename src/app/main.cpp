// Quiltora: start-up. Answers --help and --version at once; otherwise makes the application
// object (a missing display ends the program with a message), then the main window, loads the
// file named on the command line as "Load..." would, and runs the event loop until the window
// is closed.
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "PMain.h"
#include "application.h"

namespace {

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int answer(const QString& text, std::FILE* stream, int status) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt looks for a display, so that these answer without one.
  const StartRequest early = readStartArguments(argumentsOf(argc, argv));
  if (early.kind == StartRequest::kShowHelp) return answer(startHelpText(), stdout, 0);
  if (early.kind == StartRequest::kShowVersion) return answer(startVersionText(), stdout, 0);

  std::optional<TApplication> application;
  {
    const NoDisplayGuard guard;
    application.emplace(argc, argv);
  }
  // Qt has taken its own options (-platform, -style, ...) out of argv by now.
  const StartRequest request = readStartArguments(argumentsOf(argc, argv));
  if (request.kind == StartRequest::kUsageError) {
    return answer(QStringLiteral("quiltora: %1 (see quiltora --help)\n").arg(request.problem),
                  stderr, 2);
  }

  TForm1 form;
  form.show();
  if (!request.fileName.isEmpty()) {
    // Once the event loop runs, so that an error box opens over the window, as for a drop.
    const QString name = QFileInfo(request.fileName).absoluteFilePath();
    QTimer::singleShot(0, &form, [&form, name] { form.loadFile(name); });
  }
  return application->exec();
}
