#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "common/WidgetApplication.h"
#include "orvane.h"

namespace {

// The one widget application of this binary, shared with the other forms' tests.
void app() { orvane_test::EnsureWidgetApplication(); }

}  // namespace

TEST(Startup, MainWindowIsTitledOrvane) {
  app();
  auto window = CreateMainWindow();
  window->show();
  EXPECT_EQ(window->windowTitle().toStdString(), "Orvane");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->close());
}

TEST(Startup, ExecutableStartsHeadlessAndStaysUp) {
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
