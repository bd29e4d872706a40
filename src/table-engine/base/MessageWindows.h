#pragma once
// The engine's message window and its 100-step progress window.
//
// TMessageWindow shows one line of text on a yellow window that stays on top; it
// sizes itself 30 pixels wider and higher than its text (plus the caption bar
// when it has a caption) and centres itself on the window that was active
// when it was made, or on the screen. It grows for a longer text but never
// shrinks. TProgressWindow adds a bar of 100 "|" that loses one per step.
//
// These classes are the model: they decide what the window shows. The
// window itself is a platform view (EngineWindows.h), made when a
// QApplication exists; without one the model measures text with fixed
// fallback metrics and shows nothing, so it works headless all the same.
// Every update lets the application process its pending events once.
#include <memory>
#include <string>

#include "EngineWindows.h"

class TMessageWindow {
 public:
  static constexpr int Margin = 30;  // added to the text's width and height

  // Fixed metrics used without a view.
  static constexpr int FallbackCharWidth = 8;
  static constexpr int FallbackTextHeight = 16;
  static constexpr int FallbackCaptionBarHeight = 20;
  static constexpr TEngineRect FallbackScreen{0, 0, 1024, 768};

  // The window, invisible; it will centre on the window active now.
  TMessageWindow();
  // With a given view; null works headless with the fallback metrics.
  explicit TMessageWindow(std::unique_ptr<TEngineWindowView> view);
  virtual ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  // Shows text (an empty text shows the previous message again), sizing and
  // placing the window as needed.
  void ShowText(const std::string& text);

  const std::string& Message() const { return message_; }
  // The form's caption: a non-empty one gives the window a dialog frame at
  // the next ShowText.
  const std::string& Caption() const { return state_.Caption; }
  void SetCaption(const std::string& caption) { state_.Caption = caption; }
  // What the window shows now.
  const TEngineWindowState& State() const { return state_; }
  bool HasView() const { return view_ != nullptr; }
  // Whether the user asked the window to stop the work it shows (Esc on it,
  // or its close request, which leaves it shown); never without a view.
  bool StopAsked() const { return view_ != nullptr && view_->StopAsked(); }

 protected:
  // Shows `message` as it is, also when it is empty.
  void ShowMessage(const std::string& message);

 private:
  TEngineTextSize Measure(const std::string& text) const;
  int CaptionWidth(const std::string& caption) const;
  int CaptionBar() const;
  TEngineRect CentreOn(int width, int height) const;

  std::unique_ptr<TEngineWindowView> view_;
  std::string message_;
  TEngineWindowState state_;
};

class TProgressWindow : public TMessageWindow {
 public:
  static constexpr int Steps = 100;

  // The progress window captioned "Progress", shown at once with a full bar.
  TProgressWindow();
  // The progress window with the caller's caption ("Appending...",
  // "Indexing " + name + "..."), shown at once with a full bar.
  explicit TProgressWindow(const std::string& caption);
  TProgressWindow(const std::string& caption, std::unique_ptr<TEngineWindowView> view);

  // One hundredth of the work done: the bar loses its first "|"; an already
  // empty bar is filled again.
  void Step();
  const std::string& Bar() const { return bar_; }

 private:
  std::string bar_;
};
