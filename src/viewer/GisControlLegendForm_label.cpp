// The Label and Chart pages of the layer properties dialog.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>
#include <exception>
#include <memory>
#include <string_view>

#include "GisControlLegendForm.h"
#include "GisControlLegendForm_internal.h"
#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"

using namespace legend_form;

namespace {

// Inner tabs of a page, leaving room below them for the page's check boxes.
QTabWidget* PageTabs(QWidget* page) {
  // The inner tabs fill the page from y 4 to a height of 198, ending at 202. The check boxes the
  // Label and Chart setups place at y 206 therefore sit below them, not on a tab.
  auto* tabs = new QTabWidget(page);
  tabs->setDocumentMode(true);
  Place(tabs, 4, 4, 333, 198);
  return tabs;
}

// Fills a combo with count items whose texts come from word(0) to word(count - 1), so an item's
// index is the value it stands for. The write steps rely on this when they cast currentIndex back
// to the enum.
QComboBox* FixedList(QWidget* parent, int count, std::string (*word)(int)) {
  auto* combo = new QComboBox(parent);
  for (int i = 0; i < count; ++i) combo->addItem(Text(word(i)));
  return combo;
}

// One item per pen style from 0 to psClear, so psClear + 1 items; the outline style step casts the
// chosen index straight back to TPenStyle.
QComboBox* PenStyles(QWidget* parent) {
  return FixedList(parent, psClear + 1, [](int i) { return PenStyleToParam(static_cast<TPenStyle>(i)); });
}

// Same scheme for brush styles up to bsDiagCross, read back by the two pattern steps.
QComboBox* Patterns(QWidget* parent) {
  return FixedList(parent, bsDiagCross + 1, [](int i) { return PatternToParam(static_cast<TBrushStyle>(i)); });
}

// Editable so the user may type an expression or a field name not in the list. NoInsert keeps
// typed text from becoming a new item, so the list holds only what OfferFields put there.
QComboBox* FieldCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

// Turning off autoDefault keeps the button from becoming a default button that Enter would press.
QPushButton* SwatchButton(QWidget* parent, int x, int y) {
  auto* b = Place(new QPushButton(parent), x, y, 50, 23);
  b->setAutoDefault(false);
  return b;
}

// A fixed list shows a stored value as its item; a value the list lacks
// leaves the list as it was.
void ShowItem(QComboBox* combo, int index) {
  // Both bounds are checked because a negative value, or a stored enum value past the list, has no
  // item. setCurrentIndex is then not called and the combo keeps its earlier item.
  if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
}

// The field names offered by a free-text combo; what the user typed stays.
void OfferFields(QComboBox* combo, const std::vector<std::string>& fields) {
  QStringList items;
  for (const std::string& f : fields) items << Text(f);
  QStringList current;
  for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
  // When the field list is unchanged the combo is left alone, so a repeated Read neither clears it
  // nor fires any signal.
  if (current == items) return;
  // Signals stay blocked for the rest of the function, so the clear, refill and restoring of the
  // text raise no currentTextChanged and no update runs on a half-filled combo.
  const QSignalBlocker block(combo);
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(items);
  // Puts back the text saved before clear(), since clearing an editable combo empties its edit
  // text.
  combo->setEditText(text);
}

// A colour with its "Use renderer" box: the box is checked exactly for the
// renderer's marker, and the button then keeps what it showed.
void ShowColorBox(QAbstractButton* button, QCheckBox* box, TColor color) {
  // When the marker is stored the button is not touched, so it keeps the last real colour shown
  // and unchecking the box brings that colour back through ColorOf.
  box->setChecked(color == GIS_RENDER_COLOR);
  if (color != GIS_RENDER_COLOR) TGIS_ControlLegendForm::ShowColor(button, color);
}

// Same rule as ShowColorBox for a size: the marker value checks the box and leaves the spin at its
// earlier value, and any other size is shown in the spin.
void ShowSizeBox(TGIS_SpinEdit* spin, QCheckBox* box, std::int32_t size) {
  box->setChecked(size == GIS_RENDER_SIZE);
  if (size != GIS_RENDER_SIZE) spin->SetValue(size);
}

// Inverse of ShowColorBox: a checked box yields the renderer marker whatever the button shows.
TColor ColorOf(const QAbstractButton* button, const QCheckBox* box) {
  return box->isChecked() ? GIS_RENDER_COLOR : TGIS_ControlLegendForm::ColorTag(button);
}

// The spin's value is rounded to the nearest integer under the current rounding mode, so with the
// default mode 2.6 becomes 3 and 2.5 becomes 2.
std::int32_t SizeOf(const TGIS_SpinEdit* spin, const QCheckBox* box) {
  return box->isChecked() ? GIS_RENDER_SIZE : Rounded(spin->GetValue());
}

// Item N (from 0) of a ":"-separated text; empty beyond the last one.
std::string Item(std::string_view text, int n) {
  // Skips n colons from the start. For "0:100:A:" and n = 2 it passes two colons and start lands
  // on "A"; a text with fewer than n colons gives an empty result.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) return std::string();
    start = colon + 1;
  }
  // When no colon follows, find returns npos and the huge length makes substr stop at the end, so
  // the last item needs no trailing colon. Item("a:b", 1) gives "b", and Item("a:b:", 2) gives ""
  // because start is then at the end.
  return std::string(text.substr(start, text.find(':', start) - start));
}

// The colours the chart glyph gives values 1 to 8 (red in the low byte).
constexpr TColor kChartColors[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x008000, 0xFFFFFF, 0x000000};

