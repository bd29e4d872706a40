// The Project Editor as a user drives it: Open through the file dialog, Find
// walking the matches and then saying so, Top, SaveAs over the open file or
// to a new one, and files whose bytes must come back as they were. Headless,
// messages and dialogs through the scripted responder; buttons are clicked
// and keys sent as the widgets receive them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <memory>

#include "Dialogs.h"
#include "main-window/ProjectEditor.h"
#include "InOutError.h"
#include "common/TempDir.h"
#include "app/AppTestUtil.h"

namespace {

using orvane_test::ReadFileBytes;

// The counties project, written with CR LF line breaks.
std::string ProjectFixture() { return ReadFileBytes(std::string(ORVANE_FIXTURES_DIR) + "/projects/sids.gpr"); }

// The text as the editor shows it: one line break per line.
std::string AsShown(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

class ProjectEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::EnsureOrvaneApplication();
    form = std::make_unique<TProjectEditor>();
  }
  // The selection as (start, length).
  std::pair<int, int> Selection() const {
    const QTextCursor c = form->Editor->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& m : responder->messages) texts.push_back(m.text);
    return texts;
  }
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  orvane_test::TempDir dir{"editform"};
  std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scoped{responder};
  std::unique_ptr<TProjectEditor> form;
};

TEST_F(ProjectEditorTest, WindowAsCreated) {
  EXPECT_EQ(form->windowTitle().toStdString(), "Project Editor");
  EXPECT_EQ(form->OpenButton->text().toStdString(), "Open");
  EXPECT_EQ(form->SaveAsButton->text().toStdString(), "SaveAs");
  EXPECT_EQ(form->TopButton->text().toStdString(), "Top");
  EXPECT_EQ(form->FindButton->text().toStdString(), "Find");
  EXPECT_EQ(form->FindTextEdit->text().toStdString(), "Path");
  EXPECT_EQ(form->SaveAsPathEdit->text().toStdString(), "");
  EXPECT_EQ(form->FileCaptionPanel->text().toStdString(), "File");
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), "");
  EXPECT_TRUE(form->Editor->toPlainText().isEmpty());
  form->show();
  EXPECT_FALSE(form->SaveToolBar->isVisible());
  EXPECT_FALSE(form->SaveToolBar->isEnabled());
  EXPECT_FALSE(form->btnSave->isEnabledTo(form->SaveToolBar));
}

TEST_F(ProjectEditorTest, LoadFileShowsTheTextAndThePath) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->LoadFile(path);
  ASSERT_NE(ProjectFixture().find("\r\n"), std::string::npos);
  EXPECT_EQ(form->Editor->toPlainText().toStdString(), AsShown(ProjectFixture()));
  EXPECT_EQ(form->SaveAsPathEdit->text().toStdString(), path);
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);
}

// A file that cannot be read is an error and leaves the editor as it was, so
// a later SaveAs cannot put the old text under the new name.
TEST_F(ProjectEditorTest, AFileThatCannotBeReadChangesNothing) {
  const std::string path = dir.Write("a.gpr", "[R0001GIS]\n");
  form->LoadFile(path);
  for (const std::string& bad : {dir / "missing.gpr", dir.path().string(), std::string()}) {
    EXPECT_THROW(form->LoadFile(bad), EInOutError) << bad;
    EXPECT_EQ(form->Editor->toPlainText().toStdString(), "[R0001GIS]\n");
    EXPECT_EQ(form->SaveAsPathEdit->text().toStdString(), path);
    EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);
  }
}

TEST_F(ProjectEditorTest, OpenAsksForAProjectFromTheInitialFolder) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->OpenDialogInitialDir = dir.path().string();
  responder->fileAnswers.push_back(path);
  form->OpenButton->click();
  ASSERT_EQ(responder->fileDialogs.size(), 1u);
  const FileDialogRequest& asked = responder->fileDialogs[0];
  EXPECT_FALSE(asked.save);
  EXPECT_EQ(asked.title, "Open File");
  EXPECT_EQ(asked.filter, "GPR|*.gpr");
  EXPECT_EQ(asked.defaultExt, "gpr");
  EXPECT_EQ(asked.initialDir, dir.path().string());
  EXPECT_EQ(form->Editor->toPlainText().toStdString(), AsShown(ProjectFixture()));
  EXPECT_EQ(form->SaveAsPathEdit->text().toStdString(), path);
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);

  // Cancelled: nothing changes.
  form->Editor->setPlainText("edited");
  responder->fileAnswers.push_back(std::nullopt);
  form->OpenClick();
  EXPECT_EQ(form->Editor->toPlainText().toStdString(), "edited");
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);
}

// Find walks every occurrence after the selection, case-sensitive, then says
// "Not found" and leaves the selection on the last one; Top starts again
// after the first character.
TEST_F(ProjectEditorTest, FindWalksEveryMatchThenSaysNotFound) {
  form->Editor->setPlainText("Layer1\nName=x\n[R0001GIS Layer2]\nlayer\nLayer3");
  form->FindTextEdit->setText("Layer");
  form->TopClick();
  EXPECT_EQ(Selection(), std::make_pair(0, 1));

  // The first occurrence starts at the first character: Top has passed it.
  const std::vector<std::pair<int, int>> expected = {{24, 5}, {38, 5}};
  for (const auto& sel : expected) {
    form->FindButton->click();
    EXPECT_EQ(Selection(), sel);
  }
  EXPECT_TRUE(responder->messages.empty());
  form->FindClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Not found"});
  EXPECT_EQ(Selection(), expected.back());

  // Enter in the search edit finds too.
  form->FindTextEdit->setText("Name");
  form->TopClick();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(form->FindTextEdit, &enter);
  EXPECT_EQ(Selection(), std::make_pair(7, 4));
  EXPECT_EQ(responder->messages.size(), 1u);
}

