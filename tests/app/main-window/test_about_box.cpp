// The About box: its caption, the product's text and, as the last line, the
// version the program was built as, which the build takes from the project.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>
#include <string>

#include "QtModal.h"
#include "main-window/AboutBox.h"
#include "common/TempDir.h"
#include "app/AppTestUtil.h"

namespace {

// The version the top-level CMakeLists.txt declares: "project(Orvane VERSION x.y.z".
std::string DeclaredVersion() {
  const std::string cmake = orvane_test::ReadFileBytes(std::string(ORVANE_FIXTURES_DIR) + "/../../CMakeLists.txt");
  const std::string key = "project(Orvane VERSION ";
  const std::size_t at = cmake.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return cmake.substr(from, cmake.find_first_of(" )", from) - from);
}

TEST(AboutBox, ShowsTheProductTextAndTheBuildsVersion) {
  orvane_test::EnsureOrvaneApplication();
  const std::string version = DeclaredVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(ProgramFileVersion(), version);

  TAboutBox about;
  EXPECT_EQ(about.windowTitle().toStdString(), "About Calvorn GIS");
  EXPECT_EQ(about.width(), 324);
  EXPECT_GE(about.height(), 185);
  const QStringList lines = about.ProductTextMemo->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines.last().toStdString(), "Version: " + version);
  EXPECT_EQ(lines.first().toStdString(), "Calvorn Orvane");
  // Groups separated by empty lines.
  EXPECT_GE(lines.count(QString()), 2);
  EXPECT_TRUE(about.ProductTextMemo->isReadOnly());
  EXPECT_EQ(about.OkButton->text().toStdString(), "OK");
  // All eleven lines show: nothing to scroll.
  about.show();
  EXPECT_EQ(about.ProductTextMemo->verticalScrollBar()->maximum(), 0);
}

TEST(AboutBox, OkCloses) {
  orvane_test::EnsureOrvaneApplication();
  TAboutBox about;
  TScopedModalHook hook([](QDialog& dialog) {
    auto& box = static_cast<TAboutBox&>(dialog);
    box.OkButton->click();
  });
  EXPECT_EQ(RunModal(about), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace

// The licence text the box refers to is kept at the top of the source tree
// and the build puts it beside the program.
TEST(AboutBox, TheLicenceFileItNamesLiesBesideTheProgram) {
  orvane_test::EnsureOrvaneApplication();
  TAboutBox about;
  EXPECT_TRUE(about.ProductTextMemo->toPlainText().contains("LICENSE.txt"));
  const std::string kept = std::string(ORVANE_FIXTURES_DIR) + "/../../LICENSE.txt";
  const std::string beside = std::filesystem::path(ORVANE_EXECUTABLE).parent_path() / "LICENSE.txt";
  ASSERT_TRUE(std::filesystem::exists(kept));
  ASSERT_TRUE(std::filesystem::exists(beside)) << beside;
  EXPECT_EQ(orvane_test::ReadFileBytes(beside), orvane_test::ReadFileBytes(kept));
  EXPECT_NE(orvane_test::ReadFileBytes(kept).find("All rights reserved."), std::string::npos);
}
