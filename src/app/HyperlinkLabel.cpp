/*
 * A clickable label that opens HyperlinkPrefix plus its TargetURL or caption through
 * OpenWebAddress, which uses an installed hook or else the desktop and warns with the address when
 * the open fails. Entering saves the label's colour and style and leaving restores them. A
 * successful open also writes the visited colour into the saved colour, so leaving keeps it. Qt's
 * release, enter and leave events drive Click, MouseEnter and MouseLeave.
 */
#include "HyperlinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "CanvasQt.h"
#include "Dialogs.h"
#include "OrvaneApplication.h"

namespace {

bool OpenWithDesktop(const std::string& address) {
  // As a shell opens what a user types: "www.example.org" is a web page.
  return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

// Constructed on first use and empty until a hook is installed; an empty hook means the desktop
// opens addresses.
THyperlinkOpenHook& OpenHook() {
  static THyperlinkOpenHook hook;
  return hook;
}

}  // namespace

// The previous hook is handed back so a caller can put it in place again when done.
THyperlinkOpenHook SetHyperlinkOpenHook(THyperlinkOpenHook hook) { return std::exchange(OpenHook(), std::move(hook)); }

bool OpenWebAddress(const std::string& address) {
  const THyperlinkOpenHook& hook = OpenHook();
  // A hook that returns false gets the same warning as a failed desktop open.
  const bool opened = hook ? hook(address) : OpenWithDesktop(address);
  // A desktop without a browser fails with no more than a line on stderr:
  // the user is told, and given the address on a line of its own, to copy.
  if (!opened)
    ShowMessageBox("The web page could not be opened.\n\nIts address, to open in a web browser:\n" + address,
                   ApplicationTitle(), MsgIcon::Warning);
  return opened;
}

THyperlinkLabel::THyperlinkLabel(QWidget* parent) : QLabel(parent) {
  // Set through the setters, so fontColor_ holds what is shown and MouseEnter can remember it.
  SetFontColor(0xFF0000);
  SetFontStyle(fsUnderline);
  setCursor(Qt::PointingHandCursor);
}

THyperlinkLabel::~THyperlinkLabel() = default;

void THyperlinkLabel::SetFontColor(TColor value) {
  fontColor_ = value;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColorOf(value));
  setPalette(p);
}

TFontStyles THyperlinkLabel::GetFontStyle() const {
  const QFont f = font();
  TFontStyles style = 0;
  if (f.bold()) style |= fsBold;
  if (f.italic()) style |= fsItalic;
  if (f.underline()) style |= fsUnderline;
  if (f.strikeOut()) style |= fsStrikeOut;
  return style;
}

void THyperlinkLabel::SetFontStyle(TFontStyles value) {
  QFont f = font();
  f.setBold((value & fsBold) != 0);
  f.setItalic((value & fsItalic) != 0);
  f.setUnderline((value & fsUnderline) != 0);
  f.setStrikeOut((value & fsStrikeOut) != 0);
  setFont(f);
}

void THyperlinkLabel::Click() {
  if (OnClick) OnClick(this);
  Navigate();
}

void THyperlinkLabel::Navigate() {
  if (parentWidget() == nullptr) throw std::runtime_error("THyperlinkLabel.Navigate() Parent must be assigned.");
  const std::string address = HyperlinkPrefix + (TargetURL.empty() ? text().toStdString() : TargetURL);
  const bool opened = OpenWebAddress(address);
  // A failed open leaves the colour as it was.
  if (opened && UseClickedHyperlinkColor) {
    // Remembered too, so the colour stays once the mouse has left.
    rememberedColor_ = ClickedHyperlinkColor;
    SetFontColor(ClickedHyperlinkColor);
  }
}

void THyperlinkLabel::MouseEnter() {
  rememberedColor_ = fontColor_;
  rememberedStyle_ = GetFontStyle();
  if (UseHoverColor) SetFontColor(HoverColor);
  if (UseHoverFontStyle) SetFontStyle(HoverFontStyle);
}

void THyperlinkLabel::MouseLeave() {
  if (UseHoverColor) SetFontColor(rememberedColor_);
  if (UseHoverFontStyle) SetFontStyle(rememberedStyle_);
}

void THyperlinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Base handling runs first; a click counts only when the left button is released inside the
  // label, so pressing and then dragging off opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void THyperlinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  MouseEnter();
}

void THyperlinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  MouseLeave();
}
