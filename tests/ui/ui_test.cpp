// The window on the offscreen platform: the spin-edit rules, the layout, the drawing
// rectangle and every handler, with dialogs and the error display answered through the seam.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

#include "PMain.h"
#include "application.h"
#include "core/bitmap.h"
#include "bmp/bmp_writer.h"
#include "busy.h"
#include "io/byte_source.h"
#include "core/errors.h"
#include "picture_preview.h"

namespace {

// Another window takes the activation from `from` (as another application's window does)
// and keeps it until it goes.
class OtherWindow {
 public:
  // Shows a 100 by 100 window and waits for it to be activated; active_ records whether that
  // happened, and destroying the object gives the activation back.
  OtherWindow() {
    window_.setWindowTitle(QStringLiteral("another application"));
    window_.resize(100, 100);
    window_.show();
    window_.activateWindow();
    active_ = QTest::qWaitForWindowActive(&window_);
  }
  bool active() const { return active_; }

 private:
  QWidget window_;
  bool active_ = false;
};

// Collects what the program logs while it lives. The offscreen platform's own notice that it
// cannot pass size limits to a window is no message of the program's.
class LoggedMessages {
 public:
  // Installs collect, keeping the previous handler to put back on destruction.
  LoggedMessages() { previous_ = qInstallMessageHandler(&LoggedMessages::collect); }
  ~LoggedMessages() { qInstallMessageHandler(previous_); }
  // A function-local static, since a plain handler function cannot reach an object; the list
  // outlives each collector and must be cleared by hand.
  static QStringList& messages() {
    static QStringList logged;
    return logged;
  }

 private:
  // Drops only the offscreen platform's own notice; every other message is kept.
  static void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (!text.startsWith(QLatin1String("This plugin does not support"))) messages() << text;
  }
  QtMessageHandler previous_;
};

// A failed QVERIFY here returns from this helper only, leaving the calling slot to go on.
void reactivate(QWidget* window) {
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
}

// Stands in for the file dialogs and the error box: it records what each was shown and answers as
// the user would.
class FakeSeam : public UiSeam {
 public:
  std::optional<QString> openAnswer;  // no value: the user cancels
  int openFilterIndex = 1;
  std::optional<QString> saveAnswer;
  QStringList openShown;  // the name field at each opening
  QList<int> openFilterShown;
  QStringList saveShown;
  QStringList errors;
  QStringList captions;
  bool boxTakesFocus = false;  // the error box is a window that takes the activation

  // Records the name and filter shown, then, unless cancelling, writes the answer back into the
  // dialog's state as a chosen file.
  bool executeOpen(TOpenPictureDialog& dialog, QWidget*) override {
    openShown << dialog.fileName;
    openFilterShown << dialog.filterIndex;
    if (!openAnswer) return false;
    dialog.fileName = *openAnswer;
    dialog.filterIndex = openFilterIndex;
    return true;
  }
  // Records the name shown and writes the save answer back, or cancels when none is set.
  bool executeSave(TSaveDialog& dialog, QWidget*) override {
    saveShown << dialog.fileName;
    if (!saveAnswer) return false;
    dialog.fileName = *saveAnswer;
    return true;
  }
  // Records caption and text; with boxTakesFocus set, another window briefly takes the activation
  // and the parent is then reactivated, so the window sees its focus leave and come back as around
  // a real modal box.
  void showError(const QString& caption, const QString& text, QWidget* parent) override {
    captions << caption;
    errors << text;
    if (boxTakesFocus) {
      {
        OtherWindow box;
        QVERIFY(box.active());
      }
      reactivate(parent);
    }
  }
};

// A 24-bit BMP of `width` by `height` whose pixel (x, y) has red x and green y.
QByteArray gradientBmp(int width, int height) {
  // Bottom-up 24-bit bitmap; red and green are x and y cut to a byte, so past 256 pixels they
  // wrap.
  picture::BitmapFormat format;
  format.pixelFormat = picture::PixelFormat::Bits24;
  picture::TBitmap bitmap = picture::TBitmap::create(width, height, false, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bitmap.setPixel(
          x, y, picture::Color{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0});
    }
  }
  picture::MemorySink sink;
  picture::writeBmp(bitmap, sink);
  // Copies the written bytes out of the memory sink.
  return QByteArray(reinterpret_cast<const char*>(sink.bytes().data()),
                    static_cast<qsizetype>(sink.bytes().size()));
}

// Truncates any earlier content; a failed open returns from this helper only.
void writeFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The design's places and sizes hold for a window font 13 pixels high, which the stand-in for
// "MS Sans Serif" is on the machines the suite is made on. With another font the window is laid
// out at another scale, and a slot that checks those places has nothing to compare.
#define SKIP_UNLESS_THE_DESIGN_FONT()                                                 \
  if (form_->layoutScale() != 1.0)                                                    \
  QSKIP(qPrintable(QStringLiteral("the window's font is %1 pixels high here, not 13") \
                       .arg(form_->layoutScale() * 13)))

// An empty array when the file cannot be opened, so size checks fail instead of stopping.
QByteArray readFile(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

class UiTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void spinTextValue_data();
  void spinTextValue();
  void typingFiresAChangePerEdit_data();
  void typingFiresAChangePerEdit();
  void steppingAndKeys();
  void arrowButtonsStepOnReleaseAndRepeat();
  void leavingTheFieldOnlyBetweenControls_data();
  void leavingTheFieldOnlyBetweenControls();
  void anErrorBoxEndsAHeldArrow();
  void keyRepeatsWaitingBehindAStepAreOne();

  void returnAndEnterPressAFocusedButton_data();
  void returnAndEnterPressAFocusedButton();
  void shortcutsRunTheHandlers();
  void saveShortcutCorrectsATypedCountFirst_data();
  void saveShortcutCorrectsATypedCountFirst();
  void focusedControlScrollsIntoView();
  void droppedFileLoadsAsIfChosen();
  void aDropIsTakenAsACopy();
  void aCheckBoxTicksAnywhereInItsRectangle();
  void screenReadersSeeAndStepTheFields();
  void screenReadersSeeThePictureAndTheArrows();
  void longWorkShowsTheBusyCursor();

  void startsEmptyWithoutChangeEvents();
  void layoutFollowsTheWindow();
  void controlsSitWhereTheTableSays_data();
  void controlsSitWhereTheTableSays();
  void scrollsWhenLowerThanTheControls();
  void drawingRectangle_data();
  void drawingRectangle();
  void paintsThePictureAtTheTopLeft();
  void picturesAreDrawnInScreenPixels_data();
  void picturesAreDrawnInScreenPixels();

  void loadOutcomes();
  void aJpegThatFailsToDecodeKeepsThePicture();
  void openDialogPreviewsItsStartingName();
  void dialogsStartWithTheFullPathAndShowTheirColumns_data();
  void dialogsStartWithTheFullPathAndShowTheirColumns();
  void dialogsNameTypesFromNamesOnly();
  void tilingOnEveryCountChange();
  void tilingErrorsAndMissingFiles();
  void negativeProductsGiveAnEmptyPicture();
  void resizeOutcomes();
  void saveNameRuleAndOutcomes();
  void exitClosesTheWindow();
  void applicationTitle_data();
  void applicationTitle();
  void startArguments_data();
  void startArguments();

 private:
  void activate();

  // One temporary folder for the whole test object: slots reuse its file names and overwrite each
  // other's files.
  QTemporaryDir dir_;
  // Made new for each slot by init and deleted by cleanup.
  FakeSeam* seam_ = nullptr;
  TForm1* form_ = nullptr;
};

// The seam is made first because the window is built on it.
void UiTest::init() {
  seam_ = new FakeSeam;
  form_ = new TForm1(seam_);
}

// The window goes before the seam it points at.
void UiTest::cleanup() {
  delete form_;
  delete seam_;
  form_ = nullptr;
  seam_ = nullptr;
}

// Shows the window and waits until it is active, which focus and key tests need.
void UiTest::activate() {
  form_->show();
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_));
}

void UiTest::spinTextValue_data() {
  QTest::addColumn<QString>("text");
  // Values below the minimum are read as typed; text that does not parse reads as the minimum, 1.
  QTest::addColumn<int>("value");  // with a minimum of 1
  QTest::newRow("plain") << "42" << 42;
  QTest::newRow("leading zeros") << "007" << 7;
  QTest::newRow("plus sign") << "+7" << 7;
  QTest::newRow("leading space") << " 7" << 7;
  // A trailing space does not parse, while a leading one does.
  QTest::newRow("trailing space") << "7 " << 1;
  QTest::newRow("empty") << "" << 1;
  QTest::newRow("lone minus") << "-" << 1;
  QTest::newRow("negative") << "-5" << -5;
  QTest::newRow("zero") << "0" << 0;
  QTest::newRow("decimal separator") << "1.5" << 1;
  QTest::newRow("letter") << "5a" << 1;
  // Hex may start with "$", "0x" or "X".
  QTest::newRow("dollar hex") << "$1F" << 31;
  QTest::newRow("0x hex") << "0x1f" << 31;
  QTest::newRow("x hex") << "X10" << 16;
  // Eight hex digits are taken as a 32-bit pattern, so all ones is -1.
  QTest::newRow("hex pattern") << "$FFFFFFFF" << -1;
  // Nine hex digits do not fit 32 bits and read as the minimum.
  QTest::newRow("hex too long") << "$100000000" << 1;
  QTest::newRow("prefix without digits") << "0x" << 1;
  QTest::newRow("above 32 bits") << "2147483648" << 1;
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  QTest::newRow("lowest") << "-2147483648" << -2147483647 - 1;
}

