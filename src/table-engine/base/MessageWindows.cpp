// The engine's message and progress windows: what they show, how large they
// are and where they stand. The drawing is the platform view's.
#include "base/MessageWindows.h"

#include <algorithm>
#include <utility>

TMessageWindow::TMessageWindow() : TMessageWindow(CreateEngineWindowView()) {}

TMessageWindow::TMessageWindow(std::unique_ptr<TEngineWindowView> view) : view_(std::move(view)) {
  // Created without a border, invisible, 0 by 0.
  state_.DialogBorder = false;
  state_.FramePanelVisible = true;
  state_.Visible = false;
}

TMessageWindow::~TMessageWindow() = default;

TEngineTextSize TMessageWindow::Measure(const std::string& text) const {
  if (view_) return view_->MeasureText(text);
  return {static_cast<int>(text.size()) * FallbackCharWidth, FallbackTextHeight};
}

int TMessageWindow::CaptionWidth(const std::string& caption) const {
  if (view_) return view_->CaptionTextWidth(caption);
  return static_cast<int>(caption.size()) * FallbackCharWidth;
}

int TMessageWindow::CaptionBar() const { return view_ ? view_->CaptionBarHeight() : FallbackCaptionBarHeight; }

TEngineRect TMessageWindow::CentreOn(int width, int height) const {
  const std::optional<TEngineRect> owner = view_ ? view_->OwnerBounds() : std::nullopt;
  const TEngineRect on = owner ? *owner : (view_ ? view_->ScreenBounds() : FallbackScreen);
  // "/" truncates towards zero, so a window larger than the one it centres
  // on overhangs it by the same amount on both sides, the odd pixel right.
  return {on.Left + (on.Width - width) / 2, on.Top + (on.Height - height) / 2, width, height};
}

void TMessageWindow::ShowText(const std::string& text) {
  if (!text.empty()) message_ = text;
  ShowMessage(message_);
}

void TMessageWindow::ShowMessage(const std::string& message) {
  message_ = message;
  const TEngineTextSize size = Measure(message_);

  const bool dialog = !state_.Caption.empty();
  const bool borderChanged = dialog != state_.DialogBorder;
  state_.DialogBorder = dialog;
  const int captionBar = dialog ? CaptionBar() : 0;
  const int captionWidth = dialog ? CaptionWidth(state_.Caption) : 0;
  state_.FramePanelVisible = !dialog;

  const int width = std::max(size.Width + Margin, captionWidth);
  const int height = size.Height + Margin + captionBar;
  // A window that is large enough keeps its size and place, so the progress
  // window does not shrink while its bar gets shorter.
  if (state_.Bounds.Width < width || state_.Bounds.Height < height || borderChanged) {
    state_.Bounds = CentreOn(width, height);
    state_.Visible = true;
  }

  state_.Text = message_;
  if (view_) view_->Show(state_);
}

TProgressWindow::TProgressWindow() : TProgressWindow("Progress") {}

TProgressWindow::TProgressWindow(const std::string& caption) : TProgressWindow(caption, CreateEngineWindowView()) {}

TProgressWindow::TProgressWindow(const std::string& caption, std::unique_ptr<TEngineWindowView> view)
    : TMessageWindow(std::move(view)), bar_(Steps, '|') {
  SetCaption(caption);
  ShowText(bar_);
}

void TProgressWindow::Step() {
  if (bar_.empty()) {
    bar_.assign(Steps, '|');
  } else {
    bar_.erase(0, 1);
  }
  // The empty bar is shown as it is, not as "the previous message".
  ShowMessage(bar_);
}
