// Record changes: append, replace, delete, recall and structure copies, with
// the locks that shared tables need.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"

namespace {

using namespace work_areas_test;

class RecordChangeTest : public EngineTest {
 protected:
  // A census table with `rows` records, left open shared in area 1.
  std::string Census(int rows) {
    path_ = MakeTable("census.dbf", {Fld("NAME", 'C', 10), Fld("POP", 'N', 12), Fld("DENS", 'N', 8, 2)});
    Use(path_);
    EXPECT_TRUE(ALock());
    for (int i = 1; i <= rows; ++i) {
      SetText(1, "UNIT" + std::to_string(i));
      SetSlot<std::int64_t>(2, 1000 * i);
      SetSlot<double>(3, i + 0.25);
      Append();
    }
    Unlock();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path_;
  }
  std::string Raw(int field, int recNo) {
    std::string v;
    Peek(field, recNo, v);
    return v;
  }
  std::string Quoted() const { return "\"" + path_ + "\""; }
  std::string path_;
};

TEST_F(RecordChangeTest, AppendOnASharedTableNeedsTheAppendLock) {
  Census(2);
  Append();
  EXPECT_EQ(ErrorCode, 5);
  EXPECT_EQ(ErrorDetail, "File must be locked to append: " + path_ + " [APPEND]");
  EXPECT_EQ(RecCount(), 2);
  ASSERT_TRUE(ALock());
  SetText(1, "GONE");
  SetDeleted(true);
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(dEOF());
  EXPECT_FALSE(dBOF());
  EXPECT_EQ(Raw(0, 3), "*") << "a typed record flagged as deleted appends a deleted record";
  EXPECT_EQ(Raw(1, 3), "GONE      ");
}

TEST_F(RecordChangeTest, ReplaceNeedsACurrentLockedRecord) {
  Census(3);
  GoBottom();
  Skip(1);
  Replace();
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(ErrorDetail, "Database " + Quoted() + " is at EOF. [REPLACE]");

  Go(2);
  ASSERT_TRUE(ALock());
  Replace();
  EXPECT_EQ(ErrorCode, 1200) << "an append lock is not a record lock";
  EXPECT_EQ(ErrorDetail, "Record #2 in " + path_ + " [REPLACE]");
  Unlock();

  ASSERT_TRUE(RLock());
  SetText(1, "CHANGED");
  SetSlot<double>(3, 7.5);
  Replace();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(Raw(1, 2), "CHANGED   ");
  EXPECT_EQ(Raw(3, 2), "    7.50");
  EXPECT_EQ(Raw(1, 1), "UNIT1     ");

  path_ = MakeTable("blank.dbf", {Fld("NAME", 'C', 4)});
  Use(path_ + " exclusive");
  Replace();
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(ErrorDetail, "Database " + Quoted() + " is empty. [REPLACE]");
}

// Populations and land areas of ten digits and more keep every digit through
// a Replace of another field, also as another program wrote them.
TEST_F(RecordChangeTest, TenDigitNumbersSurviveReplace) {
  Census(2);
  Go(1);
  ASSERT_TRUE(RLock());
  SetSlot<std::int64_t>(2, 8123456789);
  Replace();
  Poke("  4294967299", 2, 1);  // as another program wrote it
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Skip(0);
  EXPECT_EQ(GetSlot<std::int64_t>(2), 4294967299);
  SetText(1, "RENAMED");
  Replace();
  EXPECT_EQ(Raw(2, 1), "  4294967299");
  Go(2);
  ASSERT_TRUE(RLock());
  SetSlot<std::int64_t>(2, -12345678901);
  Replace();
  EXPECT_EQ(Raw(2, 2), "-12345678901");
}

TEST_F(RecordChangeTest, DeleteAndRecall) {
  Census(2);
  Go(2);
  DeleteRec();
  EXPECT_EQ(ErrorCode, 1200);
  EXPECT_EQ(ErrorDetail, path_ + " Record not locked [DeleteRec]");
  RecallRec();
  EXPECT_EQ(ErrorDetail, "Record not locked [RecallRec]");

  ASSERT_TRUE(RLock());
  DeleteRec();
  ASSERT_EQ(ErrorCode, 0);
  EXPECT_EQ(Raw(0, 2), "*");
  EXPECT_EQ(*FieldAddress(0), 1);
  EXPECT_EQ(Raw(1, 2), "UNIT2     ") << "only the flag changes";
  RecallRec();
  EXPECT_EQ(Raw(0, 2), " ");
  EXPECT_EQ(*FieldAddress(0), 0);

  // At the phantom position Delete does nothing; Recall reports it.
  Unlock();
  Use(path_ + " exclusive");
  GoBottom();
  Skip(1);
  DeleteRec();
  EXPECT_EQ(ErrorCode, 0);
  RecallRec();
  EXPECT_EQ(ErrorCode, 1103);
  EXPECT_EQ(ErrorDetail, path_ + " at EOF [RecallRec]");
}

TEST_F(RecordChangeTest, CopyStructureMakesAnEmptyTwin) {
  Census(2);
  CopyStruTo(Path("twin") + "   ");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_TRUE(std::filesystem::exists(Path("twin.dbf")));
  Select(2);
  Use(Path("twin"));
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(RecCount(), 0);
  ASSERT_EQ(FieldCount(), 3);
  EXPECT_EQ(Field(2), "POP");
  EXPECT_EQ(FieldLen(2), 12);
  EXPECT_EQ(FieldType(3), 'N');
  EXPECT_EQ(FieldDec(3), 2);

  // Copying over a table that is open would empty it: refused.
  Select(1);
  CopyStruTo(path_);
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_EQ(RecCount(), 2);
}

// The index sees the old values before a Replace and the new ones after it,
// and the keys of an appended record, each change inside the lock bracket.
TEST_F(RecordChangeTest, IndexHooksSeeOldAndNewValues) {
  Census(2);
  FakeIndex index;
  index.order = {2, 1};
  index.Install();
  IndexHooks.BeforeReplace = [&] { index.events.push_back("before " + GetText(1)); };
  IndexHooks.AfterReplace = [&] { index.events.push_back("after " + GetText(1)); };
  IndexHooks.AppendNewKey = [&] { index.events.push_back("add " + std::to_string(RecNo()) + " " + GetText(1)); };
  Go(1);
  ASSERT_TRUE(RLock());
  SetText(1, "RENAMED");
  Replace();
  Unlock();
  ASSERT_TRUE(ALock());
  SetText(1, "THIRD");
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(index.events,
            (std::vector<std::string>{"before UNIT1     ", "after RENAMED   ", "add 3 THIRD     "}));
  EXPECT_EQ(index.lockBrackets, 2);
  EXPECT_EQ(index.lockDepth, 0);
  ClearHookTables();
  IndexLinked = false;
}

}  // namespace
