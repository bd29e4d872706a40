#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "orvane.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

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
