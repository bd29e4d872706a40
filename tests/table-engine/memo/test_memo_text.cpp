// Memo text: lines with word wrap, the line device, adding, editing, copying
// and packing memos; the memo files we write read back by python3 dbfread and
// Perl's XBase, and theirs by us.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Dialogs.h"
#include "FileOwnership.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "FolderWalk.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
#include "common/AccessLists.h"
#include "common/BytesRead.h"
#include "common/FileStops.h"
#include "common/FileSwappedAway.h"
#include "common/LinkOnTheWay.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/TableMemberPut.h"
#include "common/StepAtChange.h"
#include "table-engine/memo/memo_test_support.h"
#include "expressions/Expressions.h"

using namespace memotest;
using work_areas_test::GetSlot;
using work_areas_test::SetSlot;

namespace {

// Whether path names a pack's work file of a kind: base ("notes.dbt~packed",
// "notes.dbt~pack") with the suffix a pack gives it.
bool IsWorkFileNamed(const std::string& path, const std::string& base) {
  return NameOfPath(path).starts_with(base + ".");
}

class MemoTextTest : public MemoTest {
 protected:
  // Opens a fresh notes table (dBASE IV memo) exclusively.
  void OpenNotes(const std::string& name = "notes.dbf") {
    Use(MakeNotesTable(name) + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }

  // A notes table whose records "one" and "two" hold "first memo" and
  // "second memo", with a memo of 700 "o" between them that no record
  // refers to (a pack drops it); closed.
  std::string MakeTwoNotesAndAnOrphan(const std::string& name) {
    const std::string table = MakeNotesTable(name);
    Use(table + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    AppendWithMemo("one", "first memo");
    EXPECT_GT(AddMemo(std::string(700, 'o')), 0);
    AppendWithMemo("two", "second memo");
    CloseWorkArea();
    return table;
  }

  // The folder "shared" under top, of the program's user, with mode (the
  // other user reaches it through top).
  static std::string SharedFolder(const orvane_test::TempDir& top, unsigned mode) {
    const std::string folder = top / "shared";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }

  // The names in a folder, sorted (the dbfread script left out).
  static std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "read_notes.py") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // NamesIn, a pack's work files' suffixes shown as "<suffix>":
  // "notes.dbt~packed.<suffix>".
  static std::vector<std::string> NamesSuffixesHidden(const std::string& folder) {
    std::vector<std::string> names = NamesIn(folder);
    for (std::string& name : names) {
      for (const char* kind : {"~packed.", "~pack."}) {
        const std::size_t at = name.find(kind);
        if (at != std::string::npos && name.size() == at + std::strlen(kind) + 16) {
          name = name.substr(0, at + std::strlen(kind)) + "<suffix>";
        }
      }
    }
    return names;
  }

  // The path of the plain file in folder whose name is base with a suffix
  // ("notes.dbt~packed.0123456789abcdef" for "notes.dbt~packed"); empty
  // where there is none.
  static std::string WorkFileIn(const std::string& folder, const std::string& base) {
    for (const std::string& name : NamesIn(folder)) {
      struct stat st {};
      const std::string path = folder + "/" + name;
      if (name.starts_with(base + ".") && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return std::string();
  }

  // The memos of the current table's records 1 to n (NOTE, field 2).
  static std::vector<std::string> MemosOfTheFirst(std::int32_t n) {
    std::vector<std::string> found;
    for (std::int32_t r = 1; r <= n; ++r) {
      Go(r);
      std::string data;
      if (!ReadMemoBytes(GetSlot<std::int32_t>(2), data, "Test")) data = "<unreadable>";
      found.push_back(data);
    }
    return found;
  }
};

struct LinesCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  std::vector<int> ends;
  int maxLines = 0;
};

TEST_F(MemoTextTest, GetMemoSplitsLinesAndWraps) {
  const std::string words = std::string(250, 'a') + " bbbbbbbbbb cc";
  const std::vector<LinesCase> cases = {
      {"hard return", "abc\r\ndef", {"abc", "def"}, {13, 0}},
      {"soft return", "abc\x8D\ndef\r\n", {"abc", "def"}, {141, 13}},
      {"no blank: cut", std::string(300, 'x'), {std::string(253, 'x'), std::string(47, 'x')}, {0, 0}},
      {"wrap before the last word", words, {std::string(250, 'a') + " ", "bbbbbbbbbb cc"}, {0, 0}},
      {"empty lines", "\r\n\r\nz", {"", "", "z"}, {13, 13, 0}},
      {"max lines", "1\r\n2\r\n3\r\n", {"1", "2"}, {13, 13}, 2},
      {"end-of-data byte", std::string("ab\x03rest", 7), {"ab"}, {0}},
  };
  OpenNotes();
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t block = StoreMemoBytes(c.text, 0, "Test");
    ASSERT_GT(block, 0) << ErrorDetail;
    ASSERT_TRUE(GetMemo(block, c.maxLines));
    ASSERT_EQ(MemoLineCount(), static_cast<int>(c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(MemoLine(static_cast<int>(i + 1)).value_or("<absent>"), c.lines[i]) << i;
      EXPECT_EQ(MemoLineEnd(static_cast<int>(i + 1)), c.ends[i]) << i;
    }
  }
  // An empty memo: count 1 and line 1 absent; beyond the line limit lines are read and dropped.
  ASSERT_TRUE(GetMemo(0, 0));
  EXPECT_EQ(MemoLineCount(), 1);
  EXPECT_FALSE(MemoLine(1).has_value());
  std::string many;
  for (int i = 1; i <= 1030; ++i) many += std::to_string(i) + "\r\n";
  ASSERT_TRUE(GetMemo(StoreMemoBytes(many, 0, "Test"), 0));
  EXPECT_EQ(MemoLineCount(), 1030);
  EXPECT_EQ(MemoLine(1024).value_or(""), "1024");
  EXPECT_FALSE(MemoLine(1025).has_value());
}

TEST_F(MemoTextTest, DeviceReadsWritesAndAppends) {
  OpenNotes();
  std::int32_t block = StoreMemoBytes("one\x8D\ntwo\r\nthree", 0, "Test");
  TMemoTextFile f;
  ASSERT_FALSE(AssignMemo(f, &block));
  f.Reset();
  std::vector<std::string> read;
  while (!f.Eof()) read.push_back(f.ReadLn());
  f.Close();
  EXPECT_EQ(read, (std::vector<std::string>{"onetwo", "three"}));

  // Rewrite: a new memo whose number lands in the variable.
  f.Rewrite();
  EXPECT_EQ(block, 0);
  f.WriteLn("first");
  f.Write("sec");
  f.Write("ond");
  f.Close();
  ASSERT_GT(block, 0);
  std::string data;
  ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
  EXPECT_EQ(data, "first\r\nsecond");

  f.Append();
  f.WriteLn("");
  f.WriteLn("third");
  f.Close();
  ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
  EXPECT_EQ(data, "first\r\nsecond\r\nthird\r\n");

  // Writing nothing clears the memo; reading a device not opened for input is refused.
  f.Rewrite();
  f.Close();
  EXPECT_EQ(block, 0);
  EXPECT_THROW(f.ReadLn(), EInOutError);

  // A damaged memo: the device reports 100.
  std::int32_t bad = 9999;
  ASSERT_FALSE(AssignMemo(f, &bad));
  try {
    f.Reset();
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 100);
  }
}

// The expression evaluator reads a memo field's text through the memo unit.
TEST_F(MemoTextTest, ExpressionsSeeMemoText) {
  OpenNotes();
  AppendWithMemo("a", "line one\r\nline two");
  TExpr* e = AssignExpr("NOTE");
  ASSERT_NE(e, nullptr) << ErrorDetail;
  Evaluate(e);
  EXPECT_EQ(ResultText(e), "line oneline two");
  ReleaseExpr(e);
}

TEST_F(MemoTextTest, AddMemoTrimsAndStoresNothingForBlanks) {
  OpenNotes();
  EXPECT_EQ(AddMemo("  \r\n\t "), 0);
  EXPECT_EQ(ErrorCode, 0);
  const std::int32_t block = AddMemo("kept  \r\n");
  std::string data;
  ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
  EXPECT_EQ(data, "kept");
}

// Editing a memo in a dBASE IV file keeps it in its blocks when it fits; a
// longer one moves and the old one stays readable until the record changes.
TEST_F(MemoTextTest, EditWriterReusesBlocksThatFit) {
  OpenNotes();
  const std::int32_t a = StoreMemoBytes(std::string(1000, 'a'), 0, "Test");
  const std::int32_t b = StoreMemoBytes("b", 0, "Test");
  EXPECT_EQ(EditMemo(a, {"short"}, {13}, ""), a);
  const std::int32_t moved = EditMemo(b, {std::string(700, 'c')}, {0}, "");
  EXPECT_GT(moved, b);
  std::string data;
  ASSERT_TRUE(ReadMemoBytes(a, data, "Test"));
  EXPECT_EQ(data, "short\r\n");
  ASSERT_TRUE(ReadMemoBytes(b, data, "Test"));
  EXPECT_EQ(data, "b");
  ASSERT_TRUE(ReadMemoBytes(moved, data, "Test"));
  EXPECT_EQ(data, std::string(700, 'c'));
}

struct KindCase {
  const char* name;
  std::uint8_t version;  // 0: table creation (dBASE IV)
  std::string emptyMemo;
  const char* ext;
};

std::vector<KindCase> Kinds() {
  std::string d3(513, '\0');
  d3[0] = 1;
  d3[512] = 0x1A;
  std::string fox(512, '\0');
  fox.replace(0, 4, Be32(8));
  fox[7] = 64;
  return {{"dBASE III", 0x83, d3, "dbt"}, {"dBASE IV", 0, "", "dbt"}, {"FoxPro", 0xF5, fox, "fpt"}};
}

// Memos added, edited and packed in files of each kind read back the same
// through dbfread and XBase.
TEST_F(MemoTextTest, OutsideReadersReadWhatWeWriteAddEditAndPack) {
  const bool dbfread = work_areas_test::HaveDbfread();
  const bool xbase = HavePerlXBase();
  if (!dbfread && !xbase) GTEST_SKIP() << "neither python3 dbfread nor Perl XBase is installed";
  const std::string longText = std::string(600, 'L') + "\r\nend";
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    const std::string table =
        k.version == 0 ? MakeNotesTable("kind.dbf") : MakeTableOfKind("kind", k.version, k.emptyMemo);
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    AppendWithMemo("one", "first memo");
    AppendWithMemo("two", "");
    AppendWithMemo("three", longText);
    AppendWithMemo("four", "to be replaced by a longer text");
    // Record 4's memo edited to a longer one; the old one is left behind.
    Go(4);
    const std::int32_t edited =
        EditMemo(GetSlot<std::int32_t>(2), {"edited", std::string(900, 'e')}, {13, 0}, "");
    ASSERT_GT(edited, 0) << ErrorDetail;
    SetSlot<std::int32_t>(2, edited);
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    const std::string memoPath = Path(std::string("kind.") + k.ext);
    const std::uintmax_t before = std::filesystem::file_size(memoPath);
    CloseWorkArea();

    const std::string expectPy = "'first memo'\nNone\n'" + std::string(600, 'L') + "\\r\\nend'\n'edited\\r\\n" +
                                 std::string(900, 'e') + "'\n";
    const std::string expectPl = "[first memo]\n[]\n[" + std::string(600, 'L') + "\\r\\nend]\n[edited\\r\\n" +
                                 std::string(900, 'e') + "]\n";
    if (dbfread) {
      EXPECT_EQ(DbfreadNotes(table), expectPy);
    }
    if (xbase) {
      EXPECT_EQ(XBaseNotes(table), expectPl);
    }

    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    PackMemofile();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    // the record in the buffers follows its new number
    GoBottom();
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(GetSlot<std::int32_t>(2), data, "Test"));
    EXPECT_EQ(data, "edited\r\n" + std::string(900, 'e'));
    CloseWorkArea();
    EXPECT_LT(std::filesystem::file_size(memoPath), before);
    if (dbfread) {
      EXPECT_EQ(DbfreadNotes(table), expectPy);
    }
    if (xbase) {
      EXPECT_EQ(XBaseNotes(table), expectPl);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string n = entry.path().filename().string();
      EXPECT_TRUE(n.starts_with("kind.") || n.starts_with("read_notes")) << "left behind: " << n;
    }
  }
}

