#include "QtModal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

TModalHook& Hook() {
  static TModalHook hook;
  return hook;
}

// The depth of event loops running on the main thread: a loop that starts
// inside a poll (a form's exec) runs one level deeper than the poll.
int LoopLevel() { return QThread::currentThread()->loopLevel(); }

// What an event is to the holds.
enum class Kind {
  Other,     // passes: queued calls, deferred deletes, sockets, focus, activation
  Key,       // key presses and releases
  Override,  // the shortcut check before a key press
  Pointer,   // the mouse, wheel, tablet, touch, drag and drop, context menus
  Window,    // what the window system hands a window
  Repaint,   // the repaint requests of widgets and windows
  Timer,
};

Kind KindOf(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return Kind::Key;
    case QEvent::ShortcutOverride:
      return Kind::Override;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::NativeGesture:
      return Kind::Pointer;
    case QEvent::Expose:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Close:
    case QEvent::Enter:
    case QEvent::Leave:
      return Kind::Window;
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
      return Kind::Repaint;
    case QEvent::Timer:
      return Kind::Timer;
    default:
      return Kind::Other;
  }
}

// The user's input, which a wait that takes only input holds.
bool IsInput(Kind kind) { return kind == Kind::Key || kind == Kind::Override || kind == Kind::Pointer; }
bool IsInput(QEvent::Type type) { return IsInput(KindOf(type)); }

// Whether a hold takes the event where it arrives. The window system hands
// its events to a window (spontaneous), which passes them on to its widgets:
// they are taken at the window, once. Input that a program posts or sends
// itself is taken wherever it goes; a program's own resize or close is not
// the user's and goes on.
bool Holdable(const QObject* receiver, const QEvent* event, Kind kind) {
  switch (kind) {
    case Kind::Repaint:
      return true;
    case Kind::Key:
    case Kind::Override:
    case Kind::Pointer:
      return receiver->isWindowType() || !event->spontaneous();
    case Kind::Window:
      return receiver->isWindowType() && event->spontaneous();
    default:
      return false;
  }
}

// The object belongs to the window: a widget shown in it (not one of its
// own top-level forms, a dialog it owns among them), the platform window
// that carries it (where the window system's events arrive), or an object
// below either. A window that is no widget counts with what lies below it.
bool Within(const QObject* object, const QObject* window) {
  if (window == nullptr || object == nullptr) return false;
  const auto* top = qobject_cast<const QWidget*>(window);
  for (const QObject* o = object; o != nullptr; o = o->parent()) {
    if (top == nullptr) {
      if (o == window) return true;
      continue;
    }
    if (const auto* widget = qobject_cast<const QWidget*>(o)) return widget->window() == top;
    if (const auto* platform = qobject_cast<const QWindow*>(o)) {
      while (platform->parent() != nullptr) platform = platform->parent();
      return platform == top->windowHandle();
    }
  }
  return false;
}

// Where a pointer event happened. Qt keeps the place of a mouse, wheel or
// enter event in the pointing device's current point, which the event
// shares until Qt makes the next such event of the device and writes the
// new place there first: a copy kept for later would move with the pointer
// (a release held at the legend came to the tool bar button clicked next,
// which then missed its own release). The places are kept apart and the
// event made anew when it is delivered.
struct Place {
  QPointF position;
  QPointF scenePosition;
  QPointF globalPosition;
};

std::optional<Place> PlaceOf(const QEvent* event) {
  const auto* point = dynamic_cast<const QSinglePointEvent*>(event);
  if (point == nullptr) return std::nullopt;
  return Place{point->position(), point->scenePosition(), point->globalPosition()};
}

// The held event as it was made, at the place it was made. A press that
// Qt marked as the first half of a double click goes as it was kept: the
// window passes no such press on, it only notes the widget under its
// position (which stays with the copy), and the double click follows.
std::unique_ptr<QEvent> MadeAnew(const QEvent* event, const Place& at) {
  std::unique_ptr<QInputEvent> made;
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event)) {
    if (mouse->type() == QEvent::MouseButtonPress && (mouse->flags() & Qt::MouseEventCreatedDoubleClick))
      return nullptr;
    made = std::make_unique<QMouseEvent>(mouse->type(), at.position, at.scenePosition, at.globalPosition,
                                         mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->source(),
                                         mouse->pointingDevice());
  } else if (const auto* wheel = dynamic_cast<const QWheelEvent*>(event)) {
    made = std::make_unique<QWheelEvent>(at.position, at.globalPosition, wheel->pixelDelta(), wheel->angleDelta(),
                                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                         wheel->source(), wheel->pointingDevice());
  } else if (const auto* enter = dynamic_cast<const QEnterEvent*>(event)) {
    made = std::make_unique<QEnterEvent>(at.position, at.scenePosition, at.globalPosition, enter->pointingDevice());
  } else {
    return nullptr;
  }
  made->setTimestamp(static_cast<const QInputEvent*>(event)->timestamp());
  return made;
}

