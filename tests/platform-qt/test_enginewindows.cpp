// The engine's window as a real widget, under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "EngineWindowsQt.h"

namespace {

// Looks up the window by its exact title, because the view does not hand out its widget; returns
// nullptr when no top-level window has that title.
QWidget* TopLevelTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == title) return w;
  }
  return nullptr;
}

// Only a visible label counts, so a hidden label in the form is never taken for the text panel.
QLabel* TextPanel(QWidget* form) {
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->isVisible()) return label;
  }
  return nullptr;
}

TEST(EngineWindowView, NoApplicationGivesNoView) {
  // With no application the view cannot be made; once any earlier test has created one, this case
  // cannot be checked in this process.
  if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "this process already has an application";
  EXPECT_EQ(CreateQtEngineWindowView(), nullptr);
}

TEST(EngineWindowView, RealWindowShowsCaptionTextAndStaysOnTop) {
  // QApplication needs argc and argv to outlive it, hence the statics; the application is made at
  // most once and kept.
  static int argc = 1;
  static char name[] = "test_platform";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;

  auto view = CreateQtEngineWindowView();
  ASSERT_NE(view, nullptr);
  const TEngineTextSize size = view->MeasureText("|||||");
  EXPECT_GT(size.Width, 0);
  EXPECT_GT(size.Height, 0);
  EXPECT_GT(view->MeasureText("Indexing").Width, size.Width);
  EXPECT_GT(view->CaptionTextWidth("Progress"), 0);

  // Engine text is Windows-1252: 0xC9 is an E with an acute accent.
  TEngineWindowState state;
  state.Caption = "Indexing CAF\xC9.MDX...";
  state.DialogBorder = true;
  state.FramePanelVisible = false;
  state.Bounds = {40, 30, 360, 80};
  state.Visible = true;
  state.Text = std::string(100, '|');
  view->Show(state);

  // The caption went in as Windows-1252 bytes, so finding the window by this UTF-8 title checks
  // the conversion.
  QWidget* form = TopLevelTitled(QString::fromUtf8("Indexing CAF\u00C9.MDX..."));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(255, 255, 0));
  EXPECT_EQ(form->width(), 360);
  QLabel* panel = TextPanel(form);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->text(), QString(100, '|'));
  EXPECT_EQ(panel->geometry(), form->rect()) << "the text panel fills the window";

  // A message window: no caption, no border.
  state.Caption.clear();
  state.DialogBorder = false;
  state.FramePanelVisible = true;
  state.Text = "Reading table";
  view->Show(state);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(panel->text(), "Reading table");
  EXPECT_EQ(form->height(), 80);

  // QPointer becomes null when its widget is destroyed, so the check needs no pointer to freed
  // memory.
  const QPointer<QWidget> watched(form);
  view.reset();
  EXPECT_TRUE(watched.isNull()) << "freeing the view frees the window";
}

}  // namespace
