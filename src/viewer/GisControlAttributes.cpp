/*
 * Shows one shape's attributes in a two-column grid and stores the values the user edits back into
 * the shape; the free functions above the control check and store attribute text on their own. The
 * grid has the UID in row 0 and one name/value row for each field that is not deleted, excluded or
 * hidden. Fill reads the rows through GisAttributeRows and keeps a copy in shown_. Each edit,
 * whether an item change outside filling or a keystroke in the cell editor, goes through
 * SetEditText, which enables Cancel and enables OK only while every row validates. Save sends only
 * the rows that differ from shown_ to GisStoreAttributes, which checks every row first and undoes
 * earlier stores if the shape throws. Fill, Save and the field commands reach the shape through
 * Shape(), which fetches it again by uid when the layer no longer holds it in memory.
 */
#include "GisControlAttributes.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "Dialogs.h"
#include "GisControlAttributesFrm.h"
#include "GisControlVarious.h"
#include "GisDefs.h"
#include "GisLayerVector.h"
#include "GisResource.h"
#include "GisShape.h"
#include "Variant.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Strips spaces, tabs, CR and LF from both ends; text that is all such characters gives an empty
// string.
std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The number a text names, or false.
bool ParseNumber(const std::string& text, double& value) {
  try {
    value = GisStrToFloat(Trimmed(text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

const char* const kNotStoredCaption = "Attributes";
const char* const kNotStoredText = "The values were not stored:";

// A key that would start typing into a cell: F2, or a character.
bool StartsTyping(const QKeyEvent& event) {
  if (event.key() == Qt::Key_F2) return true;
  // Ctrl, Alt and Meta combinations are shortcuts, not typing; Shift alone still counts, so a
  // capital letter starts an edit.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

std::string GisAttributeValueProblem(const TGIS_LayerVector* layer, const std::string& name,
                                     const std::string& text) {
  // An empty result means the text is acceptable. With no layer, an unknown or deleted field, or
  // blank text, there is nothing to check, so these are also accepted.
  if (layer == nullptr) return std::string();
  const TGIS_FieldInfo* info = layer->FieldInfo(layer->FindFieldIndex(name));
  if (info == nullptr || info->Deleted) return std::string();
  if (Trimmed(text).empty()) return std::string();
  switch (info->FieldType) {
    case gisFieldTypeString: {
      // Measured as the attribute file will hold it: in the layer's code page.
      std::string stored = text;
      // When the layer reads and writes in different code pages, the text is converted first,
      // because one character can take a different number of bytes after conversion.
      if (layer->GetCodePage() != layer->GetOutCodePage())
        stored = GisConvertCodePage(text, layer->GetOutCodePage(), layer->GetCodePage());
      if (stored.size() > static_cast<std::size_t>(GIS_ATTRIBUTE_MAX_TEXT))
        return "the text is " + std::to_string(stored.size()) + " bytes long; a text field holds at most " +
               std::to_string(GIS_ATTRIBUTE_MAX_TEXT);
      return std::string();
    }
    case gisFieldTypeNumber: {
      double v = 0;
      // isfinite rejects infinity and NaN even when the parser accepts them.
      if (!ParseNumber(text, v) || !std::isfinite(v)) return Quoted(text) + " is not a number";
      // With no decimals, a fraction such as "2.5" is refused here rather than silently truncated.
      if (info->NewDecimal == 0 && v != std::trunc(v)) return Quoted(text) + " is not a whole number";
      if (info->NewWidth > 0) {
        // The whole part must fit: the file drops decimals before digits. An
        // integer the field keeps as typed is measured as typed.
        char buf[400];
        std::int64_t whole = 0;
        // For example, with width 5 the text "123456" measures 6 and is refused. For a field with
        // decimals, "12345.67" is measured as "%.0f" gives it, "12346", which is 5 digits. Widths
        // above 20 are compared against 20.
        const int length = info->NewDecimal == 0 && GisWideInteger(Variant(text), whole)
                               ? static_cast<int>(std::to_string(whole).size())
                               : std::snprintf(buf, sizeof buf, "%.0f", v);
        if (length > std::min(info->NewWidth, 20))
          return Quoted(text) + " does not fit the field's width of " + std::to_string(info->NewWidth);
      }
      return std::string();
    }
    case gisFieldTypeFloat: {
      double v = 0;
      if (!ParseNumber(text, v) || !std::isfinite(v)) return Quoted(text) + " is not a number";
      return std::string();
    }
    case gisFieldTypeBoolean: {
      // Only the first character is tested, so "Yes" passes through Y and "true" through T. Blank
      // text has already returned, so text[0] exists.
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      if (std::string("01FNTY").find(c) == std::string::npos)
        return Quoted(text) + " is not a logical value (T, Y, 1 or F, N, 0)";
      return std::string();
    }
    case gisFieldTypeDate: {
      double serial = 0;
      if (!TextToDate(text, serial)) return Quoted(text) + " is not a date";
      int year = 0, month = 0, day = 0;
      DecodeDateSerial(serial, year, month, day);
      // A date is refused when its year falls outside 1 to 9999.
      if (year < 1 || year > 9999) return Quoted(text) + " is not a date the file can hold";
      return std::string();
    }
  }
  return std::string();
}

// Builds one row per visible field in field order. With allowNull a null value shows as empty
// text; without it GetFieldOrDefault supplies the value. Null or empty values become empty strings
// either way.
std::vector<TGIS_AttributeRow> GisAttributeRows(TGIS_Shape* shape, bool allowNull) {
  std::vector<TGIS_AttributeRow> rows;
  if (shape == nullptr || shape->Layer() == nullptr) return rows;
  TGIS_LayerVector* layer = shape->Layer();
  for (std::int32_t i = 0; i < layer->FieldCount(); ++i) {
    const TGIS_FieldInfo* info = layer->FieldInfo(i);
    if (info == nullptr || info->Deleted || info->Excluded || info->Hidden) continue;
    Variant value;
    if (allowNull)
      shape->GetField(info->NewName, value);
    else
      shape->GetFieldOrDefault(info->NewName, value);
    rows.push_back({info->NewName, value.IsNull() || value.IsEmpty() ? std::string() : value.ToString()});
  }
  return rows;
}

// Works in two phases. Every row is validated first and nothing is stored if any row fails, in
// which case all problems are returned. Then SetField runs row by row, and the first exception
// ends the store with that single problem.
std::vector<std::string> GisStoreAttributes(TGIS_Shape* shape, const std::vector<TGIS_AttributeRow>& rows) {
  std::vector<std::string> problems;
  if (shape == nullptr) return problems;
  TGIS_LayerVector* layer = shape->Layer();
  for (const TGIS_AttributeRow& row : rows) {
    const std::string problem = GisAttributeValueProblem(layer, row.Name, row.Value);
    if (!problem.empty()) problems.push_back(row.Name + ": " + problem);
  }
  if (!problems.empty()) return problems;

  // What storing changes, so that a value the shape still refuses takes the
  // ones stored before it back with it.
  const TGIS_VariantList edited = shape->EditedValues() != nullptr ? *shape->EditedValues() : TGIS_VariantList();
  const bool shapeModified = shape->IsModified;
  const bool layerModified = layer != nullptr && layer->IsModified;
  std::vector<std::int32_t> widths;
  if (layer != nullptr)
    for (const auto& f : layer->Fields) widths.push_back(f->NewWidth);
  for (const TGIS_AttributeRow& row : rows) {
    try {
      shape->SetField(row.Name, Variant(row.Value));
    } catch (const std::exception& e) {
      // Restores the recorded state, so rows stored before the failing one are taken back along
      // with any width changes SetField made.
      shape->EnsureEditedValues() = edited;
      shape->IsModified = shapeModified;
      if (layer != nullptr) {
        layer->IsModified = layerModified;
        for (std::size_t i = 0; i < widths.size() && i < layer->Fields.size(); ++i)
          layer->Fields[i]->NewWidth = widths[i];
      }
      problems.push_back(row.Name + ": " + e.what());
      return problems;
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------
// The cells: drawn by the control; Enter, Esc and F1 in the cell editor reach it.

class TGIS_ControlAttributes::CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(TGIS_ControlAttributes* control) : QStyledItemDelegate(control), control_(control) {}

  // All painting is handed to DrawCell; the save and restore keep its pen and font from leaking
  // into the grid's painting.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    control_->DrawCell(*painter, index.column(), index.row(), option.rect,
                       (option.state & QStyle::State_HasFocus) != 0);
    painter->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setFrame(false);
      // Every keystroke counts as an edit of the cell, so the row turns red
      // (and OK off) while the user types.
      const int row = index.row();
      const int col = index.column();
      QObject::connect(line, &QLineEdit::textEdited, control_, [this, line, row, col] {
        // The cell item does not change until the editor commits, so the typed text is kept in
        // editing_ for ValidateRow and DrawCell to read.
        control_->editing_ = {row, line->text().toStdString()};
        control_->SetEditText(col, row);
      });
    }
    return editor;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(watched);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // The data is committed before editing_ is reset and Save runs, so Save reads the typed
          // text from the cell itself.
          emit commitData(editor);
          emit closeEditor(editor, QAbstractItemDelegate::NoHint);
          control_->editing_ = {-1, std::string()};
          control_->Save();
          return true;
        case Qt::Key_Escape:
          // Escape reverts the cell, and Fill then reloads every row from the shape, which drops
          // unsaved edits in the other rows too.
          emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
          control_->editing_ = {-1, std::string()};
          control_->Fill();
          return true;
        case Qt::Key_F1:
          control_->HelpClick();
          return true;
        default:
          break;
      }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  TGIS_ControlAttributes* control_;
};

// ---------------------------------------------------------------------------
// The control

TGIS_ControlAttributes::TGIS_ControlAttributes(QWidget* parent) : QFrame(parent) {
  colorHeader_ = palette().color(QPalette::Button);
  colorGrid_ = palette().color(QPalette::Base);

  // Both headers are hidden: row 0 stands in as the header and DrawCell paints it with
  // colorHeader_. Editing starts off and is turned on by ApplyEditTriggers once a shape is shown.
  grid_ = new TGIS_StringGrid(this);
  grid_->setObjectName("grid");
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setColumnCount(2);
  grid_->setRowCount(2);
  grid_->setColumnWidth(0, 60);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setItemDelegate(new CellDelegate(this));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->hide();
  // The filters send grid key presses and viewport mouse events through eventFilter below.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  grid_->OnColWidthsChanged = [this](TGIS_StringGrid*) { ColWidthsChanged(); };
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // filling_ screens out the itemChanged signals that SetCell raises while the control fills the
    // grid itself, so those changes do not count as edits.
    if (!filling_ && item != nullptr) SetEditText(item->column(), item->row());
  });

  btnOK = new QPushButton(Text(GIS_RS_BTN_OK), this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton(Text(GIS_RS_BTN_CANCEL), this);
  btnCancel->setObjectName("btnCancel");
  for (QPushButton* b : {btnOK, btnCancel}) {
    b->setEnabled(false);
    b->setAutoDefault(false);
  }
  connect(btnOK, &QPushButton::clicked, this, [this] { Save(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Fill(); });

  mnuField = new QMenu(this);
  mnuField->setObjectName("mnuField");
  mnuAdd = mnuField->addAction(Text(GIS_RS_ATTRIBUTES_MNUADD));
  mnuModify = mnuField->addAction(Text(GIS_RS_ATTRIBUTES_MNUMODIFY));
  mnuDelete = mnuField->addAction(Text(GIS_RS_ATTRIBUTES_MNUDELETE));
  // Each menu command runs through RunMenuCommand, which shows any exception as a message box.
  connect(mnuAdd, &QAction::triggered, this, [this] { RunMenuCommand(&TGIS_ControlAttributes::AddFieldClick); });
  connect(mnuModify, &QAction::triggered, this,
          [this] { RunMenuCommand(&TGIS_ControlAttributes::ModifyFieldClick); });
  connect(mnuDelete, &QAction::triggered, this,
          [this] { RunMenuCommand(&TGIS_ControlAttributes::DeleteFieldClick); });
}

TGIS_ControlAttributes::~TGIS_ControlAttributes() = default;

void TGIS_ControlAttributes::SetReadOnly(bool value) {
  readOnly_ = value;
  // An open editor is closed before the triggers change, so no editing can continue in a read-only
  // control.
  grid_->HideEditor();
  ApplyEditTriggers();
  DoLayout();
}

void TGIS_ControlAttributes::ApplyEditTriggers() {
  // Editing stays off when the control is read only or when the layer cannot save its data.
  grid_->setEditTriggers(readOnly_ || !TakesEdits() ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
}

void TGIS_ControlAttributes::SetColorHeader(const QColor& value) {
  colorHeader_ = value;
  grid_->viewport()->update();
  update();
}

void TGIS_ControlAttributes::SetColorGrid(const QColor& value) {
  colorGrid_ = value;
  DoLayout();
  grid_->viewport()->update();
  update();
}

void TGIS_ControlAttributes::ShowShape(TGIS_Shape* shape) {
  // Without an editable shape the control forgets shape, layer and uid and hides the grid. With
  // one, it keeps uid_ so that Shape() can fetch the shape again later.
  TGIS_Shape* editable = shape != nullptr ? shape->MakeEditable() : nullptr;
  if (editable == nullptr) {
    shape_ = nullptr;
    layer_ = nullptr;
    uid_ = 0;
    grid_->HideEditor();
    grid_->hide();
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
  } else {
    shape_ = editable;
    layer_ = editable->Layer();
    uid_ = editable->Uid();
    grid_->show();
    Fill();
  }
  DoLayout();
  update();
}

TGIS_Shape* TGIS_ControlAttributes::Shape() {
  if (shape_ == nullptr || layer_ == nullptr) return nullptr;
  std::int32_t index = 0;
  // The shape pointer is still used only when the layer holds this very object in memory under
  // uid_.
  if (layer_->FindMemoryShape(uid_, index) && layer_->Shapes[static_cast<std::size_t>(index)].get() == shape_)
    return shape_;
  // Saving or reverting the layer drops its in-memory shapes, this one with
  // them: the record is fetched again rather than read through a freed shape.
  TGIS_Shape* fresh = layer_->GetShape(uid_);
  shape_ = fresh != nullptr ? fresh->MakeEditable() : nullptr;
  return shape_;
}

// With no layer there is nothing to refuse, so edits count as taken.
bool TGIS_ControlAttributes::TakesEdits() const { return layer_ == nullptr || layer_->CanSaveData(); }

// Shows why the layer cannot be edited and returns true; it returns false with no message when
// edits are taken.
bool TGIS_ControlAttributes::RefusesEdit() {
  if (TakesEdits()) return false;
  const std::string kind = layer_->FileInfo.empty() ? std::string() : " (" + layer_->FileInfo + ")";
  ShowMessageBox("The layer \"" + layer_->Name() + "\" cannot be edited: its data" + kind +
                     " cannot be saved, so a change would be lost when the map is read again.",
                 kNotStoredCaption, MsgIcon::Information);
  return true;
}

bool TGIS_ControlAttributes::ValidateRow(int row) {
  if (Shape() == nullptr) return false;
  std::string value = CellText(row, 1);
  // The row being typed in is checked against the editor's text, not the value the cell still
  // holds.
  if (editing_.first == row) value = editing_.second;
  return GisAttributeValueValid(layer_, CellText(row, 0), value);
}

std::string TGIS_ControlAttributes::CellText(int row, int col) const {
  const QTableWidgetItem* item = grid_->item(row, col);
  return item != nullptr ? item->text().toStdString() : std::string();
}

void TGIS_ControlAttributes::SetCell(int row, int col, const std::string& text) {
  QTableWidgetItem* item = grid_->item(row, col);
  // Creates the cell item when the row has none yet, so text can be set on any cell.
  if (item == nullptr) {
    item = new QTableWidgetItem();
    grid_->setItem(row, col, item);
  }
  item->setText(Text(text));
}

std::vector<TGIS_AttributeRow> TGIS_ControlAttributes::GridRows() const {
  std::vector<TGIS_AttributeRow> rows;
  // Starts at row 1, so the UID row is never stored.
  for (int row = 1; row < grid_->rowCount(); ++row) rows.push_back({CellText(row, 0), CellText(row, 1)});
  return rows;
}

void TGIS_ControlAttributes::ApplyCellFlags() {
  // filling_ is raised while items are created and flags set so neither counts as an edit. The
  // earlier value is restored because Fill calls this while already filling.
  const bool wasFilling = filling_;
  filling_ = true;
  for (int row = 0; row < grid_->rowCount(); ++row)
    for (int col = 0; col < 2; ++col) {
      if (grid_->item(row, col) == nullptr) SetCell(row, col, std::string());
      Qt::ItemFlags flags = Qt::ItemIsEnabled;
      // Only value cells of editable, non-read-only fields can be selected or edited.
      if (SelectCell(col, row)) flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable;
      grid_->item(row, col)->setFlags(flags);
    }
  filling_ = wasFilling;
}

void TGIS_ControlAttributes::Fill() {
  grid_->HideEditor();
  editing_ = {-1, std::string()};
  btnOK->setEnabled(false);
  filling_ = true;
  TGIS_Shape* shape = Shape();
  if (shape != nullptr) {
    const std::vector<TGIS_AttributeRow> rows = GisAttributeRows(shape, allowNull_);
    // One row per field plus row 0 for the UID.
    grid_->setRowCount(static_cast<int>(rows.size()) + 1);
    SetCell(0, 0, "UID");
    SetCell(0, 1, std::to_string(shape->Uid()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SetCell(static_cast<int>(i) + 1, 0, rows[i].Name);
      SetCell(static_cast<int>(i) + 1, 1, rows[i].Value);
    }
    // shown_ keeps exactly what was displayed, so that Save can tell which rows the user changed.
    shown_ = rows;
  } else {
    grid_->setRowCount(1);
    SetCell(0, 0, "UID");
    SetCell(0, 1, std::string());
    shown_.clear();
  }
  ApplyCellFlags();
  // The first value cell is where the keyboard starts.
  if (grid_->currentRow() < 1 && SelectCell(1, 1)) grid_->setCurrentCell(1, 1);
  filling_ = false;
  btnOK->setEnabled(false);
  btnCancel->setEnabled(false);
  DoLayout();
  grid_->viewport()->update();
}

bool TGIS_ControlAttributes::AllRowsValid() {
  for (int row = 1; row < grid_->rowCount(); ++row)
    if (!ValidateRow(row)) return false;
  return true;
}

// The cell arguments are unused; each edit validates every row again, so OK reflects the whole
// grid.
void TGIS_ControlAttributes::SetEditText(int /*col*/, int /*row*/) {
  btnCancel->setEnabled(true);
  btnOK->setEnabled(AllRowsValid());
  grid_->viewport()->update();
}

void TGIS_ControlAttributes::Save() {
  TGIS_Shape* shape = Shape();
  if (shape == nullptr) return;
  grid_->HideEditor();
  editing_ = {-1, std::string()};
  // Only what the user changed is stored: writing back every shown text
  // would turn an empty value shown as its type's default into that default.
  std::vector<TGIS_AttributeRow> changed;
  for (const TGIS_AttributeRow& row : GridRows()) {
    const auto shown = std::find_if(shown_.begin(), shown_.end(),
                                    [&](const TGIS_AttributeRow& s) { return s.Name == row.Name; });
    // A row whose name is not in shown_ counts as changed. For example, a null value shown as ""
    // and left alone is not stored, so it does not become the type's default.
    if (shown == shown_.end() || shown->Value != row.Value) changed.push_back(row);
  }
  // The refusal message appears only when something changed, and the grid is then reloaded from
  // the shape.
  if (!changed.empty() && RefusesEdit()) {
    Fill();
    return;
  }
  const std::vector<std::string> problems = GisStoreAttributes(shape, changed);
  // On problems the grid keeps the user's text and both buttons keep their state, so the user can
  // correct the values or cancel.
  if (!problems.empty()) {
    std::string text = kNotStoredText;
    for (const std::string& p : problems) text += "\n" + p;
    ShowMessageBox(text, kNotStoredCaption, MsgIcon::Error);
    grid_->viewport()->update();
    return;
  }
  // The stored values become the new baseline for the next Save.
  shown_ = GridRows();
  shape->Invalidate(true);
  btnOK->setEnabled(false);
  btnCancel->setEnabled(false);
}

void TGIS_ControlAttributes::HelpClick() {
  if (OnHelp) OnHelp(grid_, objectName().toStdString());
}

void TGIS_ControlAttributes::GridKeyDown(QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape:
      Fill();
      event.accept();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Save();
      event.accept();
      break;
    case Qt::Key_F1:
      HelpClick();
      event.accept();
      break;
    default:
      // On a layer that cannot save, a typed character or F2 brings up the refusal message and is
      // consumed. Other keys are ignored so the grid handles them.
      if (!readOnly_ && StartsTyping(event) && RefusesEdit()) {
        event.accept();
        break;
      }
      event.ignore();
      break;
  }
}

void TGIS_ControlAttributes::GridMouseDown(Qt::MouseButton button, const QPoint& point) {
  // menuField_ is cleared on every press, so a field command only acts on the field picked by the
  // latest right-click.
  menuField_.clear();
  if (!allowRestructure_ || readOnly_ || button != Qt::RightButton) return;
  const int col = grid_->columnAt(point.x());
  const int row = grid_->rowAt(point.y());
  // Clicks on the value column or the UID row open no menu. A click below the last row gives row
  // -1, which offers only Add.
  if (col == 1 || row == 0) return;
  if (RefusesEdit()) return;
  const bool dataRow = row > 0;
  if (dataRow) menuField_ = CellText(row, 0);
  mnuModify->setEnabled(dataRow);
  mnuDelete->setEnabled(dataRow);
  mnuAdd->setEnabled(true);
  if (Shape() != nullptr) mnuField->popup(grid_->viewport()->mapToGlobal(point));
}

bool TGIS_ControlAttributes::SelectCell(int col, int row) {
  // Only value cells of real rows on an editable layer qualify, and then only for a field that
  // exists, is not deleted and is not read only.
  if (col != 1 || row < 1 || layer_ == nullptr || !TakesEdits()) return false;
  const TGIS_FieldInfo* info = layer_->FieldInfo(layer_->FindFieldIndex(CellText(row, 0)));
  return info != nullptr && !info->Deleted && !info->ReadOnly;
}

void TGIS_ControlAttributes::ColWidthsChanged() { DoLayout(); }

void TGIS_ControlAttributes::DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool focused) {
  painter.fillRect(rect, row == 0 ? colorHeader_ : colorGrid_);
  QColor textColor = palette().color(QPalette::WindowText);
  // Each paint validates the value cell again, so an invalid value turns red while it is still
  // being typed.
  if (col == 1 && row > 0 && shape_ != nullptr && !ValidateRow(row)) textColor = QColor(0xFF, 0, 0);
  painter.setPen(textColor);
  painter.setFont(font());
  const QRect textRect = rect.adjusted(2, 2, 0, 0);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text(CellText(row, col)));
  if (focused) {
    QStyleOptionFocusRect option;
    option.initFrom(grid_);
    option.rect = rect;
    option.backgroundColor = colorGrid_;
    grid_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, grid_);
  }
}

// Field commands can throw from the layer; the error is shown to the user instead of leaving the
// slot.
void TGIS_ControlAttributes::RunMenuCommand(void (TGIS_ControlAttributes::*command)()) {
  try {
    (this->*command)();
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), kNotStoredCaption, MsgIcon::Error);
  }
}

