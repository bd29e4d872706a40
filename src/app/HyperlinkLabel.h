#pragma once
// A label that opens a web address when clicked: its TargetURL, or its own
// caption when that is empty, behind an optional prefix. While the mouse is
// over it the label may take another colour and font style; after a page was
// opened it keeps the "visited" colour.
#include <QLabel>

#include <functional>
#include <string>

#include "Canvas.h"
#include "GisDefs.h"

// Opens an address the way the desktop opens it; true when it did. The
// default asks the desktop's services (QDesktopServices); tests put a hook in
// its place to see the address without opening anything.
using THyperlinkOpenHook = std::function<bool(const std::string& address)>;
// Installs the hook (empty: the desktop again); returns the previous one.
THyperlinkOpenHook SetHyperlinkOpenHook(THyperlinkOpenHook hook);
// Opens the address through the hook, or the desktop when there is none; the
// one way the application opens a web page. When that fails, a message box
// says so and shows the address, for the user to open it another way.
bool OpenWebAddress(const std::string& address);

class THyperlinkLabel : public QLabel {
 public:
  // Blue, underlined, with the hand cursor.
  explicit THyperlinkLabel(QWidget* parent = nullptr);
  ~THyperlinkLabel() override;

  std::string TargetURL;
  std::string HyperlinkPrefix;
  TColor ClickedHyperlinkColor = 0x800080;
  bool UseClickedHyperlinkColor = true;
  TColor HoverColor = 0x0000FF;
  bool UseHoverColor = true;
  TFontStyles HoverFontStyle = fsUnderline;
  bool UseHoverFontStyle = false;
  // The label's own click event, run before the address is opened.
  std::function<void(THyperlinkLabel* sender)> OnClick;

  TColor GetFontColor() const { return fontColor_; }
  void SetFontColor(TColor value);
  TFontStyles GetFontStyle() const;
  void SetFontStyle(TFontStyles value);

  // OnClick, then Navigate.
  void Click();
  // Opens HyperlinkPrefix + (TargetURL, or the caption when it is empty).
  // Without a parent widget: an error.
  void Navigate();
  void MouseEnter();
  void MouseLeave();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TColor fontColor_ = 0;
  TColor rememberedColor_ = 0;
  TFontStyles rememberedStyle_ = 0;
};
