#pragma once
// Helpers for the dataset tests: a dataset over one table whose work area is
// opened with a plain USE and whose changes take the engine's locks, as the
// table component does, with its protected operations in reach.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "common/Shell.h"
#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "datasets/EngineDataset.h"

namespace dstest {

// Any dataset of the engine whose work area is opened with a plain USE and
// whose changes take the engine's locks as the table component does.
template <class Base>
class TLockingDataSet : public Base {
 public:
  using Base::Base;
  bool Exclusive = true;
  int Changes = 0;

 protected:
  bool OpenWorkArea(const std::string& fileName) override {
    Use(fileName + (Exclusive ? " EXCLUSIVE" : ""));
    return ErrorCode == 0;
  }
  void s_AppendWithLock() override {
    this->SelectArea("s_AppendWithLock");
    if (ALock()) {
      ::Append();
      if (!LeaveHiddenRecord()) Unlock();
      ++Changes;
    }
  }
  void s_DeleteWithLock() override { Locked("s_DeleteWithLock", [] { DeleteRec(); }); }
  void s_RestoreWithLock() override { Locked("s_RestoreWithLock", [] { RecallRec(); }); }
  void s_ReplaceWithLock() override { Locked("s_ReplaceWithLock", [] { Replace(); }); }

 private:
  template <typename F>
  void Locked(const char* name, F change) {
    this->SelectArea(name);
    if (RLock()) {
      change();
      if (!LeaveHiddenRecord()) Unlock();
      ++Changes;
    }
  }
};

class TTestDataSet : public TLockingDataSet<TEngineDataset> {
 public:
  using TLockingDataSet<TEngineDataset>::TLockingDataSet;
  using TDatasetBase::BufferRecNo;
  using TEngineDataset::TableGetNextRecord;
  using TEngineDataset::TableGetPriorRecord;
  using TEngineDataset::TableGetRecord;
  using TEngineDataset::TableGetRecordSize;
  using TEngineDataset::TableSetRecNo;
  using TEngineDataset::TableSetToBegin;
  using TEngineDataset::TableSetToEnd;
  using TEngineDataset::TableGetFieldData;
  using TEngineDataset::GetRecord;
  using TEngineDataset::atBegin_;
  using TEngineDataset::atEnd_;
};

// A fresh engine, a folder, a dataset and a scripted dialog responder per test.
class DataSetTest : public work_areas_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetRaiseMode(true);
  }
  void TearDown() override {
    ds.reset();
    SetRaiseMode(false);
    EngineTest::TearDown();
  }

  // A dataset over a new table with these fields and rows (each row the
  // values of the fields as text, put through the work-area API).
  TTestDataSet& OpenNew(const std::string& name, std::vector<TFieldRecord> fields,
                        const std::vector<std::vector<std::string>>& rows = {}) {
    const std::string path = MakeTable(name, fields);
    if (!rows.empty()) {
      Select(0);
      Use(path + " EXCLUSIVE");
      for (const auto& row : rows) {
        ClearRecord();
        for (std::size_t i = 0; i < row.size(); ++i) PutText(static_cast<int>(i) + 1, row[i]);
        ::Append();
      }
      CloseWorkArea();
    }
    return OpenPath(path);
  }

  TTestDataSet& OpenPath(const std::string& path) {
    ds = std::make_unique<TTestDataSet>();
    ds->Name = "Dbf1";
    ds->DbfFileName = path;
    ds->Open();
    return *ds;
  }

  // A field's value from its text, by the field's type.
  static void PutText(int n, const std::string& value) {
    switch (FieldType(n)) {
      case 'C': work_areas_test::SetText(n, value); break;
      case 'D': work_areas_test::SetText(n, value); break;
      case 'L': work_areas_test::SetSlot<std::uint8_t>(n, value == "T" ? 1 : 0); break;
      case 'N':
      case 'F':
        if (FieldDec(n) > 0) work_areas_test::SetSlot<double>(n, std::stod(value));
        else if (FieldLen(n) > TypedWidestInt32Field) work_areas_test::SetSlot<std::int64_t>(n, std::stoll(value));
        else work_areas_test::SetSlot<std::int32_t>(n, std::stoi(value));
        break;
      default: break;
    }
  }

  // What python3 dbfread reads of a table: one line per record, the values
  // by repr, separated by "|".
  std::string Dbfread(const std::string& table) {
    const std::string script =
        "import dbfread,sys\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='latin-1', load=True):\n"
        "    print('|'.join(repr(v) for v in r.values()))\n";
    work_areas_test::WriteBytes(Path("read.py"), script);
    return work_areas_test::RunCommand("/usr/bin/python3 " + orvane_test::Quote(Path("read.py")) + " " +
                                orvane_test::Quote(table) + " 2>&1")
        .output;
  }

  std::shared_ptr<ScriptedResponder> dialogs = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scoped{dialogs};
  std::unique_ptr<TTestDataSet> ds;
};

}  // namespace dstest
