// The xBase-style methods of the configurable dataset: field queries,
// navigation, values by name, and appends and replacements that take the
// engine's locks and reach the file as an outside reader sees it.
#include <gtest/gtest.h>

#include <memory>

#include "base/Dates.h"
#include "table-engine/datasets/engine_dataset_test_support.h"
#include "datasets/ConfigurableDataset.h"

using work_areas_test::Fld;

namespace {

// The dataset with the engine's locks taken as the table component does.
using TTestCDataSet = dstest::TLockingDataSet<TConfigurableDataset>;

class ConfigurableDatasetTest : public dstest::DataSetTest {
 protected:
  void TearDown() override {
    cds.reset();
    DataSetTest::TearDown();
  }

  // A table made and filled by the fixture, then opened with this dataset.
  TTestCDataSet& Open(const std::string& name, std::vector<TFieldRecord> fields,
                      const std::vector<std::vector<std::string>>& rows = {}, bool exclusive = true) {
    OpenNew(name, std::move(fields), rows);
    ds.reset();
    return OpenExisting(name, exclusive);
  }

  TTestCDataSet& OpenExisting(const std::string& name, bool exclusive = true) {
    cds = std::make_unique<TTestCDataSet>();
    cds->Name = "Dbf1";
    cds->Exclusive = exclusive;
    cds->DbfFileName = Path(name);
    cds->Open();
    return *cds;
  }

  std::unique_ptr<TTestCDataSet> cds;
};

TEST_F(ConfigurableDatasetTest, FieldQueriesDescribeTheTable) {
  auto& d = Open("stru.dbf", {Fld("NAME", 'C', 10), Fld("AMOUNT", 'N', 8, 2), Fld("RATE", 'F', 12, 4),
                              Fld("BORN", 'D', 8), Fld("OK", 'L', 1), Fld("NOTE", 'M', 10)});
  struct Case {
    const char* name;
    char type;
    int len;
    int dec;
  };
  const Case cases[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"RATE", 'F', 12, 4},
                        {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},     {"NOTE", 'M', 10, 0}};
  ASSERT_EQ(d.FieldCount(), 6);
  for (int n = 1; n <= 6; ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.Field(static_cast<std::uint8_t>(n)), c.name);
    EXPECT_EQ(d.FieldType(n), c.type);
    EXPECT_EQ(d.FieldLen(n), c.len);
    EXPECT_EQ(d.FieldDec(n), c.dec);
  }
  // A copy of the structure is a new empty table with the same fields.
  d.CopyStruTo(Path("copy.dbf"));
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  auto& copy = OpenExisting("copy.dbf");
  EXPECT_EQ(copy.RecCount(), 0);
  ASSERT_EQ(copy.FieldCount(), 6);
  EXPECT_EQ(copy.Field(2), "AMOUNT");
  EXPECT_EQ(copy.FieldDec(2), 2);
}

TEST_F(ConfigurableDatasetTest, FieldTextByName) {
  auto& d = Open("text.dbf",
                 {Fld("NAME", 'C', 10), Fld("COUNT", 'N', 9), Fld("AMOUNT", 'N', 8, 2), Fld("BORN", 'D', 8),
                  Fld("OK", 'L', 1), Fld("MIDDLENAME", 'C', 4)},
                 {{"ab", "42", "3.5", "15/03/99", "T", "xy"}, {"", "0", "0", "  /  /  ", "F", ""}});
  struct Case {
    const char* field;
    const char* first;
    const char* second;
  };
  const std::string blankDate = BlankDateText(DateFormat);
  const Case cases[] = {
      {"NAME", "ab        ", "          "},
      {"COUNT", "       42", "        0"},
      {"AMOUNT", "     3.5", "       0"},  // the platform's text, right-aligned
      {"BORN", "15/03/99", blankDate.c_str()},
      {"OK", "T", "F"},
      {"MIDDLENAMEXYZ", "xy  ", "    "},  // the first 10 characters name the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    d.GoTop();
    EXPECT_EQ(d.GetFieldStr(c.field), c.first);
    d.Skip(1);
    EXPECT_EQ(d.GetFieldStr(c.field), c.second);
  }
  d.GoTop();
  EXPECT_DOUBLE_EQ(d.GetFieldFloat("AMOUNT"), 3.5);
  EXPECT_DOUBLE_EQ(d.GetFieldFloat("COUNT"), 42);
  EXPECT_THROW(d.GetFieldStr("NOSUCH"), EDatabaseError);
  EXPECT_THROW(d.GetFieldFloat("NOSUCH"), EDatabaseError);
}

TEST_F(ConfigurableDatasetTest, SkipGoTopAndEndOfFile) {
  auto& d = Open("nav.dbf", {Fld("NAME", 'C', 10)}, {{"one"}, {"two"}, {"three"}});
  EXPECT_EQ(d.RecCount(), 3);
  d.GoTop();
  d.Skip(1);
  EXPECT_EQ(d.GetRecNo(), 2);
  // Skip(0) re-reads the record from the engine without moving.
  Select(d.WorkArea());
  work_areas_test::SetText(1, "TWO");
  ASSERT_TRUE(RLock());
  Replace();
  Unlock();
  d.Skip(0);
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_EQ(d.GetFieldStr("NAME"), "TWO       ");
  EXPECT_FALSE(d.dEOF());
  d.Skip(1);
  EXPECT_FALSE(d.dEOF());
  d.Skip(1);  // past the last record
  EXPECT_TRUE(d.dEOF());
  EXPECT_EQ(d.GetRecNo(), 3);
  d.GoTop();
  EXPECT_FALSE(d.dEOF());
  EXPECT_EQ(d.GetFieldStr("NAME"), "one       ");
  d.Skip(2);
  EXPECT_EQ(d.GetRecNo(), 3);
  d.Skip(-1);
  EXPECT_EQ(d.GetRecNo(), 2);
}