struct Held {
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
  std::optional<Place> place;
};

struct Frame {
  const void* owner;
  int level;
  bool lifted;
  bool inputOnly;
  QPointer<QObject> painting;
  std::deque<Held> held;
};

struct Watch {
  const TEscWatch* owner;
  int level;
  QPointer<QObject> window;
  bool* interrupted;
};

// The one application event filter behind TEscWatch, TEventHold and
// TEventHoldLift, and the queue of what the holds released.
class Holder : public QObject {
 public:
  static Holder& Get() {
    static Holder holder;
    return holder;
  }

  void PushWatch(const TEscWatch* owner, QObject* window, bool* interrupted) {
    Install();
    watches_.push_back(Watch{owner, LoopLevel(), QPointer<QObject>(window), interrupted});
  }

  void PopWatch(const TEscWatch* owner) {
    const auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.owner == owner; });
    if (it != watches_.end()) watches_.erase(it);
  }

  void PushFrame(const void* owner, bool lifted, QObject* painting, bool inputOnly = false) {
    Install();
    frames_.push_back(
        std::make_unique<Frame>(Frame{owner, LoopLevel(), lifted, inputOnly, QPointer<QObject>(painting), {}}));
  }

  void PopFrame(const void* owner) {
    const auto it =
        std::find_if(frames_.begin(), frames_.end(), [&](const std::unique_ptr<Frame>& f) { return f->owner == owner; });
    if (it == frames_.end()) return;
    std::unique_ptr<Frame> frame = std::move(*it);
    const auto at = frames_.erase(it);
    if (frame->held.empty()) return;
    // An enclosing poll at the same level keeps holding what this one held;
    // otherwise it is delivered once the loop runs outside a poll. (Events
    // held elsewhere still wait in their frames.)
    Frame* enclosing = at != frames_.begin() ? std::prev(at)->get() : nullptr;
    if (enclosing == nullptr || enclosing->lifted || enclosing->level != frame->level) enclosing = nullptr;
    // A wait that takes only input keeps only the input; the rest is
    // released now, or a window repaint it held would wait for the wait's end.
    for (Held& h : frame->held) {
      const bool keep = enclosing != nullptr && (!enclosing->inputOnly || IsInput(h.event->type()));
      (keep ? enclosing->held : released_).push_back(std::move(h));
    }
    if (!released_.empty()) Trigger();
  }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (watches_.empty() && frames_.empty() && released_.empty()) return false;
    const Kind kind = KindOf(event->type());
    if (kind == Kind::Other) return false;
    const int level = LoopLevel();

    if ((event->type() == QEvent::KeyPress || kind == Kind::Override) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      for (auto it = watches_.rbegin(); it != watches_.rend(); ++it) {
        if (it->level != level || !Within(receiver, it->window.data())) continue;
        // Accepting the check keeps any Esc shortcut from taking the key,
        // which then comes here as a key press.
        if (kind == Kind::Override)
          event->accept();
        else
          *it->interrupted = true;
        return true;
      }
    }

    Frame* holding = Holding(level);
    if (holding != nullptr && holding->inputOnly && !IsInput(kind)) holding = nullptr;
    Frame* frame = holding != nullptr ? holding : PaintingFrame(receiver);
    if (frame != nullptr) {
      if (kind == Kind::Timer) return frame == holding;
      return Keep(frame->held, receiver, event, kind);
    }
    // What was released and is not delivered yet goes first.
    if (!released_.empty() && !(delivering_ > 0 && level == deliveryLevel_) && kind != Kind::Timer &&
        kind != Kind::Repaint) {
      const bool kept = Keep(released_, receiver, event, kind);
      if (kept) Trigger();
      return kept;
    }
    return false;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != DeliverType()) return QObject::event(event);
    Deliver();
    return true;
  }

 private:
  static QEvent::Type DeliverType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  void Install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || installedOn_ == app) return;
    app->installEventFilter(this);
    installedOn_ = app;
  }

  // The innermost poll, when it holds at this level.
  Frame* Holding(int level) const {
    if (frames_.empty()) return nullptr;
    Frame* top = frames_.back().get();
    return !top->lifted && top->level == level ? top : nullptr;
  }

  // The poll whose painting window the receiver belongs to.
  Frame* PaintingFrame(const QObject* receiver) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (!(*it)->painting.isNull() && Within(receiver, (*it)->painting.data())) return it->get();
    return nullptr;
  }

  // Takes the event into the queue; false (the event goes on) when it is
  // not one to hold there or cannot be copied whole.
  static bool Keep(std::deque<Held>& queue, QObject* receiver, QEvent* event, Kind kind) {
    if (!Holdable(receiver, event, kind)) return false;
    if (kind == Kind::Override) {
      // The key press that follows is held, and its delivery checks the
      // shortcuts again.
      event->accept();
      return true;
    }
    // A repaint already waiting covers one asked for again; the mouse moved
    // on replaces the move just before.
    if (kind == Kind::Repaint) {
      for (const Held& h : queue)
        if (h.receiver == receiver && h.event->type() == event->type()) return true;
    }
    if (event->type() == QEvent::MouseMove && !queue.empty() && queue.back().receiver == receiver &&
        queue.back().event->type() == QEvent::MouseMove)
      queue.pop_back();
    std::unique_ptr<QEvent> copy(event->clone());
    const QEvent* made = copy.get();
    if (made == nullptr || typeid(*made) != typeid(*event)) return false;
    queue.push_back(Held{QPointer<QObject>(receiver), std::move(copy), PlaceOf(event)});
    return true;
  }

  void Trigger() {
    if (triggerPending_ || QCoreApplication::instance() == nullptr) return;
    triggerPending_ = true;
    QCoreApplication::postEvent(this, new QEvent(DeliverType()));
  }

  // Delivers what the holds released, in order. A loop that starts inside a
  // delivery (a form a key opens) goes on delivering through the next
  // trigger; a poll that starts takes the rest over. A wait that takes only
  // input takes over only the input and lets the rest through: a repaint it
  // took would be released at its end only to be taken by the next wait, and
  // the window, whose repaint is pending all along, would not repaint until
  // the job ends.
  void Deliver() {
    triggerPending_ = false;
    while (!released_.empty()) {
      const int level = LoopLevel();
      if (Frame* holding = Holding(level)) {
        std::deque<Held> taken;
        std::deque<Held> rest;
        for (Held& h : released_)
          (!holding->inputOnly || IsInput(h.event->type()) ? taken : rest).push_back(std::move(h));
        std::move(holding->held.begin(), holding->held.end(), std::back_inserter(taken));
        holding->held = std::move(taken);
        released_ = std::move(rest);
        if (released_.empty()) return;
      }
      Held next = std::move(released_.front());
      released_.pop_front();
      if (next.receiver.isNull()) continue;
      if (Frame* painting = PaintingFrame(next.receiver.data())) {
        painting->held.push_back(std::move(next));
        continue;
      }
      if (!released_.empty()) Trigger();
      struct Delivery {
        Holder& h;
        int saved;
        Delivery(Holder& holder, int level) : h(holder), saved(holder.deliveryLevel_) {
          ++h.delivering_;
          h.deliveryLevel_ = level;
        }
        ~Delivery() {
          --h.delivering_;
          h.deliveryLevel_ = saved;
        }
      } delivery(*this, level);
      std::unique_ptr<QEvent> made = next.place ? MadeAnew(next.event.get(), *next.place) : nullptr;
      QCoreApplication::sendEvent(next.receiver.data(), made ? made.get() : next.event.get());
    }
  }

  QPointer<QCoreApplication> installedOn_;
  std::vector<Watch> watches_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::deque<Held> released_;
  bool triggerPending_ = false;
  int delivering_ = 0;
  int deliveryLevel_ = -1;
};

}  // namespace

