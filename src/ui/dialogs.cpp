#include "dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include "picture_preview.h"

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  return QFileIconProvider::icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isDir()) return QStringLiteral("Folder");
  return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
}

namespace {

// The texts a column of the file list shows at its widest, for the folders a picture is
// usually chosen from.
QStringList widestSizes() {
  const QLocale locale = QLocale::system();
  QStringList sizes;
  // The largest number of bytes, KiB, MiB and GiB.
  for (qint64 bytes :
       {qint64{999}, (qint64{1} << 20) - 1, (qint64{1} << 30) - 1, (qint64{1} << 40) - 1}) {
    sizes << locale.formattedDataSize(bytes);
  }
  return sizes;
}

QStringList widestTypes() {
  QStringList types{QStringLiteral("Folder")};
  const QMimeDatabase mimes;
  for (const char* name : {"a.bmp", "a.jpg", "a.ico", "a.emf", "a.wmf", "a"}) {
    types << mimes.mimeTypeForFile(QString::fromLatin1(name), QMimeDatabase::MatchExtension)
                 .comment();
  }
  return types;
}

QStringList widestDates() {
  // Every month's name, at a day and a time of two digits each.
  const QLocale locale = QLocale::system();
  QStringList dates;
  for (int month = 1; month <= 12; ++month) {
    dates << locale.toString(QDateTime(QDate(2028, month, 28), QTime(20, 58, 58)),
                             QLocale::ShortFormat);
  }
  return dates;
}

int widestText(const QFontMetrics& metrics, const QStringList& texts) {
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  return widest;
}

// The room the details view needs: `columns` for the size, type and date columns at their
// widest usual texts (its frame and scroll bar included), and for the name about two dozen
// characters at best (`name`), a dozen at least (`leastName`).
struct DetailsRoom {
  int columns = 0;
  int name = 0;
  int leastName = 0;
};

DetailsRoom detailsRoom(const QTreeView& details) {
  const QFontMetrics metrics = details.fontMetrics();
  const QStyle* style = details.style();
  // The item's text margins, and a character to spare.
  const int padding =
      2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &details) + 1) +
      metrics.averageCharWidth();
  DetailsRoom room;
  const int nameBase = details.iconSize().width() + padding;
  room.name = nameBase + metrics.averageCharWidth() * 24;
  room.leastName = nameBase + metrics.averageCharWidth() * 12;
  const QHeaderView* header = details.header();
  const QStringList widest[] = {widestSizes(), widestTypes(), widestDates()};
  for (int column = 1; column < header->count() && column <= 3; ++column) {
    room.columns += std::max(header->sectionSizeHint(column),
                             widestText(metrics, widest[column - 1]) + padding);
  }
  room.columns +=
      style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &details) + 2 * details.frameWidth();
  return room;
}

// Both dialogs list files by name only: nothing in a folder is opened to find its type.
// The columns of size, type and date are as wide as what they show; the name takes the rest.
void setUpFileList(QFileDialog& dialog) {
  static NameOnlyIconProvider provider;
  dialog.setIconProvider(&provider);
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
}

// The name field shows the full path of the name the dialog starts with (its folder is the
// one the dialog opens in), selected, so that typing replaces it.
void startWithName(QFileDialog& dialog, const QString& fileName) {
  if (fileName.isEmpty()) return;
  dialog.selectFile(fileName);
  if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    field->setText(fileName);
    field->selectAll();
  }
}

// Opens `dialog` at a size that shows every column of its file list and every text beside
// it, or as much of that as the screen under it has room for, frame included. On a narrow
// screen the name column gives up some of its room first, then the side list of places (it
// is folded away when it cannot be narrower, and can be dragged out again), so that the
// columns stay whole.
void sizeToShowColumns(QFileDialog& dialog) {
  QSize wanted = dialog.sizeHint();
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  const bool split = details && splitter && splitter->count() == 2;
  DetailsRoom room;
  int sideWidth = 0;
  if (split) {
    // The places are as wide as their entries; the file list gets the rest.
    QWidget* side = splitter->widget(0);
    sideWidth = side->sizeHint().width();
    if (auto* places = qobject_cast<QAbstractItemView*>(side)) {
      sideWidth = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 4;
    }
    room = detailsRoom(*details);
    const int splitterWanted = sideWidth + splitter->handleWidth() + room.columns + room.name;
    wanted.rwidth() += std::max(0, splitterWanted - splitter->sizeHint().width());
  }
  const QScreen* where = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  if (where) {
    const int border = dialog.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QSize frame(2 * border,
                      dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    const QSize screenRoom = where->availableGeometry().size() - frame;
    const int lacking = wanted.width() - screenRoom.width() - (room.name - room.leastName);
    if (split && lacking > 0) {
      const int least = splitter->widget(0)->minimumSizeHint().width();
      sideWidth = sideWidth - lacking >= least ? sideWidth - lacking : 0;
    }
    wanted = wanted.boundedTo(screenRoom);
  }
  dialog.resize(wanted);
  if (split) {
    dialog.layout()->activate();
    splitter->setCollapsible(0, sideWidth == 0);
    splitter->setSizes({sideWidth, std::max(0, splitter->width() - sideWidth)});
  }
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
  startWithName(dialog, state.fileName);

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
  sizeToShowColumns(dialog);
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

void setUpSaveDialog(QFileDialog& dialog, const TSaveDialog& state) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // an existing file is replaced
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setSizeGripEnabled(true);
  setUpFileList(dialog);
  // No list of file types: every file is listed, and none is offered.
  for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
    if (auto* part = dialog.findChild<QWidget*>(QString::fromLatin1(name))) part->hide();
  }
  startWithName(dialog, state.fileName);
  sizeToShowColumns(dialog);
}

bool DesktopSeam::executeSave(TSaveDialog& state, QWidget* parent) {
  QFileDialog dialog(parent);
  setUpSaveDialog(dialog, state);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  state.fileName = dialog.selectedFiles().front();
  return true;
}

void DesktopSeam::showError(const QString& caption, const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
