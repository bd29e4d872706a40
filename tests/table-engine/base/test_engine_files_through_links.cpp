// Every file the engine opens, makes, erases or renames is reached from its
// folder held by the platform's one walk: a path through another user's
// folder link into the program user's private folder is refused in words,
// by each command alike, and nothing there changes; the program user's own
// link is still followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WriteEntitlement.h"
#include "base/Utilities.h"
#include "base/WorkFilesMade.h"
#include "common/FolderSwappedOnTheWay.h"
#include "common/LinkOnTheWay.h"
#include "common/TempDir.h"
#include "expressions/Expressions.h"
#include "index/ProductionIndex.h"
#include "memo/MemoFiles.h"
#include "table-engine/tables/work_areas_test_support.h"

using work_areas_test::Fld;
using work_areas_test::SetSlot;
using work_areas_test::SetText;

namespace {

class EngineFilesThroughLinksTest : public work_areas_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ParserStart();
    MemoStart();
    IndexStart();
  }
  void TearDown() override {
    CloseAllWorkAreas();
    IndexEnd();
    EngineTest::TearDown();
    MemoHooks = TMemoHooks{};
    ExprMemoText = nullptr;
  }

  static std::vector<TFieldRecord> NotesFields() { return {Fld("NAME", 'C', 10), Fld("NOTE", 'M', 10)}; }

  // Appends a record holding name and a memo (the area held exclusively).
  static void AppendNote(const std::string& name, const std::string& memo) {
    ClearRecord();
    SetText(1, name);
    SetSlot<std::int32_t>(2, AddMemo(memo));
    Append();
  }

  // A notes table at name (under the test's folder) with one record and
  // its memo, and its production index on NAME; closed.
  std::string MakeNotes(const std::string& name) {
    const std::string table = MakeTable(name, NotesFields());
    Use(table + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    AppendNote("one", "first memo");
    EXPECT_TRUE(MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}}, "")) << ErrorDetail;
    CloseWorkArea();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return table;
  }
};

// A command given a path through a link on its way (LinkOnTheWay: the
// program user's private folder "private" holds x/notes.dbf, .dbt and .MDX
// and x/lines.txt); mine.dbf, the program user's own table of the same
// fields, is the current area where the command needs one. Another user's
// link is refused in words naming it, and "private" is as it was; the
// program user's own link is followed.
TEST_F(EngineFilesThroughLinksTest, EachCommandThroughAnotherUsersFolderLinkIsRefusedAndChangesNothing) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  namespace fs = std::filesystem;
  struct TCase {
    const char* what;
    bool needsMine;  // mine.dbf open in the current area first
    std::function<void(const LinkOnTheWay&)> run;
  };
  const TCase cases[] = {
      {"USE", false, [](const LinkOnTheWay& l) { Use(l.Through("x/notes.dbf") + " EXCLUSIVE"); }},
      {"APPEND with memo", false,
       [](const LinkOnTheWay& l) {
         Use(l.Through("x/notes.dbf") + " EXCLUSIVE");
         if (ErrorCode == 0) AppendNote("two", "second memo");
       }},
      {"INDEX ON ... TO", true, [](const LinkOnTheWay& l) { IndexOnOne("NAME", l.Through("x/notes.MDX")); }},
      {"SET INDEX TO", true, [](const LinkOnTheWay& l) { SetIndexTo(l.Through("x/notes.MDX")); }},
      {"APPEND FROM", true, [](const LinkOnTheWay& l) { AppendFromSDF(l.Through("x/lines.txt")); }},
      {"COPY TO", true, [](const LinkOnTheWay& l) { CopyStruTo(l.Through("x/notes.dbf")); }},
      {"a file copy from it", false,
       [](const LinkOnTheWay& l) {
         CopyFile(l.Through("x/lines.txt"), (std::filesystem::path(l.Private()).parent_path() / "copy.txt").string());
       }},
      {"CREATE", false,
       [](const LinkOnTheWay& l) {
         TDbfFileState scratch;
         std::vector<TFieldRecord> fields = NotesFields();
         CreateDBF(scratch, l.Through("x/notes.dbf"), fields);
       }},
  };
  for (const TWay way : {TWay::AnotherUsersLink, TWay::TheirFolderInATeamFolder, TWay::OwnLink,
                         TWay::TheirLinkAbovePrivate, TWay::TheirLinkBackOut}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      CloseAllWorkAreas();
      for (const char* name : {"private", "shared", "mine", "theirs", "team"}) fs::remove_all(dir_.path() / name);
      fs::create_directories(dir_.path() / "private/x");
      MakeNotes("private/x/notes.dbf");
      orvane_test::TempDir::WriteAt(Path("private/x/lines.txt"), "three     \r\n");
      const std::string mine = MakeNotes("mine.dbf");
      LinkOnTheWay links(dir_, way);
      if (!links.Ready()) continue;  // no other user here
      ErrorCode = 0;
      if (c.needsMine) {
        Use(mine + " EXCLUSIVE");
        ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      }
      c.run(links);
      const std::string detail = ErrorDetail;
      const std::uint16_t code = ErrorCode;
      CloseAllWorkAreas();
      if (links.Refused()) {
        EXPECT_NE(code, 0);
        EXPECT_NE(detail.find(links.RefusalWords()), std::string::npos) << detail;
        EXPECT_EQ(links.Untouched(), "");
      } else {
        EXPECT_EQ(code, 0) << detail;
      }
    }
  }
}

