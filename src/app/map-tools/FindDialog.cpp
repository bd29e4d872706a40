// The Find dialog: its layout, the search and the taking back of its marks.
#include "map-tools/FindDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisSqlQuery.h"
#include "GisViewerWnd.h"
#include "SharedState.h"
#include "OrvaneApplication.h"
#include "QtModal.h"

const TSearchColorItem kSearchColors[9] = {
    {"None", 0x1FFFFFFF}, {"Yellow", 0x00FFFF}, {"Red", 0x0000FF},    {"Blue", 0xFF0000},  {"Green", 0x008000},
    {"Silver", 0xC0C0C0}, {"Gray", 0x808080},   {"Black", 0x000000}, {"White", 0xFFFFFF},
};

TColor SearchColorByName(const std::string& name, TColor fallback) {
  for (const TSearchColorItem& item : kSearchColors)
    if (name == item.name) return item.value;
  return fallback;
}

std::string SearchCondition(const std::string& field, const std::string& op, const std::string& value) {
  return field + op + GisSqlQuotedText(value);
}

QIcon FindIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x6B, 0x45, 0x1E), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.setBrush(QColor(0xCF, 0xE8, 0xFA));
  p.drawEllipse(QRectF(3, 3, 13, 13));
  p.end();
  return QIcon(pixmap);
}

