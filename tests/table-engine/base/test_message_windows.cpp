// The message and progress windows as a model, headless: a fake view gives
// known text sizes and the active window's place and records what it is
// asked to show.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineWindows.h"
#include "base/MessageWindows.h"

namespace {

// "|" is 3 pixels wide, every other character 7; texts are 13 high; captions
// in the "System" font take 8 per character; the caption bar is 22 high.
struct FakeDesktop {
  // The active window sits at 100,50 with a size of 800 x 600; tests set this to nullopt to centre
  // on the screen instead.
  std::optional<TEngineRect> owner = TEngineRect{100, 50, 800, 600};
  TEngineRect screen{0, 0, 1280, 1024};
  // Every state passed to Show, in order, so tests can count the updates and read the latest one.
  std::vector<TEngineWindowState> shown;
};

// Returns the fixed metrics described above and appends each Show to the desk. It holds a
// reference, so the desk must outlive every window built on it.
class FakeView final : public TEngineWindowView {
 public:
  explicit FakeView(FakeDesktop& desk) : desk_(desk) {}
  TEngineTextSize MeasureText(std::string_view text) override {
    int w = 0;
    for (char c : text) w += c == '|' ? 3 : 7;
    return {w, 13};
  }
  int CaptionTextWidth(std::string_view caption) override { return 8 * static_cast<int>(caption.size()); }
  int CaptionBarHeight() override { return 22; }
  std::optional<TEngineRect> OwnerBounds() override { return desk_.owner; }
  TEngineRect ScreenBounds() override { return desk_.screen; }
  void Show(const TEngineWindowState& state) override { desk_.shown.push_back(state); }

