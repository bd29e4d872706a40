#pragma once
// A dataset over a small store of rows in memory (an ID and a NAME of up to
// ten characters), for the tests of the dataset framework and of what shows
// datasets. Sequenced by default (record numbers are positions); with
// sequenced off it answers as a dataset that knows no record numbers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DataSet.h"

namespace orvane_test {

struct Row {
  std::int32_t id;
  std::string name;  // 8-bit text, as the engine keeps it
};

// Rows in a vector; the cursor is an index (-1 before the first, size after the last).
// Buffer: id (4), name (11, zero-ended), record index (4), bookmark flag (1).
class TMemDataSet : public TDataSet {
 public:
  std::vector<Row> rows;
  bool sequenced = true;
  int moves = 0;  // records fetched, to see whether rows were read from the dataset
  std::vector<std::string> log;  // the field changes, in order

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
  void DataEvent(TDataEvent e, TField* f) override {
    if (e == TDataEvent::deFieldChange) log.push_back("change " + f->FieldName);
    TDataSet::DataEvent(e, f);
  }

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

}  // namespace orvane_test
