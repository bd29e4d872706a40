#pragma once
// Helpers for the table component's tests: an engine with the parser, the
// index and the memo units started, components made per test, another user
// of a table (the same file open shared in an area of its own, whose locks
// exclude the component's as another program's would), the engine's windows
// recorded through a view factory, and the outside readers of what the
// component wrote (python3 dbfread, Perl XBase::Index).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineWindows.h"
#include "memo/MemoFiles.h"
#include "index/ProductionIndex.h"
#include "table-engine/index/production_index_test_support.h"
#include "expressions/Expressions.h"
#include "table-engine/datasets/engine_dataset_test_support.h"
#include "datasets/TableComponent.h"

namespace fdstest {

// A window view that keeps every state shown.
class TRecordingView final : public TEngineWindowView {
 public:
  explicit TRecordingView(std::shared_ptr<std::vector<TEngineWindowState>> shown) : shown_(std::move(shown)) {}
  TEngineTextSize MeasureText(std::string_view text) override {
    return {static_cast<int>(text.size()) * 8, 16};
  }
  int CaptionTextWidth(std::string_view caption) override { return static_cast<int>(caption.size()) * 7; }
  int CaptionBarHeight() override { return 20; }
  std::optional<TEngineRect> OwnerBounds() override { return std::nullopt; }
  TEngineRect ScreenBounds() override { return {0, 0, 1280, 900}; }
  void Show(const TEngineWindowState& state) override { shown_->push_back(state); }

 private:
  std::shared_ptr<std::vector<TEngineWindowState>> shown_;
};

class TableComponentTest : public dstest::DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    ParserStart();
    IndexStart();
    MemoStart();
  }
  void TearDown() override {
    components.clear();
    SetEngineWindowViewFactory(nullptr);
    SetExact(false);
    SetIndexBuildProgress(nullptr, 0);
    CloseAllWorkAreas();
    IndexEnd();
    MemoHooks = TMemoHooks{};
    ExprMemoText = nullptr;
    FreeMemoLines();
    DataSetTest::TearDown();
  }

  // A component over a file of the test's folder, not yet active.
  TTableComponent& Component(const std::string& file, const std::string& name = "Dbf1") {
    components.push_back(std::make_unique<TTableComponent>());
    TTableComponent& d = *components.back();
    d.Name = name;
    d.DbfFileName = Path(file);
    return d;
  }

  // A table made and filled through the work-area API, then closed.
  std::string Filled(const std::string& file, std::vector<TFieldRecord> fields,
                     const std::vector<std::vector<std::string>>& rows) {
    OpenNew(file, std::move(fields), rows);
    ds.reset();
    return Path(file);
  }

  // Every state the engine's windows show from now on.
  std::shared_ptr<std::vector<TEngineWindowState>> RecordWindows() {
    auto shown = std::make_shared<std::vector<TEngineWindowState>>();
    SetEngineWindowViewFactory([shown] { return std::make_unique<TRecordingView>(shown); });
    return shown;
  }

  // ---- another user of a table
  void OtherOpens(const std::string& path) {
    const std::uint8_t back = CurrentWorkArea();
    Select(0);
    Use(path);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    other = CurrentWorkArea();
    Select(back);
  }
  bool OtherLocksRecord(std::int32_t recNo) {
    Select(other);
    Go(recNo);
    return RLock();
  }
  bool OtherLocksAppend() {
    Select(other);
    return ALock();
  }
  void OtherUnlocks() {
    Select(other);
    Unlock();
  }

  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (const auto& m : dialogs->messages) texts.push_back(m.text);
    return texts;
  }

  static std::string MdxOf(const std::string& table) { return table.substr(0, table.size() - 4) + ".MDX"; }

  std::vector<std::unique_ptr<TTableComponent>> components;
  std::uint8_t other = 0;
};

}  // namespace fdstest
