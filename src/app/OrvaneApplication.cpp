#include "OrvaneApplication.h"

#include <memory>

#include "Abort.h"
#include "Dialogs.h"
#include "main-window/ProjectEditor.h"
#include "EngineWindowsQt.h"
#include "GisSymbol.h"
#include "map-tools/InformationWindow.h"
#include "QtDialogs.h"
#include "main-window/MainWindow.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"
#include "datasets/EngineDataset.h"

const std::string& ApplicationTitle() {
  static const std::string title = "Orvane";
  return title;
}

void HandleApplicationException() {
  try {
    throw;
  } catch (const EAbort&) {
    // The silent abort ends an operation without a word.
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), ApplicationTitle(), MsgIcon::Error);
  } catch (...) {
    ShowMessageBox("Unknown error", ApplicationTitle(), MsgIcon::Error);
  }
}

bool Guarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    HandleApplicationException();
    return false;
  }
}

TOrvaneApplication::TOrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOrvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleApplicationException();
    return false;
  }
}

void StartUnits() {
  static bool started = false;
  if (started) return;
  started = true;
  // The engine starts before any window exists: its settings, error state
  // and hook tables are in place for everything that follows.
  EngineStart();
  ParserStart();
  MemoStart();
  // Tables keep their production indexes current on every change.
  IndexStart();
  ApplyRegionalSettings();
  // Inside the application the engine raises its errors for the default
  // handler to show, instead of halting the program.
  SetRaiseMode(true);
  // Symbols of every kind (pictures, metafiles, CGM, font characters) can be named from now on.
  GisSymbolRegisterKinds();
}

void NameApplication() {
  // The name only: a display name would be appended to the title of every
  // window on some platforms ("Options — Orvane"), and the windows' captions
  // are their own.
  QApplication::setApplicationName(QString::fromStdString(ApplicationTitle()));
}

int OrvaneMain(int argc, char** argv) {
  StartUnits();
  TOrvaneApplication app(argc, argv);
  NameApplication();
  SetDialogResponder(MakeQtDialogResponder());
  InstallQtEngineWindows();
  int rc = 0;
  {
    // The main window first, then the Project Editor it shows on demand.
    auto window = std::make_unique<TMainWindow>();
    auto editor = std::make_unique<TProjectEditor>();
    window->ProjectEditor = editor.get();
    auto info = std::make_unique<TInformationWindow>();
    window->InformationWindow = info.get();
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);
    window->OnFormClose = [] { QApplication::quit(); };
    window->show();
    rc = QApplication::exec();
    window->ProjectEditor = nullptr;
    window->InformationWindow = nullptr;
  }
  SetEngineWindowViewFactory(nullptr);
  SetDialogResponder(nullptr);
  return rc;
}
