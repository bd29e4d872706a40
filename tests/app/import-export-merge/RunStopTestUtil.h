#pragma once
// What the tests of stopping the Import-Export-Merge window's runs share:
// the engine's progress window of an append, and the user's stop made once
// the run is under way.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "common/WindowSystemInput.h"

namespace orvane_test {

// The engine's progress window of an append under way ("Appending..."), or null.
inline QWidget* AppendingWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Appending...") return w;
  return nullptr;
}

// How the user stops a run: Esc or the close request, on the window or on
// the engine's progress window.
enum class StopBy { EscOnWindow, CloseWindow, EscOnProgress, CloseProgress };

inline const char* StopName(StopBy by) {
  switch (by) {
    case StopBy::EscOnWindow: return "Esc on the window";
    case StopBy::CloseWindow: return "the window's close request";
    case StopBy::EscOnProgress: return "Esc on the progress window";
    case StopBy::CloseProgress: return "the progress window's close request";
  }
  return "";
}

// Makes the stop once the run is under way: once ready says so (by default,
// once it shows its progress window); sets fired. Looks at most `tries`
// times, once at each time the run lets events run.
inline void StopOnceRunning(QWidget& window, StopBy by, bool& fired, std::function<bool()> ready = {},
                            int tries = 10000) {
  QTimer::singleShot(0, &window, [&window, by, &fired, ready, tries] {
    QWidget* progress = AppendingWindow();
    if (ready ? !ready() : progress == nullptr) {
      if (tries > 0) StopOnceRunning(window, by, fired, ready, tries - 1);  // not yet
      return;
    }
    fired = true;
    switch (by) {
      case StopBy::EscOnWindow: WindowSystemKey(window.windowHandle(), Qt::Key_Escape); break;
      case StopBy::CloseWindow: QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent); break;
      case StopBy::EscOnProgress: WindowSystemKey(progress->windowHandle(), Qt::Key_Escape); break;
      case StopBy::CloseProgress: QCoreApplication::postEvent(progress->windowHandle(), new QCloseEvent); break;
    }
  });
}

}  // namespace orvane_test