// Tables and memos written by XBase (dBASE III with its 1A 1A ends, dBASE IV,
// FoxPro) are read by ours.
TEST_F(MemoTextTest, WeReadWhatXBaseWrites) {
  if (!HavePerlXBase()) GTEST_SKIP() << "Perl XBase is not installed";
  struct Case {
    const char* name;
    const char* options;
    std::uint8_t patchVersion;  // written over the table's version byte (0: none)
  };
  const std::vector<Case> cases = {
      {"iii", "'version' => 3", 0},
      {"iv", "'version' => 4", 0x8B},
      {"fox", "'memofile' => $ARGV[0] . '.fpt'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = Path(c.name);
    const std::string script = std::string("use XBase;\n") +
                               "my $t = XBase->create('name' => $ARGV[0] . '.dbf', " + c.options +
                               ", 'field_names' => ['NAME','NOTE'], 'field_types' => ['C','M'],"
                               " 'field_lengths' => [10,10], 'field_decimals' => [0,0]) or die XBase->errstr;\n"
                               "$t->set_record(0, 'a', \"xbase one\\r\\nsecond line\") or die $t->errstr;\n"
                               "$t->set_record(1, 'b', 'x' x 1500) or die $t->errstr;\n"
                               "$t->close;\n";
    WriteBytes(Path("make.pl"), script);
    ASSERT_EQ(work_areas_test::RunCommand("perl " + orvane_test::Quote(Path("make.pl")) + " " + orvane_test::Quote(base)).status, 0);
    if (c.patchVersion != 0) {
      std::string dbf = ReadBytes(base + ".dbf");
      dbf[0] = static_cast<char>(c.patchVersion);
      WriteBytes(base + ".dbf", dbf);
    }
    Use(base + ".dbf EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_NE(CurrentMemoInfo(), nullptr);
    GoTop();
    EXPECT_EQ(MemoText(CurrentArea, GetSlot<std::int32_t>(2)).value_or("<none>"), "xbase one\r\nsecond line");
    Skip(1);
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(GetSlot<std::int32_t>(2), data, "Test"));
    EXPECT_EQ(data, std::string(1500, 'x'));
    // and a memo we add to their file reads back through XBase
    Go(1);
    SetSlot<std::int32_t>(2, AddMemo("ours"));
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    CloseWorkArea();
    EXPECT_EQ(XBaseNotes(base + ".dbf"), "[ours]\n[" + std::string(1500, 'x') + "]\n");
  }
}

// CopyMemo between files of different kinds; dbfread reads the copies.
TEST_F(MemoTextTest, CopyMemoBetweenKinds) {
  const std::vector<KindCase> kinds = Kinds();
  for (const KindCase& from : kinds) {
    for (const KindCase& to : kinds) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      CloseAllWorkAreas();
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
      Select(1);
      const std::string src = from.version == 0 ? MakeNotesTable("src.dbf") : MakeTableOfKind("src", from.version, from.emptyMemo);
      Use(src + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      const std::int32_t block = AddMemo("copied\r\ntext");
      Select(2);
      const std::string dst = to.version == 0 ? MakeNotesTable("dst.dbf") : MakeTableOfKind("dst", to.version, to.emptyMemo);
      Use(dst + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      AppendWithMemo("first", "first");
      ClearRecord();
      const std::int32_t copied = CopyMemo(1, block, false);
      ASSERT_GT(copied, 0) << ErrorDetail;
      SetSlot<std::int32_t>(2, copied);
      Append();
      EXPECT_EQ(MemoText(2, copied).value_or("<none>"), "copied\r\ntext");
      CloseAllWorkAreas();
      if (work_areas_test::HaveDbfread()) {
        EXPECT_EQ(DbfreadNotes(dst), "'first'\n'copied\\r\\ntext'\n");
      }
    }
  }
  // Binary content a dBASE III file cannot hold is refused.
  CloseAllWorkAreas();
  Select(1);
  Use(MakeNotesTable("bin.dbf") + " EXCLUSIVE");
  const std::int32_t bin = StoreMemoBytes(std::string("a\0b", 3), 0, "Test");
  Select(2);
  Use(MakeTableOfKind("d3", 0x83, kinds[0].emptyMemo) + " EXCLUSIVE");
  EXPECT_EQ(CopyMemo(1, bin, false), 0);
  EXPECT_EQ(ErrorCode, 1005);
}

// A pack that meets a damaged memo reference stops and leaves the table and
// the memo file as they were.
TEST_F(MemoTextTest, FailedPackLosesNothing) {
  const std::string table = MakeNotesTable("pack.dbf");
  Use(table + " EXCLUSIVE");
  AppendWithMemo("a", "memo a");
  AppendWithMemo("b", "memo b");
  ClearRecord();
  SetSlot<std::int32_t>(2, 4711);  // beyond the file
  Append();
  CloseWorkArea();
  const std::string dbfBefore = ReadBytes(table);
  const std::string memoBefore = ReadBytes(Path("pack.dbt"));
  Use(table + " EXCLUSIVE");
  PackMemofile();
  EXPECT_EQ(ErrorCode, 1003);
  EXPECT_NE(ErrorDetail.find("Memo block # 4711 Record # 3 [PackMemo]"), std::string::npos) << ErrorDetail;
  CloseWorkArea();
  EXPECT_EQ(ReadBytes(table), dbfBefore);
  EXPECT_EQ(ReadBytes(Path("pack.dbt")), memoBefore);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 2u);

  // Blank memo fields only: the packed file is the header alone.
  const std::string blank = MakeNotesTable("blank.dbf");
  Use(blank + " EXCLUSIVE");
  AppendWithMemo("x", "");
  ASSERT_GT(AddMemo("orphan"), 0);
  PackMemofile();
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  CloseWorkArea();
  EXPECT_EQ(ReadBytes(Path("blank.dbt")).size(), 24u);
}

// A pack changes two files: the memo file and the memo numbers in the table.
// Stopped at any file change (killed, or failing as on a full disk), the
// next open of the table finds every record's memo as it was, through us and
// through dbfread, and no file of the pack is left beside the table. So too
// with another user's file and pipe at the names an earlier build gave the
// pack's work files ("pack.dbt~tmp", "pack.dbt~pack"), where the tests run
// as the superuser: they stay as they were through every stop.
TEST_F(MemoTextTest, APackStoppedAtAnyChangeLeavesEveryMemoReadable) {
  using orvane_test::FileStop;
  const std::string folder = dir_.path().string() + "/";
  const std::vector<std::string> texts = {"edited first\r\n" + std::string(700, 'f'), "", "second memo",
                                          std::string(300, 't') + " third"};
  const auto putOld = [&]() -> std::string {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    const std::string table = MakeNotesTable("pack.dbf");
    Use(table + " EXCLUSIVE");
    AppendWithMemo("one", "first memo, to be replaced");
    AppendWithMemo("two", "");
    AppendWithMemo("three", texts[2]);
    AppendWithMemo("four", texts[3]);
    // Record 1's memo replaced by a longer one: the old one is left behind
    // and the pack moves every memo after it.
    Go(1);
    const std::int32_t edited = EditMemo(GetSlot<std::int32_t>(2), {"edited first", std::string(700, 'f')}, {13, 0}, "");
    SetSlot<std::int32_t>(2, edited);
    Replace();
    CloseWorkArea();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return table;
  };
  const auto memos = [&](const std::string& table) {
    std::vector<std::string> found;
    Use(table + " EXCLUSIVE");
    if (ErrorCode != 0) return std::vector<std::string>{"cannot open: " + ErrorDetail};
    for (std::int32_t r = 1; r <= 4; ++r) {
      Go(r);
      const std::int32_t block = GetSlot<std::int32_t>(2);
      std::string data;
      if (block != 0 && !ReadMemoBytes(block, data, "Test")) data = "<unreadable>";
      found.push_back(data);
    }
    CloseWorkArea();
    return found;
  };
  const std::string table = Path("pack.dbf");
  const auto pack = [&] {
    Use(table + " EXCLUSIVE");
    PackMemofile();
    const bool failed = ErrorCode != 0;
    CloseWorkArea();
    if (failed) throw std::runtime_error(ErrorDetail);
  };
  putOld();
  const std::uintmax_t oldSize = std::filesystem::file_size(Path("pack.dbt"));
  pack();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_LT(std::filesystem::file_size(Path("pack.dbt")), oldSize);
  ASSERT_EQ(memos(table), texts);
  const bool dbfread = work_areas_test::HaveDbfread();
  const std::string expectPy = DbfreadNotes(table);

  const std::string theirFile = folder + "pack.dbt~tmp";
  const std::string theirPipe = folder + "pack.dbt~pack";
  const auto theirs = [&] {
    struct stat file {};
    struct stat pipe {};
    if (::lstat(theirFile.c_str(), &file) != 0 || ::lstat(theirPipe.c_str(), &pipe) != 0) return std::string("gone");
    return ReadBytes(theirFile) + " " + std::to_string(file.st_uid) + (S_ISFIFO(pipe.st_mode) ? " pipe " : " ") +
           std::to_string(pipe.st_uid);
  };
  const std::string theirsAsPut = "their own 65534 pipe 65534";
  for (const bool planted : {false, true}) {
    if (planted && !orvane_test::Superuser()) continue;
    // The opens tell of their files.
    const ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
    for (const bool kill : {true, false}) {
      FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
      int stops = 0;
      for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
        SCOPED_TRACE((planted ? "beside their file and pipe, " : "") +
                     std::string(kill ? "killed before change " : "failing at change ") + std::to_string(n));
        putOld();
        if (planted) {
          ASSERT_TRUE(orvane_test::TempDir::WriteAt(theirFile, "their own"));
          ASSERT_EQ(::mkfifo(theirPipe.c_str(), 0644), 0);
          for (const std::string& path : {theirFile, theirPipe})
            ASSERT_EQ(::lchown(path.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
          ASSERT_EQ(theirs(), theirsAsPut);
        }
        outcome = kill ? FileStop::KillAt(n, folder, pack) : FileStop::FailAt(n, folder, pack);
        ErrorCode = 0;
        if (outcome == FileStop::TOutcome::Stopped) ++stops;
        EXPECT_EQ(memos(table), texts);
        ErrorCode = 0;
        const auto names = [&] {
          std::vector<std::string> found;
          for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "read_notes.py" && !(planted && (name == "pack.dbt~tmp" || name == "pack.dbt~pack")))
              found.push_back(name);
          }
          std::sort(found.begin(), found.end());
          return found;
        };
        if (names().size() > 2) {
          // Killed between naming the pack's journal and putting it in place:
          // it waits under a hidden name after the journal, and the next pack
          // takes it away.
          EXPECT_TRUE(kill);
          for (const std::string& name : names())
            EXPECT_TRUE(name == "pack.dbf" || name == "pack.dbt" || name.rfind(".pack.dbt~", 0) == 0) << name;
          pack();
          EXPECT_EQ(memos(table), texts);
        }
        EXPECT_EQ(names(), (std::vector<std::string>{"pack.dbf", "pack.dbt"}));
        if (planted) {
          EXPECT_EQ(theirs(), theirsAsPut);
        }
        if (dbfread && kill) {
          EXPECT_EQ(DbfreadNotes(table), expectPy);
        }
      }
      EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
      EXPECT_GT(stops, 4);
    }
  }
}

