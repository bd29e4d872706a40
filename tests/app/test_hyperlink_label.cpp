// The hyperlink label: the address it opens (its target or its caption,
// behind the prefix), the colours and styles of hovering and of a visited
// link, and a label without a parent. The desktop is replaced by a hook that
// records the address.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "HyperlinkLabel.h"
#include "app/AppTestUtil.h"

namespace {

// A press and release of a button in the middle of the widget.
void ClickWith(QWidget* w, Qt::MouseButton button) {
  // The centre of the widget, in its own coordinates; the global point is derived from it so that
  // both positions an event handler might read describe the same spot.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  // The press holds the button in both the button and the buttons arguments, while the release
  // holds no buttons, as a real release would.
  QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

class HyperlinkLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::EnsureOrvaneApplication();
    // The hook replaces the desktop. Each address it receives is appended to opened, and it
    // returns answer, which a test sets to false to make the open fail. The hook in force before
    // is kept for TearDown.
    previous = SetHyperlinkOpenHook([this](const std::string& address) {
      opened.push_back(address);
      return answer;
    });
    form = std::make_unique<QWidget>();
    // The label is parented to form, which owns it and deletes it. The raw pointer stays valid for
    // as long as form lives.
    label = new THyperlinkLabel(form.get());
    label->setText("www.usps.com");
    label->resize(120, 20);
  }
  // Restoring the earlier hook stops later tests from calling a lambda that captures this
  // destroyed fixture.
  void TearDown() override { SetHyperlinkOpenHook(previous); }

  THyperlinkOpenHook previous;
  std::vector<std::string> opened;
  bool answer = true;
  std::unique_ptr<QWidget> form;
  THyperlinkLabel* label = nullptr;
};

TEST_F(HyperlinkLabelTest, ANewLabelIsABlueUnderlinedHand) {
  EXPECT_EQ(label->GetFontColor(), 0xFF0000u);
  EXPECT_EQ(label->GetFontStyle(), fsUnderline);
  EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label->TargetURL, "");
  EXPECT_EQ(label->HyperlinkPrefix, "");
  EXPECT_EQ(label->ClickedHyperlinkColor, 0x800080u);
  EXPECT_TRUE(label->UseClickedHyperlinkColor);
  EXPECT_EQ(label->HoverColor, 0x0000FFu);
  EXPECT_TRUE(label->UseHoverColor);
  EXPECT_EQ(label->HoverFontStyle, fsUnderline);
  EXPECT_FALSE(label->UseHoverFontStyle);
}

// Every case runs on the same label, and each Navigate appends one address, so opened lines up
// with cases in order. An empty target falls back to the caption, and the prefix goes in front of
// whichever is used.
TEST_F(HyperlinkLabelTest, OpensThePrefixedTargetOrElseTheCaption) {
  struct Case {
    const char* prefix;
    const char* target;
    const char* address;
  };
  const std::vector<Case> cases = {
      {"", "", "www.usps.com"},
      {"https://", "", "https://www.usps.com"},
      {"https://", "tools.usps.com/zip4/welcome.jsp", "https://tools.usps.com/zip4/welcome.jsp"},
      {"", "https://example.org/a?b=c", "https://example.org/a?b=c"},
  };
  for (const Case& c : cases) {
    label->HyperlinkPrefix = c.prefix;
    label->TargetURL = c.target;
    label->Navigate();
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.address);
  EXPECT_EQ(opened, expected);
}

TEST_F(HyperlinkLabelTest, AClickRunsTheLabelsEventThenOpens) {
  std::vector<std::string> order;
  label->OnClick = [&](THyperlinkLabel* sender) {
    EXPECT_EQ(sender, label);
    // Records how many addresses had been opened when the event ran. The expected "click:0" shows
    // that OnClick runs before the open.
    order.push_back("click:" + std::to_string(opened.size()));
  };
  form->show();
  ClickWith(label, Qt::LeftButton);
  EXPECT_EQ(order, std::vector<std::string>{"click:0"});
  EXPECT_EQ(opened, std::vector<std::string>{"www.usps.com"});
  // Other buttons open nothing.
  ClickWith(label, Qt::RightButton);
  // After the right-button click, the count is still the one address from the left click.
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HyperlinkLabelTest, AnOpenedLinkKeepsTheVisitedColourAfterTheMouseLeaves) {
  // The hover colour is applied first. The visited colour set by Navigate must then survive
  // MouseLeave, which does not put the colour from before hovering back over it.
  label->MouseEnter();
  EXPECT_EQ(label->GetFontColor(), 0x0000FFu);
  label->Navigate();
  EXPECT_EQ(label->GetFontColor(), 0x800080u);
  label->MouseLeave();
  EXPECT_EQ(label->GetFontColor(), 0x800080u);
}

