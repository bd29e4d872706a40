// Work areas: opening tables with Use, selecting, aliases, closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderWalk.h"
#include "PlatformFile.h"
#include "common/PlantedLinks.h"
#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

using namespace work_areas_test;

class WorkAreaTest : public EngineTest {
 protected:
  // A table of people with `rows` records, written through an exclusive area.
  std::string People(const std::string& name = "People.dbf", int rows = 3) {
    const std::string path = MakeTable(name, {Fld("NAME", 'C', 10), Fld("AGE", 'N', 3)});
    Use(path + " EXCLUSIVE ALIAS MAKER");
    for (int i = 1; i <= rows; ++i) {
      SetText(1, "P" + std::to_string(i));
      SetSlot<std::int32_t>(2, 20 + i);
      Append();
    }
    CloseWorkArea();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path;
  }
};

// In a folder all may write, with the sticky bit, a link at the table's
// name leads to the program user's table in a folder only that user may
// enter. Another user's link there is not followed: the USE is refused in
// words naming the link and its owner, and the table stays byte for byte.
// The program user's own link is followed, for the USE and for a reopen.
TEST_F(WorkAreaTest, ATableIsOpenedThroughAnotherUsersLinkNever) {
  std::filesystem::create_directories(Path("private"));
  const std::string table = People("private/people.dbf");
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("private").c_str(), 0700), 0);
  const std::string before = ReadBytes(table);
  for (const bool others : {true, false}) {
    SCOPED_TRACE(others ? "another user's link" : "the program user's own link");
    if (others && !orvane_test::Superuser()) continue;
    const std::string folder = Path(others ? "theirs" : "mine");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string link = folder + "/people.dbf";
    const auto put = [&] { return std::string(::symlink(table.c_str(), link.c_str()) == 0 ? "put" : "not put"); };
    ASSERT_EQ(others ? orvane_test::AsUser(put).value_or("no other user") : put(), "put");
    Use(link);
    if (others) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      EXPECT_EQ(ErrorDetail, "Failure to open " + link + ": " +
                                 RefusedLinkText({link, folder + "/", orvane_test::kOtherUser}) + " [USE/OpenDbf]");
      EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
      EXPECT_EQ(ReadBytes(table), before);
      ErrorCode = 0;
      continue;
    }
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(ReopenTable(true), 0);
    EXPECT_EQ(ReopenTable(false), 0);
    EXPECT_EQ(RecCount(), 3);
    CloseWorkArea();
  }
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's link needs another user, which only the superuser can become";
}

TEST_F(WorkAreaTest, UseTakesKeywordsInAnyCaseAndKeepsTheFileName) {
  const std::string path = People();
  const std::string stem = Path("People");
  struct Case {
    std::string command;
    std::string alias;
    bool exclusive;
  };
  const std::vector<Case> cases = {
      {stem, "PEOPLE", false},
      {"  " + path + "  ", "PEOPLE", false},
      {stem + " EXCLUSIVE", "PEOPLE", true},
      {stem + " exclusive alias p1", "P1", true},
      {stem + " Alias census Exclusive", "CENSUS", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Use(c.command);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(AreaFileName(), path);
    EXPECT_EQ(AreaAlias(), c.alias);
    EXPECT_EQ(CurrentWorkAreaRecord()->Exclusive, c.exclusive);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_EQ(GetText(1), "P1        ");
  }
  Use("   ");
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  EXPECT_EQ(ErrorCode, 0);
}

// The word only counts standing on its own: a file named "my exclusive.dbf"
// opens under its own name, shared.
TEST_F(WorkAreaTest, ExclusiveInsideAFileNameIsPartOfTheName) {
  const std::string path = People("my exclusive.dbf", 1);
  Use(path);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AreaFileName(), path);
  EXPECT_FALSE(CurrentWorkAreaRecord()->Exclusive);
  Select(2);
  Use(path + " alias again");
  EXPECT_EQ(ErrorCode, 0) << "a shared table opens in a second area: " << ErrorDetail;
}

TEST_F(WorkAreaTest, DuplicateAliasLeavesTheSecondAreaEmpty) {
  const std::string path = People();
  Use(path);
  Select(2);
  Use(path);
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_EQ(ErrorDetail, "Alias name \"PEOPLE\" already in use. [USE]");
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
}

