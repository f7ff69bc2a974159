#include "PMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QWheelEvent>
#include <tuple>

#include "busy.h"
#include "core/errors.h"
#include "core/file_formats.h"
#include "sheet/operations.h"

namespace {

constexpr QSize kDesignClient(435, 430);
constexpr QPoint kDesignPosition(257, 177);
constexpr int kDesignAverageCharWidth = 5;
// The lowest bottom edge of the controls anchored to the top only ("Exit"): the scroll range.
constexpr int kDesignScrollRange = 417;

std::string localPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

QString sizeCaption(const picture::TBitmap& bitmap) {
  return QString::fromStdString(picture::sizeText(bitmap));
}

}  // namespace

TForm1::TForm1(UiSeam* seam, QWidget* parent) : QWidget(parent), seam_(seam) {
  if (!seam_) {
    ownSeam_ = std::make_unique<DesktopSeam>();
    seam_ = ownSeam_.get();
  }
  setWindowTitle(QStringLiteral("Quiltora"));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  // "MS Sans Serif" at 11 pixels, or the system's sans serif where it is missing.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  // The layout was made for a font whose characters are 5 pixels wide on average at this size;
  // a wider stand-in is narrowed to match, so that every text fits the place it was given.
  const int averageWidth = QFontMetrics(font).averageCharWidth();
  if (averageWidth > kDesignAverageCharWidth) {
    font.setStretch(std::max(75, 100 * kDesignAverageCharWidth / averageWidth));
  }
  setFont(font);
  fontHeight_ = QFontMetrics(font).height();

  content_ = new QWidget(this);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->hide();
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { layoutControls(); });

  auto label = [](const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->adjustSize();
    return l;
  };
  auto button = [](const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };

  // Created in the window's order; positions at the design size.
  Image1 = place(new TImage(content_), {8, 8, 308, 407}, kLeft | kTop | kRight | kBottom);
  Button1 = place(button("Load...", content_), {323, 8, 105, 25}, kTop | kRight);
  Label1 = place(label("Current size:", content_), {323, 40, 58, 13}, kTop | kRight);
  Label2 = place(label("0x0", content_), {355, 56, 17, 13}, kTop | kRight);
  Label3 = place(label("Extend y:", content_), {323, 112, 44, 13}, kTop | kRight);
  SpinEdit1 = place(new TSpinEdit(1, 100, content_), {371, 80, 57, 22}, kTop | kRight);
  Label4 = place(label("Extend x:", content_), {323, 88, 44, 13}, kTop | kRight);
  SpinEdit2 = place(new TSpinEdit(1, 100, content_), {371, 104, 57, 22}, kTop | kRight);
  Label5 = place(label("New size:", content_), {323, 144, 46, 13}, kTop | kRight);
  Label6 = place(label("0x0", content_), {355, 160, 17, 13}, kTop | kRight);
  Button2 = place(button("Save...", content_), {323, 360, 105, 25}, kTop | kRight);
  Button3 = place(button("Exit", content_), {323, 392, 105, 25}, kTop | kRight);
  GroupBox1 = place(new TGroupBox(QStringLiteral(" Preview "), content_), {323, 176, 105, 57},
                    kTop | kRight);
  CheckBox1 =
      place(new TCheckBox(QStringLiteral("Stretch"), GroupBox1), {8, 16, 65, 17}, kTop | kRight);
  CheckBox2 = place(new TCheckBox(QStringLiteral("Proportional"), GroupBox1), {8, 32, 81, 17},
                    kTop | kRight);
  GroupBox2 = place(new TGroupBox(QStringLiteral(" Resize "), content_), {323, 240, 105, 105},
                    kTop | kRight);
  Label7 = place(label("x:", GroupBox2), {8, 24, 8, 13}, kLeft | kTop);
  SpinEdit3 = place(new TSpinEdit(1, 10000, GroupBox2), {24, 16, 73, 22}, kLeft | kTop);
  SpinEdit4 = place(new TSpinEdit(1, 10000, GroupBox2), {24, 40, 73, 22}, kLeft | kTop);
  Label8 = place(label("y:", GroupBox2), {8, 48, 8, 13}, kLeft | kTop);
  Button4 = place(button("Resize", GroupBox2), {24, 72, 75, 25}, kLeft | kTop);

  for (QGroupBox* group : {GroupBox1, GroupBox2}) group->setFlat(false);
  // Each field is named by its caption, for screen readers.
  const std::pair<TSpinEdit*, QLabel*> captions[] = {
      {SpinEdit1, Label4}, {SpinEdit2, Label3}, {SpinEdit3, Label7}, {SpinEdit4, Label8}};
  for (const auto& [spin, caption] : captions) {
    caption->setBuddy(spin->editor());
    spin->editor()->setAccessibleName(caption->text());
    spin->setAccessibleName(caption->text());
  }
  Image1->setAccessibleName(QStringLiteral("Picture"));
  Label2->setAccessibleDescription(Label1->text());
  Label6->setAccessibleDescription(Label5->text());

  setTabOrder(Button1, SpinEdit1);
  setTabOrder(SpinEdit1, SpinEdit2);
  setTabOrder(SpinEdit2, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, SpinEdit3);
  setTabOrder(SpinEdit3, SpinEdit4);
  setTabOrder(SpinEdit4, Button4);

  od.filter = QString::fromStdString(
      picture::TFileFormatsList::instance().filterText(picture::kGraphicClass));

  // The handlers are bound last, so that building the window fires none of them. A check
  // box's click is its change of state.
  using Handler = void (TForm1::*)();
  const std::tuple<QAbstractButton*, void (QAbstractButton::*)(bool), Handler> buttons[] = {
      {Button1, &QAbstractButton::clicked, &TForm1::Button1Click},
      {Button2, &QAbstractButton::clicked, &TForm1::Button2Click},
      {Button3, &QAbstractButton::clicked, &TForm1::Button3Click},
      {Button4, &QAbstractButton::clicked, &TForm1::Button4Click},
      {CheckBox1, &QAbstractButton::toggled, &TForm1::CheckBox1Click},
      {CheckBox2, &QAbstractButton::toggled, &TForm1::CheckBox2Click},
  };
  for (const auto& [control, signal, handler] : buttons) {
    connect(control, signal, this, [this, handler = handler] { run(handler); });
  }
  const std::pair<TSpinEdit*, Handler> counts[] = {{SpinEdit1, &TForm1::SpinEdit1Change},
                                                   {SpinEdit2, &TForm1::SpinEdit2Change}};
  for (const auto& [spin, handler] : counts) {
    connect(spin, &TSpinEdit::changed, this, [this, handler = handler] { run(handler); });
  }

  for (QPushButton* b : {Button1, Button2, Button3, Button4}) b->installEventFilter(this);
  // The usual shortcuts press their buttons as a click does: the button takes the focus
  // first, so a count typed out of range is brought into range (and tiled) before the handler.
  const std::pair<const char*, QPushButton*> shortcuts[] = {
      {"Ctrl+O", Button1}, {"Ctrl+S", Button2}, {"Ctrl+Q", Button3}};
  for (const auto& [keys, button] : shortcuts) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    connect(shortcut, &QShortcut::activated, this, [button = button] {
      if (!button->isEnabled()) return;
      button->setFocus(Qt::ShortcutFocusReason);
      button->click();
    });
  }
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { showFocused(now); });
  // Files are dropped onto the window, not as text into a field.
  setAcceptDrops(true);
  for (TSpinEdit* spin : {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4}) {
    spin->editor()->setAcceptDrops(false);
  }

  placeOnScreen();
  layoutControls();
  Button1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