// The paths of the file changes made while it lives.
class RecordedChanges {
 public:
  RecordedChanges() : before_(SetFileChangeHook(&Hook)) { Paths().clear(); }
  ~RecordedChanges() { SetFileChangeHook(before_); }
  RecordedChanges(const RecordedChanges&) = delete;
  RecordedChanges& operator=(const RecordedChanges&) = delete;
  static std::vector<std::string>& Paths() {
    static std::vector<std::string> paths;
    return paths;
  }

 private:
  static int Hook(TFileChange, const std::string& path) {
    Paths().push_back(path);
    return 0;
  }
  TFileChangeHook before_;
};

// A pack replaces the memo file as the user keeps it: the packed file takes
// the old one's mode, owner and group (where the tests run as the superuser
// the file is another user's, "nobody"), and a memo file that is a
// symbolic link into another folder is packed where the link leads, the
// link staying as it was, and the pack's work files ("~packed", "~pack", with suffixes) made
// beside the linked file and gone after.
// A table opened through a link on its way, not at its last name: another
// user's link in a folder others may write refuses the table's open in
// words naming it and its owner, so nothing is packed through it, the
// folder it leads to as it was (a pack of a table whose folder was swapped
// for such a link after the open is refused by the pack itself:
// test_engine_files_through_links); the user's own link is followed.
TEST_F(MemoTextTest, APackThroughALinkOnTheWayFollowsItOnlyWhereTheLastNamesLinkWouldBe) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  namespace fs = std::filesystem;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    for (const char* name : {"private", "shared", "mine", "theirs"}) fs::remove_all(dir_.path() / name);
    fs::create_directories(dir_.path() / "private/x");
    const std::string table = MakeTwoNotesAndAnOrphan("private/x/notes.dbf");
    LinkOnTheWay links(dir_, way);
    if (!links.Ready()) continue;  // no other user here
    const std::uintmax_t sizeBefore = fs::file_size(links.Private() + "/x/notes.dbt");
    Use(links.Through("x/notes.dbf") + " EXCLUSIVE");
    if (links.Refused()) {
      EXPECT_NE(ErrorCode, 0);
      EXPECT_NE(std::string(ErrorDetail).find(links.RefusalWords()), std::string::npos) << ErrorDetail;
      CloseWorkArea();
      EXPECT_EQ(links.Untouched(), "");
      continue;
    }
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    PackMemofile();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();
    EXPECT_LT(fs::file_size(links.Private() + "/x/notes.dbt"), sizeBefore);
  }
}

TEST_F(MemoTextTest, APackKeepsTheMemoFilesModeOwnerAndLink) {
  struct TCase {
    const char* what;
    unsigned mode;
    bool otherUser;  // another user's and group's (as the superuser only)
    bool linked;     // the table's memo file a link to "../memos/notes.dbt"
  };
  const TCase cases[] = {
      {"a private memo file (0600)", 0600, false, false},
      {"a memo file its group may read (0640), another user's", 0640, true, false},
      {"a private memo file reached through a link into another folder", 0600, false, true},
  };
  namespace fs = std::filesystem;
  const bool superuser = ::geteuid() == 0;
  const fs::path tables = dir_.path() / "tables";
  const fs::path memos = dir_.path() / "memos";
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& f : {tables, memos}) {
      fs::remove_all(f);
      fs::create_directories(f);
    }
    const std::string table = MakeTwoNotesAndAnOrphan("tables/notes.dbf");
    const std::string named = (tables / "notes.dbt").string();
    const std::string real = c.linked ? (memos / "notes.dbt").string() : named;
    if (c.linked) {
      fs::rename(named, real);
      fs::create_symlink("../memos/notes.dbt", named);
    }
    const uid_t user = c.otherUser && superuser ? 65534 : ::geteuid();
    const gid_t group = c.otherUser && superuser ? 65534 : ::getegid();
    ASSERT_EQ(::chown(real.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    const std::uintmax_t sizeBefore = fs::file_size(real);

    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    {
      const RecordedChanges recorded;
      PackMemofile();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      // The folders each of the two work files was made in.
      std::set<std::string> temp, journal;
      for (const std::string& path : RecordedChanges::Paths()) {
        const std::string folder = fs::weakly_canonical(fs::path(path).parent_path()).string();
        if (path.find("notes.dbt~packed") != std::string::npos) temp.insert(folder);
        if (path.find("notes.dbt~pack.") != std::string::npos) journal.insert(folder);
      }
      const std::set<std::string> beside = {fs::weakly_canonical(fs::path(real).parent_path()).string()};
      EXPECT_EQ(temp, beside);
      EXPECT_EQ(journal, beside);
    }
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();

    EXPECT_LT(fs::file_size(real), sizeBefore) << "the file the link leads to is the one packed";
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    if (c.linked) {
      EXPECT_TRUE(fs::is_symlink(named));
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(named, ec), fs::path("../memos/notes.dbt"));
      EXPECT_EQ(names(memos), std::vector<std::string>{"notes.dbt"});
    }
    EXPECT_EQ(names(tables), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
  }
}

// A pack in a folder another user may write (where the tests run as the
// superuser, the folder is "nobody"'s) never writes through a link that
// user put at the very name one of its work files is about to take, the
// packed file ("notes.dbt~packed.<suffix>") or its journal
// ("notes.dbt~pack.<suffix>"), whether it points to a file of the
// program's user or to a name where nothing is: the file is made at
// another name of its own where nothing stands, the link stays as it was,
// and the linked file is byte for byte, mode and owner as it was, nothing
// made where a link pointed. The memo file comes out no link, with its
// mode, and every memo reads back (and through dbfread). A link put at
// every name the pack draws for its packed file has the pack refused in
// words once it has drawn a hundred, the table and its memo file as they
// were. While it works, the pack holds the table's set and its packed file
// as a live pack's, so another program's look at what a stopped pack left
// never takes them for such. The next open leaves the other user's links
// alone (the program user's own go), and nothing else of the pack's is
// left.
TEST_F(MemoTextTest, APackNeverWritesThroughALinkAtItsWorkFiles) {
  namespace fs = std::filesystem;
  using orvane_test::PlantedLinks;
  struct TCase {
    const char* what;
    const char* prefix;  // where the link is put, as the pack comes to make a file named so
    bool toNowhere;
    bool everyTime;  // at every name drawn
  };
  const TCase cases[] = {
      {"the packed file's name, to the program user's file", "notes.dbt~packed.", false, false},
      {"the journal's name, to the program user's file", "notes.dbt~pack.", false, false},
      {"the packed file's name, to a name where nothing is", "notes.dbt~packed.", true, false},
      {"the journal's name, to a name where nothing is", "notes.dbt~pack.", true, false},
      {"the packed file's name, again each time", "notes.dbt~packed.", false, true},
  };
  const bool dbfread = work_areas_test::HaveDbfread();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_links");
    const PlantedLinks links(top);
    const std::string table = MakeTwoNotesAndAnOrphan(links.In("notes.dbf"));
    const std::string memo = links.In("notes.dbt");
    ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);
    const std::string tableBefore = ReadBytes(table);
    const std::string memoBefore = ReadBytes(memo);

    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    // As the journal is made: whether the table's set and the packed file
    // are held as a live pack's.
    std::string heldWhileJournalled;
    const auto lookAtTheJournal = [&](TFileChange change, const std::string& path) {
      if (change != TFileChange::Create || !path.starts_with(links.In("notes.dbt~pack."))) return;
      TFileSetWriteLock another(table);
      const std::string packed = WorkFileIn(links.Folder(), "notes.dbt~packed");
      heldWhileJournalled = std::string(another.Try() == TFileSetWriteLock::TTry::Busy ? "set held" : "set free") +
                            (!packed.empty() && FileSetFileHeld(packed) ? ", packed file held" : "");
    };
    int planted = 0;
    {
      const orvane_test::LinksAtWorkFiles link(
          links, c.toNowhere ? links.Nowhere() : links.Precious(),
          {{orvane_test::LinksAtWorkFiles::Starting(c.prefix), orvane_test::LinksAtWorkFiles::Itself, c.everyTime}},
          lookAtTheJournal);
      PackMemofile();
      planted = link.Planted();
    }
    const std::uint16_t code = ErrorCode;
    const std::string detail = ErrorDetail;
    ErrorCode = 0;
    EXPECT_EQ(planted, c.everyTime ? 100 : 1);
    EXPECT_EQ(links.Untouched(), "");
    EXPECT_FALSE(fs::is_symlink(memo));
    // The links put, each where it was put.
    std::vector<std::string> linked;
    for (const std::string& name : NamesIn(links.Folder())) {
      if (name.starts_with(c.prefix) && orvane_test::IsLink(links.In(name))) linked.push_back(name);
    }
    EXPECT_EQ(linked.size(), static_cast<std::size_t>(planted));

    if (c.everyTime) {
      EXPECT_NE(code, 0);
      EXPECT_NE(detail.find("Cannot make " + links.In(c.prefix)), std::string::npos) << detail;
      EXPECT_NE(detail.find(": File exists"), std::string::npos) << detail;
      CloseWorkArea();
      EXPECT_EQ(ReadBytes(table), tableBefore);
      EXPECT_EQ(ReadBytes(memo), memoBefore);
    } else {
      ASSERT_EQ(code, 0) << detail;
      EXPECT_EQ(heldWhileJournalled, "set held, packed file held");
      EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
      CloseWorkArea();
      EXPECT_LT(ReadBytes(memo).size(), memoBefore.size());
      struct stat st {};
      ASSERT_EQ(::stat(memo.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      if (dbfread) {
        EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
      }
    }
    // The next open leaves another user's links where they are, and takes
    // away the program user's own: beside them, the table's folder holds
    // the table and its memo file only.
    const auto said = std::make_shared<ScriptedResponder>();
    {
      const ScopedDialogResponder scoped(said);
      Use(table + " EXCLUSIVE");
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      CloseWorkArea();
    }
    std::vector<std::string> expected = {"notes.dbf", "notes.dbt"};
    if (orvane_test::Superuser()) {
      expected.insert(expected.end(), linked.begin(), linked.end());
      ASSERT_EQ(said->messages.size(), 1u);
      EXPECT_NE(said->messages[0].text.find("\"" + links.In(linked.front()) + "\" belongs to \"nobody\""),
                std::string::npos)
          << said->messages[0].text;
    }
    EXPECT_EQ(NamesIn(links.Folder()), expected);
    EXPECT_EQ(links.Untouched(), "");
  }
}

