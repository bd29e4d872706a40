// Record navigation over hidden (deleted) records, the ends of a table and
// record counts that other writers change.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"

namespace {

using namespace work_areas_test;

class NavigationTest : public EngineTest {
 protected:
  // Records 1..count named R1.., those in `deleted` flagged as deleted; the
  // table is left open, shared, in area 1.
  std::string Table(int count, const std::set<int>& deleted) {
    path_ = MakeTable("nav.dbf", {Fld("NAME", 'C', 4)});
    Use(path_ + " exclusive");
    for (int i = 1; i <= count; ++i) {
      SetDeleted(deleted.count(i) > 0);
      SetText(1, "R" + std::to_string(i));
      Append();
    }
    Use(path_);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path_;
  }

  static std::vector<int> WalkForward() {
    std::vector<int> seen;
    for (GoTop(); !dEOF(); Skip(1)) seen.push_back(RecNo());
    return seen;
  }
  static std::vector<int> WalkBackward() {
    std::vector<int> seen;
    for (GoBottom(); !dEOF(); Skip(-1)) {
      if (dBOF()) break;  // Skip(-1) on the first visible record stays on it
      seen.push_back(RecNo());
    }
    return seen;
  }

  static bool LockRecord(int n) {
    Go(n);
    return RLock();
  }
  std::string Quoted() const { return "\"" + path_ + "\""; }
  std::string path_;
};

TEST_F(NavigationTest, HiddenDeletedRecordsAreSkippedBothWays) {
  Table(8, {2, 3, 6});
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(SetIgnoreDel(true));
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 4, 5, 7, 8}));
  EXPECT_EQ(WalkBackward(), (std::vector<int>{8, 7, 5, 4, 1}));

  GoTop();
  Skip(3);
  EXPECT_EQ(RecNo(), 7) << "three visible records on, over three hidden ones";
  EXPECT_EQ(GetText(1), "R7  ");

  // Skip(-1) on the first visible record stays there and sets the beginning flag.
  Go(4);
  Skip(-1);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_FALSE(dBOF());
  Skip(-1);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_TRUE(dBOF());
  Skip(-1);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_TRUE(SetIgnoreDel(false));
}

TEST_F(NavigationTest, EveryRecordHiddenLeavesThePhantomPosition) {
  Table(3, {1, 2, 3});
  SetIgnoreDel(true);
  for (auto move : {&GoTop, &GoBottom}) {
    Go(2);
    move();
    EXPECT_EQ(RecNo(), 4);
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    EXPECT_EQ(GetText(1), "    ");
  }
}

TEST_F(NavigationTest, SkippingPastTheEnd) {
  Table(3, {});
  GoBottom();
  Skip(1);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(GetText(1), "    ");
  Skip(1);
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(ErrorDetail, "Database " + Quoted() + " is past EOF. [SKIP]");
  Skip(-1);
  EXPECT_EQ(RecNo(), 3) << "back from the phantom position onto the last record";
  EXPECT_EQ(GetText(1), "R3  ");
}

// Go outside the table reports 212 and stands after the last record without
// clearing the buffers; Skip(0) there blanks them.
TEST_F(NavigationTest, GoOutOfRange) {
  Table(3, {});
  for (int n : {0, -1, 4, 1000}) {
    SCOPED_TRACE(n);
    Go(2);
    Go(n);
    EXPECT_EQ(ErrorCode, 212);
    EXPECT_EQ(ErrorDetail, "Invalid record number = " + std::to_string(n) + " Database " + Quoted() + " [GO]");
    EXPECT_EQ(RecNo(), 4);
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(GetText(1), "R2  ");
  }
  Skip(0);
  EXPECT_EQ(GetText(1), "    ");
  EXPECT_TRUE(GoIfValid(3));
  EXPECT_EQ(GetText(1), "R3  ");
  EXPECT_FALSE(GoIfValid(4));
  EXPECT_EQ(RecNo(), 3);
}