 private:
  FakeDesktop& desk_;
};

// Each window owns its own view, and all the views of one desk share its record.
std::unique_ptr<TEngineWindowView> View(FakeDesktop& desk) { return std::make_unique<FakeView>(desk); }

// The window adds 30 to each text dimension: "Hello" measures 35 x 13 and gives 65 x 43. It is
// then centred in the owner at left 100 + 367 = 467 and top 50 + 278 = 328. Building the window
// shows nothing; the first ShowText does.
TEST(EngineWindowModel, MessageWindowIsBorderlessSizedToItsTextAndCentredOnTheActiveWindow) {
  FakeDesktop desk;
  TMessageWindow msg(View(desk));
  EXPECT_TRUE(desk.shown.empty()) << "nothing is shown before the first text";
  EXPECT_FALSE(msg.State().Visible);

  msg.ShowText("Hello");  // 35 x 13
  ASSERT_EQ(desk.shown.size(), 1u);
  const TEngineWindowState& s = desk.shown.back();
  EXPECT_FALSE(s.DialogBorder);
  EXPECT_TRUE(s.FramePanelVisible);
  EXPECT_TRUE(s.Visible);
  EXPECT_EQ(s.Text, "Hello");
  EXPECT_EQ(s.Bounds, (TEngineRect{100 + (800 - 65) / 2, 50 + (600 - 43) / 2, 65, 43}));
}

// Centring uses integer division. An owner smaller than the window gives a negative offset rounded
// toward zero. With no owner the window is centred on the screen, at (1280-65)/2 = 607 and
// (1024-43)/2 = 490.
TEST(EngineWindowModel, CentringTruncatesTowardsZeroAndFallsBackToTheScreen) {
  struct Case {
    std::optional<TEngineRect> owner;
    TEngineRect expected;  // for a 65 x 43 window
  };
  const Case cases[] = {
      // a smaller active window: (40 - 65) / 2 is -12, not -13
      {TEngineRect{10, 20, 40, 30}, {10 - 12, 20 - 6, 65, 43}},
      {TEngineRect{0, 0, 66, 44}, {0, 0, 65, 43}},
      {std::nullopt, {(1280 - 65) / 2, (1024 - 43) / 2, 65, 43}},
  };
  for (const Case& c : cases) {
    FakeDesktop desk;
    desk.owner = c.owner;
    TMessageWindow msg(View(desk));
    msg.ShowText("Hello");
    EXPECT_EQ(msg.State().Bounds, c.expected);
  }
}

// A text that needs more room grows the window, to 140 + 30 = 170 wide, and centres it again on
// the current owner. A shorter text keeps the last bounds even after the owner has moved, so the
// window neither shrinks nor jumps.
TEST(EngineWindowModel, LongerTextGrowsAndRecentresShorterKeepsSizeAndPlace) {
  FakeDesktop desk;
  TMessageWindow msg(View(desk));
  msg.ShowText("Hello");
  const TEngineRect first = msg.State().Bounds;

  msg.ShowText("Hello, a longer line");  // 140 wide
  const TEngineRect grown = msg.State().Bounds;
  EXPECT_EQ(grown, (TEngineRect{100 + (800 - 170) / 2, 50 + (600 - 43) / 2, 170, 43}));
  EXPECT_LT(grown.Left, first.Left);

  // The active window moves; a shorter text changes nothing but the text.
  desk.owner = TEngineRect{500, 500, 300, 300};
  msg.ShowText("Hi");
  EXPECT_EQ(msg.State().Bounds, grown);
  EXPECT_EQ(msg.State().Text, "Hi");

  // An empty text shows the previous message again.
  msg.ShowText("");
  EXPECT_EQ(msg.Message(), "Hi");
  EXPECT_EQ(desk.shown.back().Text, "Hi");
  EXPECT_EQ(desk.shown.size(), 4u) << "every update reaches the window";
}

// The constructor shows a progress window at once, with a dialog border and a caption, no frame
// panel, and a full bar of 100 '|' characters measuring 300. Its width is the larger of 300 + 30
// and the caption width at 8 per character; the 52-character caption gives 416. Its height is the
// text height, plus 30, plus the 22 of the caption bar.
TEST(EngineWindowModel, ProgressHasDialogCaptionAndFullBarAtOnce) {
  struct Case {
    std::string caption;
    int width;  // max(bar 300 + 30, caption width in "System")
  };
  const Case cases[] = {
      {"Progress", 330},
      {"Appending...", 330},
      {"Indexing " + std::string(40, 'X') + "...", 8 * 52},
  };
  for (const Case& c : cases) {
    FakeDesktop d;
    TProgressWindow p(c.caption, View(d));
    ASSERT_EQ(d.shown.size(), 1u) << "shown at once";
    const TEngineWindowState& s = d.shown.back();
    EXPECT_EQ(s.Caption, c.caption);
    EXPECT_TRUE(s.DialogBorder);
    EXPECT_FALSE(s.FramePanelVisible);
    EXPECT_TRUE(s.Visible);
    EXPECT_EQ(s.Text, std::string(100, '|'));
    EXPECT_EQ(s.Bounds.Width, c.width) << c.caption;
    EXPECT_EQ(s.Bounds.Height, 13 + 30 + 22);
    EXPECT_EQ(s.Bounds.Left, 100 + (800 - c.width) / 2);
  }
}

// Each Step removes one '|' and shows the shorter bar. After 100 steps the bar is empty, and the
// next step refills it to 100. The bounds stay those of the full bar. There are 102 updates: the
// first show plus 101 steps.
TEST(EngineWindowModel, HundredStepsEmptyTheBarAndTheNextRefillsIt) {
  FakeDesktop desk;
  TProgressWindow p("Progress", View(desk));
  const TEngineRect start = p.State().Bounds;
  for (int i = 1; i <= 100; ++i) {
    p.Step();
    ASSERT_EQ(p.Bar(), std::string(static_cast<std::size_t>(100 - i), '|'));
    ASSERT_EQ(desk.shown.back().Text, p.Bar()) << "step " << i;
    ASSERT_EQ(p.State().Bounds, start) << "the window never shrinks with its bar";
  }
  EXPECT_EQ(desk.shown.back().Text, "");
  p.Step();
  EXPECT_EQ(p.Bar(), std::string(100, '|'));
  EXPECT_EQ(desk.shown.back().Text, std::string(100, '|'));
  EXPECT_EQ(desk.shown.size(), 102u);
}

// Without a view, the model uses the fallback constants for its metrics and centres on a 1024 x
// 768 area. The bar still cycles, so 101 steps from full end full again.
TEST(EngineWindowModel, HeadlessModelUsesFallbackMetrics) {
  TMessageWindow msg(nullptr);
  EXPECT_FALSE(msg.HasView());
  msg.ShowText("abc");
  const int w = 3 * TMessageWindow::FallbackCharWidth + 30;
  const int h = TMessageWindow::FallbackTextHeight + 30;
  EXPECT_EQ(msg.State().Bounds, (TEngineRect{(1024 - w) / 2, (768 - h) / 2, w, h}));
  EXPECT_TRUE(msg.State().Visible);

  TProgressWindow p("Progress", nullptr);
  EXPECT_EQ(p.State().Bounds.Height,
            TMessageWindow::FallbackTextHeight + 30 + TMessageWindow::FallbackCaptionBarHeight);
  for (int i = 0; i < 101; ++i) p.Step();
  EXPECT_EQ(p.Bar(), std::string(100, '|'));
}

// The default caption is "Progress", and the window starts visible with a full bar.
TEST(EngineWindowModel, DefaultCaptionIsProgress) {
  TProgressWindow p;  // a real window only when the application installed its view factory
  EXPECT_EQ(p.Caption(), "Progress");
  EXPECT_EQ(p.Bar(), std::string(100, '|'));
  EXPECT_TRUE(p.State().Visible);
}

}  // namespace
