// Locate, Continue and LocateFields: searches on one or several fields, memo
// fields by the lines of their text, past deleted and filtered records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Variant.h"
#include "table-engine/memo/memo_test_support.h"

using namespace memotest;
using work_areas_test::Fld;
using work_areas_test::SetSlot;
using work_areas_test::SetText;

namespace {

// One record's values in the table's field order; an empty memo stands for a record with no memo
// text.
struct Row {
  std::string name;
  std::int32_t count;
  double share;
  const char* date;  // date text of the engine's picture (DD/MM/YY here)
  bool flag;
  std::string memo;
};

class LocateTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    // Fields are numbered 1 to 6 in this order, and SetText, SetSlot and FieldAddress below use
    // those numbers.
    const std::string t = MakeTable("people.dbf", {Fld("NAME", 'C', 10), Fld("COUNT", 'N', 5), Fld("SHARE", 'N', 6, 2),
                                                   Fld("BORN", 'D', 8), Fld("OK", 'L', 1), Fld("NOTE", 'M', 10)});
    Use(t + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    // Names differ only by case and length, so a case-sensitive search for "Smith" matches record
    // 2 alone, while "smi" with no case matches records 2, 3 and 4. The first memo holds two lines
    // split by CRLF.
    const std::vector<Row> rows = {
        {"Jones", 3, 1.5, "01/02/99", true, "lives in Ohio\r\nworks at the mill"},
        {"Smith", 7, 2.25, "03/04/85", false, ""},
        {"SMITHERS", 3, 1.5, "05/06/70", true, "moved to ohio"},
        {"smith", 9, 0, "07/08/60", false, "Nothing here"},
        {"Brown", 3, 4.75, "09/10/01", true, "WORKS AT THE MILL too"},
    };
    for (const Row& r : rows) {
      // Clearing first keeps the previous row's values out of the record that Append writes.
      ClearRecord();
      SetText(1, r.name);
      SetSlot<std::int32_t>(2, r.count);
      SetSlot<double>(3, r.share);
      SetText(4, r.date);
      *FieldAddress(5) = r.flag ? 1 : 0;
      // An empty memo stores block 0 and adds no text, so no memo search can match record 2.
      SetSlot<std::int32_t>(6, r.memo.empty() ? 0 : AddMemo(r.memo));
      Append();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    // Each test starts on record 1.
    GoTop();
  }

  // Record numbers visited by Locate and then Continue until the end.
  std::vector<std::int32_t> Walk(const std::string& field, const Variant& value, bool noCase, bool exact) {
    std::vector<std::int32_t> found;
    if (!Locate(field, value, noCase, exact)) return found;
    found.push_back(RecNo());
    while (Continue()) found.push_back(RecNo());
    return found;
  }
};

TEST_F(LocateTest, FindsEachTypeAndContinuesToTheEnd) {
  struct Case {
    const char* name;
    std::string field;
    Variant value;
    bool noCase, exact;
    std::vector<std::int32_t> records;
  };
  const std::vector<Case> cases = {
      {"begins with, case-sensitive", "NAME", Variant("Smith"), false, false, {2}},
      {"begins with, no case", "name", Variant("smi"), true, false, {2, 3, 4}},
      {"exact needs the trailing blanks", "NAME", Variant("Smith"), false, true, {}},
      {"exact with the blanks", "NAME", Variant("Smith     "), false, true, {2}},
      {"integer field", "COUNT", Variant(3), false, false, {1, 3, 5}},
      {"decimals", "SHARE", Variant(1.5), false, false, {1, 3}},
      {"date text", "BORN", Variant("03/04/85"), false, false, {2}},
      {"logical", "OK", Variant(false), false, false, {2, 4}},
      {"memo line, case-sensitive", "NOTE", Variant("mill"), false, false, {1}},
      {"memo line, no case", "NOTE", Variant("OHIO"), true, false, {1, 3}},
      {"memo across lines does not match", "NOTE", Variant("Ohioworks"), false, false, {}},
      {"name with trailing words", "  COUNT extra", Variant(9), false, false, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.field, c.value, c.noCase, c.exact), c.records);
    EXPECT_TRUE(dEOF());
    // the search ended with the last match
    EXPECT_FALSE(Continue());
    EXPECT_EQ(ErrorCode, 220);
  }
}