TEST_F(NavigationTest, EmptyTable) {
  path_ = MakeTable("none.dbf", {Fld("NAME", 'C', 4)});
  Use(path_);
  GoTop();
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(RecNo(), 0);
  Skip(1);
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(ErrorDetail, "Database " + Quoted() + " is empty. [SKIP]");
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  Go(1);
  EXPECT_EQ(ErrorCode, 212);
}

// A shared table sees records that another writer appended since it was opened.
TEST_F(NavigationTest, SharedCountFollowsOtherWriters) {
  Table(2, {});
  EXPECT_EQ(RecCount(), 2);
  Select(2);
  Use(path_ + " alias writer");
  ASSERT_TRUE(ALock());
  SetText(1, "NEW");
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(1);
  EXPECT_EQ(RecCount(), 3);
  GoBottom();
  EXPECT_EQ(GetText(1), "NEW ");
}

// A shared table is read anew on every move: a record another user changed
// or appended is seen at once, and a file another program cut short ends the
// walk where its records end.
TEST_F(NavigationTest, SharedMovesSeeOtherUsersChangesAppendsAndCuts) {
  Table(6, {});
  Select(2);
  Use(path_ + " alias writer");
  auto rename = [](int n, const std::string& name) {
    Select(2);
    ASSERT_TRUE(LockRecord(n));
    SetText(1, name);
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    Unlock();
    Select(1);
  };
  Select(1);
  GoTop();
  Skip(2);
  ASSERT_EQ(GetText(1), "R3  ");
  rename(4, "NEW4");
  rename(2, "NEW2");
  Skip(1);
  EXPECT_EQ(GetText(1), "NEW4");
  Skip(-2);
  EXPECT_EQ(GetText(1), "NEW2");

  Go(6);
  Select(2);
  ASSERT_TRUE(ALock());
  ClearRecord();
  SetText(1, "R7");
  Append();
  Unlock();
  Select(1);
  EXPECT_FALSE(dEOF());
  Skip(1);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(RecNo(), 7);
  EXPECT_EQ(GetText(1), "R7  ");

  // Another program keeps the header and the first four records only.
  Go(3);
  std::filesystem::resize_file(path_, 32 + 32 + 1 + 4 * 5);
  Skip(1);
  EXPECT_EQ(RecNo(), 4);
  Skip(1);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(RecCount(), 4);
}

// One record of every field type, as the typed record reads it back.
struct TypedRow {
  std::string name;   // C 6
  std::int64_t pop;   // N 12: the wide integer slot
  double area;        // N 10.3
  std::int32_t year;  // N 4
  std::string born;   // D, DD/MM/YY
  bool ok;            // L
  double rate;        // F 8.2
  std::int32_t memo;  // M: the block number

  bool operator==(const TypedRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TypedRow& r) {
  return out << r.name << "," << r.pop << "," << r.area << "," << r.year << "," << r.born << "," << r.ok << ","
             << r.rate << "," << r.memo;
}

TypedRow Row(int i) {
  return {"ROW" + std::to_string(i), 1000000000LL * i + i, 1.125 * i, 1950 + i,
          "0" + std::to_string(i) + "/0" + std::to_string(i) + "/9" + std::to_string(i), i % 2 == 0,
          -0.25 * i, 0};
}

// Every field read through its address, as a caller reads it after a move.
TypedRow ReadRow() {
  return {GetText(1), GetSlot<std::int64_t>(2), GetSlot<double>(3), GetSlot<std::int32_t>(4),
          GetText(5), GetSlot<std::uint8_t>(6) != 0, GetSlot<double>(7), GetSlot<std::int32_t>(8)};
}

class TypedReadTest : public EngineTest {
 protected:
  // Records 1..5 of Row(i), record i's memo field holding block 10 + i; left
  // open exclusively in area 1.
  void SetUp() override {
    EngineTest::SetUp();
    path_ = MakeTable("typed.dbf", {Fld("NAME", 'C', 6), Fld("POP", 'N', 12), Fld("AREA", 'N', 10, 3),
                                    Fld("YEAR", 'N', 4), Fld("BORN", 'D', 8), Fld("OK", 'L', 1),
                                    Fld("RATE", 'F', 8, 2), Fld("NOTE", 'M', 10)});
    Use(path_ + " exclusive");
    for (int i = 1; i <= 5; ++i) {
      ClearRecord();
      Put(Row(i));
      Append();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      Poke("        1" + std::to_string(i), 8, i);
    }
  }

