#include "dialogs.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include "picture_preview.h"

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isDir()) return QStringLiteral("Folder");
  return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
}

namespace {

// Both dialogs list files by name only: nothing in a folder is opened to find its type.
// Their columns of size, type and date are as wide as what they show.
void setUpFileList(QFileDialog& dialog) {
  static NameOnlyIconProvider provider;
  dialog.setIconProvider(&provider);
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    for (int column = 1; column < details->header()->count(); ++column) {
      details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
}

// `wanted`, or as much of it as the screen under `dialog` has room for, frame included.
void sizeToScreen(QWidget& dialog, QSize wanted) {
  const QScreen* where = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  if (where) {
    const int border = dialog.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QSize frame(2 * border,
                      dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    wanted = wanted.boundedTo(where->availableGeometry().size() - frame);
  }
  dialog.resize(wanted);
}

}  // namespace

NameFilters nameFiltersOf(const QString& filter) {
  NameFilters filters;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    QString text = parts[i];
    qsizetype open = text.lastIndexOf(u'(');
    QString description = open >= 0 ? text.left(open).trimmed() : text;
    filters.forQt << QStringLiteral("%1 (%2)").arg(description, patterns);
    filters.shown << text;
  }
  return filters;
}

PicturePreviewPane* setUpOpenDialog(QFileDialog& dialog, const TOpenPictureDialog& state) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setSizeGripEnabled(true);
  setUpFileList(dialog);

  NameFilters filters = nameFiltersOf(state.filter);
  dialog.setNameFilters(filters.forQt);
  // The list shows each type as the registry words it; Qt matches by position.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  if (types) {
    for (int i = 0; i < types->count() && i < filters.shown.size(); ++i) {
      types->setItemText(i, filters.shown[i]);
    }
  }
  int index = std::clamp(state.filterIndex, 1,
                         static_cast<int>(std::max<qsizetype>(1, filters.forQt.size())));
  if (!filters.forQt.isEmpty()) dialog.selectNameFilter(filters.forQt[index - 1]);
  if (types && types->count() >= index) types->setItemText(index - 1, filters.shown[index - 1]);
  if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);

  auto* pane = new PicturePreviewPane(&dialog);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, pane, &PicturePreviewPane::showFile);
  // The file the name field starts with is previewed from the first.
  if (!state.fileName.isEmpty()) pane->showFile(state.fileName);
  // A name typed into the name field is previewed as well.
  if (auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    QObject::connect(nameField, &QLineEdit::textEdited, pane, [&dialog, pane](const QString& text) {
      pane->showFile(text.isEmpty() ? QString() : dialog.directory().absoluteFilePath(text));
    });
  }
  sizeToScreen(dialog, QSize(dialog.sizeHint().width() + 200, dialog.sizeHint().height()));
  return pane;
}

bool DesktopSeam::executeOpen(TOpenPictureDialog& state, QWidget* parent) {
  QFileDialog dialog(parent);
  setUpOpenDialog(dialog, state);
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  state.fileName = dialog.selectedFiles().front();
  if (types) state.filterIndex = types->currentIndex() + 1;
  return true;
}

bool DesktopSeam::executeSave(TSaveDialog& state, QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // an existing file is replaced
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setSizeGripEnabled(true);
  setUpFileList(dialog);
  if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);
  sizeToScreen(dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  state.fileName = dialog.selectedFiles().front();
  return true;
}

void DesktopSeam::showError(const QString& caption, const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
