// The window's two file dialogs, as state that lives with the window, and the seam through
// which they are shown.
//
// `UiSeam` runs the dialogs and the error display. The program uses the real one; tests give
// their own to answer dialogs without a modal loop.
#pragma once

#include <QFileIconProvider>
#include <QString>
#include <QWidget>

// The picture-open dialog: one file of a registered kind, with a preview pane.
struct TOpenPictureDialog {
  QString fileName;     // the full path last confirmed; shown in the name field on opening
  int filterIndex = 1;  // 1-based: the file type selected when last confirmed
  QString filter;       // "text|patterns|text|patterns...", from the registry
};

// The save dialog: no filter, no default extension, no question before replacing a file.
struct TSaveDialog {
  QString fileName;
};

class UiSeam {
 public:
  virtual ~UiSeam() = default;
  // Shows the dialog modally; true when the user confirmed a name (then in `dialog`).
  virtual bool executeOpen(TOpenPictureDialog& dialog, QWidget* parent) = 0;
  virtual bool executeSave(TSaveDialog& dialog, QWidget* parent) = 0;
  // The error display: a modal box with the stop icon, `caption` and `text`.
  virtual void showError(const QString& caption, const QString& text, QWidget* parent) = 0;
};

// The real dialogs and message box.
class DesktopSeam : public UiSeam {
 public:
  bool executeOpen(TOpenPictureDialog& dialog, QWidget* parent) override;
  bool executeSave(TSaveDialog& dialog, QWidget* parent) override;
  void showError(const QString& caption, const QString& text, QWidget* parent) override;
};

// Names the types and icons of the files a dialog lists from their names alone, without
// reading them (a file such as /proc/kmsg would block the dialog for good). The icons are the
// style's own where the system has no icon theme, so that every one of them can be drawn.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
  using QFileIconProvider::icon;
};

class QFileDialog;
class PicturePreviewPane;
// Makes `dialog` the picture-open dialog for `state`, ready to run: its file types, the name
// it starts with, and its preview pane, which it returns.
PicturePreviewPane* setUpOpenDialog(QFileDialog& dialog, const TOpenPictureDialog& state);
// Makes `dialog` the save dialog for `state`: no list of file types, no question before
// replacing a file, the name it starts with.
void setUpSaveDialog(QFileDialog& dialog, const TSaveDialog& state);

// Qt's name filters for a "text|patterns|..." filter, and the texts the list shows.
struct NameFilters {
  QStringList forQt;  // "text (p1 p2)", the patterns Qt matches with
  QStringList shown;  // the texts exactly as the filter gives them
};
NameFilters nameFiltersOf(const QString& filter);
