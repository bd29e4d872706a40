#include "orvane.h"

#include <QApplication>
#include <QMainWindow>

#include "QtDialogs.h"

std::unique_ptr<QMainWindow> CreateMainWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Orvane");
  window->resize(1024, 720);
  return window;
}

int OrvaneMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvane");
  QApplication::setApplicationDisplayName("Orvane");
  SetDialogResponder(MakeQtDialogResponder());
  auto window = CreateMainWindow();
  window->show();
  const int rc = QApplication::exec();
  SetDialogResponder(nullptr);
  return rc;
}
