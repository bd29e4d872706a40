// The Renderer page of the layer properties dialog, and the colour buttons
// the pages share.
#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "GisControlLegendForm.h"
#include "GisControlLegendForm_internal.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "QtModal.h"

using namespace legend_form;

namespace {

// Takes red from the low byte, green from the next byte and blue from the third, and ignores the
// top byte. For example, 0x00FF8000 gives red 0, green 128 and blue 255.
QColor ToQColor(TColor c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

// This is the inverse of ToQColor. Alpha is dropped and the top byte comes out zero, so a colour
// chosen in the dialog never carries the high-byte flag that ShowColor tests.
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

// The frame drawn around a swatch.
constexpr TColor kFrameColor = 0x010816;

}  // namespace

// ---------------------------------------------------------------------------
// Colour buttons

void TGIS_ControlLegendForm::ShowColor(QAbstractButton* button, TColor color) {
  // The Tag stores this value, not the raw argument, so ColorTag and the render params see the
  // colour after GisNonBlackColor.
  const TColor stored = GisNonBlackColor(color);
  // System colours and the renderer's marker have no face of their own.
  const TColor fill = (stored & 0xFF000000u) != 0 ? 0x010101 : stored;
  // The swatch is 8 pixels smaller than the button each way and never less than 1×1, so a button
  // with no size yet still gets a valid pixmap. A 50×23 renderer button gets a 42×15 swatch.
  const int w = std::max(button->width() - 8, 1);
  const int h = std::max(button->height() - 8, 1);
  QPixmap glyph(w, h);
  glyph.fill(ToQColor(fill));
  {
    QPainter painter(&glyph);
    // When the fill is the frame colour itself, the pen is one less, so the outline stays distinct
    // from the face.
    painter.setPen(ToQColor(fill == kFrameColor ? kFrameColor - 1 : kFrameColor));
    painter.setBrush(Qt::NoBrush);
    // Using w-1 and h-1 keeps the right and bottom edges of the outline inside the pixmap.
    painter.drawRect(0, 0, w - 1, h - 1);
  }
  button->setIcon(QIcon(glyph));
  button->setIconSize(QSize(w, h));
  // The face is only for display; the Tag property is the value that actRendererUpdateExecute
  // writes back through ColorTag.
  button->setProperty("Tag", static_cast<qlonglong>(stored));
}

// Reads back the colour stored by ShowColor. A button that never went through ShowColor has an
// invalid property, which converts to 0.
TColor TGIS_ControlLegendForm::ColorTag(const QAbstractButton* button) {
  return static_cast<TColor>(button->property("Tag").toLongLong());
}

// Opens the colour dialog at the button's current Tag. On cancel it returns false and leaves the
// button untouched; on accept it updates both the face and the Tag. Callers push values to the
// params only on true.
bool TGIS_ControlLegendForm::PickColor(QAbstractButton* button) {
  QColorDialog dialog(ToQColor(ColorTag(button)), this);
  dialog.setObjectName("dlgColor");
  if (RunModal(dialog) != QDialog::Accepted) return false;
  ShowColor(button, FromQColor(dialog.selectedColor()));
  return true;
}

// ---------------------------------------------------------------------------
// Renderer page

void TGIS_ControlLegendForm::actRendererSetupExecute() {
  // Builds the Renderer tab. The expression combo is editable with NoInsert, so typed text stays
  // edit text and is never added to the item list.
  QWidget* p = tabRenderer;
  cmbRendererExpression = new QComboBox(p);
  PlaceControl(cmbRendererExpression, 8, 26, 240);
  cmbRendererExpression->setEditable(true);
  cmbRendererExpression->setInsertPolicy(QComboBox::NoInsert);
  AddCaption(p, GIS_RS_LEGEND_PRM_EXPRESSION, 8, 4, 320, cmbRendererExpression);
  spnRendererRound = ValueSpin(p, -10, 10, 1);
  PlaceControl(spnRendererRound, 256, 26, 72);
  lblRendererRound = AddCaption(p, GIS_RS_LEGEND_PRM_ROUND, 256, 4, 72, spnRendererRound);

  // Both sub-tabs get the same layout from the build lambda below, one for the plain set of
  // controls and one for the Ex set.
  auto* tabs = new QTabWidget(p);
  tabs->setDocumentMode(true);
  PlaceControl(tabs, 4, 52, 330, 190);
  auto* first = new QWidget;
  auto* second = new QWidget;
  tabs->addTab(first, Text(GIS_RS_LEGEND_TAB_FIRST));
  tabs->addTab(second, Text(GIS_RS_LEGEND_TAB_SECOND));

  // The fields are references to the form's member pointers, so build assigns the new controls
  // straight into those members.
  struct Range {
    TGIS_SpinEdit*& zones;
    TGIS_SpinEdit*& minVal;
    TGIS_SpinEdit*& maxVal;
    QPushButton*& startColor;
    QPushButton*& endColor;
    QPushButton*& defaultColor;
    TGIS_SpinEdit*& startSize;
    TGIS_SpinEdit*& endSize;
    TGIS_SpinEdit*& defaultSize;
  };
  const auto build = [this](QWidget* page, const Range& r) {
    r.zones = ValueSpin(page, -100, 100, 1);
    PlaceControl(r.zones, 110, 4, 70);
    AddCaption(page, GIS_RS_LEGEND_PRM_ZONES, 6, 4, 104, r.zones);
    const auto general = [page] {
      // Min and max spins span ±1e307 and start at 0.
      TGIS_SpinEdit* spin = ValueSpin(page, -1e307, 1e307, 0);
      spin->SetPrecision(15);  // the general number form
      spin->SetValue(0);
      return spin;
    };
    r.minVal = general();
    PlaceControl(r.minVal, 110, 29, 100);
    AddCaption(page, GIS_RS_LEGEND_PRM_MINVAL, 6, 29, 104, r.minVal);
    r.maxVal = general();
    PlaceControl(r.maxVal, 110, 54, 100);
    AddCaption(page, GIS_RS_LEGEND_PRM_MAXVAL, 6, 54, 104, r.maxVal);
    const auto colorButton = [page](int x, int y) {
      auto* b = new QPushButton(page);
      PlaceControl(b, x, y, 50, 23);
      b->setAutoDefault(false);
      return b;
    };
    const auto sizeSpin = [page](int x, int y) {
      TGIS_SpinEdit* spin = SizeSpin(page);
      PlaceControl(spin, x, y, 80);
      return spin;
    };
    // Start, end and default in three rows: a colour button and a size each.
    r.startColor = colorButton(110, 79);
    AddCaption(page, GIS_RS_LEGEND_PRM_STARTCOLOR, 6, 80, 104, r.startColor);
    r.endColor = colorButton(110, 104);
    AddCaption(page, GIS_RS_LEGEND_PRM_ENDCOLOR, 6, 105, 104, r.endColor);
    r.defaultColor = colorButton(110, 129);
    AddCaption(page, GIS_RS_LEGEND_PRM_DEFAULTCOLOR, 6, 130, 104, r.defaultColor);
    r.startSize = sizeSpin(240, 80);
    AddCaption(page, GIS_RS_LEGEND_PRM_STARTSIZE, 168, 80, 72, r.startSize);
    r.endSize = sizeSpin(240, 105);
    AddCaption(page, GIS_RS_LEGEND_PRM_ENDSIZE, 168, 105, 72, r.endSize);
    r.defaultSize = sizeSpin(240, 130);
    AddCaption(page, GIS_RS_LEGEND_PRM_DEFAULTSIZE, 168, 130, 72, r.defaultSize);
    // Each colour button starts with a 0x010101 face and Tag until actRendererReadExecute shows
    // the stored colours.
    for (QPushButton* b : {r.startColor, r.endColor, r.defaultColor}) ShowColor(b, 0x010101);
    // The default size is left out here because its OnChange is set further down to keep the two
    // tabs' default-size spins equal.
    for (TGIS_SpinEdit* spin : {r.zones, r.minVal, r.maxVal, r.startSize, r.endSize})
      spin->OnChange = [this](TGIS_SpinEdit*) { actRendererUpdateExecute(); };
  };
  // The first call fills the plain members; the second call fills the Ex members.
  build(first, {spnRendererZones, spnRendererMinVal, spnRendererMaxVal, btnRendererStartColor, btnRendererEndColor,
                btnRendererDefaultColor, spnRendererStartSize, spnRendererEndSize, spnRendererDefaultSize});
  build(second, {spnRendererExZones, spnRendererExMinVal, spnRendererExMaxVal, btnRendererExStartColor,
                 btnRendererExEndColor, btnRendererExDefaultColor, spnRendererExStartSize, spnRendererExEndSize,
                 spnRendererExDefaultSize});

  spnRendererRound->OnChange = [this](TGIS_SpinEdit*) { actRendererUpdateExecute(); };
  spnRendererDefaultSize->OnChange = [this](TGIS_SpinEdit*) { spnRendererDefaultSizeChange(); };
  spnRendererExDefaultSize->OnChange = [this](TGIS_SpinEdit*) { spnRendererExDefaultSizeChange(); };
  connect(cmbRendererExpression, &QComboBox::currentTextChanged, this, [this] { actRendererUpdateExecute(); });
  connect(btnRendererStartColor, &QPushButton::clicked, this, [this] { btnRendererStartColorClick(); });
  connect(btnRendererEndColor, &QPushButton::clicked, this, [this] { btnRendererEndColorClick(); });
  connect(btnRendererDefaultColor, &QPushButton::clicked, this, [this] { btnRendererDefaultColorClick(); });
  connect(btnRendererExStartColor, &QPushButton::clicked, this, [this] { btnRendererExStartColorClick(); });
  connect(btnRendererExEndColor, &QPushButton::clicked, this, [this] { btnRendererExEndColorClick(); });
  connect(btnRendererExDefaultColor, &QPushButton::clicked, this, [this] { btnRendererExDefaultColorClick(); });
}

// Does nothing without a vector section. Otherwise it copies every render value into the controls.
// Both default colour buttons, and both default size spins, read the same ColorDefault and
// SizeDefault, because the params keep a single default. The final update writes the controls back
// and sets the enabling.
void TGIS_ControlLegendForm::actRendererReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsRender* r = logic_.VectorSection->GetRender();
  cmbRendererExpression->setEditText(Text(r->GetExpression()));
  spnRendererRound->SetValue(r->Round());
  spnRendererZones->SetValue(r->Zones());
  spnRendererMinVal->SetValue(r->MinVal());
  spnRendererMaxVal->SetValue(r->MaxVal());
  ShowColor(btnRendererStartColor, r->StartColor());
  ShowColor(btnRendererEndColor, r->EndColor());
  ShowColor(btnRendererDefaultColor, r->ColorDefault());
  spnRendererStartSize->SetValue(r->StartSize());
  spnRendererEndSize->SetValue(r->EndSize());
  spnRendererDefaultSize->SetValue(r->SizeDefault());
  spnRendererExZones->SetValue(r->ZonesEx());
  spnRendererExMinVal->SetValue(r->MinValEx());
  spnRendererExMaxVal->SetValue(r->MaxValEx());
  ShowColor(btnRendererExStartColor, r->StartColorEx());
  ShowColor(btnRendererExEndColor, r->EndColorEx());
  ShowColor(btnRendererExDefaultColor, r->ColorDefault());
  spnRendererExStartSize->SetValue(r->StartSizeEx());
  spnRendererExEndSize->SetValue(r->EndSizeEx());
  spnRendererExDefaultSize->SetValue(r->SizeDefault());
  actRendererUpdateExecute();
}