// Every one of the 33 areas can be named by its alias, the last one included.
TEST_F(WorkAreaTest, AreaThirtyThreeIsFoundByAlias) {
  const std::string path = People();
  Select(33);
  Use(path + " alias far");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AreaOfAlias("FAR"), 33);
  Select(1);
  Use(path + " alias far");
  EXPECT_EQ(ErrorCode, 220) << "the alias of area 33 is in use";
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  EXPECT_EQ(AreaOfAlias("NONE"), 0);
}

TEST_F(WorkAreaTest, RefusedCommandsReportTheirCodes) {
  const std::string path = People();
  std::vector<std::uint8_t> buffer(64);
  struct Case {
    std::string command;
    void* buffer;
    std::size_t size;
    std::uint16_t code;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"data virtual file", nullptr, 0, 1101, "[USE(DATA VIRTUAL FILE ,<@Buffer>,<size>)]"},
      {"x linked list", nullptr, 0, 1101, "[USE(X LINKED LIST ,<@Buffer>,<size>)]"},
      {"roads", buffer.data(), 0, 220, "Buffer is NIL or size is zero, attempting to open ROADS  [USE]"},
      {"roads", nullptr, 10, 220, "Buffer is NIL or size is zero, attempting to open ROADS  [USE]"},
      {Path("missing"), nullptr, 0, 2, "Failure to open " + Path("missing.dbf") + " [USE/OpenDbf]"},
      {path, buffer.data(), buffer.size(), 266,
       "Database record/buffer size mismatch: " + path + " [USE()]\n\rRecord Size=16, Buffer Size=64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Use(c.command, c.buffer, c.size);
    EXPECT_EQ(ErrorCode, c.code);
    EXPECT_EQ(ErrorDetail, c.detail);
    EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  }
}

TEST_F(WorkAreaTest, CallersTypedRecordIsUsedInPlace) {
  const std::string path = People();
  std::vector<std::uint8_t> record(1 + 11 + 4);
  Use(path, record.data(), record.size());
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(FieldAddress(0), record.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&record[2]), 2), "P1");
  Skip(1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&record[2]), 2), "P2");
}

TEST_F(WorkAreaTest, SelectReachesThirtyThreeAreas) {
  const std::string path = People();
  Use(path);
  Select(0);
  EXPECT_EQ(CurrentWorkArea(), 2);
  for (int n = 2; n <= 33; ++n) {
    Select(n);
    Use(path + " alias a" + std::to_string(n));
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  Select(0);
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_EQ(ErrorDetail, "No free workarea available [Select(0)]");
  EXPECT_EQ(CurrentWorkArea(), 33);
  Select(34);
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_EQ(ErrorDetail, "Invalid workarea selected = [Select(34)]");
  CloseAllWorkAreas();
  EXPECT_EQ(CurrentWorkArea(), 1);
  for (int n = 1; n <= 33; ++n) EXPECT_EQ(WorkAreaRecord(n), nullptr);
}

// Every routine on an area without a table reports 215 with its own name and
// gives its empty result.
TEST_F(WorkAreaTest, RoutinesOnAnEmptyAreaReportTheirName) {
  Select(5);
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the result is the empty one
  };
  std::string peeked = "x";
  const std::vector<Case> cases = {
      {"GoTop", [] { GoTop(); return true; }},
      {"GO()", [] { Go(1); return true; }},
      {"SKIP()", [] { Skip(1); return true; }},
      {"dEOF", [] { return dEOF(); }},
      {"dBOF", [] { return dBOF(); }},
      {"RecNo", [] { return RecNo() == 0; }},
      {"RecCount", [] { return RecCount() == 0; }},
      {"Append", [] { Append(); return true; }},
      {"Replace", [] { Replace(); return true; }},
      {"ALock", [] { return !ALock(); }},
      {"RLock", [] { return !RLock(); }},
      {"UnlockRec", [] { return UnlockRec(1); }},
      {"FieldCount()", [] { return FieldCount() == 0; }},
      {"FieldType()", [] { return FieldType(1) == ' '; }},
      {"FieldAddress()", [] { return FieldAddress(1) == nullptr; }},
      {"Peek", [&] { Peek(1, 1, peeked); return peeked.empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorCode = 0;
    EXPECT_TRUE(c.call());
    EXPECT_EQ(ErrorCode, 215);
    EXPECT_EQ(ErrorDetail, std::string("No database in use [") + c.name + "]  WorkArea = 5");
  }
}

// A table held exclusively refuses a second open, in another area as in
// another process; in raise mode the refusal is an exception, never a crash.
TEST_F(WorkAreaTest, TableOpenedTwiceExclusively) {
  const std::string path = People();
  Use(path + " exclusive");
  ASSERT_EQ(ErrorCode, 0);
  Select(2);
  Use(path + " alias second");
  EXPECT_EQ(ErrorCode, 32);
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  SetErrorCheck(true);
  SetRaiseMode(true);
  EXPECT_THROW(Use(path + " exclusive alias third"), EQuarzelError);
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  SetErrorCheck(false);
  EXPECT_EQ(PlatformFileMode, 18) << "the open mode is restored";
}

TEST_F(WorkAreaTest, EmptyTableOpensAtBothEnds) {
  const std::string path = MakeTable("empty.dbf", {Fld("NAME", 'C', 4), Fld("N", 'N', 5, 1)});
  Use(path);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), 0);
  EXPECT_EQ(GetText(1), "    ");
  EXPECT_EQ(GetSlot<double>(2), 0.0);
  EXPECT_EQ(*FieldAddress(0), 0);
}

