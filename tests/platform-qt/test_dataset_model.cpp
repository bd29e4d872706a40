// The grid's item model over a small dataset of rows in memory: what the
// grid shows, edits that reach the dataset or are refused whole, the model
// following the dataset, and the dataset left on the caller's record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTableView>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DataSet.h"
#include "DataSetModel.h"
#include "common/MemoryDataSet.h"
#include "common/WidgetApplication.h"

namespace {

using orvane_test::EnsureWidgetApplication;
using orvane_test::Row;
using orvane_test::TMemDataSet;

// "Doña Ana" and "Peñasco" in Windows-1252 (ñ is 0xF1).
const std::vector<Row> kRows = {{1, "Do\xF1" "a Ana"}, {2, "Pe\xF1" "asco"}, {3, "Luna"}, {4, "Eddy"}};

QString Text(const TDataSetModel& m, int row, int col) { return m.data(m.index(row, col)).toString(); }

}  // namespace

TEST(DataSetModel, ShowsFieldsAsColumnsRecordsAsRowsAndTextAsUtf8) {
  EnsureWidgetApplication();
  for (const bool sequenced : {true, false}) {
    SCOPED_TRACE(sequenced);
    TMemDataSet d;
    d.sequenced = sequenced;
    d.rows = kRows;
    TDataSetModel m(d);
    EXPECT_EQ(m.rowCount(), 0);  // closed
    EXPECT_EQ(m.columnCount(), 0);
    d.Open();
    d.FieldByName("NAME")->DisplayLabel = "Nombre";
    ASSERT_EQ(m.rowCount(), 4);
    ASSERT_EQ(m.columnCount(), 2);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nombre");
    // Rows read out of order, the last first: walking and bookmarks must agree.
    for (const int row : {3, 0, 2, 1}) EXPECT_EQ(Text(m, row, 0).toInt(), row + 1);
    EXPECT_EQ(Text(m, 0, 1), QString::fromUtf8("Do\xC3\xB1" "a Ana"));
    EXPECT_EQ(Text(m, 1, 1), QString::fromUtf8("Pe\xC3\xB1" "asco"));
    EXPECT_FALSE(m.data(m.index(4, 0)).isValid());
  }
}

TEST(DataSetModel, ReadingRowsLeavesTheDataSetOnItsRecord) {
  EnsureWidgetApplication();
  for (const bool sequenced : {true, false}) {
    SCOPED_TRACE(sequenced);
    TMemDataSet d;
    d.sequenced = sequenced;
    d.rows = kRows;
    d.Open();
    TDataSetModel m(d);
    d.Next();
    d.Next();  // on "Luna"
    for (int row = 0; row < m.rowCount(); ++row) Text(m, row, 1);
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
    // Read rows come from the model's copy: no more moves of the dataset.
    const int moves = d.moves;
    EXPECT_EQ(Text(m, 1, 0), "2");
    EXPECT_EQ(d.moves, moves);
  }
}

TEST(DataSetModel, AnEditReachesTheDataSet) {
  EnsureWidgetApplication();
  for (const bool sequenced : {true, false}) {
    SCOPED_TRACE(sequenced);
    TMemDataSet d;
    d.sequenced = sequenced;
    d.rows = kRows;
    d.Open();
    TDataSetModel m(d);
    Text(m, 2, 1);
    std::vector<int> changedRows;
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&) { changedRows.push_back(a.row()); });
    EXPECT_TRUE(m.flags(m.index(2, 1)) & Qt::ItemIsEditable);
    ASSERT_TRUE(m.setData(m.index(2, 1), QString::fromUtf8("Ca\xC3\xB1" "on")));
    EXPECT_EQ(d.rows[2].name, "Ca\xF1" "on");
    EXPECT_EQ(Text(m, 2, 1), QString::fromUtf8("Ca\xC3\xB1" "on"));
    EXPECT_EQ(changedRows, std::vector<int>{2});
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 1);  // still on the first record
    EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  }
}