// Colours the expression by whether it compiles, refreshes the layer, and then, unless read-only
// or without a section, writes every control into the render params.
void TGIS_ControlLegendForm::actRendererUpdateExecute() {
  ShowCompiled(cmbRendererExpression);
  actLayerUpdateExecute();
  if (!IsReadOnly() && logic_.VectorSection != nullptr) {
    TGIS_ParamsRender* r = logic_.VectorSection->GetRender();
    r->SetMinVal(spnRendererMinVal->GetValue());
    r->SetMaxVal(spnRendererMaxVal->GetValue());
    r->SetStartColor(ColorTag(btnRendererStartColor));
    r->SetEndColor(ColorTag(btnRendererEndColor));
    // Sizes, zones and round go in through Rounded; min and max go in as the spins' values.
    r->SetStartSize(Rounded(spnRendererStartSize->GetValue()));
    r->SetEndSize(Rounded(spnRendererEndSize->GetValue()));
    r->SetZones(Rounded(spnRendererZones->GetValue()));
    r->SetMinValEx(spnRendererExMinVal->GetValue());
    r->SetMaxValEx(spnRendererExMaxVal->GetValue());
    r->SetStartColorEx(ColorTag(btnRendererExStartColor));
    r->SetEndColorEx(ColorTag(btnRendererExEndColor));
    r->SetStartSizeEx(Rounded(spnRendererExStartSize->GetValue()));
    r->SetEndSizeEx(Rounded(spnRendererExEndSize->GetValue()));
    r->SetZonesEx(Rounded(spnRendererExZones->GetValue()));
    // Only the plain default button and spin are written. The Ex ones are kept equal to them by
    // the default handlers below.
    r->SetColorDefault(ColorTag(btnRendererDefaultColor));
    r->SetSizeDefault(Rounded(spnRendererDefaultSize->GetValue()));
    r->SetRound(Rounded(spnRendererRound->GetValue()));
    try {
      // By the time this can throw, ShowCompiled has already marked the text red.
      r->SetExpression(cmbRendererExpression->currentText().toStdString());
    } catch (...) {
      // The expression is shown red; the rest of the page is written.
    }
  }

  // The expression counts as present only when it is non-blank after trimming. Each tab's ranges
  // also need a nonzero zone count. For example, expression "AREA" with zones 0 disables the first
  // tab's min, max, sizes and colours; zones 5, or -5, enables them.
  const bool e = !cmbRendererExpression->currentText().trimmed().isEmpty();
  Enable(spnRendererZones, e);
  Enable(spnRendererRound, e);
  const bool first = e && spnRendererZones->GetValue() != 0;
  for (QWidget* w : {static_cast<QWidget*>(spnRendererMinVal), static_cast<QWidget*>(spnRendererMaxVal),
                     static_cast<QWidget*>(spnRendererStartSize), static_cast<QWidget*>(spnRendererEndSize),
                     static_cast<QWidget*>(spnRendererDefaultSize), static_cast<QWidget*>(btnRendererStartColor),
                     static_cast<QWidget*>(btnRendererEndColor), static_cast<QWidget*>(btnRendererDefaultColor)})
    Enable(w, first);
  Enable(spnRendererExZones, e);
  const bool second = e && spnRendererExZones->GetValue() != 0;
  for (QWidget* w : {static_cast<QWidget*>(spnRendererExMinVal), static_cast<QWidget*>(spnRendererExMaxVal),
                     static_cast<QWidget*>(spnRendererExStartSize), static_cast<QWidget*>(spnRendererExEndSize),
                     static_cast<QWidget*>(spnRendererExDefaultSize), static_cast<QWidget*>(btnRendererExStartColor),
                     static_cast<QWidget*>(btnRendererExEndColor), static_cast<QWidget*>(btnRendererExDefaultColor)})
    Enable(w, second);
  // Runs after the params are written, so the section update sees the new render values.
  actSectionUpdateExecute();
}