// In a folder that all may write, with the sticky bit (there nobody may
// rename or remove another user's files), another user puts things at a
// pack's work file names beside the program user's table, as an earlier
// build named them: a packed file of that user's ("notes.dbt~tmp") and a
// journal in the pack's own format ("notes.dbt~pack") that would have that
// file take the memo file's place and renumber the table, or a pipe at
// either name. None could have come from a pack that user was entitled
// to, so none is obeyed nor removed: the open tells which file was left
// and whose it is, and the table opens with its files as they are. A pack
// goes on beside them, its own work files at names of their own: the memo
// file is packed, its memos read back (and through dbfread), nothing of
// the pack's is left, and each of their files stays byte for byte (a
// pipe, the very one), mode and owner as it was. So does a packed file of
// theirs in a folder all may write without the sticky bit, beside a table
// all may write: a file left at a work name goes only where a cleanup of
// the set may take it (the user's own, or the memo file owner's). Where the
// folder's access list lets that user write it through a group given at
// login, which the user list does not name, the words say its entitlement
// could not be shown, not that it could not have packed.
TEST_F(MemoTextTest, APackJournalAnotherUserPutBesideTheTableIsLeftAlone) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  enum class TPut { Nothing, File, Pipe };
  struct TCase {
    const char* what;
    TPut journal, packed;
    unsigned folderMode = 01777;
    unsigned tableMode = 0;  // as made, where 0
    const char* why = "";  // the words for each of their files, after its owner's name
    bool accessList = false;  // the folder's lets a group given that user at login write it (the last case)
  };
  const TCase cases[] = {
      {"a journal and its packed file", TPut::File, TPut::File},
      {"a packed file alone", TPut::Nothing, TPut::File},
      {"a journal alone", TPut::File, TPut::Nothing},
      {"a pipe at the packed file's name", TPut::Nothing, TPut::Pipe},
      {"a pipe at the journal's name", TPut::Pipe, TPut::Nothing},
      {"a packed file alone, in a folder all may write without the sticky bit, beside a table all may write",
       TPut::Nothing, TPut::File, 0777, 0666, ", not to this program's user nor to the owner of the files it is named after"},
      {"a journal and its packed file, in a folder an access list lets a group given that user at login write",
       TPut::File, TPut::File, 0755, 0644, "", true},
  };
  // The other user's packed file holds one memo at block 1, and its
  // journal gives record 2 that block.
  const std::string plantedMemo = PadTo(Dbase4Header(2, 512), 512) + PadTo(Dbase4Memo("planted memo"), 512);
  const std::string plantedJournal = "memo pack 1\n2\t1\t         1\nend\n";
  // What stands at a name: the file itself, its mode and owner, and (not a
  // pipe) its bytes.
  const auto fileAt = [](const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string("nothing");
    return std::to_string(st.st_ino) + " " + orvane_test::OwnershipOf(path) +
           (S_ISFIFO(st.st_mode) ? std::string(", a pipe") : ", " + ReadBytes(path));
  };
  constexpr gid_t kLoginGroup = 54321;  // a group no one is listed in
  const bool dbfread = work_areas_test::HaveDbfread();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_planted");
    const std::string folder = SharedFolder(top, c.folderMode);
    if (c.accessList) {
      if (const std::string why = orvane_test::AccessListsUnavailable(folder); !why.empty()) GTEST_SKIP() << why;
      ASSERT_EQ(orvane_test::SetAccessList("-m g:" + std::to_string(kLoginGroup) + ":rwx", folder), "");
    }
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);
    if (c.tableMode != 0) {
      ASSERT_EQ(::chmod(table.c_str(), c.tableMode), 0);
    }
    const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
    std::vector<std::pair<std::string, TPut>> planted;
    if (c.journal != TPut::Nothing) planted.emplace_back(memo + "~pack", c.journal);
    if (c.packed != TPut::Nothing) planted.emplace_back(memo + "~tmp", c.packed);
    const std::vector<gid_t> loginGroups = c.accessList ? std::vector<gid_t>{kLoginGroup} : std::vector<gid_t>{};
    const auto plant = orvane_test::AsUser([&] {
      for (const auto& [path, put] : planted) {
        const bool made = put == TPut::Pipe ? ::mkfifo(path.c_str(), 0644) == 0
                                            : orvane_test::TempDir::WriteAt(path, path.ends_with("~tmp") ? plantedMemo
                                                                                                        : plantedJournal);
        if (!made || ::chmod(path.c_str(), 0644) != 0) return "not planted: " + path;
      }
      return std::string("planted");
    }, orvane_test::kOtherUser, orvane_test::kOtherGroup, loginGroups);
    ASSERT_EQ(plant.value_or("no other user"), "planted");
    std::vector<std::string> before, names = {"notes.dbf", "notes.dbt"};
    std::string words;
    for (const auto& [path, put] : planted) {
      before.push_back(fileAt(path));
      names.push_back(NameOfPath(path));
      words += (words.empty() ? "" : "\n") +
               LeftAloneText({path, orvane_test::kOtherUser, "pack of the memo file \"" + memo + "\"", c.why,
                              c.accessList}) +
               ".";
    }
    std::sort(names.begin(), names.end());

    const auto said = std::make_shared<ScriptedResponder>();
    const ScopedDialogResponder scoped(said);
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_EQ(said->messages.size(), 1u);
    EXPECT_EQ(said->messages[0].text, words);
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    PackMemofile();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    ErrorCode = 0;
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();

    EXPECT_LT(std::filesystem::file_size(memo), sizeBefore);
    EXPECT_EQ(NamesIn(folder), names);
    for (std::size_t i = 0; i < planted.size(); ++i) EXPECT_EQ(fileAt(planted[i].first), before[i]);
    if (dbfread) {
      EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
    }
  }
}

// End this process as a kill would, right before a pack renames its packed
// file over the memo file "notes.dbt" (its journal and packed file stay),
// or before it makes its journal (its packed file stays).
int EndBeforeThePackedFileTakesItsName(TFileChange change, const std::string& path) {
  if (change == TFileChange::Rename && path.ends_with("/notes.dbt")) ::_exit(0);
  return 0;
}
int EndBeforeTheJournal(TFileChange change, const std::string& path) {
  if (change == TFileChange::Create && IsWorkFileNamed(path, "notes.dbt~pack")) ::_exit(0);
  return 0;
}