  static void Put(const TypedRow& r) {
    SetText(1, r.name);
    SetSlot<std::int64_t>(2, r.pop);
    SetSlot<double>(3, r.area);
    SetSlot<std::int32_t>(4, r.year);
    SetText(5, r.born);
    SetSlot<std::uint8_t>(6, r.ok ? 1 : 0);
    SetSlot<double>(7, r.rate);
  }

  static TypedRow Stored(int i) {
    TypedRow r = Row(i);
    r.name.resize(6, ' ');
    r.memo = 10 + i;
    return r;
  }

  std::string path_;
};

// A field read after a move gives the new record's value, whichever fields
// were read on the records before (a field not read there, one read there,
// one read many records back), after Go, Skip either way, a filter that
// reads a field of each record it passes, and in another area moved
// between the reads (a relation followed by hand).
TEST_F(TypedReadTest, AFieldReadAfterAMoveIsTheNewRecordsValue) {
  Go(1);
  EXPECT_EQ(ReadRow(), Stored(1));
  Go(3);
  EXPECT_EQ(GetText(1), Stored(3).name);  // only the name read here
  Go(4);
  EXPECT_EQ(ReadRow(), Stored(4));
  Skip(-2);
  EXPECT_EQ(GetSlot<double>(3), Stored(2).area);
  Skip(1);
  EXPECT_EQ(ReadRow(), Stored(3));
  GoTop();
  EXPECT_EQ(ReadRow(), Stored(1));

  // The filter reads YEAR of each record it is asked about: odd years pass.
  CurrentWorkAreaRecord()->FilterMethod = [](std::uint8_t) { return GetSlot<std::int32_t>(4) % 2 == 1; };
  GoTop();
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(ReadRow(), Stored(1));
  Skip(1);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(ReadRow(), Stored(3));
  Skip(1);
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(ReadRow(), Stored(5));
  CurrentWorkAreaRecord()->FilterMethod = nullptr;

  // Area 2 holds the same table shared; each record of area 1 leads to the
  // record of area 2 its year names (1951 -> 5, 1952 -> 4, ...).
  Use(path_);
  Select(2);
  Use(path_ + " alias other");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(1);
  for (GoTop(); !dEOF(); Skip(1)) {
    const std::int32_t to = 1956 - GetSlot<std::int32_t>(4);
    const std::int32_t here = RecNo();
    Select(2);
    Go(to);
    EXPECT_EQ(ReadRow(), Stored(to));
    Select(1);
    EXPECT_EQ(ReadRow(), Stored(here));
  }
}

// A field changed and written is read back changed, and the fields the
// caller did not read on that record are written as they were stored, not
// as the record read before held them.
TEST_F(TypedReadTest, AChangedFieldWrittenIsReadBackAndTheOthersKeepTheirValues) {
  Go(1);
  EXPECT_EQ(ReadRow(), Stored(1));
  Go(2);
  SetText(1, "NEW2");
  SetSlot<double>(3, 9.5);
  Replace();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  TypedRow changed = Stored(2);
  changed.name = "NEW2  ";
  changed.area = 9.5;
  EXPECT_EQ(ReadRow(), changed);
  Go(1);
  Go(2);
  EXPECT_EQ(ReadRow(), changed);

  // A record appended from the current one without reading it takes its values.
  Go(4);
  SetText(1, "COPY4");
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  TypedRow copy = Stored(4);
  copy.name = "COPY4 ";
  EXPECT_EQ(RecNo(), 6);
  EXPECT_EQ(ReadRow(), copy);
  Go(1);
  Go(6);
  EXPECT_EQ(ReadRow(), copy);

  // Another program's change is seen by a shared open's next read.
  Use(path_);
  Select(2);
  Use(path_ + " alias writer");
  Select(1);
  Go(3);
  EXPECT_EQ(GetText(1), Stored(3).name);
  Select(2);
  Go(3);
  ASSERT_TRUE(RLock());
  SetSlot<std::int64_t>(2, 7);
  Replace();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Unlock();
  Select(1);
  Skip(0);
  TypedRow seen = Stored(3);
  seen.pop = 7;
  EXPECT_EQ(ReadRow(), seen);
}

// A walk that sets every field of each record and replaces it (a whole
// table written again through the API), on an exclusive and on a shared
// open: each record reads back its new value of every type, on the walk
// that follows in the same area and from the file in a shared open; the
// memo field the walk left alone keeps its block.
TEST_F(TypedReadTest, EveryFieldSetOnAWalkAndReplacedReadsBackItsNewValues) {
  const auto rewritten = [](int i) {
    TypedRow r = Row(i + 3);  // every field differs from Row(i), the logical too
    r.name.resize(6, ' ');
    r.memo = 10 + i;
    return r;
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Use(path_ + (exclusive ? " exclusive" : ""));
    for (GoTop(); !dEOF(); Skip(1)) {
      const std::int32_t n = RecNo();
      if (!exclusive) {
        ASSERT_TRUE(RLock());
      }
      Put(Row(n + 3));
      Replace();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      if (!exclusive) Unlock();
    }
    std::int32_t seen = 0;
    for (GoTop(); !dEOF(); Skip(1), ++seen) EXPECT_EQ(ReadRow(), rewritten(RecNo())) << "record " << RecNo();
    EXPECT_EQ(seen, 5);
    Use(path_);
    for (GoTop(); !dEOF(); Skip(1)) EXPECT_EQ(ReadRow(), rewritten(RecNo())) << "record " << RecNo() << " as stored";
    CloseWorkArea();
    // The next pass writes the first values back, so that it changes every field again.
    Use(path_ + " exclusive");
    for (GoTop(); !dEOF(); Skip(1)) {
      Put(Row(RecNo()));
      Replace();
    }
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    for (GoTop(); !dEOF(); Skip(1)) EXPECT_EQ(ReadRow(), Stored(RecNo()));
  }
}

// An exclusive table reads records ahead in blocks; what the area itself
// writes (Replace, Poke, DeleteRec, Append) is seen by the next moves, and
// a walk either way gives what a shared open reads from the file.
TEST_F(NavigationTest, ExclusiveReadAheadSeesTheAreasOwnWrites) {
  path_ = MakeTable("wide.dbf", {Fld("NAME", 'C', 200), Fld("N", 'N', 6)});  // 207-byte records: 316 a block
  Use(path_ + " exclusive");
  const int count = 1000;
  for (int i = 1; i <= count; ++i) {
    SetText(1, "R" + std::to_string(i));
    SetSlot<std::int32_t>(2, i);
    Append();
  }
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  auto walk = [] {
    std::vector<std::string> seen;
    for (GoTop(); !dEOF(); Skip(1)) {
      seen.push_back(RTrimStr(GetText(1)) + (*FieldAddress(0) ? "*" : "") + ":" +
                     std::to_string(GetSlot<std::int32_t>(2)));
    }
    std::vector<std::string> back;
    for (GoBottom(); !dBOF(); Skip(-1)) {
      back.insert(back.begin(), RTrimStr(GetText(1)) + (*FieldAddress(0) ? "*" : "") + ":" +
                                    std::to_string(GetSlot<std::int32_t>(2)));
      if (RecNo() == 1) break;
    }
    EXPECT_EQ(seen, back);
    return seen;
  };
  Use(path_ + " exclusive");
  GoTop();
  Skip(5);  // the first block is read ahead
  Go(320);  // and the second
  SetText(1, "CHANGED");
  Replace();
  Poke("POKED", 1, 3);
  Poke("    77", 2, 321);
  Go(6);
  DeleteRec();
  ClearRecord();
  SetText(1, "LAST");
  SetSlot<std::int32_t>(2, 1001);
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  const std::vector<std::string> exclusive = walk();
  ASSERT_EQ(exclusive.size(), 1001u);
  EXPECT_EQ(exclusive[2], "POKED:3");
  EXPECT_EQ(exclusive[5], "R6*:6");
  EXPECT_EQ(exclusive[319], "CHANGED:320");
  EXPECT_EQ(exclusive[320], "R321:77");
  EXPECT_EQ(exclusive[1000], "LAST:1001");

  Use(path_);
  EXPECT_EQ(walk(), exclusive) << "a shared open reads the same from the file";
}

// A jump on an exclusive table keeps the record it read, so that reading it
// again (a replace reads back the record it stands on) costs no transfer.
// Every write of the area to that record is seen by the next read of it; a
// shared table reads the record from the file each time, so another user's
// change between two reads of the same record is seen.
TEST_F(NavigationTest, ARecordReadAgainAfterAJumpShowsEveryWriteToIt) {
  path_ = MakeTable("jumps.dbf", {Fld("NAME", 'C', 200), Fld("N", 'N', 6)});  // 316 records a block
  Use(path_ + " exclusive");
  for (int i = 1; i <= 1000; ++i) {
    SetText(1, "R" + std::to_string(i));
    SetSlot<std::int32_t>(2, i);
    Append();
  }
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  struct Case {
    const char* what;
    std::function<void()> write;  // changes record 500 while the area stands on it
    std::string name;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"Poke of a field", [] { Poke("POKED", 1, 500); }, "POKED", false},
      {"Poke of the deleted flag", [] { Poke("*", 0, 500); }, "R500", true},
      {"DeleteRec", [] { DeleteRec(); }, "R500", true},
      {"Replace",
       [] {
         SetText(1, "REPLACED");
         Replace();
       },
       "REPLACED", false},
  };
  for (const bool exclusive : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (exclusive ? ", exclusive" : ", shared"));
      Use(path_ + (exclusive ? " exclusive" : ""));
      if (!exclusive) {
        ASSERT_TRUE(LockRecord(500));
      }
      Go(900);
      Go(500);  // a jump
      ASSERT_EQ(RTrimStr(GetText(1)), "R500");
      c.write();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      Go(500);  // the same record again
      EXPECT_EQ(RTrimStr(GetText(1)), c.name);
      EXPECT_EQ(*FieldAddress(0) != 0, c.deleted);
      // Back as it was for the next case.
      Poke("R500" + std::string(196, ' '), 1, 500);
      Poke(" ", 0, 500);
      if (!exclusive) Unlock();
    }
  }
  // Another user's change between two reads of the same record of a shared table.
  Use(path_);
  Go(500);
  Select(2);
  Use(path_ + " alias writer");
  ASSERT_TRUE(LockRecord(500));
  SetText(1, "OTHERS");
  Replace();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Unlock();
  Select(1);
  Go(500);
  EXPECT_EQ(RTrimStr(GetText(1)), "OTHERS");
}