// Like the other colour handlers, this rewrites the params only when the dialog was accepted.
void TGIS_ControlLegendForm::btnRendererStartColorClick() {
  if (PickColor(btnRendererStartColor)) actRendererUpdateExecute();
}
void TGIS_ControlLegendForm::btnRendererEndColorClick() {
  if (PickColor(btnRendererEndColor)) actRendererUpdateExecute();
}
void TGIS_ControlLegendForm::btnRendererExStartColorClick() {
  if (PickColor(btnRendererExStartColor)) actRendererUpdateExecute();
}
void TGIS_ControlLegendForm::btnRendererExEndColorClick() {
  if (PickColor(btnRendererExEndColor)) actRendererUpdateExecute();
}

// The default colour is one value shown on both tabs.
void TGIS_ControlLegendForm::btnRendererDefaultColorClick() {
  // Updates once for the plain button. If the Ex button differs, it copies the colour over and
  // updates again.
  if (!PickColor(btnRendererDefaultColor)) return;
  actRendererUpdateExecute();
  if (ColorTag(btnRendererExDefaultColor) != ColorTag(btnRendererDefaultColor)) {
    ShowColor(btnRendererExDefaultColor, ColorTag(btnRendererDefaultColor));
    actRendererUpdateExecute();
  }
}

