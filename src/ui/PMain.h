// TForm1: Quiltora's one window. It holds the working picture in `Image1`, the tiling counts
// in "Extend x:" and "Extend y:", the resize group, the preview options, and the buttons that
// load, save and exit. Its handlers read like the steps they perform and leave the picture
// work to the engine.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "check_box.h"
#include "dialogs.h"
#include "group_box.h"
#include "image_view.h"
#include "spin_edit.h"

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // `seam` runs the dialogs and the error display; null for the real ones.
  explicit TForm1(UiSeam* seam = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, as the window lays them out.
  TImage* Image1;
  QPushButton* Button1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  TSpinEdit* SpinEdit1;
  QLabel* Label4;
  TSpinEdit* SpinEdit2;
  QLabel* Label5;
  QLabel* Label6;
  QPushButton* Button2;
  QPushButton* Button3;
  TOpenPictureDialog od;
  TSaveDialog sd;
  TGroupBox* GroupBox1;
  TCheckBox* CheckBox1;
  TCheckBox* CheckBox2;
  TGroupBox* GroupBox2;
  QLabel* Label7;
  TSpinEdit* SpinEdit3;
  TSpinEdit* SpinEdit4;
  QLabel* Label8;
  QPushButton* Button4;

  // The handlers. Each is run through the error display when its event fires; called
  // directly, errors leave it as exceptions.
  void Button1Click();
  void SpinEdit1Change();
  void SpinEdit2Change();
  // Rebuilds the working picture of `image` as a sheet of copies of the file; false when the
  // file does not exist.
  bool TileImage(const QString& fileName, TImage* image);
  void Button2Click();
  void Button3Click();
  void CheckBox1Click();
  void CheckBox2Click();
  // Scales `bmp` to the size given; false, with `bmp` unchanged, when that fails.
  bool ResizeBmp(picture::TBitmap& bmp, int newWidth, int newHeight);
  void Button4Click();

  // Loads `fileName` as if it had been chosen in "Load...", errors in the error display: a
  // dropped file, or the file named on the command line.
  void loadFile(const QString& fileName);

  // Positions and sizes are multiplied by this (the height of "0" in the font over 13).
  double layoutScale() const { return static_cast<double>(fontHeight_) / kDesignFontHeight; }
  QScrollBar* verticalScrollBar() const { return scrollBar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A file dropped onto the window is loaded as if it had been chosen in "Load...".
  // A drop is taken as a copy, never as a move.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  static constexpr int kDesignFontHeight = 13;

  enum Anchor { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
  struct Placement {
    QWidget* control;
    QRect design;  // at 96 pixels per inch, in the window's design size
    int anchors;
  };

  int scaled(int value) const;
  // Lays `control` out at `design` with `anchors` from now on; returns it.
  template <class Control>
  Control* place(Control* control, QRect design, int anchors) {
    placements_.push_back(Placement{control, design, anchors});
    return control;
  }
  void layoutControls();
  void placeOnScreen();
  void setCaption(QLabel* label, const QString& text);
  void showError(const std::exception& error);
  // Runs a handler through the error display.
  void run(void (TForm1::*handler)());
  // The steps of "Load..." once a name is chosen: reads od's file into the working picture.
  void loadChosenFile();
  // Runs the engine's part of a handler with busy feedback; `image` repaints once it is done.
  void runBusy(TImage* image, const std::function<void()>& work);
  void loadGivenFile();
  // Scrolls the control that took the focus into view.
  void showFocused(QWidget* focused);

  QString FFileName;
  QString givenName_;  // the file loadFile is loading
  UiSeam* seam_;
  bool running_ = false;  // a handler is running
  std::unique_ptr<UiSeam> ownSeam_;
  QWidget* content_;
  QScrollBar* scrollBar_;
  int fontHeight_ = kDesignFontHeight;
  std::vector<Placement> placements_;
};
