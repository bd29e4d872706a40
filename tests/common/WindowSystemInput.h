#pragma once
// Clicks and keys made the way the window system makes them: handed to the
// platform window, which Qt passes on to the widget under the pointer or
// with the focus (and where a modal form blocks the window, drops). Made
// inside a poll of long work, they arrive there as a user's would.
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

// Qt's own entries for test input into the window system's queue (QtTest
// declares them too; a file that includes both uses QtTest's).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace orvane_test {

// Each click and key a second after the one before: no two clicks make a
// double click.
inline int NextInputTime() {
  static int time = 1000000;
  return time += 1000;
}

// The pointer moves to `at` (in widget's coordinates), presses the left
// button and lets it go.
inline void WindowSystemClick(QWidget* widget, QPoint at) {
  QWidget* top = widget->window();
  QWindow* window = top->windowHandle();
  const QPointF local = widget->mapTo(top, at);
  const QPointF global = widget->mapToGlobal(at);
  const int time = NextInputTime();
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, time);
  qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                      Qt::NoModifier, time + 1);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                      Qt::NoModifier, time + 2);
}

inline void WindowSystemClick(QWidget* widget) { WindowSystemClick(widget, widget->rect().center()); }

// The same click as Qt hands it to the platform window: events of the
// pointing device whose place is the device's current point, which the
// next event Qt makes of the device writes over.
inline void WindowClick(QWidget* widget, QPoint at) {
  QWidget* top = widget->window();
  const QPointF local = widget->mapTo(top, QPointF(at));
  const QPointF global = widget->mapToGlobal(QPointF(at));
  const struct {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
  } steps[] = {{QEvent::MouseMove, Qt::NoButton, Qt::NoButton},
               {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton},
               {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton}};
  for (const auto& step : steps) {
    QMouseEvent event(step.type, local, local, global, step.button, step.buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    event.setTimestamp(static_cast<quint64>(NextInputTime()));
    QCoreApplication::sendEvent(top->windowHandle(), &event);
  }
}

// A key pressed and let go in the window with the keyboard focus.
inline void WindowSystemKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                            const QString& text = QString()) {
  qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text, false, 1);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text, false, 1);
}

}  // namespace orvane_test
