#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/AppTestUtil.h"
#include "main-window/MainWindow.h"
#include "base/EngineState.h"

using orvane_test::AppTest;

using Startup = AppTest;

TEST_F(Startup, MainWindowIsTitledAndShows) {
  TMainWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), "Calvorn Orvane");
  EXPECT_EQ(ApplicationTitle(), "Orvane");
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(responder_->messages.empty());
}

// The windows are titled by their captions alone: the application has a name
// but no display name of its own, which the window system would append to
// every title ("About Calvorn GIS — Orvane"); what the application displays
// follows its name.
TEST_F(Startup, TheApplicationAddsNothingToTheWindowsTitles) {
  const QString before = QCoreApplication::applicationName();
  NameApplication();
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "Orvane");
  QCoreApplication::setApplicationName("renamed");
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "renamed");
  QCoreApplication::setApplicationName(before);
}

// Inside the application the engine raises its failures for the default
// handler to show; halting would end the program with the user's work.
TEST_F(Startup, EngineRunsInRaiseMode) { EXPECT_TRUE(RaiseMode); }

TEST(StartupProcess, ExecutableStartsHeadlessAndStaysUp) {
  orvane_test::EnsureOrvaneApplication();
  QProcess proc;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  proc.setProcessEnvironment(env);
  proc.start(ORVANE_EXECUTABLE, {});
  ASSERT_TRUE(proc.waitForStarted(10000));
  // Still running after start-up: nothing crashed while the window came up.
  EXPECT_FALSE(proc.waitForFinished(1500)) << proc.readAllStandardError().toStdString();
  proc.terminate();
  if (!proc.waitForFinished(5000)) proc.kill();
}
