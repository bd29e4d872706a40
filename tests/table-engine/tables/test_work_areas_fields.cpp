// Field access: descriptions, typed-record slots, raw reads and writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"

namespace {

using namespace work_areas_test;

class FieldAccessTest : public EngineTest {
 protected:
  // NAME C8, POPULATION N10, BORN D, ALIVE L; two records, the second deleted.
  std::string Table() {
    path_ = MakeTable("fields.dbf",
                      {Fld("NAME", 'C', 8), Fld("POPULATION", 'N', 10), Fld("BORN", 'D', 8), Fld("ALIVE", 'L', 1)});
    // Records are appended under exclusive use, where Append needs no lock. The table is then
    // reopened shared, so later checks meet the record-lock rules.
    Use(path_ + " exclusive");
    SetText(1, "ANNA");
    Append();
    SetText(1, "BERT");
    // Flagging the typed record as deleted before Append stores record 2 with "*" in its flag
    // byte.
    SetDeleted(true);
    Append();
    Use(path_);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path_;
  }
  static std::string Raw(int field, int recNo) {
    std::string v;
    Peek(field, recNo, v);
    return v;
  }
  std::string path_;
};

TEST_F(FieldAccessTest, Descriptions) {
  Table();
  EXPECT_EQ(FieldCount(), 4);
  // The stored record is the flag byte plus each field's width: 1 + 8 + 10 + 8 + 1 = 28.
  EXPECT_EQ(RecSize(), 1 + 8 + 10 + 8 + 1);
  for (const char* name : {"name", "NAME  ", "Name"}) EXPECT_EQ(FieldNo(name), 1) << name;
  // "population_total" cut to ten characters is "population", which matches POPULATION without
  // regard to case.
  EXPECT_EQ(FieldNo("population_total"), 2) << "only the first ten characters count";
  EXPECT_EQ(FieldNo("nothing"), 0);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(Field(2), "POPULATION");
  EXPECT_EQ(FieldType(3), 'D');
  EXPECT_EQ(FieldLen(3), 8);
  // With CenturyOn a D field reports 10, the width of its date text, while the C field keeps 8.
  CenturyOn = true;
  EXPECT_EQ(FieldLen(3), 10);
  EXPECT_EQ(FieldLen(1), 8);
  EXPECT_EQ(FieldDec(2), 0);
}

TEST_F(FieldAccessTest, BadFieldNumbers) {
  Table();
  struct Case {
    std::string detail;
    std::function<bool()> emptyResult;
  };
  const std::vector<Case> cases = {
      {"Invalid field number. [Field(0)]", [] { return Field(0).empty(); }},
      {"Invalid field number. [Field(5)]", [] { return Field(5).empty(); }},
      {"Invalid field number. [FieldType(5)]", [] { return FieldType(5) == ' '; }},
      {"Invalid field number. [FieldLen(0)]", [] { return FieldLen(0) == 0; }},
      {"Invalid field number. [FieldDec(9)]", [] { return FieldDec(9) == 0; }},
      {"Invalid field number. [FieldAddress(5)]", [] { return FieldAddress(5) == nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    // Cleared before each case, so a code left by an earlier case cannot satisfy the check.
    ErrorCode = 0;
    EXPECT_TRUE(c.emptyResult());
    EXPECT_EQ(ErrorCode, 220);
    EXPECT_EQ(ErrorDetail, c.detail);
  }
}

// Slots lie one after another: deleted flag, C 8 + 1, N10 as 64-bit, D 11, L 1.
TEST_F(FieldAccessTest, FieldAddressesFollowTheSlots) {
  Table();
  std::uint8_t* base = FieldAddress(0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base, CurrentWorkAreaRecord()->TypedRec);
  EXPECT_EQ(FieldAddress(1), base + 1);
  // The C8 slot takes 9 bytes (length byte plus text), N10 takes an 8-byte integer and D takes 11
  // bytes. So the offsets are 1, 10, 18 and 29, and the typed record is 30 bytes.
  EXPECT_EQ(FieldAddress(2), base + 1 + 9);
  EXPECT_EQ(FieldAddress(3), base + 1 + 9 + 8);
  EXPECT_EQ(FieldAddress(4), base + 1 + 9 + 8 + 11);
  EXPECT_EQ(CurrentWorkAreaRecord()->TypedRecSize, 1u + 9 + 8 + 11 + 1);
}

TEST_F(FieldAccessTest, PeekReadsTheFileOnly) {
  Table();
  Go(1);
  EXPECT_EQ(Raw(0, 1), " ");
  EXPECT_EQ(Raw(0, 2), "*");
  EXPECT_EQ(Raw(1, 2), "BERT    ");
  EXPECT_EQ(Raw(3, 2), "        ");
  EXPECT_EQ(GetText(1), "ANNA    ") << "the buffers stay on the current record";
  EXPECT_EQ(RecNo(), 1);
  // A record or field number out of range yields an empty string and leaves ErrorCode at 0.
  EXPECT_EQ(Raw(1, 3), "");
  EXPECT_EQ(Raw(1, 0), "");
  EXPECT_EQ(Raw(5, 1), "");
  EXPECT_EQ(ErrorCode, 0);
}

TEST_F(FieldAccessTest, PokeWritesWithinTheField) {
  Table();
  Go(1);
  Poke("CAROLINE-LONG", 1, 1);
  EXPECT_EQ(ErrorCode, 1200) << "a shared table needs the record lock";
  EXPECT_EQ(ErrorDetail, "Record not locked [Poke(CAROLINE-LONG,1,1)]");
  ASSERT_TRUE(ALock());
  Poke("X", 1, 1);
  EXPECT_EQ(ErrorCode, 1200) << "an append lock is not a record lock";
  Unlock();

  ASSERT_TRUE(RLock());
  // Text longer than NAME is cut to its 8 bytes and does not spill into POPULATION.
  Poke("CAROLINE-LONG", 1, 1);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(Raw(1, 1), "CAROLINE");
  EXPECT_EQ(Raw(2, 1), "         0") << "the next field is untouched";
  Poke("DO", 1, 1);
  EXPECT_EQ(Raw(1, 1), "DOROLINE") << "a shorter text leaves the field's tail";
  // Field 0 is the flag byte, so this marks record 1 as deleted in the file.
  Poke("*", 0, 1);
  EXPECT_EQ(Raw(0, 1), "*");
  EXPECT_EQ(GetText(1), "ANNA    ") << "the buffers are not touched";
  // The lock held is on record 1, so a Poke to record 9 is refused the same way.
  Poke("Z", 1, 9);
  EXPECT_EQ(ErrorCode, 1200);
}

}  // namespace
