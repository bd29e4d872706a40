// The table component seen through the dataset grid: a table created and
// indexed by the component, filled through it, shown in a table view by the
// dataset's item model, lists its records in index order with the memo text,
// and an edit made in the grid reaches the table, also where the value typed
// reads like the one stored.
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "DataSetModel.h"
#include "common/Shell.h"
#include "common/TempDir.h"
#include "app/AppTestUtil.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"
#include "datasets/TableComponent.h"

namespace {

class TableComponentGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::EnsureOrvaneApplication();
    CloseAllWorkAreas();
    EngineStart();
    ParserStart();
    IndexStart();
    MemoStart();
    SetErrorCheck(false);
    SetRaiseMode(true);
    DateFormat = 2;
  }
  void TearDown() override {
    CloseAllWorkAreas();
    IndexEnd();
    MemoHooks = TMemoHooks{};
    ExprMemoText = nullptr;
    SetRaiseMode(false);
  }

  orvane_test::TempDir dir_{"grid"};
};

QString Cell(const QAbstractItemModel& m, int row, int col) { return m.data(m.index(row, col)).toString(); }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table of the given fields made by the component, its records then
// written as another program writes them (each record's fields as stored,
// without the deletion flag); the header's length.
std::size_t MakeTableAsAnotherProgramWroteIt(const std::string& path, const std::vector<std::string>& fields,
                                             const std::vector<std::string>& records) {
  {
    TTableComponent made;
    made.ShowProgress = false;
    made.DbfFileName = path;
    made.DbfFields = fields;
    made.Open();
    made.Close();
  }
  std::string bytes = FileBytes(path);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  bytes.resize(header);
  for (const std::string& record : records) bytes += " " + record;
  bytes += '\x1A';
  bytes[4] = static_cast<char>(records.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return header;
}

// Each record as dbfread reads the table, one line of its values apart by
// blanks.
std::string DbfreadLines(const std::string& path) {
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "    print(*r.values())\n";
  return orvane_test::RunCommand("/usr/bin/python3 -c " + orvane_test::Quote(script) + " " + orvane_test::Quote(path) +
                                 " 2>&1");
}

TEST_F(TableComponentGrid, TheViewListsTheRecordsInIndexOrder) {
  TTableComponent d;
  d.Name = "Counties";
  d.ShowProgress = false;
  d.DbfFileName = dir_ / "counties.dbf";
  d.DbfFields = {"STCTY,C,5,0", "NAME,C,20,0", "POP,N,9,0", "NOTES,M,10,0"};
  d.IndexList = {"STCTY,F,F,STCTY", ""};
  d.Open();
  ASSERT_TRUE(d.Active());
  struct Row {
    const char* stcty;
    const char* name;
    int pop;
  };
  for (const Row& r : {Row{"48201", "Harris", 4731145}, Row{"06037", "Los Angeles", 10014009},
                       Row{"17031", "Cook", 5275541}}) {
    d.Append();
    d.FieldByName("STCTY")->SetAsString(r.stcty);
    d.FieldByName("NAME")->SetAsString(r.name);
    d.FieldByName("POP")->SetAsInteger(r.pop);
    d.Post();
  }
  ASSERT_TRUE(d.FindExact("17031"));
  d.FieldByName("NOTES")->SetAsString("Seat: Chicago");
  d.Post();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  d.First();

  TDataSetModel model(d);
  QTableView view;
  view.setModel(&model);
  view.resize(640, 240);
  view.show();
  QApplication::processEvents();

  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
  EXPECT_EQ(view.horizontalHeader()->count(), 4);
  EXPECT_EQ(view.verticalHeader()->count(), 3);
  const QStringList expected[] = {{"06037", "Los Angeles", "10014009", ""},
                                  {"17031", "Cook", "5275541", "Seat: Chicago"},
                                  {"48201", "Harris", "4731145", ""}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Cell(model, r, c), expected[r].at(c)) << r << "," << c;
  }
  // The rows are read without moving the component for its user.
  EXPECT_EQ(d.GetFieldStr("STCTY"), "06037");

  // An edit in the grid is posted under the record lock and shows at once.
  ASSERT_TRUE(model.setData(model.index(2, 1), "Harris County"));
  EXPECT_EQ(Cell(model, 2, 1), "Harris County");
  ASSERT_TRUE(d.FindExact("48201"));
  EXPECT_EQ(d.GetFieldStr("NAME"), "Harris County       ");
}

