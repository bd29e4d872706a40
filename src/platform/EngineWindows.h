#pragma once
// The table engine's own small windows on the desktop: a yellow window that
// stays on top of the application, without a border or with a dialog frame
// and caption, holding one line of text in a bordered panel.
//
// The engine's model (MessageWindows) decides the text, caption, border,
// size and place; a view measures text for it and shows what it is told. The
// views come from a factory the application installs at start (the Qt
// windows of platform-qt); with none installed, or headless, there is no view
// and the model works on its own.
//
// Texts handed to a view are the engine's 8-bit Windows-1252 text.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TEngineRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TEngineRect&) const = default;
};

struct TEngineTextSize {
  int Width = 0;
  int Height = 0;
};

// Everything one window shows.
struct TEngineWindowState {
  std::string Caption;            // the caption of a dialog frame
  bool DialogBorder = false;      // a dialog frame with a caption bar; else no border at all
  bool FramePanelVisible = true;  // the bevelled frame panel behind the text
  TEngineRect Bounds;             // outer bounds on the screen, caption bar included
  bool Visible = false;
  std::string Text;               // the text panel's text
  bool operator==(const TEngineWindowState&) const = default;
};

class TEngineWindowView {
 public:
  virtual ~TEngineWindowView() = default;

  // Size of a text in the window's font.
  virtual TEngineTextSize MeasureText(std::string_view text) = 0;
  // Width of a caption in the "System" font.
  virtual int CaptionTextWidth(std::string_view caption) = 0;
  // Height of a dialog frame's caption bar.
  virtual int CaptionBarHeight() = 0;
  // Where the window that was active when the view was made stands now;
  // none when there was none or it has gone since.
  virtual std::optional<TEngineRect> OwnerBounds() = 0;
  virtual TEngineRect ScreenBounds() = 0;
  // Shows the state, repaints the text panel and lets the application
  // process its pending events once (callers must bear re-entry).
  virtual void Show(const TEngineWindowState& state) = 0;
  // Whether the user asked the window to stop the work it shows: Esc on it,
  // or its close request (which it does not obey: it goes when the work
  // ends). A work that offers no stop does not ask.
  virtual bool StopAsked() { return false; }
};

using TEngineWindowViewFactory = std::function<std::unique_ptr<TEngineWindowView>()>;

// Installs the factory that makes the engine's window views (an empty
// function removes it).
void SetEngineWindowViewFactory(TEngineWindowViewFactory factory);
// A new view from the installed factory; null when none is installed or the
// factory makes none.
std::unique_ptr<TEngineWindowView> CreateEngineWindowView();