// Builds a 16 by 16 pixmap filled with the value's colour and given a grey one-pixel border. The
// label showing it is shifted down 2 pixels to line up with the 21-high controls of its row.
QLabel* ChartSwatch(QWidget* parent, TColor color, int x, int y) {
  QPixmap glyph(16, 16);
  // Unpacks the colour low byte first: 0x123456 gives red 0x56, green 0x34, blue 0x12.
  glyph.fill(QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                    static_cast<int>((color >> 16) & 0xFF)));
  {
    // The painter lives only in this block, so it has finished with the pixmap before the pixmap
    // is handed to the label.
    QPainter painter(&glyph);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, 15, 15);
  }
  auto* swatch = Place(new QLabel(parent), x, y + 2, 16, 16);
  swatch->setPixmap(glyph);
  return swatch;
}

// ---------------------------------------------------------------------------
// What each update writes, in order: one step per parameter.

using Form = TGIS_ControlLegendForm;

// One named write of the Label page; kLabelSteps runs them in table order and LabelWriteOrder
// reports the names in that same order.
struct LabelStep {
  const char* name;
  void (*write)(Form& f, TGIS_ParamsLabel& l);
};

// Each update runs every step, copying the whole page into the label parameters, not only the
// control that changed. The Bitmap steps load the bitmap afresh from the button's path each time
// and pass null when nothing loads. The Duplicates step stores the negation of its box.
const LabelStep kLabelSteps[] = {
    {"Width", [](Form& f, TGIS_ParamsLabel& l) { l.SetWidth(Rounded(f.spnLabelWidth->GetValue())); }},
    {"Height", [](Form& f, TGIS_ParamsLabel& l) { l.SetHeight(Rounded(f.spnLabelHeight->GetValue())); }},
    {"Color", [](Form& f, TGIS_ParamsLabel& l) { l.SetColor(ColorOf(f.btnLabelColor, f.chkLabelColor)); }},
    {"Bitmap", [](Form& f, TGIS_ParamsLabel& l) { l.SetBitmap(ButtonBitmap(f.btnLabelBitmap).get()); }},
    {"Pattern",
     [](Form& f, TGIS_ParamsLabel& l) {
       // An empty selection (index -1) writes nothing, so the stored pattern stays as it was; the
       // outline steps below use the same guard.
       if (f.cmbLabelPattern->currentIndex() >= 0)
         l.SetPattern(static_cast<TBrushStyle>(f.cmbLabelPattern->currentIndex()));
     }},
    {"Font", [](Form& f, TGIS_ParamsLabel& l) { l.Font = Form::FontOf(f.btnLabelFont); }},
    {"Field", [](Form& f, TGIS_ParamsLabel& l) { l.SetField(f.cmbLabelField->currentText().toStdString()); }},
    {"Value", [](Form& f, TGIS_ParamsLabel& l) { l.SetValue(f.edtLabelValue->text().toStdString()); }},
    {"Position",
     [](Form& f, TGIS_ParamsLabel& l) {
       // Rebuilt from zero each time so an unchecked box clears its bit; with the boxes for bits 0
       // and 4 checked, the position becomes 1 | 16 = 17.
       l.SetPosition(0);
       for (int bit = gisLabelPositionUpLeft; bit <= gisLabelPositionFlow; ++bit)
         if (f.chkLabelPosition[bit]->isChecked())
           l.SetPosition(static_cast<TGIS_LabelPositions>(l.Position() | (1u << bit)));
     }},
    {"Alignment",
     [](Form& f, TGIS_ParamsLabel& l) {
       // The first checked radio button wins; with none checked the step returns without writing
       // and the stored alignment is kept.
       for (int a = gisLabelAlignmentSingle; a <= gisLabelAlignmentFollow; ++a)
         if (f.rdbLabelAlignment[a]->isChecked()) {
           l.SetAlignment(static_cast<TGIS_LabelAlignment>(a));
           return;
         }
     }},
    {"Allocator", [](Form& f, TGIS_ParamsLabel& l) { l.SetAllocator(f.chkLabelAllocator->isChecked()); }},
    {"Duplicates", [](Form& f, TGIS_ParamsLabel& l) { l.SetDuplicates(!f.chkLabelDuplicates->isChecked()); }},
    {"OutlineStyle",
     [](Form& f, TGIS_ParamsLabel& l) {
       if (f.cmbLabelOutlineStyle->currentIndex() >= 0)
         l.SetOutlineStyle(static_cast<TPenStyle>(f.cmbLabelOutlineStyle->currentIndex()));
     }},
    {"OutlineWidth",
     [](Form& f, TGIS_ParamsLabel& l) { l.SetOutlineWidth(SizeOf(f.spnLabelOutlineWidth, f.chkLabelOutlineWidth)); }},
    {"OutlineColor",
     [](Form& f, TGIS_ParamsLabel& l) { l.SetOutlineColor(ColorOf(f.btnLabelOutlineColor, f.chkLabelOutlineColor)); }},
    {"OutlineBitmap",
     [](Form& f, TGIS_ParamsLabel& l) { l.SetOutlineBitmap(ButtonBitmap(f.btnLabelOutlineBitmap).get()); }},
    {"OutlinePattern",
     [](Form& f, TGIS_ParamsLabel& l) {
       if (f.cmbLabelOutlinePattern->currentIndex() >= 0)
         l.SetOutlinePattern(static_cast<TBrushStyle>(f.cmbLabelOutlinePattern->currentIndex()));
     }},
    {"SmartSize", [](Form& f, TGIS_ParamsLabel& l) { l.SetSmartSize(Rounded(f.spnLabelSmartSize->GetValue())); }},
    {"SmartSizeField",
     [](Form& f, TGIS_ParamsLabel& l) { l.SetSmartSizeField(f.cmbLabelSmartField->currentText().toStdString()); }},
    {"ShowLegend", [](Form& f, TGIS_ParamsLabel& l) { l.SetShowLegend(f.chkLabelInLegend->isChecked()); }},
    {"Visible", [](Form& f, TGIS_ParamsLabel& l) { l.SetVisible(f.chkLabelVisible->isChecked()); }},
};

