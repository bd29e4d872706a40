#pragma once
// What the application's tests share: the application object (the program's
// own, with its default error handler) on the off-screen platform, the
// units started as the program starts them, and a fixture that gives each
// test a program folder of its own, a scripted dialog responder and the
// shared globals as they are at start.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Dialogs.h"
#include "common/TempDir.h"
#include "SharedState.h"
#include "OrvaneApplication.h"

namespace orvane_test {

inline void EnsureOrvaneApplication() {
  StartUnits();
  if (QCoreApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  new TOrvaneApplication(argc, argv);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the files of a source folder (not its sub-folders) into a folder.
inline void CopyFolderFiles(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

// The bundled sample project's folder in the source tree.
inline std::string SamplesDir() { return std::string(ORVANE_FIXTURES_DIR) + "/../../samples"; }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureOrvaneApplication();
    // The program file "prog.exe" in a folder of the test's own: its options
    // file is prog.INI there, and so are the work files.
    SetProgramPath(dir_ / "prog.exe");
    MasterKey.clear();
    CbsaCode.clear();
    MapProject.clear();
    SelectedLayerIndex = 0;
  }
  void TearDown() override { SetProgramPath(std::string()); }

  std::string ProgramFolder() const { return dir_.path().string() + "/"; }

  TempDir dir_{"app"};
  std::shared_ptr<ScriptedResponder> responder_ = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scope_{responder_};
};

}  // namespace orvane_test