TEST(DataSetModel, ARefusedEditChangesNothing) {
  EnsureWidgetApplication();
  struct Case {
    const char* what;
    int column;
    QString value;
    bool refusePost;
  };
  const Case cases[] = {
      {"the dataset refuses the post", 1, "Sol", true},
      {"not a number", 0, "abc", false},
      {"longer than the field", 1, "Constantinople", false},
      {"outside Windows-1252", 1, QString::fromUtf8("\xD0\x9C\xD0\xB8\xD1\x80"), false},  // Cyrillic
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemDataSet d;
    d.rows = kRows;
    if (c.refusePost) d.BeforePost = [](TDataSet&) { DatabaseError("Key violation"); };
    d.Open();
    TDataSetModel m(d);
    d.Next();
    EXPECT_FALSE(m.setData(m.index(2, c.column), c.value));
    EXPECT_EQ(d.rows[2].id, 3);
    EXPECT_EQ(d.rows[2].name, "Luna");
    EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(Text(m, 2, 1), "Luna");
    EXPECT_EQ(Text(m, 2, 0), "3");
  }
}

TEST(DataSetModel, AnEditInProgressIsNotPostedByTheView) {
  EnsureWidgetApplication();
  TMemDataSet d;
  d.rows = kRows;
  d.Open();
  TDataSetModel m(d);
  Text(m, 0, 1);
  d.Edit();
  d.FieldByName("NAME")->SetAsString("Draft");
  EXPECT_EQ(Text(m, 0, 1), "Draft");  // the record being edited shows as edited
  EXPECT_EQ(Text(m, 0, 0), "1");
  EXPECT_FALSE(m.data(m.index(3, 1)).isValid());  // never read, and reading would post
  EXPECT_FALSE(m.setData(m.index(3, 1), "Other"));
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  EXPECT_EQ(d.rows[0].name, "Do\xF1" "a Ana");
  d.Cancel();
  EXPECT_EQ(Text(m, 0, 1), QString::fromUtf8("Do\xC3\xB1" "a Ana"));
}

TEST(DataSetModel, FollowsTheDataSet) {
  EnsureWidgetApplication();
  TMemDataSet d;
  d.rows = kRows;
  TDataSetModel m(d);
  int resets = 0;
  std::vector<int> changedRows;
  QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&m, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex&) { changedRows.push_back(a.row()); });
  d.Open();
  EXPECT_GE(resets, 1);
  EXPECT_EQ(m.rowCount(), 4);
  EXPECT_EQ(Text(m, 1, 1), QString::fromUtf8("Pe\xC3\xB1" "asco"));

  // An edit posted by the program: the row changes, the model stays.
  d.Next();
  resets = 0;
  d.Edit();
  d.FieldByName("NAME")->SetAsString("Pecos");
  d.Post();
  EXPECT_EQ(resets, 0);
  EXPECT_NE(std::find(changedRows.begin(), changedRows.end(), 1), changedRows.end());
  EXPECT_EQ(Text(m, 1, 1), "Pecos");

  // The store changes under the dataset; a refresh shows it.
  d.rows.push_back({5, "Otero"});
  d.rows[0].name = "Sierra";
  d.Refresh();
  EXPECT_GE(resets, 1);
  EXPECT_EQ(m.rowCount(), 5);
  EXPECT_EQ(Text(m, 0, 1), "Sierra");
  EXPECT_EQ(Text(m, 4, 1), "Otero");

  // A record appended and one deleted by the program.
  d.Append();
  d.FieldByName("ID")->SetAsInteger(6);
  d.FieldByName("NAME")->SetAsString("Taos");
  EXPECT_EQ(Text(m, 0, 1), "Sierra");  // the new record is no row yet
  d.Post();
  EXPECT_EQ(m.rowCount(), 6);
  EXPECT_EQ(Text(m, 5, 1), "Taos");
  d.First();
  d.Delete();
  EXPECT_EQ(m.rowCount(), 5);
  EXPECT_EQ(Text(m, 0, 1), "Pecos");

  d.Close();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.columnCount(), 0);
}

TEST(DataSetModel, GivesTheEventBackWhenDestroyed) {
  EnsureWidgetApplication();
  TMemDataSet d;
  d.rows = kRows;
  int events = 0;
  d.OnDataEvent = [&](TDataEvent, TField*) { ++events; };
  {
    TDataSetModel m(d);
    d.Open();
    EXPECT_GT(events, 0);  // the handler that was there still hears
    EXPECT_EQ(m.rowCount(), 4);
  }
  events = 0;
  d.Next();
  EXPECT_GT(events, 0);
}

TEST(DataSetModel, AGridShowsTheDataSet) {
  EnsureWidgetApplication();
  TMemDataSet d;
  d.rows = kRows;
  d.Open();
  TDataSetModel m(d);
  QTableView view;
  view.setModel(&m);
  view.resize(320, 200);
  view.show();
  QApplication::processEvents();
  const QImage shot = view.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save("/tmp/orvane_dataset_model.png");
  EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 1);
}