// A user standing after the last record of a shared table stays there when
// another user appends: else the pointer would name the new record while the
// buffers are blank, and a replace would write them over it.
TEST_F(NavigationTest, AfterTheLastRecordStaysThereWhenAnotherUserAppends) {
  path_ = MakeTable("shared.dbf", {Fld("NAME", 'C', 8), Fld("POP", 'N', 6)});
  Select(1);
  Use(path_ + " ALIAS FIRST");
  Select(2);
  Use(path_ + " ALIAS SECOND");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;

  Select(1);
  ASSERT_TRUE(ALock());
  for (const char* name : {"ALPHA", "BETA"}) {
    ClearRecord();
    SetText(1, name);
    Append();
  }
  Unlock();
  GoBottom();
  Skip(1);
  ASSERT_TRUE(dEOF());
  ASSERT_EQ(RecNo(), 3);

  Select(2);
  ASSERT_TRUE(ALock());
  ClearRecord();
  SetText(1, "GAMMA");
  SetSlot<std::int32_t>(2, 42);
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Unlock();

  // The first user sees the new count but still stands after the last record.
  Select(1);
  EXPECT_EQ(RecCount(), 3);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 4);
  if (RLock()) {
    SetText(1, "BLANKED");
    Replace();
    EXPECT_EQ(ErrorCode, 212) << "a replace after the last record must not land on a record";
  }
  std::string stored;
  Peek(1, 3, stored);
  EXPECT_EQ(stored, "GAMMA   ");
  Peek(2, 3, stored);
  EXPECT_EQ(stored, "    42");
}