void TGIS_ControlAttributes::AddFieldClick() {
  if (Shape() == nullptr || !allowRestructure_) return;
  if (RefusesEdit()) return;
  TGIS_ControlAttributesFrm dlg(this);
  if (dlg.ExecuteAdd(layer_, OnHelp) == QDialog::Accepted) {
    const TGIS_FieldInfo& info = dlg.FieldInfo();
    layer_->AddField(info.NewName, info.FieldType, info.NewWidth, info.NewDecimal);
    const int row = grid_->rowCount();
    filling_ = true;
    grid_->setRowCount(row + 1);
    SetCell(row, 0, info.NewName);
    SetCell(row, 1, std::string());
    filling_ = false;
    // The new field gets an empty baseline in shown_, so its empty value is not stored as a
    // change.
    shown_.push_back({info.NewName, std::string()});
    ApplyCellFlags();
    grid_->scrollToBottom();
  }
  DoLayout();
}

void TGIS_ControlAttributes::ModifyFieldClick() {
  if (Shape() == nullptr || !allowRestructure_) return;
  if (RefusesEdit()) return;
  TGIS_ControlAttributesFrm dlg(this);
  if (dlg.ExecuteModify(layer_, menuField_, OnHelp) == QDialog::Accepted) {
    const TGIS_FieldInfo& info = dlg.FieldInfo();
    // The grid row and the shown_ entry are renamed too, so Save still matches the row to its
    // shown value after the rename.
    layer_->ModifyField(menuField_, info.NewName, info.NewWidth, info.NewDecimal);
    for (int row = 1; row < grid_->rowCount(); ++row)
      if (CellText(row, 0) == menuField_) {
        filling_ = true;
        SetCell(row, 0, info.NewName);
        filling_ = false;
        break;
      }
    for (TGIS_AttributeRow& s : shown_)
      if (s.Name == menuField_) {
        s.Name = info.NewName;
        break;
      }
    menuField_ = info.NewName;
    ApplyCellFlags();
  }
  DoLayout();
}