int TForm1::scaled(int value) const {
  // Multiply, then divide, to the nearest integer.
  long long product = static_cast<long long>(value) * fontHeight_;
  return static_cast<int>((product + kDesignFontHeight / 2) / kDesignFontHeight);
}

void TForm1::layoutControls() {
  const int scrollRange = scaled(kDesignScrollRange);
  const bool scrolls = height() < scrollRange;
  int clientWidth = width();
  if (scrolls) {
    const int barWidth = scrollBar_->sizeHint().width();
    clientWidth = std::max(0, width() - barWidth);
    scrollBar_->setGeometry(clientWidth, 0, barWidth, height());
    scrollBar_->setRange(0, scrollRange - height());
    scrollBar_->setPageStep(height());
    scrollBar_->show();
  } else {
    scrollBar_->setValue(0);
    scrollBar_->hide();
  }
  const int offset = scrolls ? scrollBar_->value() : 0;
  const int clientHeight = height();
  content_->setGeometry(0, -offset, clientWidth, std::max(clientHeight, scrollRange) + offset);

  const QSize design(scaled(kDesignClient.width()), scaled(kDesignClient.height()));
  for (const Placement& p : placements_) {
    QRect r(scaled(p.design.x()), scaled(p.design.y()), scaled(p.design.width()),
            scaled(p.design.height()));
    const bool onWindow = p.control->parentWidget() == content_;
    if (onWindow) {
      const int rightGap = design.width() - r.left() - r.width();
      const int bottomGap = design.height() - r.top() - r.height();
      if ((p.anchors & kLeft) && (p.anchors & kRight)) {
        r.setWidth(std::max(0, clientWidth - r.left() - rightGap));
      } else if (p.anchors & kRight) {
        r.moveLeft(clientWidth - (design.width() - r.left()));
      }
      if ((p.anchors & kTop) && (p.anchors & kBottom)) {
        r.setHeight(std::max(0, clientHeight - r.top() - bottomGap));
      }
    }
    if (auto* label = qobject_cast<QLabel*>(p.control)) {
      // Labels take the width of their text and keep their left edge.
      r.setSize(QSize(label->sizeHint().width(), r.height()));
    } else if (auto* box = qobject_cast<QCheckBox*>(p.control)) {
      // A font wider than the design's still shows the whole text, within the group.
      int room = box->parentWidget()->width() - r.left() - 2;
      r.setWidth(std::max(r.width(), std::min(box->sizeHint().width(), room)));
    }
    p.control->setGeometry(r);
  }
}