// After a change hides the current record, the area moves to the next visible
// one, or back to the previous one at the end.
TEST_F(NavigationTest, LeavingAHiddenRecord) {
  Table(3, {});
  SetIgnoreDel(true);
  Go(2);
  EXPECT_FALSE(LeaveHiddenRecord());
  ASSERT_TRUE(RLock());
  DeleteRec();
  EXPECT_TRUE(LeaveHiddenRecord());
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(IsLocked(2)) << "leaving releases the locks";
  ASSERT_TRUE(RLock());
  DeleteRec();
  EXPECT_TRUE(LeaveHiddenRecord());
  EXPECT_EQ(RecNo(), 1);
}

// With an index open, moves follow the index's order through the hooks, each
// inside one read bracket.
TEST_F(NavigationTest, IndexOrderThroughTheHooks) {
  Table(4, {});
  FakeIndex index;
  index.order = {3, 1, 4, 2};
  index.Install();
  EXPECT_EQ(WalkForward(), (std::vector<int>{3, 1, 4, 2}));
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(WalkBackward(), (std::vector<int>{2, 4, 1, 3}));
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), 3);

  ASSERT_TRUE(LockRecord(4));
  DeleteRec();
  SetIgnoreDel(true);
  EXPECT_EQ(WalkForward(), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(WalkBackward(), (std::vector<int>{2, 1, 3}));
  Go(4);
  EXPECT_EQ(index.order[index.pos], 4) << "Go positions the index on the record";
  EXPECT_EQ(index.readDepth, 0) << "every bracket is closed again";
  EXPECT_GT(index.readBrackets, 10);
  ClearHookTables();
  IndexLinked = false;
}