// Reading never writes: the header date and count stay as they were.
TEST_F(WorkAreaTest, TableThatWasOnlyReadStaysByteIdentical) {
  const std::string path = People();
  std::filesystem::copy_file(path, Path("before.dbf"));
  Use(path);
  for (GoTop(); !dEOF(); Skip(1)) {
    std::string v;
    Peek(1, RecNo(), v);
  }
  GoBottom();
  Go(2);
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(ReadBytes(path), ReadBytes(Path("before.dbf")));
}

// A header may claim more records than its file holds: a file cut short, or
// left by a program that crashed before it wrote its records. Either open
// takes the whole records that are there, so a walk or a search ends at the
// file's end instead of reading every claimed record (a header of 989,855,769
// records over three was found by fuzzing). A header that claims fewer keeps
// its own count on an exclusive open; a shared one reads the file size as
// always. Only reading leaves the file as it was.
TEST_F(WorkAreaTest, HeaderCountPastTheFileTakesTheRecordsThere) {
  const std::string full = ReadBytes(People("full.dbf", 3));
  const std::size_t header = 32 + 2 * 32 + 1, record = 14;
  ASSERT_EQ(full.size(), header + 3 * record + 1);
  struct Case {
    const char* name;
    std::uint32_t claimed;
    std::size_t bytesOfRecords;  // after the header
    bool endByte;
    std::int32_t exclusiveCount, sharedCount;
  };
  const Case cases[] = {
      {"count_far_too_big", 989855769, 3 * record, true, 3, 3},
      {"one_too_many", 4, 3 * record, true, 3, 3},
      {"one_too_many_no_end_byte", 4, 3 * record, false, 3, 3},
      {"exact", 3, 3 * record, true, 3, 3},
      {"exact_no_end_byte", 3, 3 * record, false, 3, 3},
      {"last_record_cut_short", 3, 2 * record + 5, false, 2, 2},
      {"records_all_gone", 3, 0, false, 0, 0},
      {"claims_fewer", 2, 3 * record, true, 2, 3},
  };
  for (const Case& c : cases) {
    std::string bytes = full.substr(0, header + c.bytesOfRecords);
    if (c.endByte) bytes += '\x1A';
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((c.claimed >> (8 * i)) & 0xFF);
    const std::string path = Path(std::string(c.name) + ".dbf");
    WriteBytes(path, bytes);
    for (const bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (exclusive ? " exclusive" : " shared"));
      const std::int32_t count = exclusive ? c.exclusiveCount : c.sharedCount;
      Use(path + (exclusive ? " EXCLUSIVE" : ""));
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      ASSERT_EQ(RecCount(), count);  // before any walk: a wrong count would walk for ever
      std::vector<std::string> names;
      for (GoTop(); !dEOF() && ErrorCode == 0; Skip(1)) names.push_back(GetText(1));
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      std::vector<std::string> expected;
      for (int i = 1; i <= count; ++i) expected.push_back("P" + std::to_string(i) + std::string(8, ' '));
      EXPECT_EQ(names, expected);
      GoBottom();
      EXPECT_EQ(RecNo(), count);
      EXPECT_FALSE(Locate("NAME", Variant(std::string("NOBODY")), true, false));
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      EXPECT_TRUE(dEOF());
      CloseWorkArea();
      EXPECT_EQ(ReadBytes(path), bytes) << "a table that was only read is left as it was";
    }
  }
  // A record appended goes after the records there, and the header then
  // counts them.
  Use(Path("last_record_cut_short.dbf") + " EXCLUSIVE");
  SetText(1, "P9");
  Append();
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  const std::string after = ReadBytes(Path("last_record_cut_short.dbf"));
  ASSERT_EQ(after.size(), header + 3 * record + 1);
  EXPECT_EQ(after[4], 3);
  EXPECT_EQ(after.substr(header + 2 * record, 3), " P9");
  EXPECT_EQ(after.back(), DbfEofByte);
}

