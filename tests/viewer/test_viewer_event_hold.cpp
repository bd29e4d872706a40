// Long work polls for Esc without letting anything else the user does run
// inside it: keys and shortcuts wait for the work to end and come once, in
// order; timer events are dropped, not piled up; a poll inside a poll keeps
// holding; a modal form that opens inside a poll still paints and closes;
// a repaint of the map's own window waits for the map's paint to end; and a
// paint walks the layers as they stood when it began.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "GisLayerSHP.h"
#include "GisParams.h"
#include "GisShape.h"
#include "PaintTestUtil.h"
#include "QtModal.h"
#include "BusyPaintTestUtil.h"
#include "WndTestUtil.h"
#include "common/TempDir.h"

namespace {

const bool kApplication = orvane_test::EnsureWidgetApplication();

using orvane_test::CountingLabel;
using orvane_test::Pump;
using orvane_test::RunningClock;
using orvane_test::WriteTiledSquares;

struct FakeTicks {
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(LocalDateTime{2026, 1, 1, 12, 0, 0, 4});
  std::shared_ptr<Clock> previous;
  FakeTicks() {
    clock->Advance(1000000);
    previous = SetClock(clock);
  }
  ~FakeTicks() { SetClock(previous); }
  void Advance(std::uint64_t ms) { clock->Advance(ms); }
};

// A viewer whose long work belongs to a window of the test's choosing.
class WindowedViewer : public TGIS_Viewer {
 public:
  QObject* Top = nullptr;

 protected:
  QObject* GetTopLevelWindow() const override { return Top; }
};

// Counts what reaches it.
class Sink : public QObject {
 public:
  explicit Sink(QObject* parent = nullptr) : QObject(parent) {}
  int Keys = 0;
  int Repaints = 0;
  std::vector<int> Order;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      ++Keys;
      Order.push_back(static_cast<QKeyEvent*>(e)->key());
    }
    if (e->type() == QEvent::UpdateRequest) ++Repaints;
    return QObject::event(e);
  }
};

// Hides a form still open after a few seconds, so that a form that cannot
// close fails the test instead of hanging it. (A queued call from another
// thread reaches the form even where timers and the window's events wait.)
class Watchdog {
 public:
  Watchdog(QDialog& dialog, bool& fired)
      : thread_([this, &dialog, &fired] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (cv_.wait_for(lock, std::chrono::seconds(4), [this] { return done_; })) return;
          QMetaObject::invokeMethod(
              &dialog,
              [&dialog, &fired] {
                if (!dialog.isVisible()) return;
                fired = true;
                dialog.hide();
              },
              Qt::QueuedConnection);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A form that answers itself 100 ms after it is shown and remembers whether
// it painted by then.
class SelfAnsweringForm : public QDialog {
 public:
  explicit SelfAnsweringForm(QWidget* owner = nullptr) : QDialog(owner) {
    auto* layout = new QVBoxLayout(this);
    label = new CountingLabel("form");
    layout->addWidget(label);
    resize(200, 100);
  }
  CountingLabel* label;
  int PaintsWhenAnswered = -1;

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    QTimer::singleShot(100, this, [this] {
      PaintsWhenAnswered = label->Paints;
      accept();
    });
  }
};

// A shown top window with one focused child; a key D on it opens the form.
struct TopWindow {
  QWidget top;
  QWidget* child = nullptr;
  std::function<void()> OnKeyD;

  TopWindow() {
    auto* layout = new QVBoxLayout(&top);
    child = new KeyWidget(this);
    layout->addWidget(child);
    top.resize(300, 200);
    top.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    child->setFocus();
    Pump();
  }

  class KeyWidget : public QWidget {
   public:
    explicit KeyWidget(TopWindow* owner) : owner_(owner) { setFocusPolicy(Qt::StrongFocus); }

   protected:
    void keyPressEvent(QKeyEvent* e) override {
      if (e->key() == Qt::Key_D && owner_->OnKeyD) owner_->OnKeyD();
    }

