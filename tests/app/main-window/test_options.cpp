// The program's options file (prog.INI beside the program) and the Options form.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/AppTestUtil.h"
#include "QtModal.h"
#include "main-window/Options.h"

using orvane_test::AppTest;
using orvane_test::ReadFile;

namespace {

// Returns the permission bits of a file with the file-type bits masked off; a path that stat
// cannot read gives 0, which none of the expected modes here equals, so a missing file fails the
// check.
mode_t PermissionsOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace

// Each case traces the rule that only the last path component's extension is replaced by ".INI":
// "prog.exe" becomes "prog.INI", while "orvane", which has none, gets ".INI" appended.
TEST(OptionsFileName, ExtensionReplacedOrAppended) {
  const struct {
    const char* program;
    const char* options;
  } cases[] = {
      {"/opt/tools/prog.exe", "/opt/tools/prog.INI"},
      {"/opt/tools/orvane", "/opt/tools/orvane.INI"},
      // A dot in a folder's name is no extension of the program's.
      {"/opt/v1.2/orvane", "/opt/v1.2/orvane.INI"},
      {"prog.exe", "prog.INI"},
  };
  for (const auto& c : cases) EXPECT_EQ(OptionsFileName(c.program), c.options) << c.program;
}

using OptionsFile = AppTest;

// WriteOptions writes one [Options] section with CR LF breaks, keys in the order masterkey, cbsa,
// mapproject, and a blank line after them.
TEST_F(OptionsFile, WrittenBesideTheProgramAndReadBack) {
  MasterKey = "secret-key";
  CbsaCode = "39580";
  MapProject = "/data/maps/raleigh.gpr";
  WriteOptions();
  // ProgramFolder() is joined to the name directly, so it must end with a separator.
  const std::string file = ProgramFolder() + "prog.INI";
  EXPECT_EQ(ReadFile(file),
            "[Options]\r\nmasterkey=secret-key\r\ncbsa=39580\r\nmapproject=/data/maps/raleigh.gpr\r\n\r\n");

  // Clearing the globals before ReadOptions shows that the values come back from the file and not
  // from memory.
  MasterKey.clear();
  CbsaCode.clear();
  MapProject.clear();
  ReadOptions();
  EXPECT_EQ(MasterKey, "secret-key");
  EXPECT_EQ(CbsaCode, "39580");
  EXPECT_EQ(MapProject, "/data/maps/raleigh.gpr");
}

// An empty value still writes its key line rather than dropping it.
TEST_F(OptionsFile, EmptyStartupProjectIsWrittenAsAnEmptyValue) {
  MapProject.clear();
  WriteOptions();
  EXPECT_NE(ReadFile(ProgramFolder() + "prog.INI").find("\r\nmapproject=\r\n"), std::string::npos);
}

// ReadOptions overwrites only the globals whose keys are present: with no file nothing changes,
// and a file holding only masterkey changes that value alone.
TEST_F(OptionsFile, MissingFileOrKeyKeepsTheValues) {
  MasterKey = "kept";
  MapProject = "/kept.gpr";
  ReadOptions();  // no file at all
  EXPECT_EQ(MasterKey, "kept");
  dir_.Write("prog.INI", "[Options]\r\nmasterkey=from file\r\n");
  ReadOptions();
  EXPECT_EQ(MasterKey, "from file");
  EXPECT_EQ(MapProject, "/kept.gpr");
}

// The master key is kept in clear text: the file is readable by its owner
// only, also when an older file was readable by everyone, and other
// sections of that file survive the rewrite.
TEST_F(OptionsFile, WrittenForTheOwnerOnly) {
  // The old file is made readable by everyone first, so the check below shows that WriteOptions
  // narrows the mode to 0600 instead of keeping it.
  const std::string file = dir_.Write("prog.INI", "[Options]\r\nmasterkey=old\r\n\r\n[Other]\r\nkeep=1\r\n\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  MasterKey = "new";
  WriteOptions();
  EXPECT_EQ(PermissionsOf(file), 0600u);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("masterkey=new"), std::string::npos);
  EXPECT_NE(text.find("[Other]\r\nkeep=1"), std::string::npos);
  // No temporary file is left beside it.
  int files = 0;
  // Only regular files are counted; exactly one means the write left no temporary file beside
  // prog.INI.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);

  // A file created afresh must also get mode 0600.
  std::remove(file.c_str());
  WriteOptions();
  EXPECT_EQ(PermissionsOf(file), 0600u);
}

using OptionsForm = AppTest;

// The form fills its edits from the globals when it is built; the cbsa edit is hidden and
// disabled, yet its value is still written back unchanged.
TEST_F(OptionsForm, ShowsTheValuesAndSavesThem) {
  MasterKey = "abc";
  CbsaCode = "39580";
  MapProject = "/old.gpr";
  TOptionsForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Options");
  EXPECT_EQ(form.masterkeyedit->text().toStdString(), "abc");
  EXPECT_EQ(form.mapprojectedit->text().toStdString(), "/old.gpr");
  EXPECT_EQ(form.cbsaedit->text().toStdString(), "39580");
  EXPECT_FALSE(form.cbsaedit->isVisibleTo(&form));
  EXPECT_FALSE(form.cbsaedit->isEnabled());
  EXPECT_FALSE(form.ResetDefaultsButton->isVisibleTo(&form));
  EXPECT_FALSE(form.ResetDefaultsButton->isEnabled());
  EXPECT_EQ(form.CancelButton->text().toStdString(), "Cancel ");

  bool closedByCancel = false;
  // The hook runs while the form is modal. Save stores and writes the edits and shows one message
  // without closing the form. Only Cancel ends the modal loop, so RunModal returns Rejected even
  // though the values were saved.
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = dynamic_cast<TOptionsForm&>(d);
    f.masterkeyedit->setText("xyz");
    f.mapprojectedit->setText("");
    f.SaveButton->click();
    // Saving keeps the form open; Cancel closes it.
    EXPECT_TRUE(f.isVisible());
    f.CancelButton->click();
    closedByCancel = !f.isVisible();
  });
  EXPECT_EQ(RunModal(form), QDialog::Rejected);
  EXPECT_TRUE(closedByCancel);
  EXPECT_EQ(MasterKey, "xyz");
  EXPECT_EQ(MapProject, "");
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "New settings saved. Restart required to take effect. Close this form.");
  const std::string text = ReadFile(ProgramFolder() + "prog.INI");
  EXPECT_NE(text.find("masterkey=xyz\r\ncbsa=39580\r\nmapproject=\r\n"), std::string::npos);
}