void TForm1::placeOnScreen() {
  resize(scaled(kDesignClient.width()), scaled(kDesignClient.height()));
  const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where) {
    move(kDesignPosition);
    return;
  }
  // The design position where the whole window, frame included, fits on the screen; else
  // the window is made to fit and moved inside the screen's free area.
  const QRect free = where->availableGeometry();
  const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const QSize frame(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
  const QSize outer = (size() + frame).boundedTo(free.size());
  resize(outer - frame);
  QRect placed(kDesignPosition, outer);
  if (!free.contains(placed)) {
    placed.moveLeft(std::clamp(placed.left(), free.left(), free.right() + 1 - outer.width()));
    placed.moveTop(std::clamp(placed.top(), free.top(), free.bottom() + 1 - outer.height()));
  }
  move(placed.topLeft());
}

void TForm1::resizeEvent(QResizeEvent*) { layoutControls(); }

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Return and Enter press a focused button, as Space does.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries the keypad flag and no other modifier.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (auto* button = qobject_cast<QPushButton*>(watched); button && button->isEnabled()) {
        button->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

// The one local file that a drag carries, or an empty name.
QString droppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Takes a drag of one local file as a copy, whatever the source proposes: a source told
// "move" deletes the user's file once the drop is done. A drag that cannot be copied is refused.
bool acceptAsCopy(QDropEvent* event) {
  if (droppedFile(event->mimeData()).isEmpty() ||
      !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) { acceptAsCopy(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(event); }

void TForm1::dropEvent(QDropEvent* event) {
  if (acceptAsCopy(event)) loadFile(droppedFile(event->mimeData()));
}

void TForm1::loadFile(const QString& fileName) {
  givenName_ = fileName;
  run(&TForm1::loadGivenFile);
}

void TForm1::showFocused(QWidget* focused) {
  if (!focused || !scrollBar_->isVisible() || !content_->isAncestorOf(focused)) return;
  const QRect area(focused->mapTo(content_, QPoint(0, 0)), focused->size());
  const int top = scrollBar_->value();
  if (area.top() < top) {
    scrollBar_->setValue(area.top());
  } else if (area.bottom() >= top + height()) {
    scrollBar_->setValue(area.bottom() + 1 - height());
  }
}

void TForm1::wheelEvent(QWheelEvent* event) {
  if (scrollBar_->isVisible()) {
    scrollBar_->setValue(scrollBar_->value() - event->angleDelta().y() / 4);
    event->accept();
  }
}

void TForm1::setCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(label->sizeHint().width(), label->height());
}

void TForm1::showError(const std::exception& error) {
  // The mouse capture is cancelled: an arrow held down when the box opens steps no more.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  for (TSpinEdit* spin : findChildren<TSpinEdit*>()) spin->cancelPress();
  QString text = QString::fromStdString(picture::displayText(error.what()));
  seam_->showError(QGuiApplication::applicationDisplayName(), text, this);
}

void TForm1::run(void (TForm1::*handler)()) {
  // One handler at a time: nothing that happens while a handler's dialog or error box is
  // open starts another.
  if (running_) return;
  running_ = true;
  try {
    (this->*handler)();
  } catch (const std::bad_alloc&) {
    showError(picture::EOutOfResources("Out of system resources"));
  } catch (const std::exception& error) {
    showError(error);
  }
  running_ = false;
}

void TForm1::Button1Click() {
  if (!seam_->executeOpen(od, this)) return;
  loadChosenFile();
}

void TForm1::loadGivenFile() {
  od.fileName = givenName_;
  loadChosenFile();
}

void TForm1::loadChosenFile() {
  FFileName = od.fileName;
  // The picture is read and drawn in full before it replaces the shown one, so that a file
  // whose pixels fail to decode leaves the former picture and both labels as they were.
  auto bitmap = std::make_unique<picture::TBitmap>();
  runBusy(Image1, [&] {
    picture::TPicture loaded;
    loaded.loadFromFile(localPath(FFileName));
    bitmap->assign(std::move(loaded.bitmap()));
  });
  const QString size = sizeCaption(*bitmap);
  Image1->picture().setGraphic(std::move(bitmap));
  setCaption(Label6, size);
  setCaption(Label2, size);
}

void TForm1::runBusy(TImage* image, const std::function<void()>& work) {
  image->holdChanges(true);
  try {
    runShowingBusy(work);
  } catch (...) {
    image->holdChanges(false);
    throw;
  }
  image->holdChanges(false);
}

void TForm1::SpinEdit1Change() { TileImage(od.fileName, Image1); }

void TForm1::SpinEdit2Change() { TileImage(od.fileName, Image1); }

bool TForm1::TileImage(const QString& fileName, TImage* image) {
  picture::Size source;
  bool ran = false;
  runBusy(image, [&] {
    ran = picture::tileImage(
        localPath(fileName), image->picture(), [this] { return SpinEdit1->value(); },
        [this] { return SpinEdit2->value(); }, &source);
  });
  if (!ran) return false;
  setCaption(Label6, sizeCaption(image->picture().bitmap()));
  setCaption(Label2, QStringLiteral("%1x%2").arg(source.width).arg(source.height));
  return true;
}

void TForm1::Button2Click() {
  if (!seam_->executeSave(sd, this)) return;
  sd.fileName = QString::fromStdString(picture::saveFileName(sd.fileName.toStdString()));
  runBusy(Image1, [this] { Image1->picture().saveToFile(localPath(sd.fileName)); });
}

void TForm1::Button3Click() { close(); }

void TForm1::CheckBox1Click() { Image1->setStretch(CheckBox1->isChecked()); }

void TForm1::CheckBox2Click() { Image1->setProportional(CheckBox2->isChecked()); }

bool TForm1::ResizeBmp(picture::TBitmap& bmp, int newWidth, int newHeight) {
  return picture::resizeBmp(bmp, newWidth, newHeight);
}

void TForm1::Button4Click() {
  const int width = SpinEdit3->value();
  const int height = SpinEdit4->value();
  runBusy(Image1, [&] { ResizeBmp(Image1->picture().bitmap(), width, height); });
  setCaption(Label6, sizeCaption(Image1->picture().bitmap()));
}