// A file a write put in place and records as its own (TWorkFilesMade's
// MadeAt) is taken from its folder as the walk reaches it: behind a link on
// the way that the walk refuses, the file there is never taken for one the
// write made; the program user's own link is still followed.
TEST(WorkFilesMadeThroughLinks, AFilePutInPlaceIsRecordedOnlyWhereTheWalkReachesIt) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::TheirFolderInATeamFolder, TWay::OwnLink}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    const orvane_test::TempDir dir("made-at");
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    const std::string path = links.Through("x/out.shp");
    TWorkFilesMade made("the test");
    made.MadeAt(path);
    EXPECT_EQ(IsWorkFileMade(path), !links.Refused());
  }
}

// A table opened in its folder, which another user then swaps for a link
// into the program user's private folder (FolderSwappedOnTheWay): the index
// build, the reindex, the memo pack and zap that follow reach the table's
// folder by the walk again, are refused in words, and leave the private
// copies of the table, memo file and index as they were.
TEST_F(EngineFilesThroughLinksTest, ACommandAfterTheTablesFolderWasSwappedForAnotherUsersLinkChangesNothing) {
  namespace fs = std::filesystem;
  struct TCase {
    const char* what;
    std::function<void()> run;
  };
  const TCase cases[] = {
      {"INDEX ON (the production index)", [] { MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}}, ""); }},
      {"REINDEX", [] { Reindex(); }},
      {"PACK (the memo file)", [] { PackMemofile(); }},
      {"ZAP (the memo file)", [] { ZapMemofile(""); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CloseAllWorkAreas();
    for (const char* name : {"private", "shared", "made"}) fs::remove_all(dir_.path() / name);
    fs::create_directories(dir_.path() / "made");
    const std::string made = MakeNotes("made/notes.dbf");
    orvane_test::FolderSwappedOnTheWay swap(dir_);
    if (!swap.Ready()) GTEST_SKIP() << "no other user here";
    for (const char* name : {"notes.dbf", "notes.dbt", "notes.MDX"}) swap.Put(Path(std::string("made/") + name),
                                                                              std::string("maps/") + name);
    Use(swap.Chosen("maps/notes.dbf") + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    ASSERT_EQ(swap.SwapIn(), "swapped");
    c.run();
    const std::string detail = ErrorDetail;
    EXPECT_NE(ErrorCode, 0);
    EXPECT_NE(detail.find("is a link of another user's (" + UserNameWords(orvane_test::kOtherUser) + ")"),
              std::string::npos)
        << detail;
    CloseAllWorkAreas();
    EXPECT_EQ(swap.Untouched(), "");
  }
}

}  // namespace
