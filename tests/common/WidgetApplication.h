#pragma once
// Widgets need a widget application; ctest runs each test in a process of its
// own, so each test makes sure there is one (on the off-screen platform unless
// the caller chose another).
#include <QApplication>

#include <cstdlib>

namespace orvane_test {

inline void EnsureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "orvane_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace orvane_test