TEST_F(LocateTest, HiddenRecordsArePassedOver) {
  Go(3);
  DeleteRec();
  SetIgnoreDel(true);
  // With ignoring turned on, deleted record 3 is passed over, leaving 1 and 5 of the COUNT 3
  // records.
  EXPECT_EQ(Walk("COUNT", Variant(3), false, false), (std::vector<std::int32_t>{1, 5}));
  // a filter hides records as well
  SetIgnoreDel(false);
  // Once deletions are shown again, record 3 is visible, and this filter hides record 1 instead.
  CurrentWorkAreaRecord()->FilterMethod = [](std::uint8_t) { return RecNo() != 1; };
  EXPECT_EQ(Walk("COUNT", Variant(3), false, false), (std::vector<std::int32_t>{3, 5}));
}

TEST_F(LocateTest, ErrorsAndNoMatch) {
  // A blank field name fails quietly with error code 0, unlike the unknown name below, which sets
  // 220.
  EXPECT_FALSE(Locate("   ", Variant("x"), false, false));
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_FALSE(Locate("NOSUCH", Variant("x"), false, false));
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_NE(ErrorDetail.find("Unrecognized field name [Locate/Count/Sum(NOSUCH)]"), std::string::npos) << ErrorDetail;
  // A text value given for a numeric field is an error, not just a failed match.
  EXPECT_FALSE(Locate("COUNT", Variant("not a number"), false, false));
  EXPECT_EQ(ErrorCode, 220);

  EXPECT_FALSE(Locate("NAME", Variant("Nobody"), false, false));
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(Continue());
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_NE(ErrorDetail.find("not preceeded by call to LOCATE"), std::string::npos) << ErrorDetail;

  // Without the memo unit a memo field cannot be searched.
  MemoHooks.AssignMemo = nullptr;
  EXPECT_FALSE(Locate("NOTE", Variant("mill"), false, false));
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_NE(ErrorDetail.find("MEMO unit not linked in"), std::string::npos) << ErrorDetail;
}

TEST_F(LocateTest, LocateFieldsOnOneAndSeveralFields) {
  struct Case {
    const char* name;
    std::string fields;
    std::vector<Variant> values;
    bool noCase, moveCursor;
    bool found;
    std::int32_t recordAfter;
  };
  const std::vector<Case> cases = {
      {"one field, moved", "NAME", {Variant("Brown")}, false, true, true, 5},
      {"one field, pointer kept", "NAME", {Variant("Brown")}, false, false, true, 2},
      {"not found, pointer kept", "NAME", {Variant("Nobody")}, false, true, false, 2},
      {"all fields must match", "NAME;COUNT", {Variant("smi"), Variant(3)}, true, true, true, 3},
      {"memo and number", "NOTE;COUNT", {Variant("mill"), Variant(3)}, true, true, true, 1},
      {"memo and number, second", "NOTE;SHARE", {Variant("mill"), Variant(4.75)}, true, true, true, 5},
      {"no record has both", "NAME;COUNT", {Variant("Jones"), Variant(7)}, false, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When no record matches, or the cursor is not to move, the area stays on this record.
    Go(2);
    EXPECT_EQ(LocateFields(c.fields, c.values, c.noCase, false, c.moveCursor), c.found);
    EXPECT_EQ(RecNo(), c.recordAfter);
  }
}

// Tables store numbers with ".", whatever decimal character the program
// shows: a search with a decimal comma set finds them as stored.
TEST_F(LocateTest, NumbersWithDecimalsFoundWhileTheDecimalCharacterIsAComma) {
  // Each EXPECT lets the test run on, so the reset at the end is always reached.
  DecimalChar = ',';
  EXPECT_EQ(Walk("SHARE", Variant(1.5), false, false), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(Walk("SHARE", Variant(4.75), false, true), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(Walk("COUNT", Variant(7), false, false), (std::vector<std::int32_t>{2}));
  Go(2);
  EXPECT_TRUE(LocateFields("NOTE;SHARE", {Variant("mill"), Variant(4.75)}, true, false, true));
  EXPECT_EQ(RecNo(), 5);
  DecimalChar = '.';
}

// One search for the engine: continued in another area, the field of the
// same number is searched there.
TEST_F(LocateTest, ContinueInAnotherArea) {
  // A case-sensitive prefix "S" first meets record 2, "Smith".
  ASSERT_TRUE(Locate("NAME", Variant("S"), false, false));
  EXPECT_EQ(RecNo(), 2);
  Select(2);
  Use(MakeTable("other.dbf", {Fld("CITY", 'C', 8)}) + " EXCLUSIVE");
  for (const char* city : {"Salem", "Akron", "Sidney"}) {
    ClearRecord();
    SetText(1, city);
    Append();
  }
  GoTop();
  // Continue searches field 1 of the new area (CITY) for "S". It passes over "Salem" on the
  // current record 1 and stops on "Sidney", record 3.
  EXPECT_TRUE(Continue());
  EXPECT_EQ(RecNo(), 3);
}

}  // namespace
