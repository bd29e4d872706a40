#include "EngineWindowsQt.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "CodePages.h"
#include "QtModal.h"

namespace {

QString FromEngineText(std::string_view text) { return QString::fromStdString(AnsiToUtf8(text)); }

TEngineRect RectOf(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }

Qt::WindowFlags FlagsFor(bool dialogBorder) {
  // Never takes the focus from the window the user works in.
  const Qt::WindowFlags common = Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
  if (dialogBorder) return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | common;  // no buttons
  return Qt::Window | Qt::FramelessWindowHint | common;
}

// The window's close request asks the work to stop and is not obeyed: the
// window stays until the work ends.
class TCloseAsksStop final : public QObject {
 public:
  TCloseAsksStop(QObject* parent, bool& asked) : QObject(parent), asked_(asked) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    asked_ = true;
    event->ignore();
    return true;
  }

 private:
  bool& asked_;
};

class TQtEngineWindow final : public TEngineWindowView {
 public:
  TQtEngineWindow() : owner_(QApplication::activeWindow()), form_(new QWidget(nullptr, FlagsFor(false))) {
    form_->setAttribute(Qt::WA_ShowWithoutActivating);
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette pal = form_->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 0));
    form_->setPalette(pal);
    form_->setAutoFillBackground(true);
    form_->resize(0, 0);

    frame_ = new QFrame(form_);
    frame_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame_->setLineWidth(2);

    // The text panel takes the form's font and colour (a child inherits both).
    text_ = new QLabel(form_);
    text_->setFrameStyle(QFrame::Box | QFrame::Plain);
    text_->setLineWidth(1);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextFormat(Qt::PlainText);
    text_->hide();

    // Esc on the window reaches it also while the work holds the user's
    // input; the close request goes to the filter.
    escWatch_ = std::make_unique<TEscWatch>(form_, &stopAsked_);
    form_->installEventFilter(new TCloseAsksStop(form_, stopAsked_));
  }

  ~TQtEngineWindow() override {
    escWatch_.reset();
    delete form_.data();
  }

  bool StopAsked() override { return stopAsked_; }

  TEngineTextSize MeasureText(std::string_view text) override {
    const QFontMetrics fm(form_ ? form_->font() : QApplication::font());
    return {fm.horizontalAdvance(FromEngineText(text)), fm.height()};
  }

  int CaptionTextWidth(std::string_view caption) override {
    return QFontMetrics(QFont(QStringLiteral("System"))).horizontalAdvance(FromEngineText(caption));
  }

  int CaptionBarHeight() override { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

  std::optional<TEngineRect> OwnerBounds() override {
    if (owner_.isNull()) return std::nullopt;
    return RectOf(owner_->frameGeometry());
  }

  TEngineRect ScreenBounds() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {0, 0, 1024, 768};
    return RectOf(screen->geometry());
  }

  void Show(const TEngineWindowState& state) override {
    if (form_.isNull()) return;  // closed by someone else: nothing left to show
    QWidget& form = *form_;
    if (!applied_ || state.Caption != shown_.Caption) form.setWindowTitle(FromEngineText(state.Caption));
    if (!applied_ || state.DialogBorder != shown_.DialogBorder) form.setWindowFlags(FlagsFor(state.DialogBorder));
    if (!applied_ || state.Bounds != shown_.Bounds || state.DialogBorder != shown_.DialogBorder) {
      // The bounds are the outer ones; the frame's caption bar comes off the client height.
      const int bar = state.DialogBorder ? CaptionBarHeight() : 0;
      form.move(state.Bounds.Left, state.Bounds.Top);
      form.resize(state.Bounds.Width, std::max(0, state.Bounds.Height - bar));
    }
    frame_->setGeometry(form.rect());
    frame_->setVisible(state.FramePanelVisible);
    if (state.Visible) {
      text_->setGeometry(form.rect());
      text_->show();
      text_->raise();
    }
    text_->setText(FromEngineText(state.Text));
    if (state.Visible && !form.isVisible()) form.show();
    if (!state.Visible && form.isVisible()) form.hide();
    shown_ = state;
    applied_ = true;
    text_->repaint();
    // The window shows the engine's work: what it lets run are repaints and
    // the program's own events, never the user's clicks and keys, which
    // wait for the work's end (a click could close the table being worked on).
    const TInputHold noInput;
    QCoreApplication::processEvents();
  }

 private:
  QPointer<QWidget> owner_;  // the window active at creation
  QPointer<QWidget> form_;
  QFrame* frame_ = nullptr;
  QLabel* text_ = nullptr;
  TEngineWindowState shown_;
  bool applied_ = false;
  bool stopAsked_ = false;
  std::unique_ptr<TEscWatch> escWatch_;
};

}  // namespace

std::unique_ptr<TEngineWindowView> CreateQtEngineWindowView() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<TQtEngineWindow>();
}

void InstallQtEngineWindows() { SetEngineWindowViewFactory(&CreateQtEngineWindowView); }
