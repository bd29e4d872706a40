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

namespace {

void EnsureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "test_platform_qt";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

struct Row {
  std::int32_t id;
  std::string name;  // Windows-1252
};

// Rows in a vector; the cursor is an index (-1 before the first, size after the last).
// Buffer: id (4), name (11, zero-ended), record index (4), bookmark flag (1).
class TMemDataSet : public TDataSet {
 public:
  std::vector<Row> rows;
  bool sequenced = true;
  int moves = 0;  // records fetched, to see whether rows were read from the dataset

  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer b = ActiveBuffer();
    if (IsEmpty() && State() == TDataSetState::dsBrowse) return false;
    if (buffer == nullptr) return true;
    if (field->FieldNo() == 1) std::memcpy(buffer, b, 4);
    else std::memcpy(buffer, b + 4, 11);
    return true;
  }
  void SetFieldData(TField* field, const void* buffer) override {
    if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert) DatabaseError("not editing");
    if (field->FieldNo() == 1) std::memcpy(ActiveBuffer(), buffer, 4);
    else std::memcpy(ActiveBuffer() + 4, buffer, 11);
    DataEvent(TDataEvent::deFieldChange, field);
  }
  int GetRecNo() override { return !sequenced ? -1 : IsEmpty() ? 0 : Index(ActiveBuffer()) + 1; }
  void SetRecNo(int value) override {
    if (!sequenced || value < 1 || value > static_cast<int>(rows.size())) return;
    TBookmark b(4);
    const int i = value - 1;
    std::memcpy(b.data(), &i, 4);
    GotoBookmark(b);
  }
  int GetRecordCount() override { return static_cast<int>(rows.size()); }
  bool IsSequenced() override { return sequenced; }

 protected:
  void InternalOpen() override {
    FieldDefs.Clear();
    FieldDefs.Add("ID", TFieldType::ftInteger, 0, true, 1);
    FieldDefs.Add("NAME", TFieldType::ftString, 10, false, 2);
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    BookmarkSize = 4;
    open_ = true;
    cursor_ = -1;
  }
  void InternalClose() override {
    BindFields(false);
    DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() override { return open_; }
  TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[kSize](); }
  std::size_t GetRecordSize() override { return 15; }
  std::size_t RecordBufferSize() override { return kSize; }
  void InternalInitRecord(TRecordBuffer b) override { std::memset(b, 0, kSize); }
  TGetResult GetRecord(TRecordBuffer b, TGetMode mode, bool) override {
    const int n = static_cast<int>(rows.size());
    if (mode == TGetMode::gmNext) {
      if (cursor_ >= n - 1) {
        cursor_ = n;
        return TGetResult::grEOF;
      }
      ++cursor_;
    } else if (mode == TGetMode::gmPrior) {
      if (cursor_ <= 0) {
        cursor_ = -1;
        return TGetResult::grBOF;
      }
      --cursor_;
    } else if (cursor_ < 0 || cursor_ >= n) {
      return TGetResult::grError;
    }
    ++moves;
    const Row& r = rows[static_cast<std::size_t>(cursor_)];
    std::memcpy(b, &r.id, 4);
    std::memset(b + 4, 0, 11);
    std::memcpy(b + 4, r.name.data(), std::min<std::size_t>(r.name.size(), 10));
    std::memcpy(b + 15, &cursor_, 4);
    b[19] = 0;
    return TGetResult::grOK;
  }
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows.size()); }
  void InternalPost() override {
    Row r;
    std::memcpy(&r.id, ActiveBuffer(), 4);
    r.name = reinterpret_cast<const char*>(ActiveBuffer() + 4);
    if (State() == TDataSetState::dsEdit) {
      rows[static_cast<std::size_t>(cursor_)] = r;
    } else {
      rows.push_back(r);
      cursor_ = static_cast<int>(rows.size()) - 1;
    }
  }
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {
    rows.erase(rows.begin() + cursor_);
    if (cursor_ >= static_cast<int>(rows.size())) cursor_ = static_cast<int>(rows.size()) - 1;
  }
  void InternalGotoBookmark(const std::uint8_t* b) override { std::memcpy(&cursor_, b, 4); }
  void InternalSetToRecord(TRecordBuffer b) override { cursor_ = Index(b); }
  void InternalInitFieldDefs() override {}
  void GetBookmarkData(TRecordBuffer b, std::uint8_t* data) override { std::memcpy(data, b + 15, 4); }
  void SetBookmarkData(TRecordBuffer b, const std::uint8_t* data) override { std::memcpy(b + 15, data, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer b) override { return static_cast<TBookmarkFlag>(b[19]); }
  void SetBookmarkFlag(TRecordBuffer b, TBookmarkFlag f) override { b[19] = static_cast<std::uint8_t>(f); }

 private:
  static constexpr std::size_t kSize = 20;
  static int Index(TRecordBuffer b) {
    int i = 0;
    std::memcpy(&i, b + 15, 4);
    return i;
  }
  bool open_ = false;
  int cursor_ = -1;
};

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
