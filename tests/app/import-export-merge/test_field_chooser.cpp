// The field chooser: moving fields between "Fields to Merge" and "Fields to
// Omit", reordering by a drop, and the choice it hands back on closing.
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppTestUtil.h"
#include "import-export-merge/FieldChooser.h"
#include "SharedState.h"

namespace {

// Returns each row's text from top to bottom as std::string, so a failed EXPECT_EQ prints the
// whole list.
std::vector<std::string> Items(const QListWidget& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
  return out;
}

// Returns the indexes of the selected rows in ascending order; an empty vector means nothing is
// selected.
std::vector<int> Selected(const QListWidget& list) {
  std::vector<int> out;
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->isSelected()) out.push_back(i);
  return out;
}

// Each test gets a fresh chooser whose "Fields to Merge" list (SrcList) holds A, B, C and D, with
// nothing moved yet.
class FieldChooser : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // These lists outlive a single test, so they are cleared to keep one test's choice out of the
    // next.
    Db1FieldList.clear();
    Db2FieldList.clear();
    // Mode "1" makes closing write Db1FieldList and Db1ChosenCount; any other mode writes the Db2
    // pair, as the closing test checks.
    FieldDialogMode = "1";
    dlg = std::make_unique<TFieldChooser>(nullptr);
    for (const char* name : {"A", "B", "C", "D"}) dlg->SrcList->addItem(name);
    // Called after the items are added, so that ">" and ">>" start enabled and "<" and "<<" start
    // disabled.
    dlg->SetButtons();
  }
  // Clears the selection first, so each step starts from exactly the listed rows; an empty vector
  // leaves nothing selected.
  void Select(QListWidget& list, std::vector<int> rows) {
    list.clearSelection();
    for (int r : rows) list.item(r)->setSelected(true);
  }
  std::unique_ptr<TFieldChooser> dlg;
};

}  // namespace

TEST_F(FieldChooser, StartsWithEverythingToMergeAndTheBackButtonsDisabled) {
  EXPECT_EQ(dlg->windowTitle(), "Field List Manager");
  EXPECT_TRUE(dlg->IncludeBtn->isEnabled());
  EXPECT_TRUE(dlg->IncAllBtn->isEnabled());
  EXPECT_FALSE(dlg->ExcludeBtn->isEnabled());
  EXPECT_FALSE(dlg->ExAllBtn->isEnabled());
  EXPECT_EQ(dlg->IncludeBtn->text(), ">");
  EXPECT_EQ(dlg->IncAllBtn->text(), ">>");
  EXPECT_EQ(dlg->ExcludeBtn->text(), "<");
  EXPECT_EQ(dlg->ExAllBtn->text(), "<<");
}

TEST_F(FieldChooser, MovesBetweenTheListsAsTheButtonsSay) {
  // Each step acts on the lists left by the step before it, so the order of the table matters.
  struct Step {
    const char* what;
    std::vector<int> selectSrc, selectDst;
    void (TFieldChooser::*press)();
    std::vector<std::string> src, dst;
    std::vector<int> srcSelected, dstSelected;
    bool include, exclude;  // ">"/">>" and "<"/"<<" enabled afterwards
  };
  // Several items moved together arrive in reverse order; the selection
  // then sits where the first moved item was, or on the last item.
  const Step steps[] = {
      {"B and D out", {1, 3}, {}, &TFieldChooser::IncludeBtnClick, {"A", "C"}, {"D", "B"}, {1}, {}, true, true},
      {"D back", {}, {0}, &TFieldChooser::ExcludeBtnClick, {"A", "C", "D"}, {"B"}, {}, {0}, true, true},
      {"all out", {}, {}, &TFieldChooser::IncAllBtnClick, {}, {"B", "A", "C", "D"}, {}, {}, false, true},
      {"all back", {}, {}, &TFieldChooser::ExcAllBtnClick, {"B", "A", "C", "D"}, {}, {}, {}, true, false},
      {"last one out", {3}, {}, &TFieldChooser::IncludeBtnClick, {"B", "A", "C"}, {"D"}, {2}, {}, true, true},
      {"nothing selected", {}, {}, &TFieldChooser::IncludeBtnClick, {"B", "A", "C"}, {"D"}, {0}, {}, true, true},
  };
  // For example, the first step selects rows 1 and 3 (B and D) and presses ">". DstList becomes D,
  // B and SrcList becomes A, C, with row 1 (C) selected where B was.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Select(*dlg->SrcList, s.selectSrc);
    Select(*dlg->DstList, s.selectDst);
    ((*dlg).*s.press)();
    EXPECT_EQ(Items(*dlg->SrcList), s.src);
    EXPECT_EQ(Items(*dlg->DstList), s.dst);
    // An empty expected selection means the selection is not checked at all, not that nothing is
    // selected.
    if (!s.srcSelected.empty()) {
      EXPECT_EQ(Selected(*dlg->SrcList), s.srcSelected);
    }
    if (!s.dstSelected.empty()) {
      EXPECT_EQ(Selected(*dlg->DstList), s.dstSelected);
    }
    EXPECT_EQ(dlg->IncludeBtn->isEnabled(), s.include);
    EXPECT_EQ(dlg->IncAllBtn->isEnabled(), s.include);
    EXPECT_EQ(dlg->ExcludeBtn->isEnabled(), s.exclude);
    EXPECT_EQ(dlg->ExAllBtn->isEnabled(), s.exclude);
  }
}