// A field of range 1 to 100; its value is read straight from the editor's text.
void UiTest::spinTextValue() {
  QFETCH(QString, text);
  QFETCH(int, value);
  TSpinEdit spin(1, 100);
  spin.editor()->setText(text);
  QCOMPARE(spin.value(), value);
}

void UiTest::typingFiresAChangePerEdit_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QList<int>>("valuesRead");  // at each change event
  QTest::addColumn<QString>("textAfterLeaving");
  // "5", "50" and "500" each fire a change; leaving clamps 500 to 100, which fires a fourth.
  QTest::newRow("5 0 0 over the selection") << "500" << QList<int>{5, 50, 500, 100} << "100";
  // A lone "-" reads 1, "-5" reads -5, and leaving raises it to 1.
  QTest::newRow("minus 5") << "-5" << QList<int>{1, -5, 1} << "1";
  // The letter and Return change no text, so only two changes fire.
  QTest::newRow("letters and Enter are dropped") << "4x\r2" << QList<int>{4, 42} << "42";
  // "0" and "00" read 0 without correction; leaving with 7 in range keeps the typed "007".
  QTest::newRow("in range stays") << "007" << QList<int>{0, 0, 7} << "007";
}

void UiTest::typingFiresAChangePerEdit() {
  QFETCH(QString, typed);
  QFETCH(QList<int>, valuesRead);
  QFETCH(QString, textAfterLeaving);
  activate();
  QList<int> read;
  connect(form_->SpinEdit1, &TSpinEdit::changed, this, [&] { read << form_->SpinEdit1->value(); });
  form_->SpinEdit1->editor()->setFocus(Qt::TabFocusReason);  // selects the whole text
  for (QChar c : typed) {
    // A carriage return in the data stands for the Return key.
    if (c == u'\r') {
      QTest::keyClick(form_->SpinEdit1->editor(), Qt::Key_Return);
    } else {
      QTest::keyClicks(form_->SpinEdit1->editor(), QString(c));
    }
  }
  // Focus moving to another control is what counts as leaving the field.
  form_->Button1->setFocus(Qt::TabFocusReason);
  QCOMPARE(form_->SpinEdit1->text(), textAfterLeaving);
  QCOMPARE(read, valuesRead);
}

void UiTest::steppingAndKeys() {
  activate();
  TSpinEdit* spin = form_->SpinEdit2;
  QSignalSpy changes(spin, &TSpinEdit::changed);
  spin->editor()->setFocus(Qt::TabFocusReason);
  // Clearing fires the first change.
  spin->editor()->clear();  // reads as 1
  QCOMPARE(changes.count(), 1);
  // Up gives 2 (change 2); the first Down gives 1 (change 3); the second Down is at the bound and
  // fires nothing.
  QTest::keyClick(spin->editor(), Qt::Key_Up);
  QCOMPARE(spin->text(), QStringLiteral("2"));
  QTest::keyClick(spin->editor(), Qt::Key_Down);
  QTest::keyClick(spin->editor(), Qt::Key_Down);  // at the bound: nothing
  QCOMPARE(spin->text(), QStringLiteral("1"));
  QCOMPARE(changes.count(), 3);
  // The set text fires change 4; Up at the maximum of 100 changes nothing.
  spin->editor()->setText(QStringLiteral("100"));
  QTest::keyClick(spin->editor(), Qt::Key_Up);
  QCOMPARE(spin->text(), QStringLiteral("100"));
  QCOMPARE(changes.count(), 4);
  // Leaving with an empty field keeps it empty.
  spin->editor()->clear();
  form_->Button1->setFocus(Qt::TabFocusReason);
  QCOMPARE(spin->text(), QString());
  // An empty field still reads as the minimum.
  QCOMPARE(spin->value(), 1);
}

void UiTest::arrowButtonsStepOnReleaseAndRepeat() {
  activate();
  TSpinEdit* spin = form_->SpinEdit1;
  // The first arrow child is expected to be the up arrow, which isUp confirms.
  auto* up = spin->findChildren<SpinArrow*>().at(0);
  QVERIFY(up->isUp());
  // Pressing the arrow moves focus to the editor, but the step waits for the release.
  QTest::mousePress(up, Qt::LeftButton);
  QVERIFY(spin->editor()->hasFocus());
  QTest::mouseRelease(up, Qt::LeftButton);
  QCOMPARE(spin->text(), QStringLiteral("2"));
  // Held: steps after 400 ms and then every 100 ms, and once more on release. The arrow's
  // timer tells which wait is running.
  auto* repeat = up->findChild<QTimer*>();
  QVERIFY(repeat);
  QElapsedTimer held;
  QTest::mousePress(up, Qt::LeftButton);
  held.start();
  QVERIFY(repeat->isActive());
  QCOMPARE(repeat->interval(), 400);
  // The first repeat waits 400 ms, allowing up to 2 s on a slow machine.
  QTRY_COMPARE_WITH_TIMEOUT(spin->text(), QStringLiteral("3"), 2000);
  QVERIFY(held.elapsed() >= 380);  // a coarse timer fires at most 5% early
  QVERIFY(repeat->isActive());
  // After the first repeat the timer is set to 100 ms.
  QCOMPARE(repeat->interval(), 100);
  QTRY_COMPARE_WITH_TIMEOUT(spin->text(), QStringLiteral("4"), 2000);
  QVERIFY(repeat->isActive());
  QCOMPARE(repeat->interval(), 100);
  QTest::mouseRelease(up, Qt::LeftButton);
  QVERIFY(!repeat->isActive());
  // The release adds one step after the value 4; slow timers may add more, hence at least 5.
  QVERIFY(spin->value() >= 5);
}

void UiTest::leavingTheFieldOnlyBetweenControls_data() {
  // The file is rewritten after loading when this is false, so every tiling fails.
  QTest::addColumn<bool>("tiles");          // false: the file turns out not to be a BMP
  QTest::addColumn<qint64>("memoryLimit");  // 0: none
  QTest::addColumn<QString>("typed");       // into "Extend x:", its text selected
  QTest::addColumn<QString>("away");        // how the focus leaves afterwards, if at all
  QTest::addColumn<QString>("text");        // the field's text at the end
  QTest::addColumn<QString>("size");        // "New size:" at the end
  QTest::addColumn<int>("errors");          // error boxes shown
  // The error boxes take the focus themselves.
  QTest::newRow("0 with a file that fails: one box") << false << qint64{0} << "0"
                                                     << ""
                                                     << "0"
                                                     << "8x8" << 1;
  // Under a 1 MiB cap, counts 9, 99 and 999 tile (999 * 8 = 7992 wide); each longer count, from
  // 9999 to 99999999, fails with a box: five in all.
  QTest::newRow("99999999 past the memory: no sheet behind the boxes")
      << true << qint64{1 << 20} << "99999999"
      << ""
      << "99999999"
      << "7992x8" << 5;
  // Activation going to another application is no leaving: 500 stays and tiles 500 * 8 = 4000
  // wide.
  QTest::newRow("500, then another application") << true << qint64{0} << "500"
                                                 << "other window"
                                                 << "500"
                                                 << "4000x8" << 0;
  QTest::newRow("500, then the window closes") << true << qint64{0} << "500"
                                               << "close"
                                               << "500"
                                               << "4000x8" << 0;
  // Tab moves to the next control, so 500 is clamped to 100 and the sheet is 800 wide.
  QTest::newRow("500, then Tab to the next control") << true << qint64{0} << "500"
                                                     << "tab"
                                                     << "100"
                                                     << "800x8" << 0;
}

void UiTest::leavingTheFieldOnlyBetweenControls() {
  QFETCH(bool, tiles);
  QFETCH(qint64, memoryLimit);
  QFETCH(QString, typed);
  QFETCH(QString, away);
  QFETCH(QString, text);
  QFETCH(QString, size);
  QFETCH(int, errors);
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 8));
  seam_->openAnswer = name;
  // The first load uses the intact BMP, so there is a picture whose file tiling rereads.
  form_->Button1->click();
  if (!tiles) writeFile(name, QByteArray("GIF89a and more"));
  seam_->boxTakesFocus = true;
  activate();

  TSpinEdit* spin = form_->SpinEdit1;
  spin->editor()->setFocus(Qt::TabFocusReason);
  // The cap is set after the load so that it only touches the tilings the typing causes.
  picture::setMemoryLimit(static_cast<std::size_t>(memoryLimit));
  QTest::keyClicks(spin->editor(), typed);
  if (away == QLatin1String("other window")) {
    // Another window takes the activation while the field still has its typed text.
    OtherWindow other;
    QVERIFY(other.active());
    QCOMPARE(spin->text(), text);
  } else if (away == QLatin1String("close")) {
    form_->close();
  } else if (away == QLatin1String("tab")) {
    QTest::keyClick(spin->editor(), Qt::Key_Tab);
  }
  // Removed before the checks, since a failing QCOMPARE returns and would leave the cap on for
  // later slots.
  picture::setMemoryLimit(0);
  QCOMPARE(spin->text(), text);
  QCOMPARE(form_->Label6->text(), size);
  QCOMPARE(seam_->errors.size(), errors);
  if (away == QLatin1String("other window")) {
    // Back again: the text is as it was typed, not selected.
    reactivate(form_);
    QVERIFY(spin->editor()->hasFocus());
    QCOMPARE(spin->editor()->selectedText(), QString());
    QCOMPARE(spin->text(), text);
  }
}