// A stopped pack is finished by the next open of the table wherever its
// user could have made the pack: the program user's own pack in a folder
// with the sticky bit; the superuser's pack of another user's table in a
// folder that user may not write (the journal is the packing user's own,
// the packed file the memo file owner's); and the table owner's pack of its
// own table in a folder all may write, finished by the superuser's open.
// The memos read back (and through dbfread), the memo file is packed and
// keeps its owner, nothing is said, and nothing of the pack is left beside
// the table. A pack stopped before its journal leaves the memo file as it
// was, and its packed file goes.
TEST_F(MemoTextTest, AStoppedPackIsFinishedByTheNextOpenWhereItsUserWasEntitled) {
  namespace fs = std::filesystem;
  struct TCase {
    const char* what;
    unsigned folderMode;
    bool othersTable;  // the table and its memo file are the other user's
    bool packedByOwner;  // the other user packs (else the program's user)
    bool beforeJournal = false;
  };
  const TCase cases[] = {
      {"the program user's own pack, in a folder all may write with the sticky bit", 01777, false, false},
      {"the superuser's pack of another user's table, in a folder that user may not write", 0755, true, false},
      {"the table owner's own pack, finished by the superuser's open, in a folder all may write", 01777, true, true},
      {"the superuser's pack of another user's table, stopped before its journal", 0755, true, false, true},
  };
  const bool dbfread = work_areas_test::HaveDbfread();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.othersTable && !orvane_test::Superuser()) continue;
    const orvane_test::TempDir top("pack_stopped");
    const std::string folder = SharedFolder(top, c.folderMode);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    if (c.othersTable) {
      for (const std::string& path : {table, memo})
        ASSERT_EQ(::chown(path.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
    }
    const std::string ownership = orvane_test::OwnershipOf(memo);
    const std::uintmax_t sizeBefore = fs::file_size(memo);

    const auto packStopped = [&] {
      SetFileChangeHook(c.beforeJournal ? &EndBeforeTheJournal : &EndBeforeThePackedFileTakesItsName);
      Use(table + " EXCLUSIVE");
      PackMemofile();
      return "the pack was not stopped: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    };
    if (c.packedByOwner) {
      EXPECT_EQ(orvane_test::AsUser(packStopped).value_or("no other user"), "");
    } else {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        packStopped();
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pack was not stopped";
    }
    ASSERT_EQ(NamesSuffixesHidden(folder),
              c.beforeJournal ? (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~packed.<suffix>"})
                              : (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~pack.<suffix>",
                                                          "notes.dbt~packed.<suffix>"}));

    const auto said = std::make_shared<ScriptedResponder>();
    {
      const ScopedDialogResponder scoped(said);
      Use(table + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    EXPECT_TRUE(said->messages.empty()) << said->messages[0].text;
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
    if (c.beforeJournal) {
      EXPECT_EQ(fs::file_size(memo), sizeBefore);
    } else {
      EXPECT_LT(fs::file_size(memo), sizeBefore);
    }
    EXPECT_EQ(orvane_test::OwnershipOf(memo), ownership);
    if (dbfread) {
      EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
    }
  }
}

// A user who packs a memo file of a group the user is not in cannot give
// the packed file that group: the file comes out with the user's own group
// and no group bits beyond those others had, and the group's members can
// no longer read it. The pack says so, in the words every writer of the
// user's files uses; the memos read back.
TEST_F(MemoTextTest, APackTellsAGroupThePackedFileCouldNotKeep) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  const orvane_test::TempDir top("pack_group");
  const std::string folder = SharedFolder(top, 01777);
  const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
  const std::string memo = folder + "/notes.dbt";
  // The other user's table; its memo file of the superuser's group, which
  // the other user is not in, and which may read it.
  constexpr gid_t kGroup = 0;
  ASSERT_EQ(::chown(table.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
  ASSERT_EQ(::chown(memo.c_str(), orvane_test::kOtherUser, kGroup), 0);
  ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);

  const auto said = orvane_test::AsUser([&] {
    const auto responder = std::make_shared<ScriptedResponder>();
    const ScopedDialogResponder scoped(responder);
    Use(table + " EXCLUSIVE");
    PackMemofile();
    std::string text = "error " + std::to_string(ErrorCode) + " " + ErrorDetail;
    for (const MessageBoxRequest& m : responder->messages) text += "\nsaid: " + m.text;
    return text;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(orvane_test::OwnershipOf(memo),
            orvane_test::OwnershipLike(0600, orvane_test::kOtherUser, orvane_test::kOtherGroup));
  TOwnershipChange change;
  change.path = memo;
  change.before = {true, 0640, orvane_test::kOtherUser, kGroup};
  change.after = {true, 0600, orvane_test::kOtherUser, orvane_test::kOtherGroup};
  ASSERT_TRUE(change.Lost());
  EXPECT_EQ(*said, "error 0 \nsaid: The memo file \"" + memo + "\" was packed, but " + OwnershipChangesText({change}));

  Use(table + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
  CloseWorkArea();
}

// Where the journal "notes.dbt~pack.<suffix>" is about to be made, another
// file is put at the packed file's name (by one who may write the folder):
// after the pack wrote and closed its packed file, before it renames it.
std::string packedFileSwapped;
int AnotherFileAtThePackedFilesName(TFileChange change, const std::string& path) {
  if (change == TFileChange::Create && IsWorkFileNamed(path, "notes.dbt~pack") && packedFileSwapped.empty()) {
    const std::string folder = FolderOfPath(path);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (IsWorkFileNamed(entry.path().string(), "notes.dbt~packed")) packedFileSwapped = entry.path().string();
    }
    orvane_test::TempDir::WriteAt(folder + "another", "another file");
    std::rename((folder + "another").c_str(), packedFileSwapped.c_str());
  }
  return 0;
}

// A pack puts only the packed file it made over the memo file: another
// file found at the packed file's name when the pack comes to rename it is
// neither renamed nor removed, and the pack is refused in words, the memo
// file and the table as they were, its journal gone.
TEST_F(MemoTextTest, APackPutsOnlyThePackedFileItMadeInPlace) {
  const std::string table = MakeTwoNotesAndAnOrphan("notes.dbf");
  const std::string memo = Path("notes.dbt");
  const std::string tableBefore = ReadBytes(table);
  const std::string memoBefore = ReadBytes(memo);
  Use(table + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  packedFileSwapped.clear();
  const TFileChangeHook before = SetFileChangeHook(&AnotherFileAtThePackedFilesName);
  PackMemofile();
  SetFileChangeHook(before);
  ASSERT_FALSE(packedFileSwapped.empty());
  EXPECT_EQ(ErrorCode, ioAccessDenied);
  EXPECT_NE(ErrorDetail.find("\"" + packedFileSwapped + "\" no longer leads to the packed file this pack made"),
            std::string::npos)
      << ErrorDetail;
  ErrorCode = 0;
  CloseWorkArea();
  EXPECT_EQ(ReadBytes(table), tableBefore);
  EXPECT_EQ(ReadBytes(memo), memoBefore);
  EXPECT_EQ(ReadBytes(packedFileSwapped), "another file");
  EXPECT_EQ(NamesSuffixesHidden(dir_.path().string()),
            (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~packed.<suffix>"}));
}

// A pack of this process's user stopped at a change (killAt), made in a
// child process that ends right there as a kill would: whether it ended
// there.
bool PackStoppedAt(const std::string& table, TFileChangeHook killAt) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    SetFileChangeHook(killAt);
    Use(table + " EXCLUSIVE");
    PackMemofile();
    ::_exit(1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends this process as a kill would, after the pack put its packed file in
// place, right before it removes its journal.
int EndBeforeThePacksJournalGoes(TFileChange change, const std::string& path) {
  if (change == TFileChange::Remove && IsWorkFileNamed(path, "notes.dbt~pack")) ::_exit(0);
  return 0;
}

// Whether a line of a journal's is one naming the journal's own file or its
// folder, which earlier builds did not write.
bool NamesTheJournalOrItsFolder(const std::string& line) {
  return line.rfind("journal\t", 0) == 0 || line.rfind("folder\t", 0) == 0;
}

// The journal at path as an earlier build wrote it: its new numbers alone,
// without the files' identities or the old numbers.
std::string AsAnEarlierBuildsJournal(const std::string& text) {
  std::string earlier = "memo pack 1\n";
  std::size_t pos = text.find('\n') + 1;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind("packed\t", 0) == 0 || line.rfind("memo\t", 0) == 0 || NamesTheJournalOrItsFolder(line)) continue;
    earlier += (line == "end" ? line : line.substr(0, line.rfind('\t'))) + "\n";
  }
  return earlier;
}

// The journal as the build before this one wrote it: the files' identities
// and the old numbers, but not the packed file's name, which was fixed.
std::string AsThePreviousBuildsJournal(const std::string& text) {
  std::string previous = "memo pack 2\n";
  std::size_t pos = text.find('\n') + 1;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = text.substr(pos, end - pos);
    if (NamesTheJournalOrItsFolder(line)) continue;
    previous += (line.rfind("packed\t", 0) == 0 ? line.substr(0, line.rfind('\t')) : line) + "\n";
  }
  return previous;
}

// The name the journal's text gives its packed file.
std::string PackedFileNamedBy(const std::string& text) {
  const std::size_t line = text.find("\npacked\t");
  if (line == std::string::npos) return std::string();
  const std::size_t end = text.find('\n', line + 1);
  const std::string packed = text.substr(line + 1, end - line - 1);
  return packed.substr(packed.rfind('\t') + 1);
}

// A stopped pack's journal (at journal) and packed file (where it names
// it, if it is still there) in folder, moved to the fixed names an earlier
// build gave them ("notes.dbt~pack", "notes.dbt~tmp"), the journal as that
// build wrote it (form): whether they were.
bool AsAnEarlierBuildLeftThem(const std::string& folder, const std::string& journal,
                              std::string (*form)(const std::string&)) {
  const std::string text = ReadBytes(journal);
  const std::string packed = folder + "/" + PackedFileNamedBy(text);
  const std::string fixed = folder + "/notes.dbt~pack";
  struct stat st {};
  if (packed == folder + "/" || std::rename(journal.c_str(), fixed.c_str()) != 0 ||
      (::lstat(packed.c_str(), &st) == 0 && std::rename(packed.c_str(), (folder + "/notes.dbt~tmp").c_str()) != 0))
    return false;
  WriteBytes(fixed, form(text));
  return true;
}

// The superuser's pack of its own private memo file (0600) in its folder
// that all may write, with the sticky bit, stopped after it put the packed
// file in place, before it removed its journal: the name the journal gives
// the packed file ("notes.dbt~packed.<suffix>", an earlier build's
// "notes.dbt~tmp") is free again, and another user puts a file of its own
// there. The next open never puts that file in place of the
// memo file: it is left alone and told, the memo file stays the packed one,
// byte for byte, mode and owner, and the memos read back (and through
// dbfread). The journal the pack wrote is finished (it names the packed
// file by identity, and itself and its folder); one as an earlier build
// wrote it, which names none of them, is left alone with the other user's
// file.
TEST_F(MemoTextTest, AStoppedPacksFreedNameFilledByAnotherUserIsNeverPutInPlace) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  struct TCase {
    const char* what;
    bool earlierBuild;
  };
  const TCase cases[] = {{"the journal this build writes", false}, {"a journal as an earlier build wrote it", true}};
  const std::string plantedMemo = PadTo(Dbase4Header(2, 512), 512) + PadTo(Dbase4Memo("planted memo"), 512);
  const bool dbfread = work_areas_test::HaveDbfread();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_freed");
    const std::string folder = SharedFolder(top, 01777);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    ASSERT_EQ(::chmod(memo.c_str(), 0600), 0);
    const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
    ASSERT_TRUE(PackStoppedAt(table, &EndBeforeThePacksJournalGoes));
    ASSERT_EQ(NamesSuffixesHidden(folder),
              (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~pack.<suffix>"}));
    ASSERT_LT(std::filesystem::file_size(memo), sizeBefore);
    std::string journal = WorkFileIn(folder, "notes.dbt~pack");
    std::string temp = folder + "/" + PackedFileNamedBy(ReadBytes(journal));
    ASSERT_TRUE(IsWorkFileNamed(temp, "notes.dbt~packed")) << temp;
    if (c.earlierBuild) {
      ASSERT_TRUE(AsAnEarlierBuildLeftThem(folder, journal, &AsAnEarlierBuildsJournal));
      journal = memo + "~pack";
      temp = memo + "~tmp";
    }
    const auto plant = orvane_test::AsUser([&] {
      return orvane_test::TempDir::WriteAt(temp, plantedMemo) && ::chmod(temp.c_str(), 0644) == 0 ? "planted"
                                                                                                   : "not planted";
    });
    ASSERT_EQ(plant.value_or("no other user"), "planted");
    const std::string memoBytes = ReadBytes(memo);
    const std::string tempFile = orvane_test::PlantedLinks::Fingerprint(temp);
    const std::string journalBytes = ReadBytes(journal);

    const auto said = std::make_shared<ScriptedResponder>();
    {
      const ScopedDialogResponder scoped(said);
      Use(table + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    const std::string asked = "pack of the memo file \"" + memo + "\"";
    ASSERT_EQ(said->messages.size(), 1u);
    EXPECT_NE(said->messages[0].text.find(LeftAloneText({temp, orvane_test::kOtherUser, asked, std::string()}) + "."),
              std::string::npos)
        << said->messages[0].text;
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();
    EXPECT_EQ(ReadBytes(memo), memoBytes);
    EXPECT_EQ(orvane_test::OwnershipOf(memo), orvane_test::OwnershipLike(0600, 0, 0));
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(temp), tempFile);
    if (c.earlierBuild) {
      const std::string words = "\"" + journal + "\" belongs to \"root\", and stands in a folder others may write "
                                "without naming itself and that folder as the pack that made it there records them";
      EXPECT_NE(said->messages[0].text.find(words), std::string::npos)
          << said->messages[0].text;
      EXPECT_EQ(ReadBytes(journal), journalBytes);
    } else {
      EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", NameOfPath(temp)}));
    }
    if (dbfread) {
      EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
    }
  }
}

// A journal puts in place only a packed file at a name a pack gives one
// ("notes.dbt~packed" with a suffix of its own, an earlier build's
// "notes.dbt~tmp"): the user's own pack, stopped right before its packed
// file takes the memo file's name, whose journal names the packed file by
// another name (in the folder, in the one above it, or the name a write of
// the table's set gives the memo file's new file), the file moved there,
// has the table's old numbers put back by the next open. The file at that name is neither put
// in place of the memo file nor removed, and the memo file is as it was
// before the pack.
TEST_F(MemoTextTest, AJournalPutsInPlaceOnlyAPackedFileAtANameAPackGivesOne) {
  const struct {
    const char* what;
    const char* name;  // the packed file's name the journal gives, relative to the memo file's folder
  } cases[] = {
      {"a name in the memo file's folder", "packed elsewhere.dbt"},
      {"a name in the folder above", "../notes.dbt~packed.0123456789abcdef"},
      {"a set write's name for the memo file's new file", "notes.dbt~tmp.0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_named");
    const std::string folder = SharedFolder(top, 0755);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    const std::string memoBefore = ReadBytes(memo);
    ASSERT_TRUE(PackStoppedAt(table, &EndBeforeThePackedFileTakesItsName));
    const std::string journal = WorkFileIn(folder, "notes.dbt~pack");
    const std::string text = ReadBytes(journal);
    const std::string packed = PackedFileNamedBy(text);
    ASSERT_TRUE(IsWorkFileNamed(packed, "notes.dbt~packed")) << text;
    const std::string moved = folder + "/" + c.name;
    ASSERT_EQ(std::rename((folder + "/" + packed).c_str(), moved.c_str()), 0);
    std::string renamed = text;
    renamed.replace(renamed.find("\t" + packed + "\n") + 1, packed.size(), c.name);
    WriteBytes(journal, renamed);
    const std::string movedBytes = ReadBytes(moved);

    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();
    EXPECT_EQ(ReadBytes(memo), memoBefore);
    EXPECT_EQ(ReadBytes(moved), movedBytes);
    EXPECT_EQ(NamesIn(folder).size(), NameOfPath(c.name) == c.name ? 3u : 2u);
  }
}

// A pack's work files and the new files of a write of the table's set (a
// merge or an export into the table) are never taken for each other's: the
// write's recovery beside a pack stopped right before its packed file takes
// the memo file's name leaves the pack's files alone, and the next open
// finishes the pack; that open leaves alone a stopped write's new memo
// file ("notes.dbt~tmp.<suffix>").
TEST_F(MemoTextTest, APacksWorkFilesAndASetWritesNewFilesAreNeverTakenForEachOthers) {
  const orvane_test::TempDir top("pack_and_set");
  const std::string folder = SharedFolder(top, 0755);
  const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
  const std::string memo = folder + "/notes.dbt";
  const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
  ASSERT_TRUE(PackStoppedAt(table, &EndBeforeThePackedFileTakesItsName));
  const std::vector<std::string> stopped = NamesIn(folder);
  ASSERT_EQ(NamesSuffixesHidden(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~pack.<suffix>",
                                                                     "notes.dbt~packed.<suffix>"}));
  {
    TFileSetWrite write(table);
    write.HoldOrRaise();
    write.Recover({table, memo, folder + "/notes.mdx"});
  }
  EXPECT_EQ(NamesIn(folder), stopped);

  const std::string waiting = folder + "/notes.dbt~tmp.0123456789abcdef";
  ASSERT_TRUE(orvane_test::TempDir::WriteAt(waiting, "a stopped write's new memo file"));
  Use(table + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
  CloseWorkArea();
  EXPECT_LT(std::filesystem::file_size(memo), sizeBefore);
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", NameOfPath(waiting)}));
  EXPECT_EQ(ReadBytes(waiting), "a stopped write's new memo file");
}

// In a folder the packing user may write but not list, where a recovery
// could find no name with a suffix of its own, a pack's work files take
// the fixed names ("notes.dbt~tmp", "notes.dbt~pack"): a pack stopped
// right before its packed file takes the memo file's name is finished by
// that user's next open, nothing said, the memos read back and nothing of
// the pack left beside the table.
TEST_F(MemoTextTest, APackInAFolderItsUserMayNotListIsFinishedFromTheFixedNames) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  const orvane_test::TempDir top("pack_unlisted");
  const std::string folder = SharedFolder(top, 0733);
  const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
  const std::string memo = folder + "/notes.dbt";
  for (const std::string& path : {table, memo})
    ASSERT_EQ(::chown(path.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
  const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
  const auto stopped = orvane_test::AsUser([&] {
    SetFileChangeHook(&EndBeforeThePackedFileTakesItsName);
    Use(table + " EXCLUSIVE");
    PackMemofile();
    return "the pack was not stopped: " + std::to_string(ErrorCode) + " " + ErrorDetail;
  });
  ASSERT_EQ(stopped.value_or("no other user"), "");
  ASSERT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~pack", "notes.dbt~tmp"}));

  const auto opened = orvane_test::AsUser([&] {
    const auto said = std::make_shared<ScriptedResponder>();
    const ScopedDialogResponder scoped(said);
    Use(table + " EXCLUSIVE");
    if (ErrorCode != 0) return "not opened: " + ErrorDetail;
    std::string found;
    for (const std::string& m : MemosOfTheFirst(2)) found += m + "\n";
    CloseWorkArea();
    for (const MessageBoxRequest& m : said->messages) found += "said: " + m.text + "\n";
    return found;
  });
  EXPECT_EQ(opened.value_or("no other user"), "first memo\nsecond memo\n");
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
  EXPECT_LT(std::filesystem::file_size(memo), sizeBefore);
}

// Another user's stopped pack of its own table, in its own folder, is
// finished by the superuser's open only with a packed file of that user's:
// a plain file with one name of a third user's at the packed file's name,
// the very file the journal names, is never put in place of the memo file.
// It is left alone and told, the table's old numbers go back, and the
// memo file is as it was before the pack, its memos read back (and
// through dbfread).
TEST_F(MemoTextTest, AnotherUsersPackJournalPlacesOnlyAPackedFileOfThatUsers) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  constexpr uid_t kThirdUser = 65533;
  const orvane_test::TempDir top("pack_third");
  const std::string folder = SharedFolder(top, 0755);
  const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
  const std::string memo = folder + "/notes.dbt";
  for (const std::string& path : {folder, table, memo})
    ASSERT_EQ(::chown(path.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
  const std::string memoBefore = ReadBytes(memo);
  const auto stopped = orvane_test::AsUser([&] {
    SetFileChangeHook(&EndBeforeThePackedFileTakesItsName);
    Use(table + " EXCLUSIVE");
    PackMemofile();
    return "the pack was not stopped: " + std::to_string(ErrorCode) + " " + ErrorDetail;
  });
  ASSERT_EQ(stopped.value_or("no other user"), "");
  ASSERT_EQ(NamesSuffixesHidden(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", "notes.dbt~pack.<suffix>",
                                                                     "notes.dbt~packed.<suffix>"}));
  // The file the journal names as its packed file, now of a third user's.
  const std::string temp = folder + "/" + PackedFileNamedBy(ReadBytes(WorkFileIn(folder, "notes.dbt~pack")));
  ASSERT_EQ(::chown(temp.c_str(), kThirdUser, kThirdUser), 0);
  const std::string tempFile = orvane_test::PlantedLinks::Fingerprint(temp);

  const auto said = std::make_shared<ScriptedResponder>();
  {
    const ScopedDialogResponder scoped(said);
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  ASSERT_EQ(said->messages.size(), 1u);
  EXPECT_EQ(said->messages[0].text,
            LeftAloneText({temp, kThirdUser, "pack of the memo file \"" + memo + "\"", std::string()}) + ".");
  EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
  CloseWorkArea();
  EXPECT_EQ(ReadBytes(memo), memoBefore);
  EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(temp), tempFile);
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt", NameOfPath(temp)}));
  if (work_areas_test::HaveDbfread()) {
    EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
  }
}

// Runs step once, told the path, right before the first Create of a name
// that begins with prefix: a pack's work file, whose suffix is drawn as it
// is made.
class StepAtWorkFile {
 public:
  StepAtWorkFile(std::string prefix, std::function<std::string(const std::string& path)> step) {
    State() = TState{std::move(prefix), std::move(step), std::string(), std::string()};
    before_ = SetFileChangeHook(&Hook);
  }
  ~StepAtWorkFile() {
    SetFileChangeHook(before_);
    State() = TState{};
  }
  StepAtWorkFile(const StepAtWorkFile&) = delete;
  StepAtWorkFile& operator=(const StepAtWorkFile&) = delete;
  // The path the step ran at, and what it said; empty before it ran.
  const std::string& At() const { return State().at; }
  const std::string& Said() const { return State().said; }

 private:
  struct TState {
    std::string prefix;
    std::function<std::string(const std::string&)> step;
    std::string at, said;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (!s.at.empty() || !s.step || change != TFileChange::Create || !NameOfPath(path).starts_with(s.prefix))
      return 0;
    s.at = path;
    s.said = s.step(path);
    return 0;
  }
  TFileChangeHook before_ = nullptr;
};

// In a folder that all may write, with the sticky bit, another user puts
// something of its own at the very name a pack's work file is about to
// take (the packed file "notes.dbt~packed.<suffix>", its journal
// "notes.dbt~pack.<suffix>"), right as the pack makes it: a plain file of
// "nobody"'s beside the superuser's memo file, or, where "nobody" packs its
// own table, a third user's link to a file of "nobody"'s, which "nobody"
// may not remove there. The pack never takes it away nor writes through
// it: it makes its file at another name of its own and the memo file is
// packed; what was put there stays as it was, the file a link leads to
// too, and nothing else of the pack is left. So too where the folder is
// renamed away as their file comes, and another put at its path with a
// file of the packing user's own at that name: neither file is ever taken
// for the pack's.
TEST_F(MemoTextTest, APackNeverRemovesAnotherUsersFileAtItsWorkFiles) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs other users, which only the superuser can become";
  constexpr uid_t kThirdUser = 65533;
  struct TCase {
    const char* what;
    const char* prefix;   // the work file at whose making it is put
    bool byOtherUser;     // "nobody" packs its own table; else the superuser its
    bool folderMoved = false;  // the folder renamed away, another in its place
  };
  const TCase cases[] = {
      {"another user's file at the packed file's name", "notes.dbt~packed.", false},
      {"another user's file at the journal's name", "notes.dbt~pack.", false},
      {"a third user's link at the packed file's name", "notes.dbt~packed.", true},
      {"a third user's link at the journal's name", "notes.dbt~pack.", true},
      {"another user's file at the packed file's name, the folder moved", "notes.dbt~packed.", false, true},
  };
  const std::string theirBytes = "their own file, which no pack may take away\n";
  const std::string ownBytes = "the packing user's own, elsewhere\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_others");
    const std::string folder = SharedFolder(top, 01777);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    // A file of the packing user's own, where a link leads.
    const std::string own = top / "own.txt";
    ASSERT_TRUE(orvane_test::TempDir::WriteAt(own, "the packing user's own file\n"));
    ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);
    if (c.byOtherUser) {
      for (const std::string& path : {table, memo, own})
        ASSERT_EQ(::chown(path.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
    }
    const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
    const std::string ownBefore = orvane_test::PlantedLinks::Fingerprint(own);
    // Where the folder is moved, it is found after the pack at this path.
    const std::string moved = folder + ".moved";
    const auto put = [&](const std::string& theirs) -> std::string {
      if (!c.byOtherUser) {
        const std::string done =
            orvane_test::AsUser([&] {
              return orvane_test::TempDir::WriteAt(theirs, theirBytes) && ::chmod(theirs.c_str(), 0644) == 0
                         ? "put"
                         : "not put";
            }).value_or("");
        if (!c.folderMoved || done != "put") return done;
        const bool swapped = ::rename(folder.c_str(), moved.c_str()) == 0 && ::mkdir(folder.c_str(), 0755) == 0 &&
                             orvane_test::TempDir::WriteAt(theirs, ownBytes);
        return swapped ? "put" : "folder not moved";
      }
      const auto link = [&] { return ::symlink(own.c_str(), theirs.c_str()) == 0 ? "put" : "not put"; };
      return orvane_test::AsSuperuserAgain([&] {
               return orvane_test::AsUser(link, kThirdUser, kThirdUser).value_or("");
             }).value_or("");
    };
    // What the pack said (its error code), once their file was put, and
    // the name it was put at.
    const auto pack = [&]() -> std::string {
      const StepAtWorkFile step(c.prefix, put);
      Use(table + " EXCLUSIVE");
      if (ErrorCode != 0) return "not opened: " + ErrorDetail;
      PackMemofile();
      const std::string said = std::to_string(ErrorCode) + " " + ErrorDetail;
      ErrorCode = 0;
      CloseWorkArea();
      return step.Said() == "put" ? NameOfPath(step.At()) + "\n" + said : "their file was not put: " + step.Said();
    };
    const std::string said = c.byOtherUser ? orvane_test::AsUserWithAWayBack(pack).value_or("no other user") : pack();
    const std::string name = said.substr(0, said.find('\n'));
    ASSERT_TRUE(name.starts_with(c.prefix)) << said;
    const std::string packedIn = c.folderMoved ? moved : folder;
    const uid_t owner = c.byOtherUser ? kThirdUser : orvane_test::kOtherUser;
    struct stat st {};
    EXPECT_EQ(::lstat((packedIn + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    if (c.byOtherUser) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    } else {
      EXPECT_EQ(ReadBytes(packedIn + "/" + name), theirBytes);
    }
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(own), ownBefore);
    EXPECT_EQ(NamesIn(packedIn), (std::vector<std::string>{"notes.dbf", "notes.dbt", name}));
    EXPECT_LT(std::filesystem::file_size(packedIn + "/notes.dbt"), sizeBefore);
    if (c.folderMoved) {
      // The pack went on in the folder it held; the memo file's name no
      // longer leads there, and it is not opened again.
      EXPECT_EQ(NamesIn(folder), std::vector<std::string>{name});
      EXPECT_EQ(ReadBytes(folder + "/" + name), ownBytes);
      continue;
    }
    EXPECT_EQ(said.substr(name.size() + 1, 2), "0 ") << said;
    Use(table);
    EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
    CloseWorkArea();
  }
}

// Another user who may write the folder (0777, no sticky bit) renames the
// superuser's private memo file (0600) away and puts a file of their own
// (0666) at its name: before the pack, the memo file renamed back as the
// pack changes the table's numbers; or right at the rename that would put
// the packed file in place. The packed file has the owner, group and bits
// of the memo file the pack read, and no file of the pack's is ever open to
// them; a memo file not back at its name is not replaced: the pack is
// refused in words and their file stays as it was.
TEST_F(MemoTextTest, APackGivesThePackedFileTheMemoFilesOwnerNeverTheOneAtItsNameMeanwhile) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  const struct {
    const char* what;
    bool swappedBefore;  // else swapped in at the step
    TFileChange change;  // the step: the memo file put back, or swapped in
    const char* name;
  } cases[] = {
      {"swapped before the pack, put back before the packed file takes its place", true, TFileChange::Write,
       "notes.dbf"},
      {"swapped in at the rename that would replace it", false, TFileChange::Rename, "notes.dbt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_swapped_memo");
    const std::string folder = SharedFolder(top, 0777);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    for (const std::string& path : {table, memo}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string memoBefore = ReadBytes(memo);
    const orvane_test::FileSwappedAway swap(memo, "their own file at the memo file's name\n");
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    if (c.swappedBefore) {
      ASSERT_EQ(swap.SwapIn(), "swapped");
    }
    std::string stepped = "never came";
    std::string readable;
    {
      const orvane_test::StepAtChange step(c.change, c.name, [&] {
        stepped = c.swappedBefore ? swap.PutBack() : swap.SwapIn();
        readable = swap.ReadableToThem();
        return 0;
      });
      PackMemofile();
    }
    const int code = ErrorCode;
    const std::string said = std::to_string(ErrorCode) + " " + ErrorDetail;
    ErrorCode = 0;
    CloseWorkArea();
    EXPECT_EQ(stepped, c.swappedBefore ? "put back" : "swapped");
    EXPECT_EQ(readable, "") << "open to the other user while the pack ran";
    if (c.swappedBefore) {
      EXPECT_EQ(code, 0) << said;
      EXPECT_EQ(orvane_test::OwnershipOf(memo), orvane_test::OwnershipLike(0600, ::geteuid(), ::getegid()));
      Use(table);
      EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
      CloseWorkArea();
    } else {
      EXPECT_EQ(said, std::to_string(ioAccessDenied) + " Cannot pack memo file " + memo + ": \"" + memo +
                          "\" no longer leads to the memo file this pack read, and was left alone [PackMemo]");
      EXPECT_EQ(ReadBytes(memo), swap.TheirBytes());
      EXPECT_EQ(orvane_test::OwnershipOf(memo),
                orvane_test::OwnershipLike(0666, orvane_test::kOtherUser, orvane_test::kOtherGroup));
      EXPECT_EQ(ReadBytes(swap.Away()), memoBefore);
    }
  }
}

// A pack's journal is obeyed only as a plain file with one name that no
// one but its owner may write, judged on the descriptor it is read from,
// and a pack makes it so, even beside a memo file all may write: the user's
// own stopped pack is then finished by the next open (as it is from a
// journal an earlier build wrote, at the fixed names it gave the files,
// where every file is the user's own). A journal others may write, or one
// with a second name, is left alone and told, the folder as it was, and a
// pack refuses beside it, as it may hold the numbers the table still
// needs; so is the packed file of a pack stopped before its journal, the
// user's own, given a second name: the words say it has one, not that its
// owner could not have made the pack, and a pack goes on beside it.
TEST_F(MemoTextTest, APackJournalIsObeyedOnlyWhereNoOneElseMayWriteIt) {
  enum class TChange { None, EarlierBuild, PreviousBuild, OthersMayWrite, SecondName, PackedFileSecondName };
  struct TCase {
    const char* what;
    unsigned memoMode;
    TChange change;
    const char* words;  // what the open says of the journal, where it is left alone
  };
  const TCase cases[] = {
      {"a memo file all may write", 0666, TChange::None, nullptr},
      {"a journal as an earlier build wrote it, at the fixed names", 0644, TChange::EarlierBuild, nullptr},
      {"a journal as the previous build wrote it, at the fixed names", 0644, TChange::PreviousBuild, nullptr},
      {"a journal others may write", 0644, TChange::OthersMayWrite, ", and others than its owner may write it"},
      {"a journal with a second name", 0644, TChange::SecondName, ", and has another name besides it"},
      {"the user's own packed file with a second name", 0644, TChange::PackedFileSecondName,
       ", and has another name besides it"},
  };
  const bool dbfread = work_areas_test::HaveDbfread();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_journal_form");
    const std::string folder = SharedFolder(top, 0755);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    ASSERT_EQ(::chmod(memo.c_str(), c.memoMode), 0);
    const std::uintmax_t sizeBefore = std::filesystem::file_size(memo);
    const bool packedFileLeft = c.change == TChange::PackedFileSecondName;
    ASSERT_TRUE(PackStoppedAt(table, packedFileLeft ? &EndBeforeTheJournal : &EndBeforeThePackedFileTakesItsName));
    const std::string journal = WorkFileIn(folder, "notes.dbt~pack");
    // The file the open leaves alone and tells of, where it does.
    std::string left = journal;
    struct stat st {};
    if (packedFileLeft) {
      left = WorkFileIn(folder, "notes.dbt~packed");
      ASSERT_NE(left, "") << "no packed file left";
    } else {
      ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0022, 0u) << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(st.st_nlink, 1u);
    }
    switch (c.change) {
      case TChange::None: break;
      case TChange::EarlierBuild:
        ASSERT_TRUE(AsAnEarlierBuildLeftThem(folder, journal, &AsAnEarlierBuildsJournal));
        break;
      case TChange::PreviousBuild:
        ASSERT_TRUE(AsAnEarlierBuildLeftThem(folder, journal, &AsThePreviousBuildsJournal));
        break;
      case TChange::OthersMayWrite: ASSERT_EQ(::chmod(journal.c_str(), 0666), 0); break;
      case TChange::SecondName:
      case TChange::PackedFileSecondName:
        ASSERT_EQ(::link(left.c_str(), (folder + "/another name").c_str()), 0);
        break;
    }
    const auto before = orvane_test::Snapshot(folder);

    const auto said = std::make_shared<ScriptedResponder>();
    {
      const ScopedDialogResponder scoped(said);
      Use(table + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    if (c.words == nullptr) {
      EXPECT_TRUE(said->messages.empty()) << said->messages[0].text;
      EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
      CloseWorkArea();
      EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
      EXPECT_LT(std::filesystem::file_size(memo), sizeBefore);
      ASSERT_EQ(::stat(memo.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.memoMode);
      if (dbfread) {
        EXPECT_EQ(DbfreadNotes(table), "'first memo'\n'second memo'\n");
      }
    } else {
      CloseWorkArea();
      ASSERT_EQ(said->messages.size(), 1u);
      EXPECT_NE(said->messages[0].text.find("\"" + left + "\" belongs to " + UserNameWords(::geteuid()) + c.words),
                std::string::npos)
          << said->messages[0].text;
      EXPECT_NE(said->messages[0].text.find(c.words), std::string::npos) << said->messages[0].text;
      EXPECT_EQ(orvane_test::Snapshot(folder), before);

      const std::string leftBefore = orvane_test::PlantedLinks::Fingerprint(left);
      {
        const ScopedDialogResponder scoped(said);
        Use(table + " EXCLUSIVE");
        ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
        PackMemofile();
      }
      const std::uint16_t code = ErrorCode;
      const std::string detail = ErrorDetail;
      ErrorCode = 0;
      if (packedFileLeft) {
        EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
      }
      CloseWorkArea();
      if (packedFileLeft) {
        EXPECT_EQ(code, 0) << detail;
        EXPECT_LT(std::filesystem::file_size(memo), sizeBefore);
        EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(left), leftBefore);
      } else {
        EXPECT_EQ(code, ioAccessDenied);
        EXPECT_NE(detail.find(said->messages[0].text + " It may hold the memo numbers a stopped pack left the table "
                                                       "with, which another pack would make wrong: the memo file is "
                                                       "not packed while it stands"),
                  std::string::npos)
            << detail;
        EXPECT_EQ(orvane_test::Snapshot(folder), before);
      }
    }
  }
}

// A file of the user's own at a pack journal's name, longer than any
// journal a pack of the table writes (a sparse 16 MiB), beside the table
// in the user's own folder: the open reads not a byte of it, neither
// removes it nor takes it for a journal cut short, and says why it was left
// alone; the memos read as before.
TEST_F(MemoTextTest, AFileLongerThanAnyPackJournalAtAJournalsNameIsLeftAloneUnread) {
  if (orvane_test::BytesReadSoFar() < 0) GTEST_SKIP() << "the system does not tell the bytes read (/proc/self/io)";
  const orvane_test::TempDir top("pack_journal_long");
  const std::string folder = SharedFolder(top, 0755);
  const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
  const std::string journal = folder + "/notes.dbt~pack";
  constexpr off_t kSize = off_t{16} << 20;
  WriteBytes(journal, "memo pack 3\n");
  ASSERT_EQ(::truncate(journal.c_str(), kSize), 0);
  ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
  const auto said = std::make_shared<ScriptedResponder>();
  const long long before = orvane_test::BytesReadSoFar();
  {
    const ScopedDialogResponder scoped(said);
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  EXPECT_LT(orvane_test::BytesReadSoFar() - before, 1 << 20);
  ASSERT_EQ(said->messages.size(), 1u);
  EXPECT_NE(said->messages[0].text.find("\"" + journal + "\" belongs to " + UserNameWords(::geteuid()) +
                                        ", and is longer than any journal a pack of the table writes"),
            std::string::npos)
      << said->messages[0].text;
  EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
  CloseWorkArea();
  EXPECT_EQ(std::filesystem::file_size(journal), static_cast<std::uintmax_t>(kSize));
}

// The journal as the build before this one wrote it: naming neither itself
// nor its folder.
std::string AsTheBuildBeforeThisOnesJournal(const std::string& text) {
  std::string before = "memo pack 3\n";
  std::size_t pos = text.find('\n') + 1;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = text.substr(pos, end - pos);
    if (!NamesTheJournalOrItsFolder(line)) before += line + "\n";
  }
  return before;
}

// In a folder others may write, anyone's file may have been moved in from
// elsewhere: the user's own pack, stopped right before its packed file
// takes the memo file's name in a folder all may write (with the sticky
// bit), is finished by the next open there, its journal naming itself and
// its folder; the same files moved into another such folder, or the
// journal as an earlier build wrote it (naming neither), are left alone
// and told, the folder as it was.
TEST_F(MemoTextTest, APackJournalInAFolderOthersMayWriteIsObeyedOnlyWhereItWasMadeThere) {
  enum class TChange { None, Moved, BuildBeforeThisOne, PreviousBuild };
  struct TCase {
    const char* what;
    TChange change;
  };
  const TCase cases[] = {
      {"where it was made", TChange::None},
      {"moved with the table into another such folder", TChange::Moved},
      {"as the build before this one wrote it", TChange::BuildBeforeThisOne},
      {"as the previous build wrote it, at the fixed names", TChange::PreviousBuild},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("pack_made_there");
    const orvane_test::TempDir otherTop("pack_moved_there");
    const std::string made = SharedFolder(top, 01777);
    const std::string table = MakeTwoNotesAndAnOrphan(made + "/notes.dbf");
    const std::uintmax_t sizeBefore = std::filesystem::file_size(made + "/notes.dbt");
    ASSERT_TRUE(PackStoppedAt(table, &EndBeforeThePackedFileTakesItsName));
    std::string journal = WorkFileIn(made, "notes.dbt~pack");
    ASSERT_NE(journal, "");
    std::string folder = made;
    switch (c.change) {
      case TChange::None: break;
      case TChange::Moved:
        folder = SharedFolder(otherTop, 01777);
        for (const auto& entry : std::filesystem::directory_iterator(made))
          std::filesystem::rename(entry.path(), folder + "/" + entry.path().filename().string());
        journal = WorkFileIn(folder, "notes.dbt~pack");
        break;
      case TChange::BuildBeforeThisOne: WriteBytes(journal, AsTheBuildBeforeThisOnesJournal(ReadBytes(journal))); break;
      case TChange::PreviousBuild:
        ASSERT_TRUE(AsAnEarlierBuildLeftThem(folder, journal, &AsThePreviousBuildsJournal));
        journal = folder + "/notes.dbt~pack";
        break;
    }
    const auto before = orvane_test::Snapshot(folder);
    const auto said = std::make_shared<ScriptedResponder>();
    {
      const ScopedDialogResponder scoped(said);
      Use(folder + "/notes.dbf EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    if (c.change == TChange::None) {
      EXPECT_TRUE(said->messages.empty()) << said->messages[0].text;
      EXPECT_EQ(MemosOfTheFirst(2), (std::vector<std::string>{"first memo", "second memo"}));
      CloseWorkArea();
      EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
      EXPECT_LT(std::filesystem::file_size(folder + "/notes.dbt"), sizeBefore);
    } else {
      CloseWorkArea();
      ASSERT_EQ(said->messages.size(), 1u);
      EXPECT_NE(said->messages[0].text.find("\"" + journal + "\" belongs to " + UserNameWords(::geteuid()) +
                                            ", and stands in a folder others may write without naming itself"),
                std::string::npos)
          << said->messages[0].text;
      EXPECT_EQ(orvane_test::Snapshot(folder), before);
    }
  }
}

// Another file put at the memo file's name while a pack works (by one who
// may write the folder): as the pack makes its journal, before it renames
// its packed file, or as it removes the journal, right after. The pack
// never puts its packed file in place of a file it did not read, nor opens
// as the memo file one it did not put in place: it says so, and the file
// put there stays byte for byte as it was (before the rename, the table
// too).
TFileChange anotherFileAt = TFileChange::Create;
int AnotherFileAtTheMemoFilesName(TFileChange change, const std::string& path) {
  if (change == anotherFileAt && IsWorkFileNamed(path, "notes.dbt~pack")) {
    const std::string memo = FolderOfPath(path) + "notes.dbt";
    orvane_test::TempDir::WriteAt(memo + ".another", "another file");
    std::rename((memo + ".another").c_str(), memo.c_str());
  }
  return 0;
}

TEST_F(MemoTextTest, APackReplacesAndOpensAgainOnlyTheFilesItKnows) {
  struct TCase {
    const char* what;
    TFileChange at;
    const char* words;
  };
  const TCase cases[] = {
      {"before the packed file's rename", TFileChange::Create,
       "\" no longer leads to the memo file this pack read, and was left alone"},
      {"after the packed file's rename", TFileChange::Remove,
       " no longer leads to the packed file this pack made: it was not opened again"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    const std::string table = MakeTwoNotesAndAnOrphan("notes.dbf");
    const std::string memo = Path("notes.dbt");
    const std::string tableBefore = ReadBytes(table);
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    anotherFileAt = c.at;
    const TFileChangeHook before = SetFileChangeHook(&AnotherFileAtTheMemoFilesName);
    PackMemofile();
    SetFileChangeHook(before);
    EXPECT_EQ(ErrorCode, ioAccessDenied);
    EXPECT_NE(ErrorDetail.find(c.words), std::string::npos) << ErrorDetail;
    ErrorCode = 0;
    CloseWorkArea();
    EXPECT_EQ(ReadBytes(memo), "another file");
    if (c.at == TFileChange::Create) {
      EXPECT_EQ(ReadBytes(table), tableBefore);
    }
    EXPECT_EQ(NamesIn(dir_.path().string()), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
  }
}

// What stands at a table's memo name where no memo file is: nothing is told
// as a memo file not found, a pipe or a folder as what it is (never waited
// on); the table is not opened.
TEST_F(MemoTextTest, WhatStandsAtTheMemoNameInPlaceOfTheMemoFileIsTold) {
  const struct {
    const char* what;
    const char* table;
    std::string told;  // "%" stands for the memo file's path
  } cases[] = {
      {"nothing", "memo_gone.dbf", "Memo file not found: % [USE]"},
      {"a pipe", "memo_pipe.dbf", "Memo file % was not opened: what stands there is a pipe, not a file [USE]"},
      {"a folder", "memo_folder.dbf", "Memo file % was not opened: what stands there is a folder, not a file [USE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = MakeTwoNotesAndAnOrphan(c.table);
    const std::string memo = table.substr(0, table.size() - 4) + ".dbt";
    ASSERT_TRUE(std::filesystem::remove(memo));
    if (std::string(c.what) == "a pipe") {
      ASSERT_EQ(::mkfifo(memo.c_str(), 0644), 0);
    } else if (std::string(c.what) == "a folder") {
      ASSERT_TRUE(std::filesystem::create_directory(memo));
    }
    Use(table + " EXCLUSIVE");
    EXPECT_NE(ErrorCode, 0);
    std::string told = c.told;
    told.replace(told.find('%'), 1, memo);
    EXPECT_TRUE(ErrorDetail.ends_with("\r\n" + told)) << ErrorDetail;
    EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
    ErrorCode = 0;
  }
}

// In a folder all may write, with the sticky bit, the program user's table
// has lost its memo file, and another user put at its name a memo file of
// its own (one all may write) or its link to a file in a folder only the
// program's user may enter. Neither is the table's: the table is not
// opened, in words naming the memo file and whose it is (or the link not
// followed), and nothing is written into that file or where the link
// leads. The memo file of the table's own owner (another user's table and
// memo file), and the program user's own link in its own folder, are the
// table's: a memo is added and a record appended through them.
TEST_F(MemoTextTest, AMemoFileAnotherUserPutAtTheTablesMemoNameIsNotOpened) {
  using TPut = orvane_test::TMemberPut;
  struct TCase {
    const char* what;
    TPut put;
  };
  const TCase cases[] = {
      {"another user's own memo file", TPut::OthersFile},
      {"another user's link to a file in a folder only the program's user may enter", TPut::OthersLink},
      {"the memo file of the table's owner, another user", TPut::TableOwnersFile},
      {"the program user's own link in its own folder", TPut::OwnLink},
  };
  const std::string emptyMemo = PadTo(Dbase4Header(1, 512), 512);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool other = c.put != TPut::OwnLink;
    if (other && !orvane_test::Superuser()) continue;
    const orvane_test::TempDir top("memo_foreign");
    const std::string folder = SharedFolder(top, c.put == TPut::OwnLink ? 0755 : 01777);
    const std::string privateFolder = top / "private";
    std::filesystem::create_directories(privateFolder);
    ASSERT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
    const std::string elsewhere = privateFolder + "/other.dbt";
    WriteBytes(elsewhere, emptyMemo);
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    ASSERT_EQ(orvane_test::PutAtTableMember(c.put, table, memo, elsewhere, emptyMemo), "put");
    const std::string written = orvane_test::TableMemberWritten(c.put, memo, elsewhere);
    const std::string before = orvane_test::PlantedLinks::Fingerprint(written);

    Use(table + " EXCLUSIVE");
    if (c.put == TPut::OthersFile || c.put == TPut::OthersLink) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      const std::string why =
          c.put == TPut::OthersFile
              ? "it belongs to \"nobody\", neither this program's user nor the owner of \"" + table + "\", in \"" +
                    folder + "\", a folder others may write, so it is not taken for one of the table's files"
              : RefusedLinkText({memo, folder + "/", orvane_test::kOtherUser});
      EXPECT_NE(ErrorDetail.find("Memo file " + memo + " was not opened: " + why + " [USE]"), std::string::npos)
          << ErrorDetail;
      EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
      ErrorCode = 0;
      EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(written), before);
      EXPECT_EQ(orvane_test::IsLink(memo), c.put == TPut::OthersLink);
      continue;
    }
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    AppendWithMemo("three", "the program user's memo");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    CloseWorkArea();
    EXPECT_NE(orvane_test::PlantedLinks::Fingerprint(written), before);
    EXPECT_EQ(orvane_test::IsLink(memo), c.put == TPut::OwnLink);
    Use(table);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(MemosOfTheFirst(3),
              (std::vector<std::string>{"first memo", "second memo", "the program user's memo"}));
    CloseWorkArea();
  }
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's files need another user, which only the superuser can become";
}

// The table's owner (another user) and its memo file in a folder all may
// write, with the sticky bit; the program's user opens the table and
// empties its memo file. The empty file takes the memo file's place, with
// its owner and bits. Where the owner put a link at the memo file's name
// meanwhile, to a file in a folder only the program's user may enter, the
// link is not followed: that file stays byte for byte, and the emptying is
// refused in words naming the link.
TEST_F(MemoTextTest, EmptyingTheMemoFileNeverWritesThroughALinkPutAtItsName) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link put at the memo file's name" : "the memo file as it was");
    const orvane_test::TempDir top("memo_zap");
    const std::string folder = SharedFolder(top, 01777);
    const std::string privateFolder = top / "private";
    std::filesystem::create_directories(privateFolder);
    ASSERT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
    const std::string elsewhere = privateFolder + "/other.dbt";
    WriteBytes(elsewhere, "the program user's own file");
    const std::string table = MakeTwoNotesAndAnOrphan(folder + "/notes.dbf");
    const std::string memo = folder + "/notes.dbt";
    ASSERT_EQ(::chown(table.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
    ASSERT_EQ(::chown(memo.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
    ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);
    const std::string elsewhereBefore = orvane_test::PlantedLinks::Fingerprint(elsewhere);

    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    if (linked) {
      const auto put = orvane_test::AsUser([&] {
        return std::string(::unlink(memo.c_str()) == 0 && ::symlink(elsewhere.c_str(), memo.c_str()) == 0 ? "put"
                                                                                                         : "not put");
      });
      ASSERT_EQ(put.value_or("no other user"), "put");
    }
    ZapMemofile("");
    if (linked) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      EXPECT_NE(ErrorDetail.find("Cannot create memo file " + memo + ": "), std::string::npos) << ErrorDetail;
      EXPECT_NE(ErrorDetail.find(RefusedLinkText({memo, folder + "/", orvane_test::kOtherUser})), std::string::npos)
          << ErrorDetail;
      ErrorCode = 0;
      EXPECT_TRUE(orvane_test::IsLink(memo));
    } else {
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      EXPECT_EQ(ReadBytes(memo).size(), 24u);
      EXPECT_EQ(orvane_test::OwnershipOf(memo),
                orvane_test::OwnershipLike(0640, orvane_test::kOtherUser, orvane_test::kOtherGroup));
      EXPECT_GT(AddMemo("after the emptying"), 0);
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    CloseWorkArea();
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(elsewhere), elsewhereBefore);
  }
}

}  // namespace