// A value typed into a cell is stored as typed where it reads like the stored
// one: False over an unknown logical ('?', or a blank, which the grid shows
// as False), 1.23 over "   1.23456" in an N 10.2 field (shown as 1.23). The
// fields of the row nobody typed into keep their stored text. Exclusive, as
// the Import-Export-Merge grids open their tables, and shared.
TEST_F(TableComponentGrid, AValueTypedInACellIsStoredWhereItReadsLikeTheStoredOne) {
  if (orvane_test::RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 dbfread missing";
  const std::string stored[] = {std::string("Quest") + "?" + "   1.23456" + "?" + "   1.23456",
                                std::string("Blank") + " " + "   1.23456" + " " + "   1.23456"};
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string path = dir_ / (exclusive ? "typedx.dbf" : "typeds.dbf");
    MakeTableAsAnotherProgramWroteIt(path, {"NAME,C,5,0", "ASKED,L,1,0", "RATE,N,10,2", "LEFT,L,1,0", "KEPT,N,10,2"},
                                     {std::begin(stored), std::end(stored)});

    TTableComponent d;
    d.ShowProgress = false;
    d.DbfFileName = path;
    d.SetExclusive(exclusive);
    d.Open();
    ASSERT_TRUE(d.Active());
    TDataSetModel model(d);
    for (int row = 0; row < 2; ++row) {
      EXPECT_EQ(Cell(model, row, 1), "False");
      EXPECT_EQ(Cell(model, row, 2), "1.23");
      ASSERT_TRUE(model.setData(model.index(row, 1), "False"));
      ASSERT_TRUE(model.setData(model.index(row, 2), "1.23"));
    }
    d.Close();

    EXPECT_EQ(DbfreadLines(path), "Quest False 1.23 None 1.23456\nBlank False 1.23 None 1.23456\n");
  }
}

// A cell the user empties in the grid is stored blank, as other programs
// store a missing value, and read so by them (dbfread: None), whatever the
// field held: a logical T, numbers with and without decimals (N and F), a
// date; a text clears to blanks as before. Each row empties one cell; the
// fields nobody touched keep their stored text. Exclusive and shared.
TEST_F(TableComponentGrid, ACellTheUserEmptiesIsStoredBlank) {
  if (orvane_test::RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 dbfread missing";
  // NAME C 5, ASKED L, RATE N 10.2, POP N 6, SHARE F 8.3, WHEN D, KEPT N 10.2, LEFT L
  const std::string held = std::string("T") + "     12.50" + "    42" + "   0.125" + "20230514" + "   1.23456" + "?";
  const std::string kept = "1.23456 None";
  struct TCase {
    const char* name;
    int column;          // the cell emptied
    const char* stored;  // the record's fields after the post, from ASKED on
    const char* read;    // by dbfread
  };
  const TCase cases[] = {
      {"Logic", 1, "      12.50    42   0.12520230514   1.23456?", "Logic None 12.5 42 0.125 2023-05-14 "},
      {"Rate ", 2, "T              42   0.12520230514   1.23456?", "Rate True None 42 0.125 2023-05-14 "},
      {"Count", 3, "T     12.50         0.12520230514   1.23456?", "Count True 12.5 None 0.125 2023-05-14 "},
      {"Share", 4, "T     12.50    42        20230514   1.23456?", "Share True 12.5 42 None 2023-05-14 "},
      {"Date ", 5, "T     12.50    42   0.125           1.23456?", "Date True 12.5 42 0.125 None "},
      {"Text ", 0, "T     12.50    42   0.12520230514   1.23456?", " True 12.5 42 0.125 2023-05-14 "},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string path = dir_ / (exclusive ? "emptiedx.dbf" : "emptieds.dbf");
    std::vector<std::string> records;
    for (const TCase& c : cases) records.push_back(std::string(c.name) + held);
    const std::size_t header = MakeTableAsAnotherProgramWroteIt(
        path, {"NAME,C,5,0", "ASKED,L,1,0", "RATE,N,10,2", "POP,N,6,0", "SHARE,F,8,3", "WHEN,D,8,0", "KEPT,N,10,2", "LEFT,L,1,0"},
        records);

    TTableComponent d;
    d.ShowProgress = false;
    d.DbfFileName = path;
    d.SetExclusive(exclusive);
    d.Open();
    ASSERT_TRUE(d.Active());
    TDataSetModel model(d);
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
      const int column = cases[row].column;
      ASSERT_TRUE(model.setData(model.index(row, column), "")) << cases[row].name;
      // A logical left blank shows as False, as one stored so by another program does.
      if (column != 1) {
        EXPECT_EQ(Cell(model, row, column), "") << cases[row].name;
      }
    }
    d.Close();

    const std::string after = FileBytes(path);
    const std::size_t width = 5 + held.size();
    std::string read;
    for (std::size_t r = 0; r < std::size(cases); ++r) {
      const std::string record = after.substr(header + 1 + r * (width + 1), width);
      EXPECT_EQ(record.substr(5), cases[r].stored) << cases[r].name;
      read += cases[r].read + kept + "\n";
    }
    EXPECT_EQ(DbfreadLines(path), read);
  }
}

}  // namespace