// Like LabelStep, but a step gets the whole vector section because the chart steps write both its
// chart and its render parameters.
struct ChartStep {
  const char* name;
  void (*write)(Form& f, TGIS_ParamsSectionVector& s);
};

// Minimum, maximum and the eight values, each followed by ":".
std::string ChartExpressions(const Form& f) {
  // Minimum "0", maximum "100" and values A to H give "0:100:A:B:C:D:E:F:G:H:". Item(text, 0) and
  // Item(text, 1) read the bounds back and Item(text, n + 1) reads value n, as actChartReadExecute
  // does.
  std::string text = f.edtChartMinVal->text().toStdString() + ":" + f.edtChartMaxVal->text().toStdString() + ":";
  for (int n = 1; n <= 8; ++n) text += f.ChartValue(n)->currentText().toStdString() + ":";
  return text;
}

// Two empty items for the minimum and maximum, then the eight legends.
std::string ChartLegends(const Form& f) {
  // The two leading empty items keep legend n at item n + 1, the same place value n has in
  // ChartExpressions, so one index reads both back.
  std::string text = "::";
  for (int n = 1; n <= 8; ++n) text += f.ChartLegend(n)->text().toStdString() + ":";
  return text;
}

// Order matters here: Render.Chart must run before Chart.Values, which copies whatever the render
// parameters hold at that moment.
const ChartStep kChartSteps[] = {
    {"Chart.Style",
     [](Form& f, TGIS_ParamsSectionVector& s) {
       if (f.cmbChartStyle->currentIndex() >= 0)
         s.GetChart()->SetStyle(static_cast<TGIS_ChartStyle>(f.cmbChartStyle->currentIndex()));
     }},
    {"Chart.Size", [](Form& f, TGIS_ParamsSectionVector& s) { s.GetChart()->SetSize(SizeOf(f.spnChartSize, f.chkChartSize)); }},
    {"Chart.ShowLegend",
     [](Form& f, TGIS_ParamsSectionVector& s) { s.GetChart()->SetShowLegend(f.chkChartInLegend->isChecked()); }},
    {"Render.Chart", [](Form& f, TGIS_ParamsSectionVector& s) { s.GetRender()->SetChart(ChartExpressions(f)); }},
    // The glyph's values from the expressions as the renderer now holds them.
    {"Chart.Values", [](Form&, TGIS_ParamsSectionVector& s) { s.GetChart()->SetValues(s.GetRender()->Chart()); }},
    {"Chart.Legend", [](Form& f, TGIS_ParamsSectionVector& s) { s.GetChart()->SetLegend(ChartLegends(f)); }},
};

}  // namespace

// ---------------------------------------------------------------------------
// Enabling

std::uint32_t TGIS_ControlLegendForm::LabelGroupNeeds(LabelGroup group) {
  // Each group lists the facts it needs. actLabelUpdateExecute enables a group's controls only
  // when every needed bit is present in LabelFacts, so a group needing nothing is always enabled.
  switch (group) {
    case labelPositionsAround:
      return factText | factNotFollow;
    case labelPositionCenter:
    case labelAlignmentText:
    case labelCommon:
      return factText;
    case labelAlignmentFollow:
      return factText | factArcs;
    case labelColor:
      // The colour button needs some Field or Value text, no label bitmap and the "Use renderer"
      // box unchecked. A bitmap or a checked box disables it, while the box itself stays enabled
      // through labelColorBox.
      return factText | factNoBitmap | factNoColorBox;
    case labelColorBox:
    case labelPattern:
      return factText | factNoBitmap;
    case labelOutlineColor:
      return factText | factNoOutlineBitmap | factNoOutlineColorBox;
    case labelOutlineColorBox:
    case labelOutlinePattern:
      return factText | factNoOutlineBitmap;
    case labelSmartSize:
      return factText | factNoSmartField;
    case labelField:
      // A Value takes precedence over a Field.
      return factNoValueText;
    // labelValue needs no fact, so the Value edit is always enabled; labelGroupCount is only the
    // number of groups and maps to no controls.
    case labelValue:
    case labelGroupCount:
      break;
  }
  return 0;
}

// The size spin is enabled only while its "Use renderer" box is unchecked, and the minimum and
// maximum only for the bar style; the box itself needs nothing.
std::uint32_t TGIS_ControlLegendForm::ChartGroupNeeds(ChartGroup group) {
  switch (group) {
    case chartSize:
      return factNoSizeBox;
    case chartMinMax:
      return factBar;
    case chartSizeBox:
    case chartGroupCount:
      break;
  }
  return 0;
}

