// Forms opened through RunModal are answered by the installed hook, and the
// hook is gone again when its scope ends; a wait that takes only input lets
// windows repaint, also what an earlier poll held back, and lets a watched
// window's Esc and close request through; clicks held by a poll
// reach the widgets they were made on, at the places they were made.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPaintEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "QtModal.h"
#include "common/CountingLabel.h"
#include "common/WidgetApplication.h"
#include "common/WindowSystemInput.h"

using orvane_test::EnsureWidgetApplication;

TEST(RunModal, TheHookFillsTheFormAndGivesItsResult) {
  EnsureWidgetApplication();
  struct Case {
    bool accept;
    bool close;
    int expected;
  };
  for (const Case c : {Case{true, true, QDialog::Accepted}, Case{false, true, QDialog::Rejected},
                       Case{true, false, QDialog::Rejected}}) {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    bool sawShown = false;
    TScopedModalHook scope([&](QDialog& d) {
      sawShown = d.isVisible();
      edit->setText("typed");
      if (!c.close) return;
      if (c.accept) d.accept(); else d.reject();
    });
    EXPECT_EQ(RunModal(dialog), c.expected);
    EXPECT_TRUE(sawShown);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit->text().toStdString(), "typed");
  }
}

TEST(RunModal, AHookOpeningAnotherFormMayAnswerItToo) {
  EnsureWidgetApplication();
  QDialog outer;
  QDialog inner;
  int innerResult = -1;
  TScopedModalHook scope([&](QDialog& d) {
    if (&d == &outer) {
      innerResult = RunModal(inner);
      d.accept();
    } else {
      d.accept();
    }
  });
  EXPECT_EQ(RunModal(outer), QDialog::Accepted);
  EXPECT_EQ(innerResult, QDialog::Accepted);
}

TEST(RunModal, TheScopePutsThePreviousHookBack) {
  EnsureWidgetApplication();
  int calls = 0;
  TScopedModalHook outer([&](QDialog& d) {
    ++calls;
    d.accept();
  });
  { TScopedModalHook inner([](QDialog& d) { d.reject(); }); }
  QDialog dialog;
  EXPECT_EQ(RunModal(dialog), QDialog::Accepted);
  EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------
// Waits that take only input

namespace {

// Remembers the keys that reach it.
class KeySink : public QWidget {
 public:
  std::vector<int> Keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { Keys.push_back(e->key()); }
};

void PostKey(QObject* to, Qt::Key key) {
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(key))));
}

// A shown window with a label that counts its paints and a widget that takes keys.
struct ShownWindow {
  QWidget top;
  orvane_test::CountingLabel* label = new orvane_test::CountingLabel("ready");
  KeySink* keys = new KeySink;

  ShownWindow() {
    auto* layout = new QVBoxLayout(&top);
    layout->addWidget(label);
    layout->addWidget(keys);
    top.resize(200, 100);
    top.show();
    for (int i = 0; i < 100 && label->Paints == 0; ++i) QCoreApplication::processEvents();
  }
};

}  // namespace

// A job whose progress waits without input (the merge's status, the engine's
// message window) right after a poll that held a repaint of the window: the
// window repaints at each wait, while the keys the poll held and those typed
// during the job still wait for its end and come in the order typed.
TEST(InputHold, AWindowRepaintsAtEachWaitAfterAPollHeldItsRepaint) {
  EnsureWidgetApplication();
  enum class Before { Nothing, APoll, APollInsideTheFirstWait };
  for (const Before before : {Before::Nothing, Before::APoll, Before::APollInsideTheFirstWait}) {
    SCOPED_TRACE(static_cast<int>(before));
    ShownWindow w;
    ASSERT_GT(w.label->Paints, 0) << "the window never painted";
    const auto heldPoll = [&] {
      TEventHold hold;
      w.label->setText("held");
      PostKey(w.keys, Qt::Key_A);
      PostKey(w.keys, Qt::Key_B);
      QCoreApplication::processEvents();
    };
    if (before == Before::APoll) heldPoll();

    int pollsThatPainted = 0;
    for (int i = 0; i < 20; ++i) {
      w.label->setText(QString("written %1").arg(i));
      const int paints = w.label->Paints;
      TInputHold noInput;
      if (i == 0 && before == Before::APollInsideTheFirstWait) heldPoll();
      if (i == 10) PostKey(w.keys, Qt::Key_C);
      QCoreApplication::processEvents();
      if (w.label->Paints > paints) ++pollsThatPainted;
      EXPECT_TRUE(w.keys->Keys.empty()) << "a key ran inside the job, at wait " << i;
    }
    EXPECT_EQ(pollsThatPainted, 20) << "the window did not repaint while the job waited";

    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const std::vector<int> typed = before == Before::Nothing ? std::vector<int>{Qt::Key_C}
                                                             : std::vector<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C};
    EXPECT_EQ(w.keys->Keys, typed);
  }
}