// Tools we did not write count the records of a table cut short after its
// last whole record the same way.
TEST_F(WorkAreaTest, HeaderCountPastTheFileAgreesWithDbfread) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  std::string bytes = ReadBytes(People("cut_short.dbf", 5));
  const std::size_t header = 32 + 2 * 32 + 1, record = 14;
  bytes.resize(header + 3 * record);  // two records and the end byte lost
  const std::string path = Path("cut_short.dbf");
  WriteBytes(path, bytes);
  const CommandResult r = RunCommand(
      "/usr/bin/python3 -c 'import sys, dbfread; t = dbfread.DBF(sys.argv[1]); "
      "print(t.header.numrecords, len(t))' '" + path + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "5 3\n") << "dbfread reads the header's count and the records there";
  for (const char* mode : {" EXCLUSIVE", ""}) {
    SCOPED_TRACE(mode);
    Use(path + mode);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(RecCount(), 3);
    CloseWorkArea();
  }
}

TEST_F(WorkAreaTest, ProductionIndexFlagReachesTheHeader) {
  const std::string path = People();
  Use(path);
  EXPECT_FALSE(GetMdxFlag());
  SetMdxFlag(true);
  EXPECT_TRUE(GetMdxFlag());
  CloseWorkArea();
  EXPECT_EQ(ReadBytes(path)[28], 1);
  Use(path);
  EXPECT_TRUE(GetMdxFlag());
}

TEST_F(WorkAreaTest, ReopenSwitchesBetweenSharedAndExclusive) {
  const std::string path = People();
  Use(path + " exclusive");
  EXPECT_EQ(ReopenTable(false), 5) << "a table opened exclusively stays so";
  Use(path);
  EXPECT_EQ(ReopenTable(true), 0);
  Select(2);
  Use(path + " alias other");
  EXPECT_EQ(ErrorCode, 32) << "reopened exclusively";
  Select(1);
  EXPECT_EQ(ReopenTable(false), 0);
  Select(2);
  Use(path + " alias other");
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  // While another area holds it, it cannot become exclusive, and stays usable.
  Select(1);
  EXPECT_EQ(ReopenTable(true), 32);
  Go(3);
  EXPECT_EQ(GetText(1), "P3        ");
}

TEST_F(WorkAreaTest, MemoHooksOpenAndCloseWithTheTable) {
  const std::string path = MakeTable("notes.dbf", {Fld("NAME", 'C', 4), Fld("TEXT", 'M', 10)});
  std::vector<std::string> calls;
  MemoHooks.OpenMemofile = [&](const std::string& name) { calls.push_back("open " + name); };
  MemoHooks.CloseMemofile = [&] { calls.push_back("close"); };
  Use(path);
  CloseWorkArea();
  ASSERT_EQ(calls, (std::vector<std::string>{"open " + Path("notes"), "close"}));

  MemoHooks.OpenMemofile = [](const std::string&) { ErrorCode = 1007; };
  Use(path);
  EXPECT_EQ(ErrorCode, 1007);
  EXPECT_EQ(ErrorDetail, "Problem opening memo file [USE(" + path + ",<@Buffer>,10)]");
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
  MemoHooks = TMemoHooks{};
}