namespace {

// The colours the lists show when the dialog is shown.
constexpr const char* kAreaColorShown = "Yellow";
constexpr const char* kObjectColorShown = "Red";
// The list-index error of a legend index beyond the layer list.
[[noreturn]] void RaiseListIndex(std::int32_t index) {
  throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TFindDialog::TFindDialog(TGIS_ViewerWnd* map, QWidget* owner) : QDialog(owner), map_(map) {
  setObjectName("FindDialog");
  setWindowTitle("Find");
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setModal(false);
  BuildControls();
  setFixedSize(490, 294);
}

// The marks stay as they are: the dialog is freed with its owner, when the
// map and its layers are gone or going.
TFindDialog::~TFindDialog() = default;

void TFindDialog::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QWidget(this);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(10, 8, 10, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(5);
  outer->addWidget(body, 1);

  auto label = [body](const char* text) { return new QLabel(text, body); };

  // Row 0: the layer and the extent.
  auto* layerRow = new QHBoxLayout;
  layerRow->addWidget(label("Layer "));
  cbLayer = new QComboBox(body);
  cbLayer->setObjectName("cbLayer");
  cbLayer->setMinimumWidth(150);
  layerRow->addWidget(cbLayer, 1);
  grid->addLayout(layerRow, 0, 0, 1, 2);
  rgExtent = new QGroupBox(body);
  rgExtent->setObjectName("rgExtent");
  auto* extentRow = new QHBoxLayout(rgExtent);
  extentRow->setContentsMargins(6, 2, 6, 2);
  rgExtentVisible = new QRadioButton("Visible Extent", rgExtent);
  rgExtentFull = new QRadioButton("Full Extent", rgExtent);
  rgExtentVisible->setChecked(true);
  extentRow->addWidget(rgExtentVisible);
  extentRow->addWidget(rgExtentFull);
  grid->addWidget(rgExtent, 0, 2, 1, 2);

  // Rows 1-2: field, operation, value and the Find button.
  grid->addWidget(label("Fields"), 1, 0);
  grid->addWidget(label("Operation"), 1, 1);
  grid->addWidget(label("Value"), 1, 2);
  cbField = new QComboBox(body);
  cbField->setObjectName("cbField");
  cbOperation = new QComboBox(body);
  cbOperation->setObjectName("cbOperation");
  cbOperation->setEditable(true);
  cbOperation->addItems({"=", "<>", ">", "<", ">=", "<=", " like "});
  // Showing "=" without any entry chosen; the text shown is the operator.
  cbOperation->setCurrentIndex(-1);
  cbOperation->setEditText("=");
  eValue = new QLineEdit(body);
  eValue->setObjectName("eValue");
  btnSearch = new QToolButton(body);
  btnSearch->setObjectName("btnSearch");
  btnSearch->setText("Find");
  btnSearch->setFont(QFont("Verdana"));
  btnSearch->setCursor(Qt::PointingHandCursor);
  btnSearch->setIcon(FindIcon());
  btnSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnSearch->setEnabled(false);
  grid->addWidget(cbField, 2, 0);
  grid->addWidget(cbOperation, 2, 1);
  grid->addWidget(eValue, 2, 2);
  grid->addWidget(btnSearch, 2, 3);

  // Rows 3-6: the active and the previous query.
  grid->addWidget(label("Active Query"), 3, 0, 1, 4);
  ActiveQueryEdit = new QLineEdit(body);
  ActiveQueryEdit->setObjectName("ActiveQueryEdit");
  grid->addWidget(ActiveQueryEdit, 4, 0, 1, 4);
  grid->addWidget(label("Previous Query"), 5, 0, 1, 4);
  PreviousQueryEdit = new QLineEdit(body);
  PreviousQueryEdit->setObjectName("PreviousQueryEdit");
  grid->addWidget(PreviousQueryEdit, 6, 0, 1, 4);

  // Row 7: flashing and the count.
  FlashSelectedCheckBox = new QCheckBox("Flash selected objects", body);
  grid->addWidget(FlashSelectedCheckBox, 7, 0, 1, 2);
  grid->addWidget(label("Objects Found "), 7, 2, Qt::AlignRight);
  ObjectsFoundEdit = new QLineEdit(body);
  ObjectsFoundEdit->setObjectName("ObjectsFoundEdit");
  grid->addWidget(ObjectsFoundEdit, 7, 3);

  // Rows 8-9: the selection's look and the revert button.
  grid->addWidget(label("Selection Transparency"), 8, 0);
  TransparencyEdit = new QLineEdit("50", body);
  TransparencyEdit->setObjectName("TransparencyEdit");
  TransparencyEdit->setMaximumWidth(44);
  grid->addWidget(TransparencyEdit, 8, 1, Qt::AlignLeft);
  grid->addWidget(label("Selection Area Color"), 8, 2, Qt::AlignRight);
  AreaColorComboBox = new QComboBox(body);
  AreaColorComboBox->setObjectName("AreaColorComboBox");
  AreaColorComboBox->setEditable(true);
  grid->addWidget(AreaColorComboBox, 8, 3);
  RevertSelectedButton = new QPushButton("RevertSelected", body);
  RevertSelectedButton->setObjectName("RevertSelectedButton");
  RevertSelectedButton->setToolTip("remove all selections from active layer");
  // Enter in the edits searches; it never presses this button.
  RevertSelectedButton->setAutoDefault(false);
  grid->addWidget(RevertSelectedButton, 9, 0);
  grid->addWidget(label("Selection Object Color"), 9, 2, Qt::AlignRight);
  ObjectColorComboBox = new QComboBox(body);
  ObjectColorComboBox->setObjectName("ObjectColorComboBox");
  ObjectColorComboBox->setEditable(true);
  grid->addWidget(ObjectColorComboBox, 9, 3);
  for (const TSearchColorItem& item : kSearchColors) {
    AreaColorComboBox->addItem(item.name);
    ObjectColorComboBox->addItem(item.name);
  }
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 3);
  grid->setColumnStretch(3, 2);
  grid->setRowStretch(10, 1);

  stsBar = new QStatusBar(this);
  stsBar->setObjectName("stsBar");
  stsBar->setSizeGripEnabled(false);
  LayerCaptionPanel = new QLabel(" Layer :", stsBar);
  LayerCaptionPanel->setFixedWidth(50);
  LayerCaptionPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  LayerNamePanel = new QLabel(stsBar);
  stsBar->addWidget(LayerCaptionPanel, 0);
  stsBar->addWidget(LayerNamePanel, 1);
  outer->addWidget(stsBar, 0);

  connect(cbLayer, &QComboBox::activated, this, [this] { Guarded([this] { cbLayerChange(); }); });
  connect(btnSearch, &QToolButton::clicked, this, [this] { Guarded([this] { btnSearchClick(); }); });
  connect(eValue, &QLineEdit::returnPressed, this, [this] { Guarded([this] { btnSearchClick(); }); });
  connect(RevertSelectedButton, &QPushButton::clicked, this, [this] { Guarded([this] { RevertSelectedClick(); }); });
}

void TFindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TFindDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Only a real closing: the window system hiding it with a minimised owner
  // takes nothing back.
  if (!event->spontaneous()) Guarded([this] { FormHide(); });
}

// ---------------------------------------------------------------------------
// Handlers

