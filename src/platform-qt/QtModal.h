#pragma once
// Modal forms and the events long work holds back.
//
// Every modal form opens through RunModal, so that a test can fill a form in
// and close it where a user would: with a hook installed the form is shown
// (modal, as exec shows it), the hook is called with it once events have let
// it settle, and the form's result is whatever the hook closed it with
// (QDialog::Rejected when the hook leaves it open). Without a hook the form
// runs its own event loop (exec).
//
// Long work (a paint, a save, an import) lets pending events run now and then
// (a poll) so that Esc can stop it. Inside a poll no handler of the user's
// may run, since it would change, or wait on, what the work holds: so while
// a TEventHold lives, the user's input (keys, the mouse), what the window
// system hands a window (exposure, geometry, closing) and repaints are held
// back, and timer events are dropped (a timer fires again at its next
// interval). What was held is delivered in the order it came once the event
// loop runs outside any poll; input that arrives before that queues behind it.
// Holds nest: one inside another at the same event loop level keeps the
// outer one holding and hands what it held to it (to a TInputHold, only the
// input).
//
// An event loop that starts inside a poll (a modal form or message box that
// a queued call or an error shows) is not held: its forms open, paint and
// close as usual. Only the window whose paint is polling still waits there,
// since it must not be repainted, resized or handed input in the middle of
// its paint. RunModal lifts every hold for the form it runs, also when a
// test's hook answers the form without a loop of its own.
#include <functional>

class QDialog;
class QObject;

using TModalHook = std::function<void(QDialog& dialog)>;

int RunModal(QDialog& dialog);

// Installs the hook for the forms that follow (empty: forms run for the user).
// Returns the previous hook, so a test can put it back.
TModalHook SetModalHook(TModalHook hook);

// A test's scope: the hook holds until the scope ends.
class TScopedModalHook {
 public:
  explicit TScopedModalHook(TModalHook hook) : previous_(SetModalHook(std::move(hook))) {}
  ~TScopedModalHook() { SetModalHook(std::move(previous_)); }
  TScopedModalHook(const TScopedModalHook&) = delete;
  TScopedModalHook& operator=(const TScopedModalHook&) = delete;

 private:
  TModalHook previous_;
};

// For the length of long work: Esc meant for the window (or anything inside
// it) sets *interrupted and goes no further, inside the work's polls or
// wherever else the work lets events run, at the event loop level where the
// work began (a form that a nested loop shows keeps its own Esc). Nothing
// without an application object or a window.
class TEscWatch {
 public:
  TEscWatch(QObject* window, bool* interrupted);
  ~TEscWatch();
  TEscWatch(const TEscWatch&) = delete;
  TEscWatch& operator=(const TEscWatch&) = delete;
};

// One poll: holds events for its scope at the current event loop level (see
// above). PaintingWindow, when given, is the window whose paint polls: its
// events wait also in loops that start inside the poll. Nothing without an
// application object.
class TEventHold {
 public:
  explicit TEventHold(QObject* paintingWindow = nullptr);
  ~TEventHold();
  TEventHold(const TEventHold&) = delete;
  TEventHold& operator=(const TEventHold&) = delete;
};

// Holds only the user's input for its scope, at the current event loop
// level: a wait that lets windows repaint but takes no input (as
// QEventLoop::ExcludeUserInputEvents does for what the window system has not
// handed over yet) also keeps back the input a poll released, while the
// repaints and window events that poll released reach their windows.
class TInputHold {
 public:
  TInputHold();
  ~TInputHold();
  TInputHold(const TInputHold&) = delete;
  TInputHold& operator=(const TInputHold&) = delete;
};

// Lifts the holds for its scope: events run as if no work polled (RunModal's
// form). The painting windows of the polls still wait.
class TEventHoldLift {
 public:
  TEventHoldLift();
  ~TEventHoldLift();
  TEventHoldLift(const TEventHoldLift&) = delete;
  TEventHoldLift& operator=(const TEventHoldLift&) = delete;
};
