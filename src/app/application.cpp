#include "application.h"

#include <QIcon>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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

StartRequest readStartArguments(const QStringList& arguments) {
  StartRequest request;
  QStringList files;
  QString problem;
  bool options = true;
  for (const QString& argument : arguments) {
    const bool first = request.kind == StartRequest::kShowWindow;
    if (options && argument == u"--") {
      options = false;
    } else if (options && (argument == u"-h" || argument == u"--help")) {
      if (first) request.kind = StartRequest::kShowHelp;
    } else if (options && (argument == u"-V" || argument == u"--version")) {
      if (first) request.kind = StartRequest::kShowVersion;
    } else if (options && argument.size() > 1 && argument.startsWith(u'-')) {
      if (problem.isEmpty()) problem = QStringLiteral("unknown option %1").arg(argument);
    } else {
      files << argument;
    }
  }
  if (request.kind != StartRequest::kShowWindow) return request;
  if (problem.isEmpty() && files.size() > 1) {
    problem = QStringLiteral("one FILE at most, not %1").arg(files.size());
  }
  if (!problem.isEmpty()) {
    request.kind = StartRequest::kUsageError;
    request.problem = problem;
  } else if (!files.isEmpty()) {
    request.fileName = files.front();
  }
  return request;
}

QString startHelpText() {
  return QStringLiteral(
      "Usage: quiltora [FILE]\n"
      "       quiltora --help | --version\n"
      "\n"
      "Shows the Quiltora window, which tiles a picture (BMP, JPEG, icon or metafile) into a\n"
      "grid of copies, scales the sheet if wanted, and saves it as a BMP file. FILE, when\n"
      "given, is loaded as if it had been chosen in \"Load...\".\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "The window needs a display; Qt's own options (such as -platform or -style) are taken\n"
      "too. Exit status: 0 when the window is closed, 1 without a display, 2 for a usage\n"
      "error. The controls and shortcuts are described in \"man quiltora\"; quiltora-tile\n"
      "does the same work from the command line (\"man quiltora-tile\").\n");
}

QString startVersionText() { return QStringLiteral("quiltora " PROJECT_VERSION "\n"); }

namespace {

struct HeldMessage {
  QtMsgType type;
  std::string category;  // copied: the context's strings need not outlive the call
  QString text;
};

std::mutex heldLock;
std::vector<HeldMessage> heldMessages;
QtMessageHandler passOn = nullptr;

// Why no platform could start, from what Qt said on the way. Qt names an unset DISPLAY as an
// empty display name; that is said plainly. The line that a found plugin failed to load only
// repeats the one before it.
QString noDisplayReason() {
  const bool displaySet = !qEnvironmentVariableIsEmpty("DISPLAY");
  QStringList reasons;
  for (const HeldMessage& message : heldMessages) {
    QString text = message.text.trimmed();
    if (text.contains(QLatin1String("even though it was found"))) continue;
    if (!displaySet && text.startsWith(QLatin1String("could not connect to display"))) {
      text = QStringLiteral("DISPLAY is not set");
    }
    if (!text.isEmpty() && !reasons.contains(text)) reasons << text;
  }
  if (reasons.isEmpty() && !displaySet) reasons << QStringLiteral("DISPLAY is not set");
  return reasons.join(QLatin1String("; "));
}

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::lock_guard lock(heldLock);
  if (type == QtFatalMsg) {
    // The only fatal message of a start is Qt's "no Qt platform plugin could be initialized".
    const QString reason = noDisplayReason();
    const QByteArray line =
        QStringLiteral("quiltora: there is no display to show the window on%1\n")
            .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason))
            .toLocal8Bit();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  heldMessages.push_back({type, context.category ? context.category : "", text});
}

}  // namespace

NoDisplayGuard::NoDisplayGuard() {
  const std::lock_guard lock(heldLock);
  heldMessages.clear();
  passOn = qInstallMessageHandler(holdStartMessage);
}

NoDisplayGuard::~NoDisplayGuard() {
  std::vector<HeldMessage> held;
  {
    const std::lock_guard lock(heldLock);
    qInstallMessageHandler(passOn);
    held.swap(heldMessages);
  }
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    if (passOn) {
      passOn(message.type, context, message.text);
    } else {
      qt_message_output(message.type, context, message.text);
    }
  }
}