// A job that holds the main window's input but lets a window of its own
// stop it (a Find dialog's marking, the download tool's run): while the
// wait takes no input, Esc for the watched window reaches only the watch,
// and the window's close request reaches the window; its other keys wait
// for the job's end, and the Esc does not come again then.
TEST(InputHold, TheWatchedWindowsEscAndCloseRequestGetThroughTheWait) {
  EnsureWidgetApplication();
  ShownWindow w;
  bool stopped = false;
  {
    const TEscWatch esc(&w.top, &stopped);
    const TInputHold noInput;
    PostKey(w.keys, Qt::Key_A);
    QCoreApplication::postEvent(w.keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(w.top.windowHandle(), new QCloseEvent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(stopped) << "the Esc did not reach the watch";
    EXPECT_FALSE(w.top.isVisible()) << "the close request was held";
    EXPECT_TRUE(w.keys->Keys.empty()) << "a key ran inside the job";
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.keys->Keys, std::vector<int>{Qt::Key_A});
}

// ---------------------------------------------------------------------------
// Clicks held by a poll

namespace {

// Remembers the presses and releases that reach it and where.
class ClickSink : public QWidget {
 public:
  std::vector<std::string> Got;

 protected:
  void mousePressEvent(QMouseEvent* e) override { Note("press", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Note("release", e); }

 private:
  void Note(const char* what, const QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    Got.push_back(std::string(what) + " " + std::to_string(at.x()) + "," + std::to_string(at.y()));
  }
};

}  // namespace

// Two clicks made through the window system during a poll, on two widgets:
// each widget gets its own press and release at the place clicked, also
// when Qt makes mouse events of the same device in between (as it does for
// every mouse event it delivers).
TEST(EventHold, HeldClicksReachTheirWidgetsAtThePlacesClicked) {
  EnsureWidgetApplication();
  QWidget top;
  auto* left = new ClickSink;
  auto* right = new ClickSink;
  auto* layout = new QHBoxLayout(&top);
  layout->addWidget(left);
  layout->addWidget(right);
  top.resize(300, 100);
  top.show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  {
    TEventHold poll;
    orvane_test::WindowSystemClick(left, QPoint(5, 7));
    // The second click as Qt hands a click to the window: events that share
    // the device's current point.
    const QPointF at = right->mapTo(&top, QPointF(9, 11));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, at, at, top.mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                        QPointingDevice::primaryPointingDevice());
      QCoreApplication::sendEvent(top.windowHandle(), &click);
    }
    const QPointF elsewhere(150, 3);
    QMouseEvent made(QEvent::MouseMove, elsewhere, elsewhere, top.mapToGlobal(elsewhere), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    EXPECT_TRUE(left->Got.empty() && right->Got.empty()) << "a click ran inside the poll";
  }
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(left->Got, (std::vector<std::string>{"press 5,7", "release 5,7"}));
  EXPECT_EQ(right->Got, (std::vector<std::string>{"press 9,11", "release 9,11"}));
}

// A key and a click held by a poll for a window that a modal form blocks by
// the time they are delivered are dropped, as Qt drops what the window
// system hands such a window: they reach the window neither while the form
// is up nor after it, also when a test's hook answers the form (modal as
// exec makes it).
TEST(EventHold, HeldInputNeverReachesAWindowAModalFormBlocks) {
  EnsureWidgetApplication();
  ShownWindow w;
  auto* clicks = new ClickSink;
  w.top.layout()->addWidget(clicks);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QApplication::setActiveWindow(&w.top);
  w.keys->setFocus();
  {
    TEventHold poll;
    orvane_test::WindowSystemKey(w.top.windowHandle(), Qt::Key_A, Qt::NoModifier, "a");
    orvane_test::WindowSystemClick(clicks, QPoint(3, 3));
  }
  QDialog form(&w.top);
  std::string duringForm;
  const auto reached = [&] { return std::to_string(w.keys->Keys.size()) + " keys, " +
                                    std::to_string(clicks->Got.size()) + " clicks"; };
  TScopedModalHook hook([&](QDialog& d) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    duringForm = reached();
    d.accept();
  });
  EXPECT_EQ(RunModal(form), QDialog::Accepted);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(duringForm, "0 keys, 0 clicks") << "input reached the window behind the modal form";
  EXPECT_EQ(reached(), "0 keys, 0 clicks");
}