void UiTest::anErrorBoxEndsAHeldArrow() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 8));
  seam_->openAnswer = name;
  form_->Button1->click();
  writeFile(name, QByteArray("GIF89a and more"));
  seam_->boxTakesFocus = true;
  activate();
  auto* up = form_->SpinEdit1->findChildren<SpinArrow*>().at(0);
  // The press itself does not step; the first repeat after 400 ms steps to 2, fails to tile and
  // opens the box.
  QTest::mousePress(up, Qt::LeftButton);
  // The first repeat steps, fails and opens the box, which ends the press.
  QTRY_COMPARE_WITH_TIMEOUT(seam_->errors.size(), 1, 5000);
  // The box ended the press, so the arrow is no longer down.
  QVERIFY(!up->isDown());
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("2"));
  // The release, over the arrow, belongs to a press that is over: no step.
  QTest::mouseRelease(up, Qt::LeftButton);
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("2"));
  QCOMPARE(seam_->errors.size(), 1);
}

void UiTest::keyRepeatsWaitingBehindAStepAreOne() {
  activate();
  TSpinEdit* spin = form_->SpinEdit1;
  spin->editor()->setFocus(Qt::TabFocusReason);
  // Events are posted, not sent, so they queue up behind one another as during a slow step.
  auto post = [&](QEvent::Type type, bool autoRepeat) {
    QCoreApplication::postEvent(
        spin->editor(), new QKeyEvent(type, Qt::Key_Up, Qt::NoModifier, QString(), autoRepeat));
  };
  // A repeat on its own steps once, as a held key does while the window keeps up.
  post(QEvent::KeyPress, true);
  QTRY_COMPARE(spin->text(), QStringLiteral("2"));
  // Repeats that piled up while a step ran are one step...
  for (int i = 0; i < 5; ++i) post(QEvent::KeyPress, true);
  QTRY_COMPARE(spin->text(), QStringLiteral("3"));
  // Another pass checks that no queued repeat steps later.
  QCoreApplication::processEvents();
  QCOMPARE(spin->text(), QStringLiteral("3"));
  // ...and none at all when the key was let go behind them: the value at release stays.
  for (int i = 0; i < 5; ++i) post(QEvent::KeyPress, true);
  post(QEvent::KeyRelease, false);
  // Two passes let the queued repeats and the release all be handled.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QCOMPARE(spin->text(), QStringLiteral("3"));
}

void UiTest::returnAndEnterPressAFocusedButton_data() {
  QTest::addColumn<int>("key");
  // Keys and modifiers are kept as ints and cast back.
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Return") << int{Qt::Key_Return} << int{Qt::NoModifier};
  QTest::newRow("Enter") << int{Qt::Key_Enter} << int{Qt::NoModifier};
  // A real keypad's Enter carries the keypad flag.
  QTest::newRow("keypad Enter") << int{Qt::Key_Enter} << int{Qt::KeypadModifier};
  QTest::newRow("Space") << int{Qt::Key_Space} << int{Qt::NoModifier};
}

void UiTest::returnAndEnterPressAFocusedButton() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  const auto pressed = static_cast<Qt::Key>(key);
  const auto flags = static_cast<Qt::KeyboardModifiers>(modifiers);
  activate();
  form_->Button1->setFocus(Qt::TabFocusReason);
  // Button1 opens the open dialog, which the seam cancels.
  QTest::keyClick(form_->Button1, pressed, flags);
  QCOMPARE(seam_->openShown.size(), 1);
  form_->Button2->setFocus(Qt::TabFocusReason);
  // Button2 opens the save dialog, also cancelled.
  QTest::keyClick(form_->Button2, pressed, flags);
  QCOMPARE(seam_->saveShown.size(), 1);
  // Enter in a spin edit still only beeps.
  form_->SpinEdit1->editor()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form_->SpinEdit1->editor(), pressed, flags);
  // Still two dialogs in all: the key in the spin edit opened none.
  QCOMPARE(seam_->openShown.size() + seam_->saveShown.size(), 2);
}

void UiTest::shortcutsRunTheHandlers() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 8));
  activate();
  // From a field with a count typed out of range: the shortcut's button takes the focus, as
  // a click does, so the count is brought into range first.
  form_->SpinEdit1->editor()->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(form_->SpinEdit1->editor(), QStringLiteral("500"));
  seam_->openAnswer = name;
  // Ctrl+O opens with the BMP chosen.
  QTest::keySequence(form_, QKeySequence(QStringLiteral("Ctrl+O")));
  QCOMPARE(seam_->openShown.size(), 1);
  QCOMPARE(form_->Label6->text(), QStringLiteral("8x8"));
  // 500 was clamped to 100 before the load; the label shows 8x8 because a load applies no count.
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("100"));
  QCOMPARE(QApplication::focusWidget(), form_->Button1);
  form_->SpinEdit1->editor()->setText(QStringLiteral("1"));
  // A name without extension is saved as out.bmp.
  seam_->saveAnswer = dir_.filePath(QStringLiteral("out"));
  QTest::keySequence(form_, QKeySequence(QStringLiteral("Ctrl+S")));
  // A 54-byte header and 8 rows of 24 bytes, already a multiple of 4: 246 bytes.
  QCOMPARE(readFile(dir_.filePath(QStringLiteral("out.bmp"))).size(), 54 + 8 * 8 * 3);
  // Ctrl+Q closes the window.
  QTest::keySequence(form_, QKeySequence(QStringLiteral("Ctrl+Q")));
  QVERIFY(!form_->isVisible());
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::saveShortcutCorrectsATypedCountFirst_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("corrected");
  QTest::addColumn<int>("copies");
  QTest::newRow("past the top") << "101" << "100" << 100;
  QTest::newRow("zero") << "0" << "1" << 1;
}

void UiTest::saveShortcutCorrectsATypedCountFirst() {
  QFETCH(QString, typed);
  QFETCH(QString, corrected);
  QFETCH(int, copies);
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(4, 4));
  activate();
  seam_->openAnswer = name;
  form_->Button1->click();
  form_->SpinEdit1->editor()->setFocus(Qt::TabFocusReason);
  // Selecting everything makes the typed text replace the old count.
  form_->SpinEdit1->editor()->selectAll();
  QTest::keyClicks(form_->SpinEdit1->editor(), typed);
  const QString out = dir_.filePath(QStringLiteral("sheet.bmp"));
  seam_->saveAnswer = out;
  QTest::keySequence(form_, QKeySequence(QStringLiteral("Ctrl+S")));
  QCOMPARE(form_->SpinEdit1->text(), corrected);
  // The sheet is the 4-pixel tile times the corrected count across.
  QCOMPARE(form_->Label6->text(), QStringLiteral("%1x4").arg(4 * copies));
  // 24 bits a pixel, rows padded to 4 bytes.
  QCOMPARE(readFile(out).size(), 54 + ((4 * copies * 3 + 3) / 4 * 4) * 4);
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::focusedControlScrollsIntoView() {
  activate();
  // 200 pixels high is less than the controls need, so a vertical scroll bar appears.
  form_->resize(435, 200);
  QScrollBar* bar = form_->verticalScrollBar();
  QVERIFY(bar->isVisible());
  form_->Button1->setFocus(Qt::TabFocusReason);
  // Button1 is at the top, so focusing it does not scroll.
  QCOMPARE(bar->value(), 0);
  // True when the control's rectangle, in window coordinates, lies wholly inside the window.
  auto visible = [&](QWidget* control) {
    const QRect shown(control->mapTo(form_, QPoint(0, 0)), control->size());
    return QRect(0, 0, form_->width(), form_->height()).contains(shown);
  };
  for (QWidget* control : std::initializer_list<QWidget*>{
           form_->Button3, form_->SpinEdit3->editor(), form_->SpinEdit1->editor()}) {
    control->setFocus(Qt::TabFocusReason);
    QVERIFY2(visible(control), qPrintable(control->objectName()));
  }
}