void TGIS_ControlAttributes::DeleteFieldClick() {
  if (Shape() == nullptr || !allowRestructure_) return;
  if (RefusesEdit()) return;
  TGIS_ControlAttributesFrm dlg(this);
  if (dlg.ExecuteDelete(layer_, menuField_, OnHelp) == QDialog::Accepted) {
    // The row and its shown_ entry are removed together; menuField_ is cleared because the field
    // no longer exists.
    layer_->DeleteField(menuField_);
    for (int row = 1; row < grid_->rowCount(); ++row)
      if (CellText(row, 0) == menuField_) {
        grid_->DeleteRow(row);
        break;
      }
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                [&](const TGIS_AttributeRow& s) { return s.Name == menuField_; }),
                 shown_.end());
    menuField_.clear();
  }
  DoLayout();
}

void TGIS_ControlAttributes::DoLayout() {
  grid_->setFont(font());
  QPalette gridPalette = grid_->palette();
  gridPalette.setColor(QPalette::Base, colorGrid_);
  grid_->setPalette(gridPalette);
  grid_->setFrameShape(frameShape() == QFrame::NoFrame ? QFrame::NoFrame : QFrame::StyledPanel);
  btnOK->setFont(font());
  btnCancel->setFont(font());

  const QFontMetrics fm(font());
  const int buttonWidth =
      std::max(fm.horizontalAdvance(btnOK->text()), fm.horizontalAdvance(btnCancel->text())) + 14;
  const int buttonHeight = fm.height() + 6;
  const QRect client = contentsRect();
  const int top = client.top();
  // A layer that takes no edits gets no OK and Cancel either.
  const bool buttons = !readOnly_ && TakesEdits();
  int gridHeight = client.height();
  if (buttons) gridHeight -= buttonHeight + 4;
  grid_->setGeometry(client.left(), top, client.width(), std::max(gridHeight, 0));

  // The two buttons are centred with 4 pixels between them. For example, with a client width of
  // 300 and a button width of 60, OK starts 88 pixels in and Cancel starts at 152.
  const int okLeft = client.left() + (client.width() - 2 * buttonWidth - 4) / 2;
  // Buttons sit 2 pixels above the client's bottom edge.
  const int buttonTop = client.bottom() + 1 - 2 - buttonHeight;
  btnOK->setGeometry(okLeft, buttonTop, buttonWidth, buttonHeight);
  btnCancel->setGeometry(okLeft + buttonWidth + 4, buttonTop, buttonWidth, buttonHeight);
  btnOK->setVisible(buttons);
  btnCancel->setVisible(buttons);

  // Every row gets the font height plus 4 pixels, and the sizes are applied again whenever the
  // font changes.
  const int rowHeight = fm.height() + 4;
  grid_->verticalHeader()->setMinimumSectionSize(rowHeight);
  grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
  for (int row = 0; row < grid_->rowCount(); ++row) grid_->setRowHeight(row, rowHeight);

  // The layout runs while the user types, so it leaves an open cell editor alone.
  if (grid_->rowCount() > 1 && shape_ != nullptr)
    ApplyEditTriggers();
  else
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TGIS_ControlAttributes::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  DoLayout();
}

void TGIS_ControlAttributes::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  DoLayout();
}

void TGIS_ControlAttributes::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) DoLayout();
}

bool TGIS_ControlAttributes::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    GridKeyDown(*key);
    // A key GridKeyDown accepted is consumed. Any other key is marked accepted again and passed
    // on, so the table handles it normally.
    if (key->isAccepted()) return true;
    key->accept();
    return false;
  }
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick && !readOnly_) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // On a layer that cannot save, a double-click on a value cell shows the refusal and is
    // swallowed before an editor opens.
    if (grid_->columnAt(at.x()) == 1 && grid_->rowAt(at.y()) > 0 && RefusesEdit()) return true;
  }
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    GridMouseDown(mouse->button(), mouse->position().toPoint());
    // Right presses are consumed after opening the menu, so they do not change the grid's
    // selection.
    return mouse->button() == Qt::RightButton;
  }
  return QFrame::eventFilter(watched, event);
}