std::uint32_t TGIS_ControlLegendForm::LabelFacts() const {
  // Facts mix the stored label parameters with the current state of some controls. The update
  // calls this after its steps have written, so both sides agree.
  std::uint32_t facts = 0;
  if (TGIS_ParamsSectionVector* s = logic_.VectorSection; s != nullptr) {
    const TGIS_ParamsLabel* l = s->GetLabel();
    // Concatenated so one check covers both: the text fact is missing only when Field and Value
    // are both empty.
    if (!(l->Field() + l->Value()).empty()) facts |= factText;
    if (l->Alignment() != gisLabelAlignmentFollow) facts |= factNotFollow;
    if (l->GetBitmap() == nullptr) facts |= factNoBitmap;
    if (l->GetOutlineBitmap() == nullptr) facts |= factNoOutlineBitmap;
  } else {
    // Without a section these bits are set as if nothing were stored, but factText stays clear, so
    // every group that needs text is disabled anyway.
    facts |= factNotFollow | factNoBitmap | factNoOutlineBitmap;
  }
  // Arc support comes from the layer rather than the section, and only the Follow alignment group
  // asks for it.
  if (const TGIS_LayerVector* lv = logic_.LayerVector();
      lv != nullptr && (lv->SupportedTypes & GisShapeTypeBit(gisShapeTypeArc)) != 0)
    facts |= factArcs;
  // Read from the boxes rather than the stored colours, so toggling a box changes enabling even
  // when the page is read-only and nothing is written.
  if (!chkLabelColor->isChecked()) facts |= factNoColorBox;
  if (!chkLabelOutlineColor->isChecked()) facts |= factNoOutlineColorBox;
  if (cmbLabelSmartField->currentText().isEmpty()) facts |= factNoSmartField;
  if (edtLabelValue->text().isEmpty()) facts |= factNoValueText;
  return facts;
}

std::uint32_t TGIS_ControlLegendForm::ChartFacts() const {
  std::uint32_t facts = 0;
  if (!chkChartSize->isChecked()) facts |= factNoSizeBox;
  // Style is read from the stored chart, which the Chart.Style step has just written during an
  // update when the page is not read-only.
  if (TGIS_ParamsSectionVector* s = logic_.VectorSection; s != nullptr && s->GetChart()->Style() == gisChartStyleBar)
    facts |= factBar;
  return facts;
}

// Maps each group to its controls; actLabelUpdateExecute walks the groups and these lists together
// to enable or disable each control.
std::vector<QWidget*> TGIS_ControlLegendForm::LabelGroupControls(LabelGroup group) const {
  switch (group) {
    case labelPositionsAround: {
      std::vector<QWidget*> boxes;
      // Every position box except middle-centre, Flow included; middle-centre has its own group
      // that does not need factNotFollow.
      for (int bit = gisLabelPositionUpLeft; bit <= gisLabelPositionFlow; ++bit)
        if (bit != gisLabelPositionMiddleCenter) boxes.push_back(chkLabelPosition[bit]);
      return boxes;
    }
    case labelPositionCenter:
      return {chkLabelPosition[gisLabelPositionMiddleCenter]};
    case labelAlignmentText:
      // The four text alignments; Follow stands apart because it also needs arc support.
      return {rdbLabelAlignment[gisLabelAlignmentSingle], rdbLabelAlignment[gisLabelAlignmentLeftJustify],
              rdbLabelAlignment[gisLabelAlignmentCenter], rdbLabelAlignment[gisLabelAlignmentRightJustify]};
    case labelAlignmentFollow:
      return {rdbLabelAlignment[gisLabelAlignmentFollow]};
    case labelCommon:
      return {chkLabelAllocator, chkLabelDuplicates,  spnLabelWidth,        spnLabelHeight,
              btnLabelBitmap,    btnLabelFont,        cmbLabelOutlineStyle, spnLabelOutlineWidth,
              chkLabelOutlineWidth, btnLabelOutlineBitmap, cmbLabelSmartField, chkLabelInLegend,
              chkLabelVisible};
    case labelColor:
      return {btnLabelColor};
    case labelColorBox:
      return {chkLabelColor};
    case labelPattern:
      return {cmbLabelPattern};
    case labelOutlineColor:
      return {btnLabelOutlineColor};
    case labelOutlineColorBox:
      return {chkLabelOutlineColor};
    case labelOutlinePattern:
      return {cmbLabelOutlinePattern};
    case labelSmartSize:
      return {spnLabelSmartSize};
    case labelField:
      return {cmbLabelField};
    case labelValue:
      return {edtLabelValue};
    case labelGroupCount:
      break;
  }
  return {};
}

std::vector<QWidget*> TGIS_ControlLegendForm::ChartGroupControls(ChartGroup group) const {
  switch (group) {
    case chartSize:
      return {spnChartSize};
    case chartSizeBox:
      return {chkChartSize};
    case chartMinMax:
      return {edtChartMinVal, edtChartMaxVal};
    case chartGroupCount:
      break;
  }
  return {};
}

// Names come straight from the step table, so the reported order always matches what the updates
// do.
std::vector<std::string> TGIS_ControlLegendForm::LabelWriteOrder() {
  std::vector<std::string> names;
  for (const LabelStep& step : kLabelSteps) names.emplace_back(step.name);
  return names;
}

std::vector<std::string> TGIS_ControlLegendForm::ChartWriteOrder() {
  std::vector<std::string> names;
  for (const ChartStep& step : kChartSteps) names.emplace_back(step.name);
  return names;
}

// Maps 1 to 8 onto the value combos; any other n yields null, which cmbChartValueChange and
// edtChartLegendChange test for.
QComboBox* TGIS_ControlLegendForm::ChartValue(int n) const {
  QComboBox* const values[] = {cmbChartValue1, cmbChartValue2, cmbChartValue3, cmbChartValue4,
                               cmbChartValue5, cmbChartValue6, cmbChartValue7, cmbChartValue8};
  return n >= 1 && n <= 8 ? values[n - 1] : nullptr;
}