   private:
    TopWindow* owner_;
  };
};

// Runs a poll of the viewer's work (the fake clock makes it due) with the hook given.
void Poll(WindowedViewer& v, FakeTicks& ticks, const std::function<void()>& during) {
  v.HourglassPollHook = [&] {
    during();
    QCoreApplication::processEvents();
  };
  ticks.Advance(501);
  v.HourglassShake();
  v.HourglassPollHook = nullptr;
}

TEST(EventHold, AModalFormOpenedByAQueuedCallOrAKeyDuringAPollOpensPaintsAndCloses) {
  ASSERT_TRUE(kApplication);
  enum class From { QueuedExec, QueuedRunModalHook, Key };
  for (const From from : {From::QueuedExec, From::QueuedRunModalHook, From::Key}) {
    SCOPED_TRACE(static_cast<int>(from));
    FakeTicks ticks;
    TopWindow window;
    WindowedViewer v;
    v.Top = &window.top;
    SelfAnsweringForm form;
    bool timedOut = false;
    Watchdog watchdog(form, timedOut);
    bool working = false;
    bool openedInWork = false;
    int result = -1;
    const auto open = [&] {
      openedInWork = working;
      if (from == From::QueuedRunModalHook) {
        // The hook answers as a user would, once the form has had its events.
        TScopedModalHook hook([&](QDialog& d) {
          QTest::qWait(50);
          static_cast<SelfAnsweringForm&>(d).PaintsWhenAnswered = form.label->Paints;
          d.accept();
        });
        result = RunModal(form);
      } else {
        result = form.exec();
      }
    };
    window.OnKeyD = open;

    working = true;
    v.HourglassPrepare();
    Poll(v, ticks, [&] {
      if (from == From::Key)
        QTest::keyClick(window.top.windowHandle(), Qt::Key_D);
      else
        QMetaObject::invokeMethod(qApp, open, Qt::QueuedConnection);
    });
    v.HourglassRelease();
    working = false;
    // A key waits for the work to end; then the form opens.
    for (int i = 0; i < 20 && result < 0; ++i) QTest::qWait(20);

    EXPECT_FALSE(timedOut) << "the form could not close";
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_GT(form.PaintsWhenAnswered, 0) << "the form never painted";
    EXPECT_EQ(openedInWork, from != From::Key);
  }
}

TEST(EventHold, TimerEventsDuringPollsAreDroppedNotPiledUp) {
  ASSERT_TRUE(kApplication);
  FakeTicks ticks;
  Sink top;
  WindowedViewer v;
  v.Top = &top;
  QTimer timer;
  timer.setInterval(100);
  int fired = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start();

  v.HourglassPrepare();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    Poll(v, ticks, [] {});
  }
  v.HourglassRelease();
  EXPECT_EQ(fired, 0) << "a timer ran inside the work";

  // Afterwards the timer keeps its pace: at most once per interval, and on.
  QTest::qWait(150);
  EXPECT_LE(fired, 2);
  for (int i = 0; i < 100 && fired < 1; ++i) QTest::qWait(20);
  EXPECT_GE(fired, 1);
}

TEST(EventHold, APollInsideAPollKeepsTheOuterOneHolding) {
  ASSERT_TRUE(kApplication);
  FakeTicks ticks;
  Sink top;
  Sink target(&top);
  WindowedViewer v;
  v.Top = &top;
  int repaintsInWork = -1;
  int keysInWork = -1;

  v.HourglassPrepare();
  Poll(v, ticks, [&] {
    // Something run by the outer poll polls the same work again.
    Poll(v, ticks, [] {});
    QCoreApplication::postEvent(&target, new QEvent(QEvent::UpdateRequest));
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::processEvents();
    repaintsInWork = target.Repaints;
    keysInWork = target.Keys;
  });
  v.HourglassRelease();
  Pump();

  EXPECT_EQ(repaintsInWork, 0);
  EXPECT_EQ(keysInWork, 0);
  EXPECT_EQ(target.Repaints, 1);
  EXPECT_EQ(target.Keys, 1);
}

