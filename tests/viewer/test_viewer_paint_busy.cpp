// Busy and hourglass reporting: the unbalanced calls, the wait cursor and
// the Esc poll timed by a fake clock, and real key events through the
// application's event filter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>

#include <memory>
#include <string>

#include "Canvas.h"
#include "Clock.h"
#include "GisResource.h"
#include "GisViewer.h"

namespace {

// The clock of a test: ticks advance only when told.
struct FakeTicks {
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(LocalDateTime{2026, 1, 1, 12, 0, 0, 4});
  std::shared_ptr<Clock> previous;
  FakeTicks() { previous = SetClock(clock); }
  ~FakeTicks() { SetClock(previous); }
  void Advance(std::uint64_t ms) { clock->Advance(ms); }
};

// Counts the key presses that reach it.
class KeySink : public QObject {
 public:
  int Keys = 0;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++Keys;
    return QObject::event(e);
  }
};

class WindowedViewer : public TGIS_Viewer {
 public:
  QObject* Top = nullptr;

 protected:
  QObject* GetTopLevelWindow() const override { return Top; }
};

void ExpectBadCall(const std::function<void()>& call, const std::string& name) {
  try {
    call();
    ADD_FAILURE() << name << " did not raise";
  } catch (const EGIS_Exception& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("0006 Improper call of the method (bad parameters?)", 0), 0u) << message;
    EXPECT_NE(message.find(name), std::string::npos) << message;
  }
}

TEST(ViewerBusy, UnbalancedReleasesAndShakesRaiseTheImproperCallError) {
  TGIS_Viewer v;
  bool abort = false;
  ExpectBadCall([&] { v.BusyRelease(&v); }, "BusyRelease");
  ExpectBadCall([&] { v.BusyShake(&v, 1, 2, abort); }, "BusyShake");
  ExpectBadCall([&] { v.HourglassRelease(); }, "HourglassRelease");
  v.BusyPrepare(&v);
  EXPECT_TRUE(v.IsBusy());
  v.BusyShake(&v, 1, 2, abort);
  EXPECT_FALSE(abort);
  v.BusyRelease(&v);
  EXPECT_FALSE(v.IsBusy());
  ExpectBadCall([&] { v.BusyRelease(&v); }, "BusyRelease");
}

TEST(ViewerHourglass, TheCursorAndThePollWaitHalfASecondOfTheClock) {
  CanvasEnsureApplication();
  FakeTicks ticks;
  KeySink top;
  WindowedViewer v;
  v.Top = &top;
  int polls = 0;
  v.HourglassPollHook = [&] { ++polls; };

  v.HourglassPrepare();
  v.HourglassPrepare();  // nested: one state
  EXPECT_FALSE(v.HourglassShake());
  ticks.Advance(500);
  EXPECT_FALSE(v.HourglassShake());
  EXPECT_FALSE(v.IsHourglassShown());
  EXPECT_EQ(polls, 0);
  ticks.Advance(1);
  v.HourglassShake();
  EXPECT_TRUE(v.IsHourglassShown());
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(polls, 1);
  // Not again before another half second.
  ticks.Advance(300);
  v.HourglassShake();
  EXPECT_EQ(polls, 1);
  ticks.Advance(201);
  v.HourglassShake();
  EXPECT_EQ(polls, 2);

  // With InterruptByEsc off the keyboard is not polled.
  v.InterruptByEsc = false;
  ticks.Advance(501);
  v.HourglassShake();
  EXPECT_EQ(polls, 2);

  v.HourglassRelease();
  EXPECT_TRUE(v.IsHourglassShown());
  v.HourglassRelease();
  EXPECT_FALSE(v.IsHourglassShown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ViewerHourglass, EscForTheViewersWindowInterruptsAndOtherKeysWaitForTheWork) {
  CanvasEnsureApplication();
  FakeTicks ticks;
  KeySink top;
  KeySink elsewhere;
  QObject child(&top);
  WindowedViewer v;
  v.Top = &top;

  v.BusyPrepare(&v);
  QCoreApplication::postEvent(&top, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  QCoreApplication::postEvent(&elsewhere, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  ticks.Advance(501);
  bool abort = false;
  v.BusyShake(&v, 1, 10, abort);  // the real event loop runs the posted keys
  EXPECT_FALSE(abort);             // another window's Esc is its own
  EXPECT_EQ(top.Keys, 0);          // no handler runs inside the work
  EXPECT_EQ(elsewhere.Keys, 0);

  QCoreApplication::postEvent(&child, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  // The keys wait until the next poll.
  v.BusyShake(&v, 2, 10, abort);
  EXPECT_FALSE(abort);
  ticks.Advance(501);
  v.BusyShake(&v, 3, 10, abort);
  EXPECT_TRUE(abort);
  EXPECT_TRUE(v.HourglassShake());
  v.BusyRelease(&v);
  // Typing is not lost: it comes once the work yields; the Esc was eaten.
  QCoreApplication::processEvents();
  EXPECT_EQ(top.Keys, 1);
  EXPECT_EQ(elsewhere.Keys, 1);
  // The watch is gone with the hourglass: Esc is an ordinary key again.
  EXPECT_FALSE(v.HourglassShake());
  QCoreApplication::postEvent(&top, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::processEvents();
  EXPECT_EQ(top.Keys, 2);
}

TEST(ViewerHourglass, AViewerWithoutAWindowDoesNotWatchTheKeyboard) {
  CanvasEnsureApplication();
  FakeTicks ticks;
  TGIS_Viewer v;
  int polls = 0;
  v.HourglassPollHook = [&] { ++polls; };
  v.HourglassPrepare();
  ticks.Advance(2000);
  EXPECT_FALSE(v.HourglassShake());
  EXPECT_EQ(polls, 0);
  v.SetInterrupted();
  EXPECT_TRUE(v.HourglassShake());
  v.HourglassRelease();
  EXPECT_FALSE(v.IsInterrupted());
}

}  // namespace