QLineEdit* TGIS_ControlLegendForm::ChartLegend(int n) const {
  QLineEdit* const legends[] = {edtChartLegend1, edtChartLegend2, edtChartLegend3, edtChartLegend4,
                                edtChartLegend5, edtChartLegend6, edtChartLegend7, edtChartLegend8};
  return n >= 1 && n <= 8 ? legends[n - 1] : nullptr;
}

// ---------------------------------------------------------------------------
// Label page

void TGIS_ControlLegendForm::actLabelSetupExecute() {
  // Builds the Label page once: four inner tabs, the controls with their captions, then the signal
  // wiring. Every edit reaches actLabelUpdateExecute; the picker buttons reach it only when their
  // pick reports a change.
  QTabWidget* tabs = PageTabs(tabLabel);
  auto* label = new QWidget;
  auto* outline = new QWidget;
  auto* smart = new QWidget;
  auto* position = new QWidget;
  tabs->addTab(label, Text(GIS_RS_LEGEND_TAB_LABEL));
  tabs->addTab(outline, Text(GIS_RS_LEGEND_TAB_OUTLINE));
  tabs->addTab(smart, Text(GIS_RS_LEGEND_TAB_SMART));
  tabs->addTab(position, Text(GIS_RS_LEGEND_TAB_POSITION));

  // Left edge of the controls; captions take the room from x 8 up to it.
  constexpr int kx = 80;
  const std::string useRenderer = GIS_RS_LEGEND_PRM_USERENDERER;
  // Label tab: what is written, in which font and box.
  cmbLabelField = Place(FieldCombo(label), kx, 6, 240);
  Caption(label, GIS_RS_LEGEND_PRM_FIELD, 8, 6, 70, cmbLabelField);
  edtLabelValue = Place(new QLineEdit(label), kx, 32, 240);
  Caption(label, GIS_RS_LEGEND_PRM_VALUE, 8, 32, 70, edtLabelValue);
  btnLabelFont = Place(new QPushButton(label), kx, 57, 240, 23);
  btnLabelFont->setAutoDefault(false);
  Caption(label, GIS_RS_LEGEND_PRM_FONT, 8, 58, 70, btnLabelFont);
  spnLabelWidth = Place(SizeSpin(label), kx, 86, 80);
  Caption(label, GIS_RS_LEGEND_PRM_WIDTH, 8, 86, 70, spnLabelWidth);
  spnLabelHeight = Place(SizeSpin(label), 240, 86, 80);
  Caption(label, GIS_RS_LEGEND_PRM_HEIGHT, 172, 86, 66, spnLabelHeight);
  btnLabelColor = SwatchButton(label, kx, 111);
  Caption(label, GIS_RS_LEGEND_PRM_COLOR, 8, 112, 70, btnLabelColor);
  // "Use renderer" box beside the colour button; ColorOf reads the pair as one value.
  chkLabelColor = Place(new QCheckBox(Text(useRenderer), label), 140, 112, 180);
  btnLabelBitmap = SwatchButton(label, kx, 137);
  Caption(label, GIS_RS_LEGEND_PRM_BITMAP, 8, 138, 70, btnLabelBitmap);
  cmbLabelPattern = Place(Patterns(label), 210, 138, 110);
  Caption(label, GIS_RS_LEGEND_PRM_PATTERN, 150, 138, 58, cmbLabelPattern);

  // Outline tab, as on the feature pages.
  cmbLabelOutlineStyle = Place(PenStyles(outline), kx, 6, 120);
  Caption(outline, GIS_RS_LEGEND_PRM_STYLE, 8, 6, 70, cmbLabelOutlineStyle);
  spnLabelOutlineWidth = Place(SizeSpin(outline), kx, 32, 80);
  Caption(outline, GIS_RS_LEGEND_PRM_WIDTH, 8, 32, 70, spnLabelOutlineWidth);
  chkLabelOutlineWidth = Place(new QCheckBox(Text(useRenderer), outline), 170, 32, 150);
  btnLabelOutlineColor = SwatchButton(outline, kx, 57);
  Caption(outline, GIS_RS_LEGEND_PRM_COLOR, 8, 58, 70, btnLabelOutlineColor);
  chkLabelOutlineColor = Place(new QCheckBox(Text(useRenderer), outline), 140, 58, 180);
  btnLabelOutlineBitmap = SwatchButton(outline, kx, 83);
  Caption(outline, GIS_RS_LEGEND_PRM_BITMAP, 8, 84, 70, btnLabelOutlineBitmap);
  cmbLabelOutlinePattern = Place(Patterns(outline), kx, 110, 120);
  Caption(outline, GIS_RS_LEGEND_PRM_PATTERN, 8, 110, 70, cmbLabelOutlinePattern);

  // Smart size tab.
  spnLabelSmartSize = Place(SizeSpin(smart), kx, 6, 80);
  Caption(smart, GIS_RS_LEGEND_PRM_SIZE, 8, 6, 70, spnLabelSmartSize);
  cmbLabelSmartField = Place(FieldCombo(smart), kx, 32, 240);
  Caption(smart, GIS_RS_LEGEND_PRM_FIELD, 8, 32, 70, cmbLabelSmartField);

  // Position tab: the alignment, the candidate positions and the overlap rules.
  auto* alignment = Place(new QGroupBox(Text(GIS_RS_LEGEND_PRM_ALIGNMENT), position), 6, 2, 130, 128);
  // The group box is also kept in a member, apart from the local name used for placing the radios.
  grpLabelAlignment = alignment;
  const std::string* alignments[] = {&GIS_RS_LEGEND_PRM_SINGLELINE, &GIS_RS_LEGEND_PRM_LEFTJUSTIFY,
                                     &GIS_RS_LEGEND_PRM_CENTER, &GIS_RS_LEGEND_PRM_RIGHTJUSTIFY,
                                     &GIS_RS_LEGEND_PRM_FOLLOW};
  // One radio per alignment, 21 pixels apart inside the group box; a = 2 is placed at y 60.
  for (int a = gisLabelAlignmentSingle; a <= gisLabelAlignmentFollow; ++a)
    rdbLabelAlignment[a] = Place(new QRadioButton(Text(*alignments[a]), alignment), 8, 18 + a * 21, 118, 20);
  auto* positions = Place(new QGroupBox(Text(GIS_RS_LEGEND_PRM_POSITION), position), 144, 2, 180, 128);
  grpLabelPosition = positions;
  // Nine numbered boxes in a 3-by-3 grid with column bit % 3 and row bit / 3, so bit 4 sits at x
  // 68, y 44 with caption 5. Each caption is its number with an accelerator.
  for (int bit = gisLabelPositionUpLeft; bit <= gisLabelPositionDownRight; ++bit)
    chkLabelPosition[bit] = Place(new QCheckBox("&" + QString::number(bit + 1), positions), 14 + (bit % 3) * 54,
                                  20 + (bit / 3) * 24, 48, 20);
  // Flow gets its own wide row under the grid, at the fourth row's height.
  chkLabelPosition[gisLabelPositionFlow] =
      Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_FLOW), positions), 14, 20 + 3 * 24, 150, 20);
  chkLabelAllocator = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_AVOIDOVERLAP), position), 8, 136, 150);
  chkLabelDuplicates = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_AVOIDDUPLICATES), position), 160, 136, 165);

  // These two sit on the page itself, below the inner tabs, so they stay visible on every tab.
  chkLabelInLegend = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_INCLUDEINLEGEND), tabLabel), 10, 206, 160);
  chkLabelVisible = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_VISIBLE), tabLabel), 176, 206, 150);

  // Gives the buttons a starting colour and an empty bitmap before any Read fills them.
  for (QPushButton* b : {btnLabelColor, btnLabelOutlineColor}) ShowColor(b, 0x010101);
  for (QPushButton* b : {btnLabelBitmap, btnLabelOutlineBitmap}) ShowBitmap(b, nullptr);

  const auto update = [this] { actLabelUpdateExecute(); };
  // Spin edits report through their own OnChange callback rather than a Qt signal.
  for (TGIS_SpinEdit* spin : {spnLabelWidth, spnLabelHeight, spnLabelOutlineWidth, spnLabelSmartSize})
    spin->OnChange = [this](TGIS_SpinEdit*) { actLabelUpdateExecute(); };
  for (QCheckBox* box : {chkLabelColor, chkLabelOutlineWidth, chkLabelOutlineColor, chkLabelAllocator,
                         chkLabelDuplicates, chkLabelInLegend, chkLabelVisible})
    connect(box, &QCheckBox::toggled, this, update);
  for (QCheckBox* box : chkLabelPosition) connect(box, &QCheckBox::toggled, this, update);
  for (QAbstractButton* radio : rdbLabelAlignment) connect(radio, &QAbstractButton::toggled, this, update);
  for (QComboBox* combo : {cmbLabelPattern, cmbLabelOutlineStyle, cmbLabelOutlinePattern})
    connect(combo, &QComboBox::currentIndexChanged, this, update);
  // Text changes rather than index changes, so typing a field name updates at once, not only
  // picking an item.
  for (QComboBox* combo : {cmbLabelField, cmbLabelSmartField}) connect(combo, &QComboBox::currentTextChanged, this, update);
  connect(edtLabelValue, &QLineEdit::textChanged, this, update);
  connect(btnLabelColor, &QPushButton::clicked, this, [this] { btnLabelColorClick(); });
  connect(btnLabelBitmap, &QPushButton::clicked, this, [this] { btnLabelBitmapClick(); });
  connect(btnLabelFont, &QPushButton::clicked, this, [this] { btnLabelFontClick(); });
  connect(btnLabelOutlineColor, &QPushButton::clicked, this, [this] { btnLabelOutlineColorClick(); });
  connect(btnLabelOutlineBitmap, &QPushButton::clicked, this, [this] { btnLabelOutlineBitmapClick(); });
}