void TFindDialog::FormShow() {
  if (map_ == nullptr || map_->IsEmpty()) return;
  AreaColorComboBox->setCurrentIndex(AreaColorComboBox->findText(kAreaColorShown));
  ObjectColorComboBox->setCurrentIndex(ObjectColorComboBox->findText(kObjectColorShown));
  cbLayer->clear();
  cbField->clear();
  for (int i = 0; i < map_->LayerCount(); ++i)
    if (auto* layer = dynamic_cast<TGIS_LayerVector*>(map_->LayerAt(i)))
      cbLayer->addItem(QString::fromStdString(layer->Name()), i);
  if (cbLayer->count() > 0) {
    cbLayer->setCurrentIndex(0);
    if (SelectedLayerIndex < 0 || SelectedLayerIndex >= cbLayer->count()) {
      cbLayer->setCurrentIndex(-1);
      RaiseListIndex(SelectedLayerIndex);
    }
    cbLayer->setCurrentIndex(SelectedLayerIndex);
    cbLayerChange();
    btnSearch->setEnabled(true);
  }
  LayerNamePanel->setText(cbLayer->currentText());
}

TGIS_LayerVector* TFindDialog::ChosenLayer() const {
  if (map_ == nullptr || cbLayer->currentIndex() < 0) return nullptr;
  // The entry keeps the layer's place in the map; a layer removed since
  // leaves a place that holds another layer or none.
  return dynamic_cast<TGIS_LayerVector*>(map_->LayerAt(cbLayer->currentData().toInt()));
}

void TFindDialog::cbLayerChange() {
  cbField->clear();
  TGIS_LayerVector* layer = ChosenLayer();
  if (layer == nullptr) return;
  for (std::int32_t i = 0; i < layer->FieldCount(); ++i) {
    const TGIS_FieldInfo* field = layer->FieldInfo(i);
    if (field != nullptr && !field->Deleted) cbField->addItem(QString::fromStdString(field->NewName));
  }
  if (cbField->count() > 0) cbField->setCurrentIndex(0);
  LayerNamePanel->setText(QString::fromStdString(layer->Name()));
}

void TFindDialog::btnSearchClick() {
  // One search at a time, and none inside a paint of the map (a search
  // would take the layer's cursor from under the paint).
  if (searching_ || map_ == nullptr || map_->IsPainting()) return;
  TGIS_LayerVector* layer = ChosenLayer();
  if (layer == nullptr || eValue->text().isEmpty()) return;
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(searching_);

  const TGIS_Extent extent = rgExtentFull->isChecked() ? GisWorldExtent() : map_->GetVisibleExtent();
  const std::string condition = SearchCondition(cbField->currentText().toStdString(),
                                                cbOperation->currentText().toStdString(), eValue->text().toStdString());
  const std::string query = ActiveQueryEdit->text().isEmpty() ? condition : ActiveQueryEdit->text().toStdString();
  // A query that does not compile would match nothing and pass for "no
  // match": it is told as the error it is, before the map's selection or
  // either query box changes.
  TGIS_SqlQuery compiled;
  if (compiled.Prepare(query) >= 0) throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, query);
  if (ActiveQueryEdit->text().isEmpty()) ActiveQueryEdit->setText(QString::fromStdString(condition));

  // Esc on the dialog stops the search: in the layer's search, and while the
  // shapes found are marked after the shape it is on (see below).
  bool stopped = false;
  const TEscWatch escStops(this, &stopped);

  // The found shapes first, then the marking: marking, flashing and the
  // pending messages never run inside the layer's search, where a repaint
  // would take the layer's cursor. Only the map's hourglass polls there
  // (everything but Esc waits), so that the search of a large layer shows
  // the wait cursor and can be stopped, also by Esc on the main window.
  std::vector<std::int32_t> uids;
  {
    struct THourglass {
      TGIS_ViewerWnd& map;
      explicit THourglass(TGIS_ViewerWnd& m) : map(m) { map.HourglassPrepare(); }
      ~THourglass() { map.HourglassRelease(); }
      THourglass(const THourglass&) = delete;
      THourglass& operator=(const THourglass&) = delete;
    } hourglass(*map_);
    for (TGIS_Shape* s = layer->FindFirst(extent, query, nullptr, std::string(), true); s != nullptr;
         s = layer->FindNext()) {
      uids.push_back(s->Uid());
      if (map_->HourglassShake() || stopped) {
        stopped = true;
        break;
      }
    }
  }

  const TColor areaColor = SearchColorByName(AreaColorComboBox->currentText().toStdString(), kSearchColors[1].value);
  const TColor objectColor =
      SearchColorByName(ObjectColorComboBox->currentText().toStdString(), kSearchColors[2].value);
  map_->SelectionColor = areaColor;
  bool whole = false;
  const int transparency = TransparencyEdit->text().toInt(&whole);
  if (whole) map_->SetSelectionTransparency(std::min(transparency, 100));

  std::int32_t count = 0;
  // The windows repaint between the shapes; the user's clicks and keys wait
  // for the search's end: Close Project run now would free the layer being
  // marked, and a layer opened meanwhile may lie where it lay. The dialog's
  // own ways to stop the search still reach it: Esc stops the marking after
  // the shape it is on and keeps what it marked; the close request (never
  // held) closes the dialog, which takes its marks back.
  const TInputHold noInput;
  for (const std::int32_t uid : uids) {
    // Pending messages may have stopped the search, closed the dialog or
    // taken the layer away.
    if (stopped || !isVisible() || map_ == nullptr || map_->IndexOfLayer(layer) < 0) break;
    TGIS_Shape* shape = Mark(layer, uid, objectColor);
    if (shape == nullptr) continue;
    if (FlashSelectedCheckBox->isChecked()) shape->Flash(4, 100);
    ++count;
    QApplication::processEvents();
  }
  if (map_ != nullptr) map_->Update();
  PreviousQueryEdit->setText(QString::fromStdString(query));
  ActiveQueryEdit->clear();
  ObjectsFoundEdit->setText(QString::number(count));
}