// With the error policy raising, a move gives the read semaphore back on
// every way out, and the caller meets the error that ended the move: an
// error raised inside it (here by the index) stays the one raised when the
// give-back fails too, and a give-back that fails after a move that went
// well is raised like any other error. Neither ends the program.
TEST_F(NavigationTest, ARaisedErrorGivesTheReadSemaphoreBackAndStaysTheOneRaised) {
  struct Case {
    const char* what;
    bool moveFails;
    std::uint16_t raised;
  };
  const Case cases[] = {
      {"the move fails, then the give-back", true, 222},
      {"only the give-back fails", false, 1202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table(4, {});
    FakeIndex index;
    index.order = {3, 1, 4, 2};
    index.Install();
    const auto counted = IndexHooks.SetReadSemaphore;
    IndexHooks.SetReadSemaphore = [counted](bool on) {
      counted(on);
      if (!on) SetError(1202, "cannot give the read semaphore back");
    };
    if (c.moveFails) {
      IndexHooks.FirstInOrder = [] {
        SetError(222, "damaged page");
        return 1;
      };
    }
    SetErrorCheck(true);
    SetRaiseMode(true);
    std::string message;
    try {
      GoTop();
    } catch (const EQuarzelError& e) {
      message = e.what();
    }
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_NE(message.find("Error # " + std::to_string(c.raised)), std::string::npos) << message;
    EXPECT_EQ(ErrorCode, c.raised);
    EXPECT_EQ(index.readDepth, 0) << "the bracket is closed again";
    ClearHookTables();
    IndexLinked = false;
    CloseAllWorkAreas();
    ErrorCode = 0;
  }
}

}  // namespace
