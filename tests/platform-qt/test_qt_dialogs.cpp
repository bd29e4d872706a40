// The Qt file dialogs the application shows: a save dialog never asks to
// replace an existing file (the program asks itself where it means to), and a
// name holding a wildcard filters the list instead of naming a file. Driven
// as a user would: text typed into the name box, then Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <set>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QtDialogs.h"
#include "common/TempDir.h"
#include "common/WidgetApplication.h"

namespace {

// Runs a file dialog through the Qt responder while `steps` play on it, one
// per turn of the event loop once it shows: each gets the dialog and its name
// box. A question box that appears is answered No and recorded.
struct TDialogRun {
  std::optional<std::string> result;
  std::vector<std::string> questions;
  std::vector<QStringList> filtersSeen;
  int stepsDone = 0;
};

TDialogRun RunFileDialog(const FileDialogRequest& request,
                         std::vector<std::function<void(QFileDialog&, QLineEdit&)>> steps) {
  TDialogRun run;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      run.questions.push_back(box->text().toStdString());
      box->done(QMessageBox::No);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr) return;
    if (run.stepsDone < static_cast<int>(steps.size())) {
      steps[static_cast<std::size_t>(run.stepsDone++)](*dialog, *name);
      run.filtersSeen.push_back(dialog->nameFilters());
    } else {
      dialog->reject();  // a step too few: do not hang
    }
  });
  timer.start();
  run.result = MakeQtDialogResponder()->FileDialog(request);
  return run;
}

// Types the text into the name box and presses Enter there (posted: a
// question box it opens runs while the timer is free to answer it).
std::function<void(QFileDialog&, QLineEdit&)> TypeAndEnter(const QString& text) {
  return [text](QFileDialog&, QLineEdit& name) {
    name.setText(text);
    QApplication::postEvent(&name, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QApplication::postEvent(&name, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
  };
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// The files (not folders) the dialog's list shows.
std::set<std::string> ListedFiles(QFileDialog& dialog) {
  std::set<std::string> names;
  auto* view = dialog.findChild<QListView*>("listView");
  auto* model = view == nullptr ? nullptr : qobject_cast<QFileSystemModel*>(view->model());
  if (model == nullptr) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (!model->isDir(index)) names.insert(model->fileName(index).toStdString());
  }
  return names;
}

// The list fills from a thread of Qt's: lets it work until the list holds
// `expected` or a long while has passed, then gives what it holds.
std::set<std::string> ListedFilesOnceSettled(QFileDialog& dialog, const std::set<std::string>& expected) {
  QElapsedTimer waited;
  waited.start();
  std::set<std::string> listed = ListedFiles(dialog);
  while (listed != expected && waited.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    listed = ListedFiles(dialog);
  }
  return listed;
}

}  // namespace

TEST(QtFileDialog, SavingOverAnExistingFileAsksNothing) {
  orvane_test::EnsureWidgetApplication();
  orvane_test::TempDir dir;
  const std::string folder = dir.path().string();
  FileDialogRequest request;
  request.save = true;
  request.initialDir = folder;
  request.fileName = "*.dbf";
  request.defaultExt = "DBF";
  request.filter = "dBASE tables (*.dbf)|*.dbf|All files (*.*)|*.*";
  // A name with brackets is a name, not a pattern.
  for (const char* name : {"counties.dbf", "counties[2010].dbf"}) {
    SCOPED_TRACE(name);
    Touch(folder + "/" + name);
    const TDialogRun run = RunFileDialog(request, {TypeAndEnter(name)});
    EXPECT_TRUE(run.questions.empty()) << run.questions.front();
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, folder + "/" + name);
  }
}