// On a shared table an append without the append lock is an engine error
// (the end of the program under the halting policy): the blank record and
// the replacement take their locks.
TEST_F(ConfigurableDatasetTest, AppendBlankAndReplaceRecTakeTheLocksOnASharedTable) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    auto& d = Open(exclusive ? "ex.dbf" : "sh.dbf", {Fld("NAME", 'C', 10), Fld("COUNT", 'N', 5)}, {{"a", "1"}},
                   exclusive);
    ASSERT_NO_THROW(d.AppendBlank());
    EXPECT_EQ(d.Changes, 1);
    EXPECT_EQ(d.RecCount(), 2);
    EXPECT_EQ(d.GetRecNo(), 2);
    EXPECT_EQ(d.GetFieldStr("NAME"), "          ");
    // The engine's typed record written back.
    Select(d.WorkArea());
    work_areas_test::SetText(1, "engine");
    ASSERT_NO_THROW(d.ReplaceRec());
    EXPECT_EQ(d.Changes, 2);
    EXPECT_EQ(d.GetFieldStr("NAME"), "engine    ");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  }
}

// Values put by name wait in the dataset's record until it is posted or
// ReplaceRec runs; ReplaceRec must not drop them.
TEST_F(ConfigurableDatasetTest, PutFieldValuesReachTheTableOnReplaceRecOrPost) {
  auto& d = Open("put.dbf", {Fld("NAME", 'C', 10), Fld("COUNT", 'N', 5), Fld("AMOUNT", 'N', 8, 2)},
                 {{"a", "1", "1.5"}, {"b", "2", "2.5"}});
  d.GoTop();
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  d.PutFieldStr("NAME", "changed");
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  d.PutFieldInt("COUNT", 77);
  d.PutFieldFloat("AMOUNT", 12.25);
  const bool oracle = work_areas_test::HaveDbfread();
  if (oracle) {
    EXPECT_EQ(Dbfread(Path("put.dbf")), "'a'|1|1.5\n'b'|2|2.5\n") << "nothing in the file yet";
  }
  d.ReplaceRec();
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(d.GetFieldStr("NAME"), "changed   ");
  EXPECT_EQ(d.GetFieldStr("COUNT"), "   77");
  d.Skip(1);
  d.PutFieldStr("NAME", "posted");
  d.Post();
  d.Close();
  if (!oracle) GTEST_SKIP() << "python3 dbfread missing";
  EXPECT_EQ(Dbfread(Path("put.dbf")), "'changed'|77|12.25\n'posted'|2|2.5\n");
}

TEST_F(ConfigurableDatasetTest, ReadOnlyRefusesPuts) {
  auto& d = Open("ro.dbf", {Fld("NAME", 'C', 10)}, {{"a"}});
  d.ReadOnly = true;
  EXPECT_THROW(d.PutFieldStr("NAME", "x"), EDatabaseError);
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(d.GetFieldStr("NAME"), "a         ");
}

// A table filled only through the xBase methods, read by an outside reader.
TEST_F(ConfigurableDatasetTest, TableFilledThroughTheMethodsReadsBackWithDbfread) {
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  auto& d = Open("fill.dbf", {Fld("NAME", 'C', 8), Fld("COUNT", 'N', 6), Fld("AMOUNT", 'N', 9, 3), Fld("OK", 'L', 1)},
                 {}, false);
  const struct {
    const char* name;
    int count;
    double amount;
    const char* ok;
  } rows[] = {{"alpha", 1, 0.125, "T"}, {"beta", -20, 1234.5, "F"}, {"gamma", 300000, -0.001, "T"}};
  for (const auto& r : rows) {
    d.AppendBlank();
    d.PutFieldStr("NAME", r.name);
    d.PutFieldInt("COUNT", r.count);
    d.PutFieldFloat("AMOUNT", r.amount);
    d.PutFieldStr("OK", r.ok);
    d.ReplaceRec();
  }
  EXPECT_EQ(d.RecCount(), 3);
  d.Close();
  EXPECT_EQ(Dbfread(Path("fill.dbf")),
            "'alpha'|1|0.125|True\n'beta'|-20|1234.5|False\n'gamma'|300000|-0.001|True\n");
}

TEST_F(ConfigurableDatasetTest, HideDeletedRecsAndFileName) {
  auto& d = Open("hide.dbf", {Fld("NAME", 'C', 10)}, {{"one"}, {"two"}, {"three"}});
  d.Skip(1);
  d.Delete();
  d.SetHideDeletedRecs(true);
  EXPECT_TRUE(d.HideDeletedRecs);
  d.GoTop();
  d.Skip(1);
  EXPECT_EQ(d.GetFieldStr("NAME"), "three     ");

  struct Case {
    const char* given;
    std::string stored;
  };
  const Case cases[] = {{"  hide  ", "hide.DBF"}, {"hide.", "hide."}, {"a.b/hide", "a.b/hide.DBF"},
                        {"hide.dbf", "hide.dbf"}, {"", ""}};
  d.Loading = true;  // read from the form: no reopening
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    d.SetDbfFileName(c.given);
    EXPECT_EQ(d.DbfFileName, c.stored);
    EXPECT_TRUE(d.Active());
  }
  d.Loading = false;
  // Outside form reading the dataset is closed and opened again on the new name.
  d.SetDbfFileName("  " + Path("hide.dbf") + " ");
  EXPECT_EQ(d.DbfFileName, Path("hide.dbf"));
  ASSERT_TRUE(d.Active());
  EXPECT_EQ(d.RecCount(), 3);
  EXPECT_EQ(d.GetFieldStr("NAME"), "one       ");
}

}  // namespace