void UiTest::droppedFileLoadsAsIfChosen() {
  const QString good = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(good, gradientBmp(64, 32));
  const QString gone = dir_.filePath(QStringLiteral("gone.bmp"));
  // Sends the enter event and only then, if it was accepted, the drop, as a real drag does; the
  // data is deleted after both.
  auto drag = [&](const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_, &enter);
    bool accepted = enter.isAccepted();
    if (accepted) {
      QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form_, &drop);
    }
    delete data;
    return accepted;
  };
  struct Case {
    const char* what;
    QList<QUrl> urls;
    bool accepted;
    QString size;   // "New size:" afterwards
    QString error;  // the box shown, if any
  };
  // A single local file is taken; two files and a web address are refused at entry; a file that is
  // gone is taken and then fails to load with a box.
  const Case cases[] = {
      {"a BMP file", {QUrl::fromLocalFile(good)}, true, "64x32", {}},
      {"two files", {QUrl::fromLocalFile(good), QUrl::fromLocalFile(good)}, false, "64x32", {}},
      {"a web address", {QUrl(QStringLiteral("https://example.org/a.bmp"))}, false, "64x32", {}},
      {"a file that is gone",
       {QUrl::fromLocalFile(gone)},
       true,
       "64x32",
       QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(gone)},
  };
  for (const Case& c : cases) {
    const qsizetype errors = seam_->errors.size();
    QCOMPARE(drag(c.urls), c.accepted);
    QCOMPARE(form_->Label6->text(), c.size);
    QCOMPARE(seam_->errors.size(), errors + (c.error.isEmpty() ? 0 : 1));
    if (!c.error.isEmpty()) QCOMPARE(seam_->errors.last(), c.error);
  }
  // The dialog opens with the dropped name, and the counts work on the dropped file.
  QCOMPARE(form_->od.fileName, gone);
  QVERIFY(drag({QUrl::fromLocalFile(good)}));
  QCOMPARE(form_->od.fileName, good);
  form_->SpinEdit1->editor()->setText(QStringLiteral("3"));
  // Three across from the dropped 64 by 32 file gives 192 by 32.
  QCOMPARE(form_->Label6->text(), QStringLiteral("192x32"));
  form_->Button1->click();
  QCOMPARE(seam_->openShown.last(), good);
}

void UiTest::aDropIsTakenAsACopy() {
  const QString good = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(good, gradientBmp(16, 8));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(good)});
  struct Case {
    const char* what;
    Qt::DropActions offered;
    Qt::KeyboardModifiers held;  // Shift proposes a move
    bool accepted;
    const char* size;  // "New size:" afterwards
  };
  // A move alone is refused; once a copy is on offer the drop is taken as a copy, even with Shift
  // proposing a move.
  const Case cases[] = {
      {"move only: refused", Qt::MoveAction, Qt::NoModifier, false, "0x0"},
      {"copy, move and link, a move proposed", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
       Qt::ShiftModifier, true, "16x8"},
      {"copy only", Qt::CopyAction, Qt::NoModifier, true, "16x8"},
  };
  for (const Case& c : cases) {
    // Enter, move and drop, in the order a real drag sends them.
    QDragEnterEvent enter(QPoint(20, 20), c.offered, &data, Qt::LeftButton, c.held);
    QCoreApplication::sendEvent(form_, &enter);
    QDragMoveEvent move(QPoint(30, 30), c.offered, &data, Qt::LeftButton, c.held);
    QCoreApplication::sendEvent(form_, &move);
    QDropEvent drop(QPointF(30, 30), c.offered, &data, Qt::LeftButton, c.held);
    QCoreApplication::sendEvent(form_, &drop);
    // Every one of the three events must be accepted or refused alike.
    for (const QDropEvent* event : {static_cast<QDropEvent*>(&enter),
                                    static_cast<QDropEvent*>(&move), &drop}) {
      QVERIFY2(event->isAccepted() == c.accepted, c.what);
      if (c.accepted) QVERIFY2(event->dropAction() == Qt::CopyAction, c.what);
    }
    // The move-only case runs first, while nothing is loaded, hence 0x0.
    QVERIFY2(form_->Label6->text() == QLatin1String(c.size), c.what);
  }
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::aCheckBoxTicksAnywhereInItsRectangle() {
  activate();
  QCheckBox* box = form_->CheckBox1;
  // "Stretch" ends well before the control's right edge.
  const QPoint rightOfText(box->width() - 2, box->height() / 2);
  // Makes sure the click lands right of the text, still inside the box.
  QVERIFY(box->sizeHint().width() < rightOfText.x());
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, rightOfText);
  QVERIFY(box->isChecked());
  // A click at the left edge unticks it again.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(2, box->height() / 2));
  QVERIFY(!box->isChecked());
}

void UiTest::screenReadersSeeAndStepTheFields() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 8));
  seam_->openAnswer = name;
  // A picture is loaded first so that value changes show their tiling in the size label.
  form_->Button1->click();
  QAccessibleInterface* across = QAccessible::queryAccessibleInterface(form_->SpinEdit1);
  QVERIFY(across);
  QCOMPARE(across->role(), QAccessible::SpinBox);
  QCOMPARE(across->text(QAccessible::Name), QStringLiteral("Extend x:"));
  QAccessibleValueInterface* value = across->valueInterface();
  QVERIFY(value);
  QCOMPARE(value->currentValue().toInt(), 1);
  QCOMPARE(value->minimumValue().toInt(), 1);
  QCOMPARE(value->maximumValue().toInt(), 100);
  // Set and stepped as the user would: clamped, and each change tiles.
  value->setCurrentValue(500);
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("100"));
  // 500 is clamped to 100, so 100 * 8 = 800 wide.
  QCOMPARE(form_->Label6->text(), QStringLiteral("800x8"));
  QAccessibleActionInterface* actions = across->actionInterface();
  QVERIFY(actions);
  // The decrease action steps to 99 and tiles 792 wide.
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("99"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("792x8"));
  QCOMPARE(QAccessible::queryAccessibleInterface(form_->SpinEdit3)
               ->valueInterface()
               ->maximumValue()
               .toInt(),
           10000);
  // The picture and the groups are named, the groups without their captions' spaces.
  const std::pair<QWidget*, QString> named[] = {{form_->Image1, QStringLiteral("Picture")},
                                                {form_->GroupBox1, QStringLiteral("Preview")},
                                                {form_->GroupBox2, QStringLiteral("Resize")}};
  for (const auto& [widget, expected] : named) {
    QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), expected);
  }
}