TEST_F(ProjectEditorTest, FindDoesNotLookBeforeTheCaret) {
  form->Editor->setPlainText("[R0001GIS]\nPath=a.shp\nCaption=b\n");
  QTextCursor end(form->Editor->document());
  end.movePosition(QTextCursor::End);
  form->Editor->setTextCursor(end);
  form->FindTextEdit->setText("Path");
  form->FindClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Not found"});
  form->TopClick();
  form->FindClick();
  EXPECT_EQ(Selection(), std::make_pair(11, 4));
  EXPECT_EQ(responder->messages.size(), 1u);

  // Other case, and an empty search text, find nothing.
  for (const char* s : {"path", ""}) {
    form->TopClick();
    form->FindTextEdit->setText(s);
    form->FindClick();
  }
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Not found", "Not found", "Not found"}));
  // Top of an empty text leaves nothing selected.
  form->Editor->clear();
  form->TopClick();
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

TEST_F(ProjectEditorTest, SaveAsWithThePathUnchangedOverwritesTheProject) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  ::chmod(path.c_str(), 0640);
  form->LoadFile(path);
  form->Editor->setPlainText(form->Editor->toPlainText() + "Area.Color=RED\n");
  form->SaveAsButton->click();
  // The file's own line breaks, also on the new line.
  EXPECT_EQ(ReadFileBytes(path), ProjectFixture() + "Area.Color=RED\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Written beside and renamed: no temporary file is left.
  EXPECT_EQ(Folder(), std::vector<std::string>{"sids.gpr"});
}

TEST_F(ProjectEditorTest, SaveAsToAnotherPathShowsIt) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->LoadFile(path);
  form->Editor->setPlainText("[R0001GIS]\n");
  const std::string copy = dir / "copy.gpr";
  form->SaveAsPathEdit->setText(QString::fromStdString(copy));
  form->SaveAsClick();
  EXPECT_EQ(ReadFileBytes(copy), "[R0001GIS]\r\n");
  EXPECT_EQ(ReadFileBytes(path), ProjectFixture());
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), copy);
}

TEST_F(ProjectEditorTest, SaveAsDoesNothingWhileNoFileIsShown) {
  form->Editor->setPlainText("text");
  form->SaveAsPathEdit->setText(QString::fromStdString(dir / "new.gpr"));
  form->SaveAsClick();
  EXPECT_TRUE(Folder().empty());
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), "");
}

// An empty path or a folder is an error; nothing is written anywhere and the
// status line keeps the open file.
TEST_F(ProjectEditorTest, SaveAsToNoFileNameOrAFolderIsAnError) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->LoadFile(path);
  form->Editor->setPlainText("changed");
  for (const std::string& target : {std::string(), dir.path().string()}) {
    form->SaveAsPathEdit->setText(QString::fromStdString(target));
    EXPECT_THROW(form->SaveAsClick(), EInOutError) << target;
    EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);
  }
  EXPECT_EQ(ReadFileBytes(path), ProjectFixture());
  EXPECT_EQ(Folder(), std::vector<std::string>{"sids.gpr"});
}

TEST_F(ProjectEditorTest, SaveAsIntoAMissingFolderIsAnErrorAndKeepsTheFile) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->LoadFile(path);
  form->SaveAsPathEdit->setText(QString::fromStdString(dir / "no/such/folder/x.gpr"));
  EXPECT_THROW(form->SaveAsClick(), EInOutError);
  EXPECT_EQ(form->FilePathPanel->text().toStdString(), path);
}

// Line breaks and single-byte characters come back as they were read.
TEST_F(ProjectEditorTest, UneditedFilesAreSavedByteForByte) {
  const std::vector<std::string> files = {
      "[R0001GIS]\r\nPath=a.shp\r\nCaption=Cha\xc3\xaene\r\n",  // CR LF, UTF-8
      "[R0001GIS]\nCaption=Cha\xeene \xa0x\n",                   // a single-byte code page, a no-break space
      "no line break at the end",
  };
  for (const std::string& bytes : files) {
    const std::string path = dir.Write("p.gpr", bytes);
    form->LoadFile(path);
    form->SaveAsClick();
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

TEST_F(ProjectEditorTest, ACharacterTheFilesCodePageLacksIsRefused) {
  const std::string bytes = "Caption=Cha\xeene\n";
  const std::string path = dir.Write("p.gpr", bytes);
  form->LoadFile(path);
  form->Editor->setPlainText(form->Editor->toPlainText() + QString::fromUtf8("\xe2\x82\xac"));  // the euro sign
  EXPECT_THROW(form->SaveAsClick(), EInOutError);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(ProjectEditorTest, AnEditEnablesTheHiddenSaveWhichWritesBack) {
  const std::string path = dir.Write("sids.gpr", ProjectFixture());
  form->LoadFile(path);
  form->btnSave->setEnabled(false);
  form->Editor->setPlainText("[R0001GIS]\n");
  // Enabled, inside a tool bar that stays hidden and disabled.
  EXPECT_TRUE(form->btnSave->isEnabledTo(form->SaveToolBar));
  EXPECT_FALSE(form->SaveToolBar->isEnabled());
  form->btnSaveClick();
  EXPECT_EQ(ReadFileBytes(path), "[R0001GIS]\r\n");
}

}  // namespace