TEST_F(HyperlinkLabelTest, AFailedOpenOrTheVisitedColourOffLeavesTheColour) {
  // A failed open leaves the colour alone, yet the hook is still called. That call is why opened
  // holds two addresses at the end.
  answer = false;
  label->Navigate();
  EXPECT_EQ(label->GetFontColor(), 0xFF0000u);
  answer = true;
  label->UseClickedHyperlinkColor = false;
  label->Navigate();
  EXPECT_EQ(label->GetFontColor(), 0xFF0000u);
  EXPECT_EQ(opened.size(), 2u);
}

// A label whose address nothing can open says so and shows the address, to
// be opened another way; an opened one says nothing.
TEST_F(HyperlinkLabelTest, AnAddressThatCannotBeOpenedIsShown) {
  // While the scoped responder is in force, it collects messages instead of showing dialogs.
  auto responder = std::make_shared<ScriptedResponder>();
  const ScopedDialogResponder scope(responder);
  label->HyperlinkPrefix = "https://";
  label->TargetURL = "tools.usps.com/zip4/welcome.jsp";
  answer = false;
  label->Navigate();
  ASSERT_EQ(responder->messages.size(), 1u);
  EXPECT_NE(responder->messages[0].text.find("could not be opened"), std::string::npos);
  // The address appears on a line of its own, after a newline.
  EXPECT_NE(responder->messages[0].text.find("\nhttps://tools.usps.com/zip4/welcome.jsp"), std::string::npos)
      << responder->messages[0].text;
  // A successful open adds no further message.
  answer = true;
  label->Navigate();
  EXPECT_EQ(responder->messages.size(), 1u);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(HyperlinkLabelTest, HoverColourAndStyleComeAndGo) {
  label->SetFontColor(0x123456);
  label->SetFontStyle(fsBold);
  label->UseHoverFontStyle = true;
  label->HoverFontStyle = fsItalic | fsUnderline;
  // Real enter and leave events are sent here, rather than direct MouseEnter and MouseLeave calls,
  // so the widget's event handling is exercised.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(label, &enter);
  EXPECT_EQ(label->GetFontColor(), 0x0000FFu);
  EXPECT_EQ(label->GetFontStyle(), fsItalic | fsUnderline);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(label, &leave);
  // Leaving restores the colour and style that were set before hovering.
  EXPECT_EQ(label->GetFontColor(), 0x123456u);
  EXPECT_EQ(label->GetFontStyle(), fsBold);

  // Hovering switched off changes nothing.
  label->UseHoverColor = false;
  label->UseHoverFontStyle = false;
  // With both Use flags off, entering and leaving keep the font exactly as it was set.
  label->MouseEnter();
  EXPECT_EQ(label->GetFontColor(), 0x123456u);
  EXPECT_EQ(label->GetFontStyle(), fsBold);
  label->MouseLeave();
  EXPECT_EQ(label->GetFontColor(), 0x123456u);
}

TEST_F(HyperlinkLabelTest, WithoutAParentNothingIsOpened) {
  // A label without a parent, made on the stack. Navigate throws before the hook is reached, so
  // opened stays empty.
  THyperlinkLabel orphan;
  orphan.setText("www.usps.com");
  try {
    orphan.Navigate();
    // This line is reached only if Navigate returned without throwing.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "THyperlinkLabel.Navigate() Parent must be assigned.");
  }
  EXPECT_TRUE(opened.empty());
}

}  // namespace
