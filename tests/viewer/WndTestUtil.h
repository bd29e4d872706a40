#pragma once
// The map window under test: a widget application on the off-screen
// platform (made before any test runs, since a plain GUI application made
// first would leave widgets without one), a fixed clock the tests advance,
// and a shown 400 x 300 window without border and bars over one layer of a
// fixed extent.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "Clock.h"
#include "GisViewerWnd.h"
#include "ViewerTestUtil.h"

namespace orvane_test {

inline bool EnsureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "test_viewer";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends, as an application object does.
  new QApplication(argc, argv);
  return true;
}

// Runs pending events (paints among them) without waiting.
inline void Pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class ClockedTest {
 protected:
  ClockedTest() {
    clock_ = std::make_shared<FixedClock>(LocalDateTime{2026, 1, 1, 12, 0, 0, 4});
    // Well past 0, as a tick counter of a running machine is.
    clock_->Advance(1000000);
    previous_ = SetClock(clock_);
  }
  ~ClockedTest() { SetClock(previous_); }
  void Advance(std::uint64_t ms) { clock_->Advance(ms); }

  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<Clock> previous_;
};

}  // namespace orvane_test