// With no vector section nothing is read and the controls keep what they show.
void TGIS_ControlLegendForm::actLabelReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsLabel* l = logic_.VectorSection->GetLabel();
  // The field list is fetched once and offered to both field combos.
  const std::vector<std::string> fields = logic_.FieldNames();
  OfferFields(cmbLabelField, fields);
  OfferFields(cmbLabelSmartField, fields);

  spnLabelWidth->SetValue(l->Width());
  spnLabelHeight->SetValue(l->Height());
  ShowColorBox(btnLabelColor, chkLabelColor, l->Color());
  ShowBitmap(btnLabelBitmap, l->GetBitmap());
  ShowItem(cmbLabelPattern, l->Pattern());
  ShowFont(btnLabelFont, l->Font);
  // Set after OfferFields so the stored field shows even when the layer has no field of that name.
  cmbLabelField->setEditText(Text(l->Field()));
  edtLabelValue->setText(Text(l->Value()));
  for (int bit = gisLabelPositionUpLeft; bit <= gisLabelPositionFlow; ++bit)
    chkLabelPosition[bit]->setChecked((l->Position() & (1u << bit)) != 0);
  // Guards the array index: an alignment past Follow checks no radio and the earlier choice stays.
  if (l->Alignment() <= gisLabelAlignmentFollow) rdbLabelAlignment[l->Alignment()]->setChecked(true);
  chkLabelAllocator->setChecked(l->Allocator());
  // Inverted to match the Duplicates step, which writes the negation of this box.
  chkLabelDuplicates->setChecked(!l->Duplicates());
  ShowItem(cmbLabelOutlineStyle, l->OutlineStyle());
  ShowSizeBox(spnLabelOutlineWidth, chkLabelOutlineWidth, l->OutlineWidth());
  ShowColorBox(btnLabelOutlineColor, chkLabelOutlineColor, l->OutlineColor());
  ShowBitmap(btnLabelOutlineBitmap, l->GetOutlineBitmap());
  ShowItem(cmbLabelOutlinePattern, l->OutlinePattern());
  spnLabelSmartSize->SetValue(l->SmartSize());
  cmbLabelSmartField->setEditText(Text(l->SmartSizeField()));
  chkLabelInLegend->setChecked(l->ShowLegend());
  chkLabelVisible->setChecked(l->Visible());
  // A single update at the end brings enabling and preview in line with all that was read.
  actLabelUpdateExecute();
}

