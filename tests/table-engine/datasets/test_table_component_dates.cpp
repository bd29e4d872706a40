// Dates written through the table component, where the date is the record's
// last field: its slot ends the typed record, and with the century shown the
// field is wider than its stored eight digits (the sanitizer build sees a
// write past the record).
#include <gtest/gtest.h>

#include <string>

#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;

class TableComponentDates : public fdstest::TableComponentTest {
 protected:
  void SetUp() override {
    fdstest::TableComponentTest::SetUp();
    century_ = CenturyOn;
    CenturyOn = true;
  }
  void TearDown() override {
    CenturyOn = century_;
    fdstest::TableComponentTest::TearDown();
  }
  bool century_ = false;
};

TEST_F(TableComponentDates, ADateInTheLastFieldOfANewTable) {
  TTableComponent& d = Component("newdate.dbf");
  d.Exclusive = true;
  d.DbfFields = {"A,C,3,0", "B,C,12,0", "D,D,8,0"};
  d.Open();
  d.AppendBlank();
  d.PutFieldStr("A", "abc");
  d.PutFieldStr("B", "twelve chars");
  d.PutFieldStr("D", "29/02/1996");
  d.ReplaceRec();
  d.Edit();
  d.FieldByName("D")->SetAsDateTime(EncodeDateSerial(1996, 3, 1));
  d.Post();
  d.Close();
  d.Open();
  EXPECT_EQ(d.FieldByName("D")->DisplayText(), "01/03/1996");
  EXPECT_EQ(d.FieldByName("A")->AsString(), "abc");
}

TEST_F(TableComponentDates, ADateInTheLastFieldIsStoredWithinItsRecord) {
  Filled("lastdate.dbf", {Fld("A", 'C', 3), Fld("B", 'C', 12), Fld("D", 'D', 8)}, {{"abc", "twelve chars", "01/01/01"}});
  TTableComponent& d = Component("lastdate.dbf");
  d.Open();
  d.Edit();
  d.FieldByName("D")->SetAsDateTime(EncodeDateSerial(1996, 2, 29));
  d.Post();
  d.Edit();
  d.FieldByName("D")->SetAsString("28/02/1996");
  d.Post();
  d.AppendBlank();
  d.PutFieldStr("D", "01/03/1996");
  d.ReplaceRec();
  d.Close();
  d.Open();
  EXPECT_EQ(d.FieldByName("D")->DisplayText(), "28/02/1996");
  EXPECT_EQ(d.FieldByName("B")->AsString(), "twelve chars");
  d.Last();
  EXPECT_EQ(d.FieldByName("D")->DisplayText(), "01/03/1996");
}

}  // namespace