int RunModal(QDialog& dialog) {
  // The form's own events run even when long work polls underneath.
  TEventHoldLift lift;
  if (!Hook()) return dialog.exec();
  // The hook stands in for the user: it sees the form as it would be shown.
  // Taken by value, so a hook that opens another form may install a new one.
  TModalHook hook = Hook();
  dialog.setResult(QDialog::Rejected);
  // Modal as exec makes it: the windows behind it take no input meanwhile.
  const bool wasShowModal = dialog.testAttribute(Qt::WA_ShowModal);
  dialog.setAttribute(Qt::WA_ShowModal, true);
  dialog.show();
  QCoreApplication::processEvents();
  hook(dialog);
  const int result = dialog.result();
  dialog.hide();
  dialog.setAttribute(Qt::WA_ShowModal, wasShowModal);
  return result;
}

TModalHook SetModalHook(TModalHook hook) { return std::exchange(Hook(), std::move(hook)); }

TEscWatch::TEscWatch(QObject* window, bool* interrupted) {
  if (window != nullptr && interrupted != nullptr && QCoreApplication::instance() != nullptr)
    Holder::Get().PushWatch(this, window, interrupted);
}

TEscWatch::~TEscWatch() { Holder::Get().PopWatch(this); }

TEventHold::TEventHold(QObject* paintingWindow) {
  if (QCoreApplication::instance() != nullptr) Holder::Get().PushFrame(this, false, paintingWindow);
}

TEventHold::~TEventHold() { Holder::Get().PopFrame(this); }

TInputHold::TInputHold() {
  if (QCoreApplication::instance() != nullptr) Holder::Get().PushFrame(this, false, nullptr, true);
}

TInputHold::~TInputHold() { Holder::Get().PopFrame(this); }

TEventHoldLift::TEventHoldLift() {
  if (QCoreApplication::instance() != nullptr) Holder::Get().PushFrame(this, true, nullptr);
}

TEventHoldLift::~TEventHoldLift() { Holder::Get().PopFrame(this); }