// Writes the page into the section unless read-only or absent, then recomputes the facts, enables
// each group and refreshes the preview last. The facts must come after the writes because
// LabelFacts reads the stored label.
void TGIS_ControlLegendForm::actLabelUpdateExecute() {
  if (!IsReadOnly() && logic_.VectorSection != nullptr) {
    TGIS_ParamsLabel& l = *logic_.VectorSection->GetLabel();
    for (const LabelStep& step : kLabelSteps) step.write(*this, l);
  }
  const std::uint32_t facts = LabelFacts();
  // With facts text | noBitmap | noColorBox and labelColor needing those three, facts & needs
  // equals needs and the colour button is enabled; drop noColorBox and it is disabled.
  for (int g = 0; g < labelGroupCount; ++g) {
    const std::uint32_t needs = LabelGroupNeeds(static_cast<LabelGroup>(g));
    for (QWidget* w : LabelGroupControls(static_cast<LabelGroup>(g))) Enable(w, (facts & needs) == needs);
  }
  actPreviewUpdateExecute();
}

// The pickers report whether something was chosen; a cancelled pick leaves the section and preview
// untouched.
void TGIS_ControlLegendForm::btnLabelColorClick() {
  if (PickColor(btnLabelColor)) actLabelUpdateExecute();
}

void TGIS_ControlLegendForm::btnLabelBitmapClick() {
  if (PickBitmap(btnLabelBitmap)) actLabelUpdateExecute();
}

void TGIS_ControlLegendForm::btnLabelFontClick() {
  if (PickFont(btnLabelFont)) actLabelUpdateExecute();
}

void TGIS_ControlLegendForm::btnLabelOutlineColorClick() {
  if (PickColor(btnLabelOutlineColor)) actLabelUpdateExecute();
}

void TGIS_ControlLegendForm::btnLabelOutlineBitmapClick() {
  if (PickBitmap(btnLabelOutlineBitmap)) actLabelUpdateExecute();
}

// ---------------------------------------------------------------------------
// Chart page

void TGIS_ControlLegendForm::actChartSetupExecute() {
  // Builds the Chart page: one tab for style, size and bounds, and two tabs holding four value
  // rows each.
  QTabWidget* tabs = PageTabs(tabChart);
  auto* chart = new QWidget;
  auto* values14 = new QWidget;
  auto* values58 = new QWidget;
  tabs->addTab(chart, Text(GIS_RS_LEGEND_TAB_CHART));
  tabs->addTab(values14, Text(GIS_RS_LEGEND_TAB_VALUES14));
  tabs->addTab(values58, Text(GIS_RS_LEGEND_TAB_VALUES58));

  constexpr int kx = 110;
  // Style items run from 0 to gisChartStyleBar, so the index casts back to TGIS_ChartStyle in the
  // Chart.Style step.
  cmbChartStyle = Place(FixedList(chart, gisChartStyleBar + 1,
                                  [](int i) { return ChartStyleToParam(static_cast<TGIS_ChartStyle>(i)); }),
                        kx, 6, 100);
  Caption(chart, GIS_RS_LEGEND_PRM_STYLE, 8, 6, 100, cmbChartStyle);
  spnChartSize = Place(SizeSpin(chart), kx, 32, 80);
  Caption(chart, GIS_RS_LEGEND_PRM_SIZE, 8, 32, 100, spnChartSize);
  // "Use renderer" box for the size; SizeOf reads the pair as one value, and a checked box
  // disables the spin.
  chkChartSize = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_USERENDERER), chart), 200, 32, 125);
  edtChartMinVal = Place(new QLineEdit(chart), kx, 58, 210);
  Caption(chart, GIS_RS_LEGEND_PRM_MINIMUM, 8, 58, 100, edtChartMinVal);
  edtChartMaxVal = Place(new QLineEdit(chart), kx, 84, 210);
  Caption(chart, GIS_RS_LEGEND_PRM_MAXIMUM, 8, 84, 100, edtChartMaxVal);

  // Four value rows per tab: the glyph's colour for the value, the value
  // expression and its legend.
  QComboBox** values[] = {&cmbChartValue1, &cmbChartValue2, &cmbChartValue3, &cmbChartValue4,
                          &cmbChartValue5, &cmbChartValue6, &cmbChartValue7, &cmbChartValue8};
  // Pointers to the members, so one loop can create the rows and store each control into its own
  // member.
  QLineEdit** legends[] = {&edtChartLegend1, &edtChartLegend2, &edtChartLegend3, &edtChartLegend4,
                           &edtChartLegend5, &edtChartLegend6, &edtChartLegend7, &edtChartLegend8};
  for (QWidget* tab : {values14, values58}) {
    Caption(tab, GIS_RS_LEGEND_PRM_VALUES, 54, 2, 136, nullptr);
    Caption(tab, GIS_RS_LEGEND_PRM_LEGENDS, 196, 2, 128, nullptr);
  }
  for (int n = 1; n <= 8; ++n) {
    QWidget* tab = n <= 4 ? values14 : values58;
    // Rows are 28 pixels apart and restart on the second tab: n = 6 gives 26 + (5 % 4) * 28 = 54
    // on the values 5 to 8 tab.
    const int y = 26 + ((n - 1) % 4) * 28;
    QComboBox* value = *values[n - 1] = Place(FieldCombo(tab), 54, y, 136);
    QLineEdit* legend = *legends[n - 1] = Place(new QLineEdit(tab), 196, y, 128);
    // Tag 0 marks a legend that follows its value; cmbChartValueChange copies the value into such
    // a legend.
    legend->setProperty("Tag", 0);
    Caption(tab, "&" + std::to_string(n), 8, y, 16, value);
    ChartSwatch(tab, kChartColors[n - 1], 28, y);
    // n is captured by value, so each row's handlers act on their own row.
    connect(value, &QComboBox::currentTextChanged, this, [this, n] { cmbChartValueChange(n); });
    connect(legend, &QLineEdit::textChanged, this, [this, n] { edtChartLegendChange(n); });
  }

  chkChartInLegend = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_INCLUDEINLEGEND), tabChart), 10, 206, 160);

  const auto update = [this] { actChartUpdateExecute(); };
  connect(cmbChartStyle, &QComboBox::currentIndexChanged, this, update);
  // Chart page changes all go to actChartUpdateExecute, except value and legend edits, which pass
  // through their row handlers first.
  spnChartSize->OnChange = [this](TGIS_SpinEdit*) { actChartUpdateExecute(); };
  connect(chkChartSize, &QCheckBox::toggled, this, update);
  connect(chkChartInLegend, &QCheckBox::toggled, this, update);
  connect(edtChartMinVal, &QLineEdit::textChanged, this, update);
  connect(edtChartMaxVal, &QLineEdit::textChanged, this, update);
}