TGIS_Shape* TFindDialog::Mark(TGIS_LayerVector* layer, std::int32_t uid, TColor color) {
  TGIS_Shape* found = layer->GetShape(uid);
  if (found == nullptr) return nullptr;
  std::int32_t index = 0;
  const bool inMemory = layer->FindMemoryShape(uid, index);
  T_Marked before{layer, nullptr, uid, inMemory, found->IsSelected, found->HasOwnParams(), 0, 0};
  if (before.hadOwnParams) {
    before.lineColor = found->GetParams()->GetLine()->Color();
    before.markerColor = found->GetParams()->GetMarker()->Color();
  }
  TGIS_Shape* shape = found->MakeEditable();
  if (shape == nullptr) return nullptr;
  before.shape = shape;
  // A shape this dialog marked before keeps its first record: that is what
  // it was before the dialog touched it.
  const auto known = std::find_if(marked_.begin(), marked_.end(), [&](const T_Marked& m) {
    return m.layer == layer && m.uid == uid && m.shape == shape;
  });
  if (known == marked_.end()) marked_.push_back(before);

  shape->IsSelected = true;
  TGIS_ParamsSectionVector* params = shape->GetParams();
  params->GetLine()->SetColor(color);
  shape->GetParams()->GetMarker()->SetColor(color);
  shape->Invalidate(false);
  return shape;
}

bool TFindDialog::Unmark(const TGIS_LayerVector* only) {
  bool any = false;
  for (std::size_t i = marked_.size(); i-- > 0;) {
    const T_Marked m = marked_[i];
    if (only != nullptr && m.layer != only) continue;
    marked_.erase(marked_.begin() + static_cast<std::ptrdiff_t>(i));
    // A layer no longer in the map, or a shape reverted or saved since, has
    // nothing of this dialog's left.
    if (map_ == nullptr || map_->IndexOfLayer(m.layer) < 0) continue;
    std::int32_t index = 0;
    if (!m.layer->FindMemoryShape(m.uid, index)) continue;
    TGIS_Shape* shape = m.layer->Shapes[static_cast<std::size_t>(index)].get();
    if (shape != m.shape) continue;
    any = true;
    shape->IsSelected = m.wasSelected;
    if (!m.hadOwnParams) {
      shape->ResetParams();
    } else {
      shape->GetParams()->GetLine()->SetColor(m.lineColor);
      shape->GetParams()->GetMarker()->SetColor(m.markerColor);
    }
    shape->Invalidate(false);
    // The copy made only to mark the shape goes; one the user has edited
    // since (or marked otherwise) stays with its edits.
    if (!m.wasInMemory && !shape->IsModified && shape->EditedValues() == nullptr && !shape->IsSelected &&
        !shape->HasOwnParams() && !shape->IsDeleted)
      m.layer->RevertShape(m.uid);
  }
  return any;
}

void TFindDialog::RevertSelectedClick() {
  if (map_ == nullptr) return;
  if (SelectedLayerIndex < 0 || SelectedLayerIndex >= map_->LayerCount()) RaiseListIndex(SelectedLayerIndex);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(map_->LayerAt(SelectedLayerIndex));
  if (layer == nullptr) return;
  // This dialog's marks go with what they were before; other selections of
  // the layer are cleared. Nothing else of the layer is reverted: its
  // unsaved attribute edits stay.
  Unmark(layer);
  layer->DeselectAll();
  map_->Update();
}

void TFindDialog::FormHide() {
  if (Unmark(nullptr) && map_ != nullptr) map_->Update();
}