TEST_F(FieldChooser, ADropMovesTheFocusedFieldToTheItemUnderThePoint) {
  // The dialog is given a size so that visualItemRect returns real positions inside the viewport.
  dlg->resize(266, 247);
  dlg->SrcList->setCurrentRow(0);
  // The current row 0 (A) is dropped on row 2's centre, giving B, C, A, D, with A selected at row
  // 2.
  dlg->SrcListDragDrop(dlg->SrcList->visualItemRect(dlg->SrcList->item(2)).center());
  EXPECT_EQ(Items(*dlg->SrcList), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(Selected(*dlg->SrcList), std::vector<int>{2});
  // Below the items: to the end.
  dlg->SrcList->setCurrentRow(1);
  // This point lies below every row, so the current row 1 (C) goes to the end: B, A, D, C, with
  // row 3 selected.
  dlg->SrcListDragDrop(QPoint(5, dlg->SrcList->viewport()->height() - 2));
  EXPECT_EQ(Items(*dlg->SrcList), (std::vector<std::string>{"B", "A", "D", "C"}));
  EXPECT_EQ(Selected(*dlg->SrcList), std::vector<int>{3});
  // One item: nothing to reorder.
  dlg->SrcList->clear();
  dlg->SrcList->addItem("ONLY");
  dlg->SrcList->setCurrentRow(0);
  // With a single item, any drop point leaves the list as it was.
  dlg->SrcListDragDrop(QPoint(5, 5));
  EXPECT_EQ(Items(*dlg->SrcList), std::vector<std::string>{"ONLY"});
}

TEST_F(FieldChooser, ClosingHandsBackTheFieldsToMergeInOrder) {
  struct Case {
    const char* mode;
    std::vector<int> omit;
    std::vector<std::string> chosen;
    std::int32_t count;
  };
  // In mode "1", omitting B leaves A, C, D chosen with a count of 2. In mode "2", omitting all
  // four leaves the Db2 list empty with a count of -1.
  for (const Case& c : {Case{"1", {1}, {"A", "C", "D"}, 2}, Case{"2", {0, 1, 2, 3}, {}, -1}}) {
    SCOPED_TRACE(c.mode);
    // A new dialog is built for each case, so that both cases start from the same four fields.
    TFieldChooser d(nullptr);
    for (const char* name : {"A", "B", "C", "D"}) d.SrcList->addItem(name);
    FieldDialogMode = c.mode;
    Select(*d.SrcList, c.omit);
    d.IncludeBtnClick();
    d.done(QDialog::Accepted);
    d.done(QDialog::Accepted);  // closing twice hands back once
    // The mode picks which list and count to check, matching where closing wrote its choice.
    EXPECT_EQ(FieldDialogMode == "1" ? Db1FieldList : Db2FieldList, c.chosen);
    EXPECT_EQ(FieldDialogMode == "1" ? Db1ChosenCount : Db2ChosenCount, c.count);
  }
}
