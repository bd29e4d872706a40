#include "orvane.h"

#include <QApplication>
#include <QMainWindow>

#include "EngineWindowsQt.h"
#include "GisSymbol.h"
#include "QtDialogs.h"
#include "memo.h"
#include "qdcommon.h"
#include "qdparser.h"
#include "ucommon.h"

std::unique_ptr<QMainWindow> CreateMainWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Orvane");
  window->resize(1024, 720);
  return window;
}

int OrvaneMain(int argc, char** argv) {
  // The engine starts before any window exists: its settings, error state
  // and hook tables are in place for everything that follows.
  EngineStart();
  ParserStart();
  MemoStart();
  UcommonStart();
  // Symbols of every kind (pictures, metafiles, CGM, font characters) can be named from now on.
  GisSymbolRegisterKinds();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvane");
  QApplication::setApplicationDisplayName("Orvane");
  SetDialogResponder(MakeQtDialogResponder());
  InstallQtEngineWindows();
  auto window = CreateMainWindow();
  window->show();
  const int rc = QApplication::exec();
  SetEngineWindowViewFactory(nullptr);
  SetDialogResponder(nullptr);
  return rc;
}