// Closing a shared table after appends ends it with 0x1A. Another user may
// append between this user's last look at the file and the close (here: while
// the memo file closes): the end byte must then go after that user's record,
// never over its deleted flag, where readers such as dbfread stop.
TEST_F(WorkAreaTest, ClosingASharedTableNeverWritesItsEndByteOverAnotherUsersRecord) {
  const std::string path = MakeTable("shared_close.dbf", {Fld("NAME", 'C', 8), Fld("TEXT", 'M', 10)});
  const std::size_t header = 32 + 2 * 32 + 1, record = 1 + 8 + 10;
  auto appendAs = [](const char* name) {
    ASSERT_TRUE(ALock());
    ClearRecord();
    SetText(1, name);
    Append();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  };
  Select(2);
  Use(path + " alias second");
  Select(1);
  Use(path + " alias first");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  appendAs("FIRST");
  Unlock();

  bool appended = false;
  MemoHooks.CloseMemofile = [&] {
    if (appended || CurrentWorkArea() != 1) return;
    appended = true;
    Select(2);
    appendAs("SECOND");
    Unlock();
    Select(1);
  };
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_TRUE(appended);
  std::string bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), header + 2 * record);
  EXPECT_EQ(bytes.substr(header + record, 1 + 6), " SECOND") << "the end byte landed on the second user's record";

  // The second user appends while holding the append lock when the first
  // closes again: the first cannot know where the file ends and writes no
  // end byte; the second ends the file when it closes.
  MemoHooks.CloseMemofile = nullptr;
  Select(1);
  Use(path + " alias first");
  appendAs("THIRD");
  Unlock();
  Select(2);
  appendAs("FOURTH");
  Select(1);
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(2);
  appendAs("FIFTH");
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;

  bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), header + 5 * record + 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 5) << "record count";
  EXPECT_EQ(bytes.back(), DbfEofByte);
  const char* names[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(bytes.substr(header + i * record, 1 + std::strlen(names[i])), std::string(" ") + names[i]) << i;
  }
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  const CommandResult r = RunCommand("/usr/bin/python3 -c \"import sys, dbfread; "
                                     "print(','.join(r['NAME'] for r in dbfread.DBF(sys.argv[1])))\" " + path);
  EXPECT_EQ(r.output, "FIRST,SECOND,THIRD,FOURTH,FIFTH\n");
}

// Tables still open when the program ends are closed as it ends: the header
// gets its new count and the file its end byte.
TEST_F(WorkAreaTest, ProgramEndClosesOpenTables) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string path = People("left_open.dbf", 1);
  EXPECT_EXIT(
      {
        Use(path + " exclusive");
        SetText(1, "LAST");
        Append();
        std::exit(ErrorCode == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string bytes = ReadBytes(path);
  const std::size_t header = 32 + 2 * 32 + 1, record = 1 + 10 + 3;
  ASSERT_EQ(bytes.size(), header + 2 * record + 1);
  EXPECT_EQ(bytes[4], 2) << "record count";
  EXPECT_EQ(bytes.back(), DbfEofByte);
  EXPECT_EQ(bytes.substr(header + record + 1, 4), "LAST");
}

// A table that cannot be closed cleanly as the program ends (here its header
// cannot be written back through a read-only handle) is named on stderr, not
// dropped in silence; the tables closed before it are closed as usual.
TEST_F(WorkAreaTest, ProgramEndReportsATableItCannotClose) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string other = People("other.dbf", 1);
  const std::string readOnly = People("read_only.dbf", 1);
  EXPECT_EXIT(
      {
        Select(1);
        Use(other + " exclusive");
        SetText(1, "LAST");
        Append();
        Select(2);
        FileModeOverride = fmOpenRead | fmShareDenyNone;
        Use(readOnly);
        FileModeOverride = NoFileModeOverride;
        SetMdxFlag(true);  // the header must be written back
        std::exit(ErrorCode == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "read_only.dbf");
  EXPECT_EQ(ReadBytes(other)[4], 2) << "the table closed first got its new count";
}

}  // namespace