void UiTest::screenReadersSeeThePictureAndTheArrows() {
  // The picture is an image described by the size text of what it shows.
  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form_->Image1);
  QCOMPARE(picture->role(), QAccessible::Graphic);
  // Nothing loaded yet, so the description is 0x0.
  QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("0x0"));
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 4));
  seam_->openAnswer = name;
  form_->Button1->click();
  QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Picture"));
  QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("8x4"));
  QAccessibleImageInterface* image = picture->imageInterface();
  QVERIFY(image);
  QCOMPARE(image->imageDescription(), QStringLiteral("8x4"));
  // In the window's own coordinates: at scale 2, four by two of them cover the 8x4 pixels.
  QCOMPARE(image->imageSize(), QSize(8, 4) / form_->Image1->devicePixelRatioF());

  // Each field's arrows are buttons named for their direction, which step when pressed.
  QAccessibleInterface* across = QAccessible::queryAccessibleInterface(form_->SpinEdit1);
  QStringList arrows;
  // Collects the names of the field's button children, checking that each offers only the press
  // action.
  for (int i = 0; i < across->childCount(); ++i) {
    QAccessibleInterface* child = across->child(i);
    if (child->role() != QAccessible::Button) continue;
    arrows << child->text(QAccessible::Name);
    QVERIFY(child->actionInterface());
    QCOMPARE(child->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
  }
  // Up first, then Down.
  QCOMPARE(arrows, (QStringList{QStringLiteral("Up"), QStringLiteral("Down")}));
  for (int i = 0; i < across->childCount(); ++i) {
    QAccessibleInterface* child = across->child(i);
    if (child->text(QAccessible::Name) == QLatin1String("Up")) {
      // Pressing Up through its action steps to 2 and tiles the 8-pixel tile twice across.
      child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
  }
  QCOMPARE(form_->SpinEdit1->text(), QStringLiteral("2"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("16x4"));
  QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("16x4"));
}

void UiTest::longWorkShowsTheBusyCursor() {
  // Work that lasts until the busy cursor is up (or 30 s pass, and the test fails).
  std::atomic<bool> shown = false;
  std::optional<Qt::CursorShape> during;
  runShowingBusy(
      [&] {
        // Polls every 10 ms, at most 3000 times: about 30 s.
        for (int i = 0; i < 3000 && !shown; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      },
      [&] {
        // Records the override cursor's shape at the moment the second callback runs.
        if (const QCursor* cursor = QGuiApplication::overrideCursor()) during = cursor->shape();
        shown = true;
      });
  QCOMPARE(during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
  // Afterwards no override cursor is left.
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  // Errors pass through, and the pointer is given back.
  bool thrown = false;
  try {
    // A throw from the work must reach the caller unchanged.
    runShowingBusy([] { throw picture::EReadError("Stream read error"); });
  } catch (const picture::EReadError&) {
    thrown = true;
  }
  QVERIFY(thrown);
  // The cursor is given back even after the throw.
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void UiTest::startsEmptyWithoutChangeEvents() {
  QCOMPARE(form_->Label6->text(), QStringLiteral("0x0"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("0x0"));
  QCOMPARE(form_->Image1->picture().graphic(), nullptr);
  // All four fields start at 1 and the window starts without a picture, with no change fired.
  for (TSpinEdit* spin : {form_->SpinEdit1, form_->SpinEdit2, form_->SpinEdit3, form_->SpinEdit4}) {
    QCOMPARE(spin->text(), QStringLiteral("1"));
  }
  QVERIFY(!form_->CheckBox1->isChecked());
  QVERIFY(!form_->CheckBox2->isChecked());
  QCOMPARE(form_->windowTitle(), QStringLiteral("Quiltora"));
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::layoutFollowsTheWindow() {
  SKIP_UNLESS_THE_DESIGN_FONT();
  form_->show();  // a hidden window is laid out when it is shown
  // The design size; the picture area is 308 by 407.
  QCOMPARE(form_->size(), QSize(435, 430));
  QCOMPARE(form_->Image1->geometry(), QRect(8, 8, 308, 407));
  // 50 wider and 30 higher: the picture grows by the same, and the controls anchored right move 50
  // to the right (Button1 from 323 to 373).
  form_->resize(485, 460);
  QCOMPARE(form_->Image1->geometry(), QRect(8, 8, 358, 437));
  QCOMPARE(form_->Button1->pos(), QPoint(373, 8));
  QCOMPARE(form_->Label6->pos(), QPoint(405, 160));
  QCOMPARE(form_->SpinEdit1->pos(), QPoint(421, 80));
  QCOMPARE(form_->GroupBox2->pos(), QPoint(373, 240));
  QCOMPARE(form_->Button4->pos(), QPoint(24, 72));  // inside its group, which does not grow
  // A longer size text widens the label to the right; its left edge stays.
  form_->Label6->setText(QStringLiteral("10000x10000"));
  form_->resize(435, 430);
  // Back at the design size the wider label keeps its left edge at 355.
  QCOMPARE(form_->Label6->pos(), QPoint(355, 160));
}

void UiTest::controlsSitWhereTheTableSays_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QRect>("place");  // in its parent, at the design size
  QTest::addColumn<bool>("sized");   // false: its width follows its text
  const struct {
    const char* control;
    QRect place;
    bool sized;
  } rows[] = {
      {"Image1", {8, 8, 308, 407}, true},       {"Label1", {323, 40, 58, 13}, false},
      {"Label2", {355, 56, 17, 13}, false},     {"Label3", {323, 112, 44, 13}, false},
      {"Label4", {323, 88, 44, 13}, false},     {"Label5", {323, 144, 46, 13}, false},
      {"Label6", {355, 160, 17, 13}, false},    {"Button1", {323, 8, 105, 25}, true},
      {"SpinEdit1", {371, 80, 57, 22}, true},   {"SpinEdit2", {371, 104, 57, 22}, true},
      {"Button2", {323, 360, 105, 25}, true},   {"Button3", {323, 392, 105, 25}, true},
      {"GroupBox1", {323, 176, 105, 57}, true}, {"CheckBox1", {8, 16, 65, 17}, false},
      {"CheckBox2", {8, 32, 81, 17}, false},    {"GroupBox2", {323, 240, 105, 105}, true},
      {"Label7", {8, 24, 8, 13}, false},        {"Label8", {8, 48, 8, 13}, false},
      {"SpinEdit3", {24, 16, 73, 22}, true},    {"SpinEdit4", {24, 40, 73, 22}, true},
      {"Button4", {24, 72, 75, 25}, true},
  };
  // One data row per control, named after it.
  for (const auto& row : rows) {
    QTest::newRow(row.control) << QString::fromLatin1(row.control) << row.place << row.sized;
  }
}

void UiTest::controlsSitWhereTheTableSays() {
  SKIP_UNLESS_THE_DESIGN_FONT();
  QFETCH(QString, control);
  QFETCH(QRect, place);
  QFETCH(bool, sized);
  form_->show();
  QCOMPARE(form_->size(), QSize(435, 430));
  // Maps the fetched name back to the widget, since the data rows hold names only.
  const std::pair<const char*, QWidget*> controls[] = {
      {"Image1", form_->Image1},       {"Label1", form_->Label1},
      {"Label2", form_->Label2},       {"Label3", form_->Label3},
      {"Label4", form_->Label4},       {"Label5", form_->Label5},
      {"Label6", form_->Label6},       {"Button1", form_->Button1},
      {"SpinEdit1", form_->SpinEdit1}, {"SpinEdit2", form_->SpinEdit2},
      {"Button2", form_->Button2},     {"Button3", form_->Button3},
      {"GroupBox1", form_->GroupBox1}, {"CheckBox1", form_->CheckBox1},
      {"CheckBox2", form_->CheckBox2}, {"GroupBox2", form_->GroupBox2},
      {"Label7", form_->Label7},       {"Label8", form_->Label8},
      {"SpinEdit3", form_->SpinEdit3}, {"SpinEdit4", form_->SpinEdit4},
      {"Button4", form_->Button4},
  };
  QWidget* widget = nullptr;
  for (const auto& [name, w] : controls) {
    if (control == QLatin1String(name)) widget = w;
  }
  // A name missing from the lookup fails here.
  QVERIFY(widget);
  QCOMPARE(widget->pos(), place.topLeft());
  QCOMPARE(widget->height(), place.height());
  // Heights are always checked; widths only where the width does not follow the text.
  if (sized) QCOMPARE(widget->width(), place.width());
}

void UiTest::scrollsWhenLowerThanTheControls() {
  SKIP_UNLESS_THE_DESIGN_FONT();
  form_->show();
  form_->resize(435, 430);
  QVERIFY(form_->verticalScrollBar()->isHidden());
  form_->resize(435, 300);
  QScrollBar* bar = form_->verticalScrollBar();
  QVERIFY(!bar->isHidden());
  // The controls end at 417 (Exit at 392, 25 high), so with 300 visible the bar can move 117.
  QCOMPARE(bar->maximum(), 417 - 300);
  const int barWidth = bar->width();
  // The controls anchored right move left by the bar's width.
  QCOMPARE(form_->Button1->mapTo(form_, QPoint(0, 0)), QPoint(435 - barWidth - 112, 8));
  bar->setValue(50);
  // Scrolled by 50, Exit's top moves from 392 to 342.
  QCOMPARE(form_->Button3->mapTo(form_, QPoint(0, 0)).y(), 392 - 50);
}

void UiTest::drawingRectangle_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("area");
  QTest::addColumn<bool>("stretch");
  QTest::addColumn<bool>("proportional");
  QTest::addColumn<QSize>("drawn");
  const QSize area(308, 407);
  // Width bound: 308 / 600 scales 300 to 154.
  QTest::newRow("600x300 proportional")
      << QSize(600, 300) << area << false << true << QSize(308, 154);
  QTest::newRow("600x300 stretch") << QSize(600, 300) << area << true << false << QSize(308, 407);
  QTest::newRow("600x300 both") << QSize(600, 300) << area << true << true << QSize(308, 154);
  // Proportional alone never enlarges, so a picture smaller than the area stays as it is.
  QTest::newRow("100x50 proportional") << QSize(100, 50) << area << false << true << QSize(100, 50);
  // With stretch as well it is enlarged until the width fits: 308 by 154.
  QTest::newRow("100x50 both") << QSize(100, 50) << area << true << true << QSize(308, 154);
  QTest::newRow("640x480 proportional")
      << QSize(640, 480) << area << false << true << QSize(308, 231);
  // Height bound: 407 / 900 * 300 = 135.67, cut to 135.
  QTest::newRow("300x900 proportional")
      << QSize(300, 900) << area << false << true << QSize(135, 407);
  // Height bound: 407 / 300 * 200 = 271.33, cut to 271.
  QTest::newRow("200x300 both") << QSize(200, 300) << area << true << true << QSize(271, 407);
  QTest::newRow("64x64 both") << QSize(64, 64) << area << true << true << QSize(308, 308);
  // In a 500 by 200 area the height binds: 200 / 500 * 1000 = 400.
  QTest::newRow("1000x500 in 500x200")
      << QSize(1000, 500) << QSize(500, 200) << false << true << QSize(400, 200);
  // Neither option: drawn at its own size, even past the area.
  QTest::newRow("1000x1000 natural")
      << QSize(1000, 1000) << area << false << false << QSize(1000, 1000);
  // An empty picture stretched fills the whole area.
  QTest::newRow("empty stretched") << QSize(0, 0) << area << true << true << QSize(308, 407);
}

// drawingRect is checked on its own, without a window.
void UiTest::drawingRectangle() {
  QFETCH(QSize, picture);
  QFETCH(QSize, area);
  QFETCH(bool, stretch);
  QFETCH(bool, proportional);
  QFETCH(QSize, drawn);
  QCOMPARE(drawingRect(picture, area, stretch, proportional), drawn);
}

void UiTest::paintsThePictureAtTheTopLeft() {
  SKIP_UNLESS_THE_DESIGN_FONT();
  const QString name = dir_.filePath(QStringLiteral("gradient.bmp"));
  writeFile(name, gradientBmp(200, 100));
  seam_->openAnswer = name;
  form_->Button1->click();
  QImage natural = form_->Image1->grab().toImage();
  // Drawn at natural size at the top left, pixel (10, 20) is the gradient's (10, 20, 0).
  QCOMPARE(natural.pixelColor(10, 20), QColor(10, 20, 0));
  // Right of and below the 200 by 100 picture the window colour shows.
  QCOMPARE(natural.pixelColor(250, 20), form_->palette().color(QPalette::Window));
  QCOMPARE(natural.pixelColor(10, 150), form_->palette().color(QPalette::Window));

  form_->CheckBox1->click();  // stretched to 308 by 407, nearest neighbour
  QImage stretched = form_->Image1->grab().toImage();
  // The bottom-right screen pixel maps to the last source pixel, (199, 99).
  QCOMPARE(stretched.pixelColor(307, 406), QColor(199, 99, 0));
  // Column 154 of 308 maps to source column 154 * 200 / 308 = 100.
  QCOMPARE(stretched.pixelColor(154, 0), QColor(100, 0, 0));
  form_->CheckBox2->click();  // and proportional: 308 by 154
  QImage both = form_->Image1->grab().toImage();
  QCOMPARE(both.pixelColor(307, 153), QColor(199, 99, 0));
  // Below the 154 drawn rows the window colour shows.
  QCOMPARE(both.pixelColor(10, 160), form_->palette().color(QPalette::Window));
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::picturesAreDrawnInScreenPixels_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<bool>("stretch");
  QTest::addColumn<bool>("proportional");
  QTest::addColumn<QSize>("atScale1");  // the drawing rectangle, in screen pixels
  QTest::addColumn<QSize>("atScale2");
  QTest::newRow("64x64 at natural size")
      << QSize(64, 64) << false << false << QSize(64, 64) << QSize(64, 64);
  // At scale 2 the area is 616 by 814 screen pixels, so the picture fits unscaled.
  QTest::newRow("600x300 proportional: fits the area at scale 2")
      << QSize(600, 300) << false << true << QSize(308, 154) << QSize(600, 300);
  // Stretched, it covers the whole area: 308 by 407, or 616 by 814 at scale 2.
  QTest::newRow("600x300 stretched over the whole area")
      << QSize(600, 300) << true << false << QSize(308, 407) << QSize(616, 814);
  QTest::newRow("1000x1000 at natural size, cut at the area")
      << QSize(1000, 1000) << false << false << QSize(1000, 1000) << QSize(1000, 1000);
}

void UiTest::picturesAreDrawnInScreenPixels() {
  SKIP_UNLESS_THE_DESIGN_FONT();
  QFETCH(QSize, picture);
  QFETCH(bool, stretch);
  QFETCH(bool, proportional);
  QFETCH(QSize, atScale1);
  QFETCH(QSize, atScale2);
  form_->show();
  const qreal ratio = form_->Image1->devicePixelRatioF();
  // The run at scale 2 names its scale, so that it cannot pass at another.
  const QByteArray scale = qgetenv("QUILTORA_TEST_SCALE");
  if (!scale.isEmpty()) QCOMPARE(ratio, scale.toDouble());
  // Expectations exist only for scales 1 and 2.
  QVERIFY(ratio == 1 || ratio == 2);
  const QSize drawn = ratio == 2 ? atScale2 : atScale1;
  // The area in screen pixels.
  const QSize area = QSize(308, 407) * ratio;

  const QString name = dir_.filePath(QStringLiteral("gradient.bmp"));
  writeFile(name, gradientBmp(picture.width(), picture.height()));
  seam_->openAnswer = name;
  form_->Button1->click();
  if (stretch) form_->CheckBox1->click();
  if (proportional) form_->CheckBox2->click();
  QCOMPARE(form_->Image1->drawnSize(), drawn);

  // The area as the screen shows it: one image pixel on each screen pixel.
  const QImage shot = form_->Image1->grab().toImage();
  QCOMPARE(shot.size(), area);
  const QColor window = form_->palette().color(QPalette::Window);
  // The part of the drawing that falls inside the area.
  const QSize shown = drawn.boundedTo(area);
  // The gradient's colour, cut to a byte as gradientBmp cuts it.
  auto colourOf = [](int x, int y) {
    return QColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0);
  };
  // Only an unscaled drawing shows each picture pixel's own colour at its own place.
  if (drawn == picture) {
    for (QPoint at : {QPoint(0, 0), QPoint(10, 20), QPoint(63, 63), QPoint(shown.width() - 1, 5),
                      QPoint(5, shown.height() - 1)}) {
      QCOMPARE(shot.pixelColor(at), colourOf(at.x(), at.y()));
    }
  }
  // The screen shows the picture sampled at its own resolution, pixel for pixel.
  const QImage sampled = visibleImage(form_->Image1->picture().bitmap(), drawn, area);
  QImage onScreen = shot.copy(QRect(QPoint(0, 0), shown)).convertToFormat(QImage::Format_RGB32);
  // Ratio 1 makes the comparison one of pixels, not of logical size.
  onScreen.setDevicePixelRatio(1);
  QCOMPARE(onScreen, sampled.convertToFormat(QImage::Format_RGB32));
  // Just past the picture the area shows the window's colour.
  if (shown.width() < area.width()) QCOMPARE(shot.pixelColor(shown.width(), 0), window);
  if (shown.height() < area.height()) QCOMPARE(shot.pixelColor(0, shown.height()), window);
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::loadOutcomes() {
  const QString good = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(good, gradientBmp(64, 64));
  const QString shortFile = dir_.filePath(QStringLiteral("short.bmp"));
  // Ten bytes are too short for any BMP header.
  writeFile(shortFile, QByteArray(10, 'B'));
  const QString empty = dir_.filePath(QStringLiteral("empty.bmp"));
  writeFile(empty, {});

  seam_->openAnswer = good;
  // Filter 4 is the one chosen; the window keeps it for the next opening.
  seam_->openFilterIndex = 4;
  form_->Button1->click();
  QCOMPARE(form_->Label6->text(), QStringLiteral("64x64"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("64x64"));
  QCOMPARE(form_->od.filterIndex, 4);
  // Kept to show below that failures leave the very same graphic shown.
  picture::TGraphic* loaded = form_->Image1->picture().graphic();

  // Cancelled: nothing changes, and the next opening shows the last name and type.
  seam_->openAnswer.reset();
  form_->Button1->click();
  QCOMPARE(seam_->openShown.last(), good);
  QCOMPARE(seam_->openFilterShown.last(), 4);
  QCOMPARE(form_->Image1->picture().graphic(), loaded);

  // A file that another program is still writing.
  const QString written = dir_.filePath(QStringLiteral("written.bmp"));
  QFile writer(written);
  QVERIFY(writer.open(QIODevice::WriteOnly));
  writer.write(gradientBmp(8, 8));
  writer.flush();

  struct Failure {
    QString name;
    QString shown;
  };
  // Each failure with the message its box shows: a file held open for writing, a short file,
  // unknown extensions (none at all shows as "."), and a missing file.
  const Failure failures[] = {
      {written,
       QStringLiteral("Cannot open file \"%1\". Resource temporarily unavailable.").arg(written)},
      {shortFile, QStringLiteral("Stream read error.")},
      {dir_.filePath(QStringLiteral("notes.txt")),
       QStringLiteral("Unknown picture file extension (.txt)")},
      {dir_.filePath(QStringLiteral("README")),
       QStringLiteral("Unknown picture file extension (.)")},
      {dir_.filePath(QStringLiteral("gone.bmp")),
       QStringLiteral("Cannot open file \"%1\". No such file or directory.")
           .arg(dir_.filePath(QStringLiteral("gone.bmp")))},
  };
  for (const Failure& f : failures) {
    seam_->openAnswer = f.name;
    form_->Button1->click();
    QCOMPARE(seam_->errors.last(), f.shown);
    // Each box is captioned with the application's name.
    QCOMPARE(seam_->captions.last(), QCoreApplication::applicationName());
    QCOMPARE(form_->Image1->picture().graphic(), loaded);
    // Even a failed name is kept for the next opening.
    QCOMPARE(form_->od.fileName, f.name);
    QCOMPARE(form_->Label6->text(), QStringLiteral("64x64"));
  }

  // An empty file is not among the failures: it loads as an empty picture, 0x0.
  seam_->openAnswer = empty;
  form_->Button1->click();
  QCOMPARE(form_->Label6->text(), QStringLiteral("0x0"));
}

void UiTest::aJpegThatFailsToDecodeKeepsThePicture() {
  // A JPEG whose header reads but whose pixels cannot be decoded: its quantisation tables
  // are taken out.
  const QString ppm = dir_.filePath(QStringLiteral("grey.ppm"));
  // A binary PPM of 8 by 8 mid-grey pixels for cjpeg to compress.
  writeFile(ppm, QByteArray("P6\n8 8\n255\n") + QByteArray(8 * 8 * 3, '\x80'));
  QProcess cjpeg;
  cjpeg.start(QStringLiteral("/usr/bin/cjpeg"), {ppm});
  QVERIFY(cjpeg.waitForFinished(30000));
  QByteArray jpeg = cjpeg.readAllStandardOutput();
  QVERIFY(jpeg.startsWith("\xFF\xD8"));
  // Walks the JPEG marker segments from just after the start marker up to the start of scan; each
  // has a 2-byte marker and a 2-byte big-endian length that counts itself.
  for (qsizetype at = 2; at + 4 <= jpeg.size() && jpeg[at + 1] != '\xDA';) {
    const int length =
        (static_cast<std::uint8_t>(jpeg[at + 2]) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
    // Quantisation table segments are removed; the offset stays, as the next segment moves into
    // place.
    if (jpeg[at + 1] == '\xDB') {
      jpeg.remove(at, length + 2);
    } else {
      at += length + 2;
    }
  }
  const QString broken = dir_.filePath(QStringLiteral("broken.jpg"));
  writeFile(broken, jpeg);
  const QString good = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(good, gradientBmp(64, 32));
  seam_->openAnswer = good;
  form_->Button1->click();
  // Kept to check that the failed load leaves the same graphic shown.
  picture::TGraphic* shown = form_->Image1->picture().graphic();

  seam_->openAnswer = broken;
  form_->Button1->click();
  QCOMPARE(seam_->errors.size(), 1);
  QCOMPARE(form_->Image1->picture().graphic(), shown);
  QCOMPARE(form_->Label6->text(), QStringLiteral("64x32"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("64x32"));
  // The gradient still shows.
  QCOMPARE(form_->Image1->grab().toImage().pixelColor(10, 20), QColor(10, 20, 0));
  // "Resize" works on the picture still shown.
  form_->SpinEdit3->editor()->setText(QStringLiteral("32"));
  form_->SpinEdit4->editor()->setText(QStringLiteral("16"));
  form_->Button4->click();
  QCOMPARE(form_->Label6->text(), QStringLiteral("32x16"));
  QCOMPARE(seam_->errors.size(), 1);
}

void UiTest::openDialogPreviewsItsStartingName() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(64, 32));
  // A copy of the window's dialog state, with the tile as its name.
  TOpenPictureDialog state = form_->od;
  state.fileName = name;
  QFileDialog dialog;
  PicturePreviewPane* pane = setUpOpenDialog(dialog, state);
  // The caption has a leading space before the size.
  QCOMPARE(pane->caption(), QStringLiteral(" (64x32)"));
}

void UiTest::dialogsStartWithTheFullPathAndShowTheirColumns_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("open") << false;
  QTest::newRow("save") << true;
}

void UiTest::dialogsStartWithTheFullPathAndShowTheirColumns() {
  QFETCH(bool, save);
  // Nothing is logged while a dialog is made, shown, used and closed.
  LoggedMessages::messages().clear();
  // Held in an optional so the collector can be removed before the final check.
  std::optional<LoggedMessages> logged(std::in_place);
  QTemporaryDir folder;
  const QString chosen = folder.filePath(QStringLiteral("tile.bmp"));
  writeFile(chosen, gradientBmp(64, 32));
  // Only a JPEG start marker; it matters as a name in the listing.
  writeFile(folder.filePath(QStringLiteral("photo.jpg")), QByteArray("\xFF\xD8"));
  QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("pictures")));

  QFileDialog dialog;
  if (save) {
    TSaveDialog state;
    state.fileName = chosen;
    setUpSaveDialog(dialog, state);
  } else {
    TOpenPictureDialog state = form_->od;
    state.fileName = chosen;
    setUpOpenDialog(dialog, state);
  }
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QVERIFY(dialog.width() <= dialog.screen()->availableGeometry().width());

  // The name field shows the full path, the folder is the one the dialog lists.
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(field);
  QCOMPARE(field->text(), chosen);
  QCOMPARE(dialog.directory().absolutePath(), folder.path());

  // Once the folder is read, every column of the list is shown whole.
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  QVERIFY(details);
  // Three entries: the tile, the photo and the folder.
  QTRY_COMPARE(details->model()->rowCount(details->rootIndex()), 3);
  const QHeaderView* header = details->header();
  // True when every column is shown, starts inside the view and ends within its width.
  auto columnsShown = [&] {
    for (int column = 0; column < header->count(); ++column) {
      const int left = header->sectionViewportPosition(column);
      if (header->isSectionHidden(column) || left < 0 ||
          left + header->sectionSize(column) > details->viewport()->width()) {
        return false;
      }
    }
    return true;
  };
  // Columns settle after the folder is read, hence the retrying check.
  QTRY_VERIFY(columnsShown());
  QVERIFY(header->sectionSize(0) >=
          details->fontMetrics().horizontalAdvance(QStringLiteral("photo.jpg")));
  QCOMPARE(field->text(), chosen);

  // The open dialog shows its list of file types whole; the save dialog has none.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  auto* typesLabel = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
  QVERIFY(types && typesLabel);
  QCOMPARE(types->isVisible(), !save);
  QCOMPARE(typesLabel->isVisible(), !save);
  if (!save) {
    QVERIFY(types->width() >= types->sizeHint().width());
    // A window's first opening offers the seven types in the registry's order, on "All".
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    QCOMPARE(shown, QStringList({QStringLiteral("All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)"),
                                 QStringLiteral("JPEG Image File (*.jpg)"),
                                 QStringLiteral("JPEG Image File (*.jpeg)"),
                                 QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("Icons (*.ico)"),
                                 QStringLiteral("Enhanced Metafiles (*.emf)"),
                                 QStringLiteral("Metafiles (*.wmf)")}));
    QCOMPARE(types->currentIndex(), 0);
  }

  // Confirmed as it opened, it gives that full path back.
  QTest::keyClick(field, Qt::Key_Return);
  QCOMPARE(dialog.result(), int{QDialog::Accepted});
  QCOMPARE(dialog.selectedFiles(), QStringList{chosen});
  // Puts the previous handler back before the collected messages are compared.
  logged.reset();
  QCOMPARE(LoggedMessages::messages(), QStringList());
}

void UiTest::dialogsNameTypesFromNamesOnly() {
  // PNG bytes under a BMP name, and under no extension at all: the names decide.
  const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const QString disguised = dir_.filePath(QStringLiteral("photo.bmp"));
  const QString bare = dir_.filePath(QStringLiteral("photo"));
  writeFile(disguised, png);
  writeFile(bare, png);
  NameOnlyIconProvider provider;
  QMimeDatabase types;
  // A .bmp name is shown as a BMP whatever its bytes.
  QCOMPARE(provider.type(QFileInfo(disguised)), types.mimeTypeForName("image/bmp").comment());
  // No extension gives the generic binary type.
  QCOMPARE(provider.type(QFileInfo(bare)),
           types.mimeTypeForName("application/octet-stream").comment());
  QCOMPARE(provider.type(QFileInfo(dir_.path())), QStringLiteral("Folder"));
}

void UiTest::tilingOnEveryCountChange() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(64, 64));
  // Before anything was chosen a count change does nothing.
  form_->SpinEdit1->editor()->setText(QStringLiteral("3"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("0x0"));

  seam_->openAnswer = name;
  form_->Button1->click();
  // The size right after the load ignores the "3" typed before it.
  QCOMPARE(form_->Label6->text(), QStringLiteral("64x64"));  // a load applies no count
  form_->SpinEdit1->editor()->setText(QStringLiteral("4"));
  // 4 across the 64-pixel tile.
  QCOMPARE(form_->Label6->text(), QStringLiteral("256x64"));
  form_->SpinEdit2->editor()->setText(QStringLiteral("2"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("256x128"));
  picture::TBitmap& sheet = form_->Image1->picture().bitmap();
  // Pixel (197, 70) lies in copy (3, 1) at tile pixel (5, 6), so its colour is (5, 6, 0).
  QCOMPARE(sheet.pixel(64 * 3 + 5, 64 + 6), (picture::Color{5, 6, 0}));
  // 0 across: an empty picture 0 wide; an empty text reads 1.
  form_->SpinEdit1->editor()->setText(QStringLiteral("0"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("0x128"));
  form_->SpinEdit1->editor()->clear();
  // An empty text reads as 1, giving one copy again.
  QCOMPARE(form_->Label6->text(), QStringLiteral("64x128"));
  // Label2 keeps the loaded picture's own size.
  QCOMPARE(form_->Label2->text(), QStringLiteral("64x64"));
  // A resize lasts until the next change of a count.
  form_->SpinEdit3->editor()->setText(QStringLiteral("512"));
  form_->SpinEdit4->editor()->setText(QStringLiteral("128"));
  form_->Button4->click();
  QCOMPARE(form_->Label6->text(), QStringLiteral("512x128"));
  form_->SpinEdit2->editor()->setText(QStringLiteral("1"));
  // Changing a count retiles from the file, dropping the resize: 1 by 1 copies, 64 by 64.
  QCOMPARE(form_->Label6->text(), QStringLiteral("64x64"));
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::tilingErrorsAndMissingFiles() {
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(8, 8));
  seam_->openAnswer = name;
  form_->Button1->click();
  // The file replaced by something else: each change shows the reading error.
  writeFile(name, QByteArray("GIF89a and more"));
  form_->SpinEdit1->editor()->setText(QStringLiteral("2"));
  // The rewritten file no longer reads as a BMP.
  QCOMPARE(seam_->errors.last(), QStringLiteral("Bitmap image is not valid."));
  QCOMPARE(form_->Label6->text(), QStringLiteral("8x8"));
  // Deleted: nothing happens and nothing is shown.
  QFile::remove(name);
  const qsizetype shown = seam_->errors.size();
  form_->SpinEdit1->editor()->setText(QStringLiteral("3"));
  QCOMPARE(seam_->errors.size(), shown);
  QCOMPARE(form_->Label6->text(), QStringLiteral("8x8"));
  // A BMP under another kind's name: loading refuses it, tiling reads it.
  const QString disguised = dir_.filePath(QStringLiteral("photo.jpg"));
  writeFile(disguised, gradientBmp(8, 8));
  seam_->openAnswer = disguised;
  form_->Button1->click();
  // Loading refuses the file, so the label keeps the earlier 8x8.
  QCOMPARE(form_->Label6->text(), QStringLiteral("8x8"));
  form_->SpinEdit1->editor()->setText(QStringLiteral("5"));
  // Tiling reads the bytes as a BMP anyway: 5 * 8 = 40 across.
  QCOMPARE(form_->Label6->text(), QStringLiteral("40x8"));
}

void UiTest::negativeProductsGiveAnEmptyPicture() {
  // A count below 1 gives no copies and a size of 0, however far below 0 the product of the
  // count and the picture's size lies; nothing is shown.
  const QString name = dir_.filePath(QStringLiteral("tile.bmp"));
  writeFile(name, gradientBmp(64, 64));
  seam_->openAnswer = name;
  form_->Button1->click();
  const struct {
    const char* across;
    const char* down;
    const char* size;
  } cases[] = {
      {"-5", "1", "0x64"},
      {"-2147483648", "1", "0x64"},
      {"$80000000", "1", "0x64"},
      {"1", "-2147483648", "64x0"},
      {"-2147483648", "-2147483648", "0x0"},
      {"2", "1", "128x64"},
  };
  for (const auto& c : cases) {
    const QString row = QStringLiteral("%1 by %2").arg(c.across, c.down);
    form_->SpinEdit1->editor()->setText(QString::fromLatin1(c.across));
    form_->SpinEdit2->editor()->setText(QString::fromLatin1(c.down));
    QVERIFY2(form_->Label6->text() == QLatin1String(c.size), qPrintable(row));
    QVERIFY2(seam_->errors.isEmpty(),
             qPrintable(row + QStringLiteral(": ") + seam_->errors.join(QStringLiteral("; "))));
  }
}

void UiTest::resizeOutcomes() {
  // Nothing loaded, both at 1: a white 1 by 1 picture.
  form_->Button4->click();
  QCOMPARE(form_->Label6->text(), QStringLiteral("1x1"));
  QCOMPARE(form_->Image1->picture().bitmap().pixel(0, 0), (picture::Color{255, 255, 255}));
  // Out of range is brought into range when the button takes the focus.
  activate();
  form_->SpinEdit3->editor()->setFocus(Qt::TabFocusReason);
  form_->SpinEdit3->editor()->setText(QStringLiteral("20000"));
  // The real click moves focus to the button, which clamps 20000 to 10000 before the handler runs.
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(form_->SpinEdit3->text(), QStringLiteral("10000"));
  QCOMPARE(form_->Label6->text(), QStringLiteral("10000x1"));
  // A failure keeps the picture and the label; nothing is shown.
  picture::setMemoryLimit(1 << 20);
  form_->SpinEdit4->editor()->setText(QStringLiteral("10000"));
  form_->Button4->click();
  // Removed before the checks so a failing check cannot leave it set.
  picture::setMemoryLimit(0);
  QCOMPARE(form_->Label6->text(), QStringLiteral("10000x1"));
  QVERIFY(seam_->errors.isEmpty());
}

void UiTest::saveNameRuleAndOutcomes() {
  // Before anything: no file, though the dialog was confirmed.
  const QString first = dir_.filePath(QStringLiteral("nothing"));
  seam_->saveAnswer = first;
  form_->Button2->click();
  // No picture, so nothing is written, though the name is kept with ".bmp" added.
  QVERIFY(!QFile::exists(first + QStringLiteral(".bmp")));
  QCOMPARE(form_->sd.fileName, first + QStringLiteral(".bmp"));

  form_->SpinEdit3->editor()->setText(QStringLiteral("2"));
  form_->SpinEdit4->editor()->setText(QStringLiteral("2"));
  // A 2 by 2 picture to save.
  form_->Button4->click();
  struct Case {
    QString chosen;
    QString saved;
  };
  // A lowercase ".bmp" is kept; "A.BMP" and "a." get ".bmp" added, so the extension test is
  // case-sensitive.
  const Case cases[] = {
      {dir_.filePath(QStringLiteral("wall.bmp")), dir_.filePath(QStringLiteral("wall.bmp"))},
      {dir_.filePath(QStringLiteral("A.BMP")), dir_.filePath(QStringLiteral("A.BMP.bmp"))},
      {dir_.filePath(QStringLiteral("a.")), dir_.filePath(QStringLiteral("a..bmp"))},
  };
  for (const Case& c : cases) {
    seam_->saveAnswer = c.chosen;
    form_->Button2->click();
    QCOMPARE(readFile(c.saved).size(), 70);  // 2 by 2 at 32 bits
    QCOMPARE(form_->sd.fileName, c.saved);
  }
  // The dialog opens with the last name used, ".bmp" included.
  seam_->saveAnswer.reset();
  form_->Button2->click();
  QCOMPARE(seam_->saveShown.last(), dir_.filePath(QStringLiteral("a..bmp")));

  seam_->saveAnswer = dir_.filePath(QStringLiteral("missing/out.bmp"));
  form_->Button2->click();
  // A name in a folder that does not exist ends in an error box.
  QCOMPARE(seam_->errors.last(),
           QStringLiteral("Cannot create file \"%1\". No such file or directory.")
               .arg(dir_.filePath(QStringLiteral("missing/out.bmp"))));
}

void UiTest::exitClosesTheWindow() {
  activate();
  QVERIFY(form_->isVisible());
  // Button3 is Exit.
  form_->Button3->click();
  QVERIFY(!form_->isVisible());
}

void UiTest::applicationTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("installed") << "/usr/bin/quiltora"
                             << "quiltora";
  QTest::newRow("capitalised") << "/opt/Quiltora"
                               << "Quiltora";
  // Backslashes separate folders too; everything from the first dot goes, and the rest is
  // capitalised.
  QTest::newRow("two dots") << "C:\\tools\\PIXEL.TOOL.EXE"
                            << "Pixel";
  // Dots in folders do not count: only the last part of the path is used.
  QTest::newRow("dotted folder") << "/home/u/pics.old/TileIt"
                                 << "Tileit";
}

void UiTest::applicationTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(::applicationTitle(path), title);
}

void UiTest::startArguments_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QString>("problem");
  // Kept as ints to fill the int column.
  const int window = StartRequest::kShowWindow, help = StartRequest::kShowHelp,
            version = StartRequest::kShowVersion, usage = StartRequest::kUsageError;
  QTest::newRow("nothing: the empty window") << QStringList{} << window << "" << "";
  QTest::newRow("one file") << QStringList{"pics/tile.bmp"} << window << "pics/tile.bmp" << "";
  // A lone dash is a file name, not an option.
  QTest::newRow("\"-\" is a file name") << QStringList{"-"} << window << "-" << "";
  QTest::newRow("after --, a dash starts a file name")
      << QStringList{"--", "-odd.bmp"} << window << "-odd.bmp" << "";
  QTest::newRow("after --, --help is a file name")
      << QStringList{"--", "--help"} << window << "--help" << "";
  QTest::newRow("--help") << QStringList{"--help"} << help << "" << "";
  QTest::newRow("-h after a file") << QStringList{"tile.bmp", "-h"} << help << "" << "";
  QTest::newRow("--version") << QStringList{"--version"} << version << "" << "";
  QTest::newRow("-V") << QStringList{"-V"} << version << "" << "";
  // Of help and version, whichever comes first wins.
  QTest::newRow("the first of help and version wins")
      << QStringList{"-V", "--help"} << version << "" << "";
  // Help wins even over an unknown option or too many files.
  QTest::newRow("help wins over an unknown option")
      << QStringList{"--bogus", "--help"} << help << "" << "";
  QTest::newRow("help wins over two files")
      << QStringList{"a.bmp", "b.bmp", "--help"} << help << "" << "";
  QTest::newRow("an unknown option") << QStringList{"a.bmp", "--bogus"} << usage << ""
                                     << "unknown option --bogus";
  QTest::newRow("a one-letter unknown option")
      << QStringList{"-x"} << usage << "" << "unknown option -x";
  // Two file names, even with "--" between them, are a usage error naming the count.
  QTest::newRow("two files") << QStringList{"a.bmp", "--", "b.bmp"} << usage << ""
                             << "one FILE at most, not 2";
}

void UiTest::startArguments() {
  QFETCH(QStringList, arguments);
  QFETCH(int, kind);
  QFETCH(QString, fileName);
  QFETCH(QString, problem);
  const StartRequest request = readStartArguments(arguments);
  QCOMPARE(static_cast<int>(request.kind), kind);
  QCOMPARE(request.fileName, fileName);
  QCOMPARE(request.problem, problem);
}

// Creates the application and runs every private slot, each between init and cleanup.
QTEST_MAIN(UiTest)
#include "ui_test.moc"