TEST(QtFileDialog, AWildcardNameFiltersTheListAndNamesNoFile) {
  orvane_test::EnsureWidgetApplication();
  orvane_test::TempDir dir;
  const std::string folder = dir.path().string();
  Touch(folder + "/north_carolina.gpr");
  Touch(folder + "/notes.txt");
  struct Case {
    bool save;
    const char* proposed;
    const char* filter;
  };
  const Case cases[] = {
      {true, "*.gpr", ""},  // Save Project As: the proposed name, Enter at once
      {false, "*.*", "Shapefile (SHP)|*.shp|Project (GPR)|*.gpr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed);
    FileDialogRequest request;
    request.save = c.save;
    request.initialDir = folder;
    request.fileName = c.proposed;
    request.filter = c.filter;
    request.defaultExt = "gpr";
    bool stayedOpen = false;
    const TDialogRun run = RunFileDialog(
        request, {TypeAndEnter("*.gpr"),
                  [&](QFileDialog& d, QLineEdit&) {
                    stayedOpen = d.isVisible();
                    // The list shows what the pattern lets through.
                    EXPECT_EQ(d.selectedNameFilter().toStdString(), "*.gpr");
                  },
                  TypeAndEnter(c.save ? "mine" : "north_carolina.gpr")});
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(run.questions.empty()) << run.questions.front();
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, folder + (c.save ? "/mine.gpr" : "/north_carolina.gpr"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/*.gpr"));
  }
}

// Every type of every filter the program offers lists the files its pattern
// part names, under the label as the program wrote it: a label that holds
// brackets of its own ("Shapefile (SHP)") or the patterns joined by ";"
// ("Workbooks (*.xls;*.xlsx)") shows as it stands and still filters by the
// pattern part; "*.*" lists every file, as it does in the classic dialogs.
TEST(QtFileDialog, EveryTypeListsExactlyTheFilesItsPatternsName) {
  orvane_test::EnsureWidgetApplication();
  orvane_test::TempDir dir;
  const std::string folder = dir.path().string();
  const std::set<std::string> every = {"tracts.shp", "tracts.dbf", "county.gpr", "tgr51510.rt1", "census.xls",
                                       "census.xlsx", "hatch.bmp", "north.cgm", "logo.wmf", "notes.txt", "README"};
  for (const std::string& name : every) Touch(folder + "/" + name);
  std::filesystem::create_directory(folder + "/sub.shp");  // a folder is no file of a type

  struct Type {
    const char* label;
    std::set<std::string> listed;
  };
  struct Case {
    const char* filter;
    std::vector<Type> types;
  };
  const Case cases[] = {
      {"Shapefile (SHP)|*.shp|Project (GPR)|*.gpr", {{"Shapefile (SHP)", {"tracts.shp"}}, {"Project (GPR)", {"county.gpr"}}}},
      {"Shapefiles files (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1",
       {{"Shapefiles files (*.shp)", {"tracts.shp"}}, {"TIGER/Line files (*.rt1)", {"tgr51510.rt1"}}}},
      {"GPR|*.gpr", {{"GPR", {"county.gpr"}}}},
      {"Shapefile|*.shp", {{"Shapefile", {"tracts.shp"}}}},
      {"Workbooks (*.xls;*.xlsx)|*.xls;*.xlsx|All files (*.*)|*.*",
       {{"Workbooks (*.xls;*.xlsx)", {"census.xls", "census.xlsx"}}, {"All files (*.*)", every}}},
      {"dBASE tables (*.dbf)|*.dbf|All files (*.*)|*.*",
       {{"dBASE tables (*.dbf)", {"tracts.dbf"}}, {"All files (*.*)", every}}},
      {"Windows Bitmap (*.BMP)|*.bmp", {{"Windows Bitmap (*.BMP)", {"hatch.bmp"}}}},
      {"Computer Graphic Metafile (*.CGM)|*.cgm|Windows Bitmap (*.BMP)|*.bmp|Windows Metafile (*.WMF)|*.wmf",
       {{"Computer Graphic Metafile (*.CGM)", {"north.cgm"}},
        {"Windows Bitmap (*.BMP)", {"hatch.bmp"}},
        {"Windows Metafile (*.WMF)", {"logo.wmf"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    for (const bool save : {false, true}) {
      SCOPED_TRACE(save ? "save" : "open");
      FileDialogRequest request;
      request.save = save;
      request.initialDir = folder;
      request.filter = c.filter;
      std::vector<std::string> labels;
      std::vector<std::set<std::string>> listed;
      RunFileDialog(request, {[&](QFileDialog& dialog, QLineEdit&) {
                      auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
                      ASSERT_NE(types, nullptr);
                      for (int i = 0; i < types->count(); ++i) labels.push_back(types->itemText(i).toStdString());
                      // Chosen as a user chooses, one type after the other.
                      for (int i = 0; i < types->count() && i < static_cast<int>(c.types.size()); ++i) {
                        types->setCurrentIndex(i);
                        emit types->activated(i);
                        listed.push_back(ListedFilesOnceSettled(dialog, c.types[static_cast<std::size_t>(i)].listed));
                      }
                      dialog.reject();
                    }});
      ASSERT_EQ(labels.size(), c.types.size());
      ASSERT_EQ(listed.size(), c.types.size());
      for (std::size_t i = 0; i < c.types.size(); ++i) {
        SCOPED_TRACE(c.types[i].label);
        EXPECT_EQ(labels[i], c.types[i].label);
        EXPECT_EQ(listed[i], c.types[i].listed);
      }
    }
  }
}

// A message box's text can be selected with the mouse and copied: an address
// it shows, say, to open another way, or an error to pass on.
TEST(QtMessageBox, ItsTextCanBeSelected) {
  orvane_test::EnsureWidgetApplication();
  QString shown;
  Qt::TextInteractionFlags flags;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    auto* text = box->findChild<QLabel*>("qt_msgbox_label");
    if (text != nullptr) {
      shown = text->text();
      flags = text->textInteractionFlags();
    }
    box->done(QMessageBox::Ok);
  });
  timer.start();
  MessageBoxRequest request;
  request.text = "The web page could not be opened.\nhttp://www.calvorn.example/skarden/";
  request.caption = "Orvane";
  EXPECT_EQ(MakeQtDialogResponder()->MessageBox(request), MsgResult::Ok);
  EXPECT_TRUE(shown.contains("http://www.calvorn.example/skarden/"));
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
}

// A box opens over a shown window of the program's that stays on top (the
// Information window, a tool window) where the active window does not stay
// on top: over that one it would open behind it. A window that never takes
// the focus (the engine's progress window) is not one a box opens over.
TEST(QtMessageBox, ItOpensOverAWindowThatStaysOnTop) {
  orvane_test::EnsureWidgetApplication();
  QWidget main;
  main.resize(400, 300);
  main.show();
  main.activateWindow();
  QWidget progress(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus);
  progress.show();
  QWidget information(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  information.resize(200, 300);
  QApplication::processEvents();
  const auto ownerOfABox = [] {
    const QWidget* owner = reinterpret_cast<const QWidget*>(1);
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      owner = box->parentWidget();
      box->done(QMessageBox::Ok);
    });
    timer.start();
    MessageBoxRequest request;
    request.text = "The project was not written.";
    request.caption = "Orvane";
    MakeQtDialogResponder()->MessageBox(request);
    return owner;
  };
  // Without it shown, the box opens over the active window (none where the
  // platform activates none).
  const QWidget* active = QApplication::activeWindow();
  EXPECT_EQ(ownerOfABox(), active);
  information.show();
  QApplication::processEvents();
  // The user back in the main window (its menu), the Information window
  // still shown on top.
  main.activateWindow();
  QApplication::processEvents();
  if (QApplication::activeWindow() != &main) GTEST_SKIP() << "the platform does not activate the main window";
  EXPECT_EQ(ownerOfABox(), &information);
}

// A name typed without an extension in an open dialog names the file with
// the dialog's default extension when no file bears the name as typed, as
// the classic dialogs read it; a file named as typed is taken as it is.
TEST(QtFileDialog, AnOpenDialogAddsItsDefaultExtensionToANameWithoutOne) {
  orvane_test::EnsureWidgetApplication();
  orvane_test::TempDir dir;
  const std::string folder = dir.path().string();
  for (const char* name : {"census.xls", "county.gpr", "tracts", "tracts.gpr"}) Touch(folder + "/" + name);
  struct Case {
    const char* defaultExt;
    const char* filter;
    const char* typed;
    const char* opened;
  };
  const Case cases[] = {
      {"XLS", "Workbooks (*.xls;*.xlsx)|*.xls;*.xlsx|All files (*.*)|*.*", "census", "census.xls"},
      {"gpr", "GPR|*.gpr", "county", "county.gpr"},
      {"gpr", "GPR|*.gpr", "county.gpr", "county.gpr"},
      {"gpr", "GPR|*.gpr", "tracts", "tracts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FileDialogRequest request;
    request.initialDir = folder;
    request.defaultExt = c.defaultExt;
    request.filter = c.filter;
    const TDialogRun run = RunFileDialog(request, {TypeAndEnter(c.typed)});
    EXPECT_TRUE(run.questions.empty()) << run.questions.front();
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, folder + "/" + c.opened);
  }
}