// Expressions come from the render parameters and legends from the chart parameters; both use the
// ":"-separated layout of ChartExpressions and ChartLegends.
void TGIS_ControlLegendForm::actChartReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsChart* c = logic_.VectorSection->GetChart();
  const std::string expressions = logic_.VectorSection->GetRender()->Chart();
  const std::string captions = c->Legend();
  const std::vector<std::string> fields = logic_.FieldNames();

  ShowItem(cmbChartStyle, c->Style());
  ShowSizeBox(spnChartSize, chkChartSize, c->Size());
  chkChartInLegend->setChecked(c->ShowLegend());
  edtChartMinVal->setText(Text(Item(expressions, 0)));
  edtChartMaxVal->setText(Text(Item(expressions, 1)));
  // Values are all set before any legend, since a value change can copy its text into a following
  // legend; the second loop then puts the stored legends over that.
  for (int n = 1; n <= 8; ++n) {
    OfferFields(ChartValue(n), fields);
    ChartValue(n)->setEditText(Text(Item(expressions, n + 1)));
  }
  for (int n = 1; n <= 8; ++n) {
    QLineEdit* legend = ChartLegend(n);
    legend->setText(Text(Item(captions, n + 1)));
    // A legend equal to its value follows it; any other is the user's own.
    legend->setProperty("Tag", legend->text() == ChartValue(n)->currentText() ? 0 : 1);
  }
  // One update at the end brings the section, enabling and preview in line with the page.
  actChartUpdateExecute();
}

void TGIS_ControlLegendForm::actChartUpdateExecute() {
  // Writes every chart step into the section unless read-only, then works out enabling the same
  // way as the Label page.
  if (!IsReadOnly() && logic_.VectorSection != nullptr)
    for (const ChartStep& step : kChartSteps) step.write(*this, *logic_.VectorSection);
  const std::uint32_t facts = ChartFacts();
  for (int g = 0; g < chartGroupCount; ++g) {
    const std::uint32_t needs = ChartGroupNeeds(static_cast<ChartGroup>(g));
    for (QWidget* w : ChartGroupControls(static_cast<ChartGroup>(g))) Enable(w, (facts & needs) == needs);
  }
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::cmbChartValueChange(int n) {
  QComboBox* value = ChartValue(n);
  QLineEdit* legend = ChartLegend(n);
  // legend is null exactly when value is, and both are null only for n outside 1 to 8.
  if (value == nullptr) return;
  // While a Read fills the page the legends come from the section itself.
  if (legend->property("Tag").toInt() == 0 && !IsReadOnly()) {
    // Blocked so the copy does not reach edtChartLegendChange, which would run a second update.
    const QSignalBlocker block(legend);
    legend->setText(value->currentText());
  }
  // A legend that now matches its value goes back to following it, even one the user typed.
  if (legend->text() == value->currentText()) legend->setProperty("Tag", 0);
  actChartUpdateExecute();
}

// A hand edit stops the legend following its value unless it makes the legend equal to the value
// again. Clearing the legend of value "POP" sets Tag 1, so later value changes leave it empty.
void TGIS_ControlLegendForm::edtChartLegendChange(int n) {
  QComboBox* value = ChartValue(n);
  QLineEdit* legend = ChartLegend(n);
  if (value == nullptr) return;
  legend->setProperty("Tag", legend->text() != value->currentText() ? 1 : 0);
  actChartUpdateExecute();
}
