// Number fields wider than twenty characters, as GDAL and the programs built
// on it write them (N 24.15): the table component opens such a table, reads
// and writes their values as the engine does, and a field list keeps their
// width. python3 dbfread is the outside reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;

class WideNumbers : public fdstest::TableComponentTest {
 protected:
  // The county table of the North Carolina sample, as GDAL wrote it.
  std::string Counties() {
    const std::string path = Path("sids.dbf");
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/sids.dbf", path);
    return path;
  }

  // Fields of the first record as dbfread reads them, "NAME=value" by repr.
  std::string DbfreadFirst(const std::string& table, const std::vector<std::string>& names) {
    std::string script =
        "import dbfread,sys\n"
        "r = next(iter(dbfread.DBF(sys.argv[1], encoding='latin-1')))\n";
    for (const std::string& n : names) script += "print('" + n + "=' + repr(r['" + n + "']))\n";
    work_areas_test::WriteBytes(Path("first.py"), script);
    return work_areas_test::RunCommand("/usr/bin/python3 " + orvane_test::Quote(Path("first.py")) + " " +
                                       orvane_test::Quote(table) + " 2>&1")
        .output;
  }
};

TEST_F(WideNumbers, ATableGdalWroteOpensAndItsValuesReadAndWriteAsTheEngineDoes) {
  TTableComponent& d = Component("sids.dbf");
  d.DbfFileName = Counties();
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  ASSERT_EQ(d.RecCount(), 100);
  EXPECT_EQ(d.FieldLen(2), 24);
  EXPECT_EQ(d.FieldDec(2), 15);
  d.First();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Ashe");
  EXPECT_DOUBLE_EQ(d.FieldByName("AREA")->AsFloat(), 0.114);
  EXPECT_DOUBLE_EQ(d.FieldByName("CNTY_ID")->AsFloat(), 1825);
  EXPECT_NEAR(d.FieldByName("lon")->AsFloat(), -81.48594207800227, 1e-12);
  EXPECT_EQ(d.FieldByName("CRESS_ID")->AsInteger(), 5);

  d.Edit();
  d.FieldByName("BIR74")->SetAsFloat(1234567.125);
  d.FieldByName("lat")->SetAsFloat(-0.000000000000001);
  d.Post();
  d.Close();
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  EXPECT_EQ(DbfreadFirst(Path("sids.dbf"), {"BIR74", "lat", "AREA", "NAME"}),
            "BIR74=1234567.125\nlat=-1e-15\nAREA=0.114\nNAME='Ashe'\n");
}

TEST_F(WideNumbers, WholeNumbersWiderThanTwentyKeepEveryDigit) {
  Filled("wide.dbf", {Fld("ID", 'N', 24, 0), Fld("AMOUNT", 'N', 30, 4)}, {{"123456789012345678", "-12345.5"}});
  TTableComponent& d = Component("wide.dbf");
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  d.First();
  EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 123456789012345678);
  EXPECT_DOUBLE_EQ(d.FieldByName("AMOUNT")->AsFloat(), -12345.5);
  d.Edit();
  d.FieldByName("ID")->SetAsInteger(-987654321098765432);
  d.Post();
  d.Close();
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  EXPECT_EQ(Dbfread(Path("wide.dbf")), "-987654321098765432|-12345.5\n");
}

// A field list names such fields as they stand: a table made from the list
// of a GDAL table has its fields, without a warning.
TEST_F(WideNumbers, AFieldListKeepsTheirWidthAndDecimals) {
  TTableComponent& d = Component("made.dbf");
  d.DbfFields = {"AREA,N,24,15", "ID,N,24,0", "RATIO,N,40,30", "HUGE,N,300,2"};
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  ASSERT_EQ(d.FieldCount(), 4);
  EXPECT_EQ(d.FieldLen(1), 24);
  EXPECT_EQ(d.FieldDec(1), 15);
  EXPECT_EQ(d.FieldLen(2), 24);
  EXPECT_EQ(d.FieldLen(3), 40);
  EXPECT_EQ(d.FieldDec(3), 30);
  // Wider than a field can be: the widest there is, with one warning.
  EXPECT_EQ(d.FieldLen(4), 254);
  EXPECT_EQ(d.FieldDec(4), 2);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Invalid field definition for Dbf1: HUGE,N,300,2. "
                                                 "Will use corrected definition: HUGE,N,254,2"});
}

}  // namespace