void TGIS_ControlLegendForm::btnRendererExDefaultColorClick() {
  if (!PickColor(btnRendererExDefaultColor)) return;
  // The copy must come before the update, because the update writes only the plain button's Tag.
  // Updating first would store the old colour.
  if (ColorTag(btnRendererDefaultColor) != ColorTag(btnRendererExDefaultColor))
    ShowColor(btnRendererDefaultColor, ColorTag(btnRendererExDefaultColor));
  actRendererUpdateExecute();
}

// The default size likewise: the other tab's spin takes the new text.
void TGIS_ControlLegendForm::spnRendererDefaultSizeChange() {
  // The text is copied only when the values differ. If setText fires the other spin's OnChange,
  // that handler then finds both equal and does not copy back.
  if (spnRendererExDefaultSize->GetValue() != spnRendererDefaultSize->GetValue())
    spnRendererExDefaultSize->setText(spnRendererDefaultSize->text());
  actRendererUpdateExecute();
}

void TGIS_ControlLegendForm::spnRendererExDefaultSizeChange() {
  // Mirror of the handler above, copying from the Ex spin to the plain one.
  if (spnRendererDefaultSize->GetValue() != spnRendererExDefaultSize->GetValue())
    spnRendererDefaultSize->setText(spnRendererExDefaultSize->text());
  actRendererUpdateExecute();
}

// Compiles the combo text as an SQL query. A return of -1 from Prepare counts as success; any
// other return or any exception marks the text red. A combo without a line edit is left
// uncoloured.
void TGIS_ControlLegendForm::ShowCompiled(QComboBox* combo) {
  TGIS_SqlQuery query;
  bool ok = true;
  try {
    ok = query.Prepare(combo->currentText().toStdString()) == -1;
  } catch (...) {
    ok = false;
  }
  QLineEdit* edit = combo->lineEdit();
  if (edit == nullptr) return;
  QPalette p = edit->palette();
  // On success the application's own text colour is restored, which clears an earlier red.
  p.setColor(QPalette::Text, ok ? QApplication::palette(edit).color(QPalette::Text) : QColor(255, 0, 0));
  edit->setPalette(p);
}
