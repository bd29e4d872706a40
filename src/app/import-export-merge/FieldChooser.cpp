// The field chooser "Field List Manager".
#include "import-export-merge/FieldChooser.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <exception>

#include "CodePages.h"
#include "Dialogs.h"
#include "SharedState.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "datasets/TableComponent.h"

namespace {

QString FromEngine(const std::string& text) { return QString::fromStdString(AnsiToUtf8(text)); }

QPushButton* SpeedButton(QWidget* parent, const char* caption, int top) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setGeometry(118, top, 30, 24);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The four move buttons share one column between the two lists, at x 118 and 30 pixels wide.
// Auto-default is off, so Enter in the dialog reaches OK, the default button, and not the button
// that last had focus.
TFieldChooser::TFieldChooser(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Field List Manager");
  setFixedSize(266, 247);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  SrcLabel = new QLabel("Fields to Merge", this);
  SrcLabel->setGeometry(8, 6, 104, 16);
  SrcList = new QListWidget(this);
  SrcList->setGeometry(8, 24, 104, 185);
  SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  courier.setBold(true);
  SrcList->setFont(courier);
  SrcList->setDragEnabled(true);
  SrcList->setAcceptDrops(true);
  SrcList->viewport()->setAcceptDrops(true);
  SrcList->setDragDropMode(QAbstractItemView::DragDrop);
  // Dropping into "Fields to Merge" only reorders it. The viewport's event filter takes every drag
  // and drop event itself, and with a copy action the view never deletes the dragged item on its
  // own.
  SrcList->setDefaultDropAction(Qt::CopyAction);
  SrcList->viewport()->installEventFilter(this);

  DstLabel = new QLabel("Fields to Omit", this);
  DstLabel->setGeometry(154, 6, 104, 16);
  DstList = new QListWidget(this);
  DstList->setGeometry(154, 24, 104, 185);
  DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QPalette grey = DstList->palette();
  grey.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
  DstList->setPalette(grey);

  IncludeBtn = SpeedButton(this, ">", 32);
  IncAllBtn = SpeedButton(this, ">>", 60);
  ExcludeBtn = SpeedButton(this, "<", 88);
  ExAllBtn = SpeedButton(this, "<<", 116);
  // "Fields to Omit" starts empty, so "<" and "<<" have nothing to move yet. From then on,
  // SetButtons keeps all four buttons in step with the two lists.
  ExcludeBtn->setEnabled(false);
  ExAllBtn->setEnabled(false);

  OKBtn = new QPushButton("OK", this);
  OKBtn->setGeometry(95, 216, 75, 25);
  OKBtn->setDefault(true);
  OKBtn->setFocus();

  connect(IncludeBtn, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(IncAllBtn, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(ExAllBtn, &QPushButton::clicked, this, [this] { ExcAllBtnClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
}

TFieldChooser::~TFieldChooser() = default;

void TFieldChooser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show the program asks for fills the list; a show coming from the window system does not
  // refill it.
  if (!event->spontaneous()) {
    FormActivate();
    FormShow();
    OKBtn->setFocus();
  }
}

void TFieldChooser::FormActivate() {
  TImportExportMergeWindow* const window = ImportExportMergeWindow;
  TTableComponent* dbf1 = window ? window->dbf1.get() : nullptr;
  TTableComponent* dbf2 = window ? window->dbf2.get() : nullptr;
  // Closing is asked for now and happens once this handler has returned.
  auto requestClose = [this] { QTimer::singleShot(0, this, [this] { accept(); }); };
  bool closing = false;
  if (dbf1 == nullptr || !dbf1->Active()) closing = true;
  if (dbf2 == nullptr || !dbf2->Active()) closing = true;
  if (closing) requestClose();
  try {
    if (FieldDialogMode == "1" && dbf1 != nullptr && dbf1->Active()) {
      for (int n = 1; n <= dbf1->FieldCount(); ++n) SrcList->addItem(FromEngine(dbf1->Field(static_cast<std::uint8_t>(n))));
    } else if (FieldDialogMode == "2" && dbf2 != nullptr) {
      dbf2->SetDbfFileName(window->Db2PathEdit ? window->Db2PathEdit->text().toStdString() : std::string());
      if (!dbf2->Active()) dbf2->Open();
      for (int n = 1; n <= dbf2->FieldCount(); ++n) SrcList->addItem(FromEngine(dbf2->Field(static_cast<std::uint8_t>(n))));
    }
  } catch (const std::exception& e) {
    // The table could not be opened: the choice stays empty.
    if (!closing) requestClose();
    ShowMessageBox(e.what(), windowTitle().toStdString(), MsgIcon::Error);
  }
  SetButtons();
}

void TFieldChooser::done(int result) {
  // closed_ keeps FormClose to one run. A queued accept can follow OK, and without this flag the
  // choice would be appended twice.
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QDialog::done(result);
}

void TFieldChooser::FormClose() {
  // The names are appended to the list already there. Any mode other than "1" writes to
  // Db2FieldList.
  std::vector<std::string>& chosen = FieldDialogMode == "1" ? Db1FieldList : Db2FieldList;
  for (int i = 0; i < SrcList->count(); ++i) chosen.push_back(SrcList->item(i)->text().toStdString());
  // The stored count is the last index of the choice: five fields give 4, and an empty list gives
  // -1.
  const std::int32_t count = SrcList->count() - 1;
  if (FieldDialogMode == "1") Db1ChosenCount = count;
  else if (FieldDialogMode == "2") Db2ChosenCount = count;
  TImportExportMergeWindow* const window = ImportExportMergeWindow;
  // In mode "2", FormActivate opened DB2 from the window's path box; here it is closed again after
  // its fields were read.
  if (window != nullptr && window->dbf2 && window->dbf2->Active()) window->dbf2->Close();
}

// Returns -1 when nothing is selected; SetItem treats -1 as row 0.
int TFieldChooser::GetFirstSelection(const QListWidget& list) {
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->isSelected()) return i;
  }
  return -1;
}

void TFieldChooser::MoveSelected(QListWidget& list, QListWidget& target) {
  // Walking from the last row down means takeItem never shifts a row not yet visited. As a result,
  // the items arrive in reverse order: a selection of a, b, c is appended as c, b, a.
  for (int i = list.count() - 1; i >= 0; --i) {
    if (!list.item(i)->isSelected()) continue;
    QListWidgetItem* item = list.takeItem(i);
    item->setSelected(false);
    target.addItem(item);  // the item travels with whatever it carries
  }
}

// Reselects the row where the first moved item stood, clamped to the new last row. For example, in
// five items with row 4 selected, moving that one item leaves four rows, and the index becomes 3.
// In an empty list, last is -1 and nothing is selected.
void TFieldChooser::SetItem(QListWidget& list, int index) {
  list.setFocus();
  const int last = list.count() - 1;
  if (index == -1) index = 0;
  if (index > last) index = last;
  list.clearSelection();
  if (index >= 0) {
    list.setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  }
  SetButtons();
}

void TFieldChooser::SetButtons() {
  const bool srcEmpty = SrcList->count() == 0;
  const bool dstEmpty = DstList->count() == 0;
  IncludeBtn->setEnabled(!srcEmpty);
  IncAllBtn->setEnabled(!srcEmpty);
  ExcludeBtn->setEnabled(!dstEmpty);
  ExAllBtn->setEnabled(!dstEmpty);
}

void TFieldChooser::IncludeBtnClick() {
  // Read before the move, because the move clears the selection.
  const int index = GetFirstSelection(*SrcList);
  MoveSelected(*SrcList, *DstList);
  SetItem(*SrcList, index);
}

void TFieldChooser::ExcludeBtnClick() {
  const int index = GetFirstSelection(*DstList);
  MoveSelected(*DstList, *SrcList);
  SetItem(*DstList, index);
}

void TFieldChooser::IncAllBtnClick() {
  while (SrcList->count() > 0) DstList->addItem(SrcList->takeItem(0));
  SetItem(*SrcList, 0);
}

void TFieldChooser::ExcAllBtnClick() {
  while (DstList->count() > 0) SrcList->addItem(DstList->takeItem(0));
  SetItem(*DstList, 0);
}

void TFieldChooser::SrcListDragDrop(const QPoint& pos) {
  // Fewer than two items leave nothing to reorder.
  if (SrcList->count() < 2) return;
  QListWidgetItem* under = SrcList->itemAt(pos);
  // A drop below the last item moves the dragged item to the end.
  const int target = under != nullptr ? SrcList->row(under) : SrcList->count() - 1;
  // Only the current item is moved, even when several items are selected.
  const int from = SrcList->currentRow();
  if (from < 0) return;
  QListWidgetItem* item = SrcList->takeItem(from);
  SrcList->insertItem(target, item);
  SrcList->clearSelection();
  SrcList->setCurrentRow(target, QItemSelectionModel::ClearAndSelect);
}

bool TFieldChooser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == SrcList->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        // Returning true in both branches keeps the view's own drag handling from running. A drag
        // that is not accepted here is never dropped.
        if (SrcListDragOver()) {
          auto* over = static_cast<QDropEvent*>(event);
          over->setDropAction(Qt::CopyAction);
          over->accept();
        }
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        SrcListDragDrop(drop->position().toPoint());
        // Not a move: the view would then remove the dragged item itself.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
      }
      default: break;
    }
  }
  // Events of other objects, and other event types on the viewport, take the dialog's default
  // handling.
  return QDialog::eventFilter(watched, event);
}
