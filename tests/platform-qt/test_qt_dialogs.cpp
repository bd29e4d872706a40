// The Qt file dialogs the application shows: a save dialog never asks to
// replace an existing file (the program asks itself where it means to), and a
// name holding a wildcard filters the list instead of naming a file. Driven
// as a user would: text typed into the name box, then Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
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
