#pragma once
// The field chooser of the Import-Export-Merge tool, "Field List Manager":
// the fields of DB1 or DB2 in two lists, "Fields to Merge" (in merge order,
// reordered by dragging) and "Fields to Omit", moved between them with
// ">", ">>", "<" and "<<". It reaches the tables through the window's
// shared reference `ImportExportMergeWindow` and hands the choice back
// through the shared globals (FieldDialogMode, Db1FieldList/Db2FieldList,
// Db1ChosenCount/Db2ChosenCount).
// Any way of closing takes "Fields to Merge" as the choice.
#include <QDialog>

class QLabel;
class QListWidget;
class QPoint;
class QPushButton;

class TFieldChooser : public QDialog {
 public:
  explicit TFieldChooser(QWidget* owner);
  ~TFieldChooser() override;

  void FormActivate();
  void FormShow() {}
  void FormClose();
  void IncludeBtnClick();
  void ExcludeBtnClick();
  void IncAllBtnClick();
  void ExcAllBtnClick();
  // A drag over "Fields to Merge" is always accepted.
  bool SrcListDragOver() const { return true; }
  // Moves the focused item to the item under the point (the last item below them).
  void SrcListDragDrop(const QPoint& pos);

  // Selected items, last to first, appended to the target and removed.
  static void MoveSelected(QListWidget& list, QListWidget& target);
  void SetItem(QListWidget& list, int index);
  static int GetFirstSelection(const QListWidget& list);
  void SetButtons();

  void done(int result) override;

  QLabel* SrcLabel = nullptr;
  QLabel* DstLabel = nullptr;
  QListWidget* SrcList = nullptr;
  QListWidget* DstList = nullptr;
  QPushButton* IncludeBtn = nullptr;
  QPushButton* IncAllBtn = nullptr;
  QPushButton* ExcludeBtn = nullptr;
  QPushButton* ExAllBtn = nullptr;
  QPushButton* OKBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool closed_ = false;
};