TEST(EventHold, HeldKeysComeAfterTheWorkInTheOrderTyped) {
  ASSERT_TRUE(kApplication);
  FakeTicks ticks;
  Sink top;
  WindowedViewer v;
  v.Top = &top;
  v.HourglassPrepare();
  Poll(v, ticks, [&] {
    QCoreApplication::postEvent(&top, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&top, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
  });
  // Typed between two polls: still behind the first two.
  QCoreApplication::postEvent(&top, new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c"));
  Poll(v, ticks, [] {});
  EXPECT_EQ(top.Keys, 0);
  v.HourglassRelease();
  Pump();
  EXPECT_EQ(top.Order, (std::vector<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C}));
}

TEST(EventHold, AWaitThatTakesNoInputKeepsBackWhatAPollReleased) {
  ASSERT_TRUE(kApplication);
  FakeTicks ticks;
  Sink top;
  WindowedViewer v;
  v.Top = &top;
  // The first key's handler waits as a flash does, letting events run
  // without input: the second key must not run inside that wait.
  class WaitingSink : public Sink {
   public:
    int KeysSeenInWait = -1;
    bool event(QEvent* e) override {
      const bool first = e->type() == QEvent::KeyPress && Keys == 0;
      const bool result = Sink::event(e);
      if (first) {
        TInputHold noInput;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        KeysSeenInWait = Keys;
      }
      return result;
    }
  } target;
  v.HourglassPrepare();
  Poll(v, ticks, [&] {
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
  });
  v.HourglassRelease();
  Pump();
  EXPECT_EQ(target.KeysSeenInWait, 1);
  EXPECT_EQ(target.Order, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
}

// ---------------------------------------------------------------------------
// Long paints of the map window

// A shown window holding the map window and, below it, the widget given (if
// any); the map is open on a labelled layer of tiled squares and the clock
// runs on by itself while this lives, so that a paint of the map polls.
struct LabelledMapWindow {
  orvane_test::TempDir dir;
  QWidget top;
  TGIS_ViewerWnd* wnd = nullptr;
  bool exposed = false;
  std::shared_ptr<Clock> previous;

  LabelledMapWindow(const char* folder, QWidget* below, const std::function<void(QWidget&)>& beforeShow = {})
      : dir(folder) {
    const std::string path = WriteTiledSquares(dir, 10, 6);
    auto* layout = new QVBoxLayout(&top);
    wnd = new TGIS_ViewerWnd;
    layout->addWidget(wnd);
    if (below != nullptr) layout->addWidget(below);
    if (beforeShow) beforeShow(top);
    top.resize(400, 300);
    top.show();
    exposed = QTest::qWaitForWindowExposed(&top);
    Pump();

    previous = SetClock(std::make_shared<RunningClock>());
    wnd->Open(path, true);
    wnd->Get("tiles")->GetParams()->GetLabel()->SetField("NAME");
  }
  ~LabelledMapWindow() { SetClock(previous); }
  LabelledMapWindow(const LabelledMapWindow&) = delete;
  LabelledMapWindow& operator=(const LabelledMapWindow&) = delete;
};

// A labelled shapefile layer shakes the hourglass for every record it reads,
// and a repaint of the same window that is pending meanwhile must wait for
// the paint to end instead of painting the window again inside it.
TEST(MapWindowBusyPaint, ARepaintPendingWhileALabelledLayerPaintsWaitsForThePaintsEnd) {
  ASSERT_TRUE(kApplication);
  auto* status = new CountingLabel("ready");
  LabelledMapWindow map("busy_paint", status);
  ASSERT_TRUE(map.exposed);
  TGIS_ViewerWnd* wnd = map.wnd;
  // Another part of the same window asks to be repainted once the map's
  // paint has begun, as a status line set meanwhile does.
  int paints = 0;
  int statusPaintsInMapPaint = -1;
  // The paint must really poll, or the test would show nothing.
  int pollsInFirstPaint = 0;
  wnd->HourglassPollHook = [&] {
    if (paints == 1) ++pollsInFirstPaint;
    QCoreApplication::processEvents();
  };
  wnd->OnBeforePaint = [&](TGIS_Viewer*) {
    ++paints;
    if (paints == 1) {
      status->setText("busy");
      statusPaintsInMapPaint = status->Paints;
    }
  };
  wnd->OnAfterPaint = [&](TGIS_Viewer*) {
    if (paints == 1) {
      EXPECT_EQ(status->Paints, statusPaintsInMapPaint) << "the status line painted inside the map's paint";
    }
  };
  wnd->Update();
  Pump();
  Pump();

  EXPECT_GE(paints, 1);
  EXPECT_GE(pollsInFirstPaint, 1);
  // The held repaint came afterwards.
  EXPECT_GT(status->Paints, statusPaintsInMapPaint);
}

TEST(EventHold, AShortcutPressedDuringABusyPaintRunsAfterThePaintOnce) {
  ASSERT_TRUE(kApplication);
  int triggered = 0;
  LabelledMapWindow map("hold_shortcut", nullptr, [&](QWidget& top) {
    auto* action = new QAction("Act", &top);
    action->setShortcut(QKeySequence("Ctrl+K"));
    top.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
  });
  ASSERT_TRUE(map.exposed);
  QWidget& top = map.top;
  TGIS_ViewerWnd* wnd = map.wnd;
  int polls = 0;
  int paints = 0;
  int triggeredInPaint = -1;
  wnd->HourglassPollHook = [&] {
    if (paints == 1 && polls++ == 0) QTest::keyClick(top.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::processEvents();
  };
  wnd->OnBeforePaint = [&](TGIS_Viewer*) { ++paints; };
  wnd->OnAfterPaint = [&](TGIS_Viewer*) {
    if (paints == 1) triggeredInPaint = triggered;
  };
  wnd->Update();
  Pump();
  Pump();

  EXPECT_GE(polls, 1);
  EXPECT_EQ(triggeredInPaint, 0) << "the shortcut ran inside the paint";
  EXPECT_EQ(triggered, 1);
}

TEST(EventHold, AFormTheMapsWindowOwnsOpensInsideItsPaintWhileTheWindowWaits) {
  ASSERT_TRUE(kApplication);
  auto* status = new CountingLabel("ready");
  LabelledMapWindow map("hold_owned_form", status);
  ASSERT_TRUE(map.exposed);
  TGIS_ViewerWnd* wnd = map.wnd;
  SelfAnsweringForm form(&map.top);
  bool timedOut = false;
  Watchdog watchdog(form, timedOut);
  int paints = 0;
  int result = -1;
  int statusPaints = -1;
  bool posted = false;
  wnd->HourglassPollHook = [&] {
    if (paints == 1 && !posted) {
      posted = true;
      // An error or a queued call shows a form over the window mid-paint.
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            status->setText("changed");
            statusPaints = status->Paints;
            result = form.exec();
            statusPaints = status->Paints - statusPaints;
          },
          Qt::QueuedConnection);
    }
    QCoreApplication::processEvents();
  };
  wnd->OnBeforePaint = [&](TGIS_Viewer*) { ++paints; };
  wnd->Update();
  Pump();
  Pump();

  EXPECT_TRUE(posted);
  EXPECT_FALSE(timedOut) << "the form could not close";
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_GT(form.PaintsWhenAnswered, 0) << "the form never painted";
  EXPECT_EQ(statusPaints, 0) << "the window painted in the middle of the map's paint";
}

// ---------------------------------------------------------------------------
// The layer list under a paint

class CountedBox : public paint_test::BoxLayer {
 public:
  CountedBox(const std::string& name, int* destroyed)
      : BoxLayer(name, GisMakeExtent(0, 0, 200, 200), {{GisMakeExtent(0, 0, 10, 10), paint_test::kRed}}),
        destroyed_(destroyed) {}
  ~CountedBox() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(EventHold, AListChangeAskedForDuringAPaintLeavesThatPaintWhole) {
  enum class Change { MoveTopToBottom, DeleteMiddle, Close };
  for (const Change change : {Change::MoveTopToBottom, Change::DeleteMiddle, Change::Close}) {
    SCOPED_TRACE(static_cast<int>(change));
    paint_test::WindowMap map;
    int destroyedA = 0;
    int destroyedB = 0;
    int destroyedC = 0;
    auto* a = map.Add(new CountedBox("a", &destroyedA));
    auto* b = map.Add(new CountedBox("b", &destroyedB));
    auto* c = map.Add(new CountedBox("c", &destroyedC));
    int destroyedDuringPaint = -1;
    a->OnPaint = [&](IGIS_LayerViewer*) {
      // As a call run while the paint polls would.
      switch (change) {
        case Change::MoveTopToBottom: c->MoveZOrder(2); break;
        case Change::DeleteMiddle: map.v.Delete("b"); break;
        case Change::Close: map.v.Close(); break;
      }
      destroyedDuringPaint = destroyedA + destroyedB + destroyedC;
    };
    map.Paint();
    EXPECT_EQ(destroyedDuringPaint, 0) << "a layer was freed under the paint";
    switch (change) {
      case Change::MoveTopToBottom:
        EXPECT_EQ(a->Paints, 1);
        EXPECT_EQ(b->Paints, 1);
        EXPECT_EQ(c->Paints, 1);
        EXPECT_EQ(map.v.IndexOfLayer(c), 0);
        break;
      case Change::DeleteMiddle:
        EXPECT_EQ(destroyedB, 1);
        EXPECT_EQ(a->Paints, 1);
        EXPECT_EQ(c->Paints, 1);
        EXPECT_EQ(map.v.LayerCount(), 2);
        break;
      case Change::Close:
        EXPECT_EQ(destroyedA + destroyedB + destroyedC, 3);
        EXPECT_EQ(map.v.LayerCount(), 0);
        break;
    }
  }
}

}  // namespace
