// The Line, Area and Marker pages of the layer properties dialog: the line,
// polygon fill and point parameters of the selected section.
//
// Each page writes its parameters through a table (what it writes, in which
// order, under which key) and enables its controls through a table of rows
// (which groups are usable for the kind of symbol and bitmap stored), so that
// both are data the tests read as such.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "GisControlLegendBMP.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendForm_internal.h"
#include "GisControlVarious.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisSymbol.h"

using namespace legend_form;

namespace {

using Form = TGIS_ControlLegendForm;

// The rotation spins show degrees while the parameters hold radians. For example, 90 on a spin is
// written as 90 * pi / 180 ≈ 1.5708, and a stored 1.5708 is shown as 90.
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The fixed lists; the item index is the stored value.
const char* const kPenStyles[] = {"SOLID", "DASH", "DOT", "DASHDOT", "DASHDOTDOT", "CLEAR"};
// These are the fill patterns, cast to TBrushStyle by WriteIndex. Each List call that uses them
// passes the count 8, which must match the array's length.
const char* const kPatterns[] = {"SOLID", "TRANSPARENT", "HORIZONTAL", "VERTICAL",
                                 "FDIAGONAL", "BDIAGONAL", "CROSS", "DIAGCROSS"};
// These are the marker shapes, cast to TGIS_MarkerStyle when written. The Marker page passes 8 for
// them, the same as the array's length.
const char* const kMarkerStyles[] = {"BOX", "CIRCLE", "CROSS", "DIAGCROSS",
                                     "TRIANGLEUP", "TRIANGLEDOWN", "TRIANGLELEFT", "TRIANGLERIGHT"};

// Columns of a tab: captions, controls, "Use renderer" boxes, and on the
// right the picture buttons (bitmap, symbol) with their captions above them.
constexpr int kCaptionX = 6;
// A caption starts at x 6 and is 86 wide, so it ends at 92, two pixels left of the controls at 94.
constexpr int kCaptionWidth = 86;
// All row controls start here, whatever their width. A spin (72) ends at 166 and a colour button
// (50) at 144, so both end left of the "Use renderer" column.
constexpr int kControlX = 94;
constexpr int kSpinWidth = 72;
constexpr int kListWidth = 110;
// The "Use renderer" box starts at 170, right of a spin or colour button. A 110-wide list would
// end at 204 and overlap a box here, so boxes follow only Size and Color rows.
constexpr int kBoxX = 170;
constexpr int kBoxWidth = 98;
// The picture column spans 274 to 326, inside the 333-wide inner tab widget. It also lies right of
// the widest row control: a 176-wide field ends at 270.
constexpr int kPictureX = 274;
constexpr int kPictureWidth = 52;
constexpr int kPictureHeight = 36;
// Rows are 25 apart, leaving room for a 21-high control or a 23-high button. Successive rows of a
// tab sit at y 6, 31, 56, 81, 106, 131.
constexpr int kRowHeight = 25;

// Lays out one inner tab row by row.
class TabRows {
 public:
  // Every control and caption this object makes is parented to the given tab. Rows start at y 6
  // and pictures at y 4, each in its own column, so the two columns never move each other.
  explicit TabRows(QWidget* tab) : tab_(tab) {}

  // Row places the control at the current y, 23 high for a push button and 21 otherwise. It ties a
  // caption to it so that Enable switches both together, and remembers the row in last_ for a
  // following Box. Then it moves y down one row height, so the call order of Row fixes the
  // vertical order on the tab.
  template <class W>
  W* Row(const std::string& caption, W* control, int width) {
    Form::PlaceControl(control, kControlX, y_, width, control->inherits("QPushButton") ? 23 : 21);
    Form::AddCaption(tab_, caption, kCaptionX, y_, kCaptionWidth, control);
    last_ = y_;
    y_ += kRowHeight;
    return control;
  }
  // Items are added in array order, so an item's index is the value written for it. The count must
  // not exceed the array's real length.
  QComboBox* List(const std::string& caption, const char* const* items, int count) {
    auto* combo = new QComboBox(tab_);
    for (int i = 0; i < count; ++i) combo->addItem(items[i]);
    return Row(caption, combo, kListWidth);
  }
  // The size spin comes from SizeSpin: it shows twips with a unit and takes the narrow spin width.
  TGIS_SpinEdit* Size(const std::string& caption) { return Row(caption, Form::SizeSpin(tab_), kSpinWidth); }
  // The spin accepts -180 to 360 in steps of 5. RotationOf and ShowRotation do the conversion to
  // and from radians.
  TGIS_SpinEdit* Rotation(const std::string& caption) {
    // Degrees on the screen, radians in the parameters.
    return Row(caption, Form::ValueSpin(tab_, -180, 360, 5), kSpinWidth);
  }
  // The colour swatch is a narrow push button whose colour lives in its Tag. The initial ShowColor
  // gives it a Tag before any Read, so ColorTag always has something to return.
  QPushButton* Color(const std::string& caption) {
    auto* button = Row(caption, new QPushButton(tab_), 50);
    // A QPushButton in a dialog is an auto-default button. Turning that off keeps Enter from
    // clicking the swatch and opening the colour dialog.
    button->setAutoDefault(false);
    Form::ShowColor(button, 0x010101);
    return button;
  }
  // The "Use renderer" box of the row just placed.
  QCheckBox* Box() {
    // The box is placed at last_, the y of the row just added, so it must be created right after
    // its Size or Color row. It gets no caption of its own and is not tied to the row's control.
    // ApplyEnabling therefore enables it separately.
    auto* box = new QCheckBox(Text(GIS_RS_LEGEND_PRM_USERENDERER), tab_);
    Form::PlaceControl(box, kBoxX, last_, kBoxWidth);
    return box;
  }
  // Pictures stack in the right-hand column with the caption above the button. The first caption
  // is at y 4 and its button spans 22 to 58; the next caption is at 66 and its button at 84. The
  // row column's y is not advanced by this.
  QPushButton* Picture(const std::string& caption) {
    auto* button = new QPushButton(tab_);
    button->setAutoDefault(false);
    Form::PlaceControl(button, kPictureX, pictureY_ + 18, kPictureWidth, kPictureHeight);
    Form::AddCaption(tab_, caption, kPictureX, pictureY_, kPictureWidth + 4, button);
    pictureY_ += 62;
    return button;
  }
  // The field combo is editable so any name or text can be typed. NoInsert keeps typed text out of
  // the item list, which holds only the layer's field names added by ShowFields.
  QComboBox* Field(const std::string& caption) {
    auto* combo = new QComboBox(tab_);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return Row(caption, combo, 176);
  }

 private:
  QWidget* tab_;
  // This is the y of the next row. It advances by kRowHeight on each Row call.
  int y_ = 6;
  // This is the y of the most recent row. Box reads it to line up with that row.
  int last_ = 6;
  // This is the y of the next picture caption. It advances by 62 per picture.
  int pictureY_ = 4;
};

// The three inner tabs of a page and its "Include in legend" box below them.
struct PageTabs {
  // These are the inner tab pages. Widgets are placed on them with TabRows.
  QWidget* base;
  QWidget* outline;
  QWidget* smart;
  QCheckBox* inLegend;
};

// BuildPage places a 333 by 208 tab widget at (4, 4) on the page, with the base, outline and smart
// tabs in that order. The "Include in legend" box goes at y 218, just below the tabs' bottom edge
// at 212. The three tab pages are created without a parent; addTab makes the tab widget their
// parent.
PageTabs BuildPage(QWidget* page, const std::string& baseCaption) {
  auto* tabs = new QTabWidget(page);
  tabs->setDocumentMode(true);
  Form::PlaceControl(tabs, 4, 4, 333, 208);
  PageTabs result{new QWidget, new QWidget, new QWidget, nullptr};
  tabs->addTab(result.base, Text(baseCaption));
  tabs->addTab(result.outline, Text(GIS_RS_LEGEND_TAB_OUTLINE));
  tabs->addTab(result.smart, Text(GIS_RS_LEGEND_TAB_SMART));
  result.inLegend = new QCheckBox(Text(GIS_RS_LEGEND_PRM_INCLUDEINLEGEND), page);
  Form::PlaceControl(result.inLegend, 8, 218, 200);
  return result;
}

// Reading: a combo shows the stored value's item (none for a value outside
// the list, which the update then leaves as stored).
void ShowIndex(QComboBox* combo, int value) { combo->setCurrentIndex(value < combo->count() ? value : -1); }

// A size or colour that the renderer may supply: the box is checked exactly
// for the sentinel, and then the spin or button keeps what it showed.
void ShowSize(TGIS_SpinEdit* spin, QCheckBox* box, std::int32_t value) {
  // The box is checked only when the stored size is the renderer sentinel. While it is checked,
  // SizeOf ignores the spin.
  box->setChecked(value == GIS_RENDER_SIZE);
  // No value is written to the spin when the sentinel is stored. Unchecking the box later
  // therefore writes whatever size the spin last showed.
  if (value != GIS_RENDER_SIZE) spin->SetValue(value);
}

void ShowColorOrRenderer(QPushButton* button, QCheckBox* box, TColor value) {
  // The same rule applies to colours. While the box is checked, ColorOf returns the sentinel and
  // the button's Tag goes unused until the box is cleared.
  box->setChecked(value == GIS_RENDER_COLOR);
  if (value != GIS_RENDER_COLOR) Form::ShowColor(button, value);
}

// This converts the stored radians into the spin's degrees.
void ShowRotation(TGIS_SpinEdit* spin, double radians) { spin->SetValue(radians / kRadiansPerDegree); }

void ShowFields(QComboBox* combo, const std::vector<std::string>& fields, const std::string& text) {
  // Items are added only while the combo is empty, so the list is filled from the first Read's
  // field names. Later reads keep that list. The signal blocker keeps the added items from firing
  // the page update.
  if (combo->count() == 0) {
    const QSignalBlocker block(combo);
    for (const std::string& f : fields) combo->addItem(Text(f));
  }
  // The stored text is shown even when it is not among the items, such as an expression or a field
  // that is no longer listed.
  combo->setEditText(Text(text));
}

// Writing.
std::int32_t SizeOf(const TGIS_SpinEdit* spin, const QCheckBox* box) {
  // A null box means the size has no renderer option; every caller here passes one. A checked box
  // yields the sentinel, otherwise the spin's value is rounded to a whole number.
  return box != nullptr && box->isChecked() ? GIS_RENDER_SIZE : Rounded(spin->GetValue());
}

TColor ColorOf(const QPushButton* button, const QCheckBox* box) {
  // Unlike SizeOf, this needs a non-null box. The colour comes from the button's Tag, as ShowColor
  // or PickColor left it.
  return box->isChecked() ? GIS_RENDER_COLOR : Form::ColorTag(button);
}

// This converts the spin's degrees to radians, for example 45 to about 0.7854.
double RotationOf(const TGIS_SpinEdit* spin) { return spin->GetValue() * kRadiansPerDegree; }

// The symbol is looked up in the global symbol list by the name kept as the button's Hint, and
// created there if it is not yet in the list.
TGIS_SymbolAbstract* SymbolOf(const QPushButton* button) { return GisSymbolList().FindOrCreate(Form::Hint(button)); }

template <class E>
void WriteIndex(const QComboBox* combo, const std::function<void(E)>& set) {
  if (combo->currentIndex() >= 0) set(static_cast<E>(combo->currentIndex()));
}

// The widgets a group of a page enables; the box of a group is read for R
// cells, and enabled with the group unless it has a row of its own.
struct GroupWidgets {
  // A default GroupWidgets has no controls and no box. ApplyEnabling then does nothing for the
  // row, which is how a page skips groups it does not have.
  GroupWidgets(std::vector<QWidget*> c = {}, QCheckBox* b = nullptr, bool ownRow = false)
      : controls(std::move(c)), box(b), boxHasRow(ownRow) {}
  std::vector<QWidget*> controls;
  QCheckBox* box;
  // This is true when the box has a row of its own, such as groupOutlineColorBox. Its enabling
  // then comes from that row and not from the control's row.
  bool boxHasRow;
};

// For each row, ApplyEnabling picks the cell for the current state and reads the box, counting it
// as unchecked when there is none. It enables the controls with their captions, and the box unless
// the box has its own row. Rows run in table order, so a widget listed in two rows ends with the
// later row's result.
void ApplyEnabling(const std::vector<Form::TFeatureRow>& rows, Form::TFeatureState state, bool outlineBitmap,
                   const std::function<GroupWidgets(Form::TFeatureGroup)>& widgets) {
  for (const Form::TFeatureRow& row : rows) {
    const GroupWidgets g = widgets(row.Group);
    bool control = false;
    bool box = false;
    Form::FeatureEnabled(row.In[state], g.box != nullptr && g.box->isChecked(), outlineBitmap, control, box);
    for (QWidget* w : g.controls) Form::Enable(w, control);
    if (g.box != nullptr && !g.boxHasRow) g.box->setEnabled(box);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

TGIS_ControlLegendForm::TFeatureState TGIS_ControlLegendForm::FeatureState(const TGIS_SymbolAbstract* symbol,
                                                                         bool bitmap, bool markerPage) {
  // Symbol kinds are tested before the bitmap, so a font or CGM symbol gives F even with a bitmap
  // stored. A null symbol fails every cast and falls through to the bitmap test. On the Marker
  // page a bitmap gives B beside any other kind of symbol; on the other pages such a pair gives N.
  if (dynamic_cast<const TGIS_SymbolFont*>(symbol) != nullptr || dynamic_cast<const TGIS_SymbolCGM*>(symbol) != nullptr)
    return featureF;
  if (dynamic_cast<const TGIS_SymbolPicture*>(symbol) != nullptr) return featureP;
  if (bitmap && (symbol == nullptr || markerPage)) return featureB;
  return featureN;
}

// The control is off whenever its cell needs something that is missing. With enableNBR, no outline
// bitmap and the box checked, the control is off and the box on, so the user can uncheck it. With
// an outline bitmap stored, both are off.
void TGIS_ControlLegendForm::FeatureEnabled(TFeatureEnabling cell, bool boxChecked, bool outlineBitmap, bool& control,
                                            bool& box) {
  switch (cell) {
    case enableOff:
      control = box = false;
      break;
    case enableOn:
      control = box = true;
      break;
    case enableR:
      control = !boxChecked;
      box = true;
      break;
    case enableNB:
      control = box = !outlineBitmap;
      break;
    case enableNBR:
      control = !outlineBitmap && !boxChecked;
      box = !outlineBitmap;
      break;
  }
}

namespace {
// These short aliases let each table row fit under the F, P, B, N column heading.
constexpr auto kOff = TGIS_ControlLegendForm::enableOff;
constexpr auto kOn = TGIS_ControlLegendForm::enableOn;
constexpr auto kR = TGIS_ControlLegendForm::enableR;
constexpr auto kNB = TGIS_ControlLegendForm::enableNB;
constexpr auto kNBR = TGIS_ControlLegendForm::enableNBR;
}  // namespace

//                                              F      P      B      N
const std::vector<TGIS_ControlLegendForm::TFeatureRow>& TGIS_ControlLegendForm::LineEnabling() {
  // The table is built once, on first use, and shared by every dialog. Symbol is on in every
  // state, so a symbol can always be changed or cleared. For a picture symbol (P), only width (R),
  // symbol, gap and rotate are usable among the base rows.
  static const std::vector<TFeatureRow> rows = {
      {groupStyle, {kOff, kOff, kOn, kOn}},
      {groupSize, {kR, kR, kR, kR}},
      {groupColor, {kR, kOff, kOff, kR}},
      {groupBitmap, {kOff, kOff, kOn, kOn}},
      {groupPattern, {kOff, kOff, kOff, kOn}},
      {groupSymbol, {kOn, kOn, kOn, kOn}},
      {groupSymbolGap, {kOn, kOn, kOff, kOff}},
      {groupSymbolRotate, {kOn, kOn, kOff, kOff}},
      {groupOutlineStyle, {kOff, kOff, kOn, kOn}},
      {groupOutlineWidth, {kOff, kOff, kR, kR}},
      {groupOutlineColor, {kR, kOff, kNBR, kNBR}},
      {groupOutlineColorBox, {kOn, kOff, kNB, kOn}},
      {groupOutlineBitmap, {kOff, kOff, kOn, kOn}},
      {groupOutlinePattern, {kOff, kOff, kNB, kNB}},
  };
  return rows;
}

const std::vector<TGIS_ControlLegendForm::TFeatureRow>& TGIS_ControlLegendForm::AreaEnabling() {
  // The Area base rows have no style or size. Symbol rotation applies only to font or CGM symbols
  // (F), and symbol size to F and P.
  static const std::vector<TFeatureRow> rows = {
      {groupPattern, {kOff, kOff, kOff, kOn}},
      {groupBitmap, {kOff, kOff, kOn, kOn}},
      {groupColor, {kR, kOff, kOff, kR}},
      {groupSymbol, {kOn, kOn, kOn, kOn}},
      {groupSymbolGap, {kOn, kOn, kOff, kOff}},
      {groupSymbolRotate, {kOn, kOff, kOff, kOff}},
      {groupSymbolSize, {kOn, kOn, kOff, kOff}},
  };
  return rows;
}

const std::vector<TGIS_ControlLegendForm::TFeatureRow>& TGIS_ControlLegendForm::AreaOutlineEnabling() {
  // These rows are applied with the state of the outline symbol and outline bitmap, separately
  // from the fill. There is no outline colour box row, so the outline colour row enables its box:
  // on for R cells, off for Off cells.
  static const std::vector<TFeatureRow> rows = {
      {groupOutlineStyle, {kOff, kOff, kOn, kOn}},
      {groupOutlineWidth, {kR, kR, kR, kR}},
      {groupOutlineColor, {kR, kOff, kOff, kR}},
      {groupOutlineBitmap, {kOff, kOff, kOn, kOn}},
      {groupOutlinePattern, {kOff, kOff, kOff, kOn}},
      {groupOutlineSymbol, {kOn, kOn, kOn, kOn}},
      {groupOutlineSymbolGap, {kOn, kOn, kOff, kOff}},
      {groupOutlineSymbolRotate, {kOn, kOn, kOff, kOff}},
  };
  return rows;
}

const std::vector<TGIS_ControlLegendForm::TFeatureRow>& TGIS_ControlLegendForm::MarkerEnabling() {
  // The Marker rows differ from the Line rows in three ways: style is usable only in N, so a
  // bitmap turns it off; there is no symbol gap; and rotation applies only to F. For a marker with
  // a bitmap and a dash-pattern symbol (B), style and colour are off while size is R.
  static const std::vector<TFeatureRow> rows = {
      {groupStyle, {kOff, kOff, kOff, kOn}},
      {groupSize, {kR, kR, kR, kR}},
      {groupColor, {kR, kOff, kOff, kR}},
      {groupBitmap, {kOff, kOff, kOn, kOn}},
      {groupPattern, {kOff, kOff, kOff, kOn}},
      {groupSymbol, {kOn, kOn, kOn, kOn}},
      {groupSymbolRotate, {kOn, kOff, kOff, kOff}},
      {groupOutlineStyle, {kOff, kOff, kOn, kOn}},
      {groupOutlineWidth, {kOff, kOff, kR, kR}},
      {groupOutlineColor, {kR, kOff, kNBR, kNBR}},
      {groupOutlineColorBox, {kOn, kOff, kNB, kOn}},
      {groupOutlineBitmap, {kOff, kOff, kOn, kOn}},
      {groupOutlinePattern, {kOff, kOff, kNB, kNB}},
  };
  return rows;
}

// The write order. The common parameters come in the same order on the three
// pages; each page's own ones stand where its table has them.
const std::vector<TGIS_ControlLegendForm::TFeatureWrite>& TGIS_ControlLegendForm::LineWrites() {
  using S = TGIS_ParamsSectionVector;
  // Every update runs all of these in order against the working section. Each parameter is
  // overwritten from its control, except where WriteIndex finds no item. A checked width box, for
  // example, stores the sentinel whatever the spin shows.
  static const std::vector<TFeatureWrite> writes = {
      {"Style", [](Form& f, S& s) { WriteIndex<TPenStyle>(f.cmbLineStyle, [&](TPenStyle v) { s.GetLine()->SetStyle(v); }); }},
      {"Width", [](Form& f, S& s) { s.GetLine()->SetWidth(SizeOf(f.spnLineWidth, f.chkLineWidth)); }},
      {"Color", [](Form& f, S& s) { s.GetLine()->SetColor(ColorOf(f.btnLineColor, f.chkLineColor)); }},
      {"Bitmap", [](Form& f, S& s) { s.GetLine()->SetBitmap(ButtonBitmap(f.btnLineBitmap).get()); }},
      {"Pattern",
       [](Form& f, S& s) { WriteIndex<TBrushStyle>(f.cmbLinePattern, [&](TBrushStyle v) { s.GetLine()->SetPattern(v); }); }},
      {"Symbol", [](Form& f, S& s) { s.GetLine()->SetSymbol(SymbolOf(f.btnLineSymbol)); }},
      {"SymbolGap", [](Form& f, S& s) { s.GetLine()->SetSymbolGap(Rounded(f.spnLineSymbolGap->GetValue())); }},
      {"SymbolRotate", [](Form& f, S& s) { s.GetLine()->SetSymbolRotate(RotationOf(f.spnLineSymbolRotate)); }},
      {"OutlineStyle",
       [](Form& f, S& s) {
         // The inner lambda captures the section by reference and runs only when an outline style
         // item is selected.
         WriteIndex<TPenStyle>(f.cmbLineOutlineStyle, [&](TPenStyle v) { s.GetLine()->SetOutlineStyle(v); });
       }},
      {"OutlineWidth",
       [](Form& f, S& s) { s.GetLine()->SetOutlineWidth(SizeOf(f.spnLineOutlineWidth, f.chkLineOutlineWidth)); }},
      {"OutlineColor",
       [](Form& f, S& s) { s.GetLine()->SetOutlineColor(ColorOf(f.btnLineOutlineColor, f.chkLineOutlineColor)); }},
      {"OutlineBitmap", [](Form& f, S& s) { s.GetLine()->SetOutlineBitmap(ButtonBitmap(f.btnLineOutlineBitmap).get()); }},
      {"OutlinePattern",
       [](Form& f, S& s) {
         WriteIndex<TBrushStyle>(f.cmbLineOutlinePattern, [&](TBrushStyle v) { s.GetLine()->SetOutlinePattern(v); });
       }},
      {"SmartSize", [](Form& f, S& s) { s.GetLine()->SetSmartSize(Rounded(f.spnLineSmartSize->GetValue())); }},
      {"SmartSizeField",
       [](Form& f, S& s) { s.GetLine()->SetSmartSizeField(f.cmbLineSmartField->currentText().toStdString()); }},
      {"ShowLegend", [](Form& f, S& s) { s.GetLine()->SetShowLegend(f.chkLineInLegend->isChecked()); }},
  };
  return writes;
}

const std::vector<TGIS_ControlLegendForm::TFeatureWrite>& TGIS_ControlLegendForm::AreaWrites() {
  using S = TGIS_ParamsSectionVector;
  // The outline symbol's gap and rotation are stored under OutlineGap and OutlineRotate. Both are
  // taken from the outline tab's symbol spins.
  static const std::vector<TFeatureWrite> writes = {
      {"Color", [](Form& f, S& s) { s.GetArea()->SetColor(ColorOf(f.btnAreaColor, f.chkAreaColor)); }},
      {"Bitmap", [](Form& f, S& s) { s.GetArea()->SetBitmap(ButtonBitmap(f.btnAreaBitmap).get()); }},
      {"Pattern",
       [](Form& f, S& s) { WriteIndex<TBrushStyle>(f.cmbAreaPattern, [&](TBrushStyle v) { s.GetArea()->SetPattern(v); }); }},
      {"Symbol", [](Form& f, S& s) { s.GetArea()->SetSymbol(SymbolOf(f.btnAreaSymbol)); }},
      {"SymbolGap", [](Form& f, S& s) { s.GetArea()->SetSymbolGap(Rounded(f.spnAreaSymbolGap->GetValue())); }},
      {"SymbolRotate", [](Form& f, S& s) { s.GetArea()->SetSymbolRotate(RotationOf(f.spnAreaSymbolRotate)); }},
      {"SymbolSize", [](Form& f, S& s) { s.GetArea()->SetSymbolSize(Rounded(f.spnAreaSymbolSize->GetValue())); }},
      {"OutlineStyle",
       [](Form& f, S& s) {
         WriteIndex<TPenStyle>(f.cmbAreaOutlineStyle, [&](TPenStyle v) { s.GetArea()->SetOutlineStyle(v); });
       }},
      {"OutlineWidth",
       [](Form& f, S& s) { s.GetArea()->SetOutlineWidth(SizeOf(f.spnAreaOutlineWidth, f.chkAreaOutlineWidth)); }},
      {"OutlineColor",
       [](Form& f, S& s) { s.GetArea()->SetOutlineColor(ColorOf(f.btnAreaOutlineColor, f.chkAreaOutlineColor)); }},
      {"OutlineBitmap", [](Form& f, S& s) { s.GetArea()->SetOutlineBitmap(ButtonBitmap(f.btnAreaOutlineBitmap).get()); }},
      {"OutlinePattern",
       [](Form& f, S& s) {
         WriteIndex<TBrushStyle>(f.cmbAreaOutlinePattern, [&](TBrushStyle v) { s.GetArea()->SetOutlinePattern(v); });
       }},
      {"OutlineSymbol", [](Form& f, S& s) { s.GetArea()->SetOutlineSymbol(SymbolOf(f.btnAreaOutlineSymbol)); }},
      {"OutlineGap",
       [](Form& f, S& s) { s.GetArea()->SetOutlineGap(Rounded(f.spnAreaOutlineSymbolGap->GetValue())); }},
      {"OutlineRotate",
       [](Form& f, S& s) { s.GetArea()->SetOutlineRotate(RotationOf(f.spnAreaOutlineSymbolRotate)); }},
      {"SmartSize", [](Form& f, S& s) { s.GetArea()->SetSmartSize(Rounded(f.spnAreaSmartSize->GetValue())); }},
      {"SmartSizeField",
       [](Form& f, S& s) { s.GetArea()->SetSmartSizeField(f.cmbAreaSmartField->currentText().toStdString()); }},
      {"ShowLegend", [](Form& f, S& s) { s.GetArea()->SetShowLegend(f.chkAreaInLegend->isChecked()); }},
  };
  return writes;
}

const std::vector<TGIS_ControlLegendForm::TFeatureWrite>& TGIS_ControlLegendForm::MarkerWrites() {
  using S = TGIS_ParamsSectionVector;
  // The Marker writes have no SymbolGap entry and no outline symbol entries; the page builds no
  // controls for them.
  static const std::vector<TFeatureWrite> writes = {
      {"Style",
       [](Form& f, S& s) {
         WriteIndex<TGIS_MarkerStyle>(f.cmbMarkerStyle, [&](TGIS_MarkerStyle v) { s.GetMarker()->SetStyle(v); });
       }},
      {"Size", [](Form& f, S& s) { s.GetMarker()->SetSize(SizeOf(f.spnMarkerSize, f.chkMarkerSize)); }},
      {"Color", [](Form& f, S& s) { s.GetMarker()->SetColor(ColorOf(f.btnMarkerColor, f.chkMarkerColor)); }},
      {"Bitmap", [](Form& f, S& s) { s.GetMarker()->SetBitmap(ButtonBitmap(f.btnMarkerBitmap).get()); }},
      {"Pattern",
       [](Form& f, S& s) {
         WriteIndex<TBrushStyle>(f.cmbMarkerPattern, [&](TBrushStyle v) { s.GetMarker()->SetPattern(v); });
       }},
      {"Symbol", [](Form& f, S& s) { s.GetMarker()->SetSymbol(SymbolOf(f.btnMarkerSymbol)); }},
      {"SymbolRotate", [](Form& f, S& s) { s.GetMarker()->SetSymbolRotate(RotationOf(f.spnMarkerSymbolRotate)); }},
      {"OutlineStyle",
       [](Form& f, S& s) {
         WriteIndex<TPenStyle>(f.cmbMarkerOutlineStyle, [&](TPenStyle v) { s.GetMarker()->SetOutlineStyle(v); });
       }},
      {"OutlineWidth",
       [](Form& f, S& s) { s.GetMarker()->SetOutlineWidth(SizeOf(f.spnMarkerOutlineWidth, f.chkMarkerOutlineWidth)); }},
      {"OutlineColor",
       [](Form& f, S& s) {
         s.GetMarker()->SetOutlineColor(ColorOf(f.btnMarkerOutlineColor, f.chkMarkerOutlineColor));
       }},
      {"OutlineBitmap",
       [](Form& f, S& s) { s.GetMarker()->SetOutlineBitmap(ButtonBitmap(f.btnMarkerOutlineBitmap).get()); }},
      {"OutlinePattern",
       [](Form& f, S& s) {
         WriteIndex<TBrushStyle>(f.cmbMarkerOutlinePattern, [&](TBrushStyle v) { s.GetMarker()->SetOutlinePattern(v); });
       }},
      {"SmartSize", [](Form& f, S& s) { s.GetMarker()->SetSmartSize(Rounded(f.spnMarkerSmartSize->GetValue())); }},
      {"SmartSizeField",
       [](Form& f, S& s) { s.GetMarker()->SetSmartSizeField(f.cmbMarkerSmartField->currentText().toStdString()); }},
      {"ShowLegend", [](Form& f, S& s) { s.GetMarker()->SetShowLegend(f.chkMarkerInLegend->isChecked()); }},
  };
  return writes;
}

// ---------------------------------------------------------------------------
// Line page

void TGIS_ControlLegendForm::actLineSetupExecute() {
  // The call order below is the layout order. Base rows run from style at y 6 to rotation at y
  // 131, each Box sitting on the row just made. The bitmap and symbol pictures stack on the right.
  const PageTabs page = BuildPage(tabLine, GIS_RS_LEGEND_TAB_LINE);
  TabRows base(page.base);
  cmbLineStyle = base.List(GIS_RS_LEGEND_PRM_STYLE, kPenStyles, 6);
  spnLineWidth = base.Size(GIS_RS_LEGEND_PRM_WIDTH);
  chkLineWidth = base.Box();
  btnLineColor = base.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkLineColor = base.Box();
  cmbLinePattern = base.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  spnLineSymbolGap = base.Size(GIS_RS_LEGEND_PRM_SYMBOLGAP);
  spnLineSymbolRotate = base.Rotation(GIS_RS_LEGEND_PRM_SYMBOLROTATE);
  btnLineBitmap = base.Picture(GIS_RS_LEGEND_PRM_BITMAP);
  btnLineSymbol = base.Picture(GIS_RS_LEGEND_PRM_SYMBOL);

  TabRows outline(page.outline);
  cmbLineOutlineStyle = outline.List(GIS_RS_LEGEND_PRM_STYLE, kPenStyles, 6);
  spnLineOutlineWidth = outline.Size(GIS_RS_LEGEND_PRM_WIDTH);
  chkLineOutlineWidth = outline.Box();
  btnLineOutlineColor = outline.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkLineOutlineColor = outline.Box();
  cmbLineOutlinePattern = outline.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  btnLineOutlineBitmap = outline.Picture(GIS_RS_LEGEND_PRM_BITMAP);

  TabRows smart(page.smart);
  spnLineSmartSize = smart.Size(GIS_RS_LEGEND_PRM_SIZE);
  cmbLineSmartField = smart.Field(GIS_RS_LEGEND_PRM_FIELD);
  chkLineInLegend = page.inLegend;
  // The picture buttons start with empty glyphs and empty Hints, so an update before any Read
  // finds no path or symbol name to write.
  for (QPushButton* b : {btnLineBitmap, btnLineOutlineBitmap}) ShowBitmap(b, nullptr);
  ShowSymbol(btnLineSymbol, nullptr);

  // Every change on the page runs the full update: all Line parameters are written, then enabling
  // is redone from what is now stored.
  const auto update = [this] { actLineUpdateExecute(); };
  for (QComboBox* c : {cmbLineStyle, cmbLinePattern, cmbLineOutlineStyle, cmbLineOutlinePattern})
    connect(c, &QComboBox::currentIndexChanged, this, update);
  // The smart-size field is editable, so it reports text changes rather than index changes. Typing
  // therefore updates too.
  connect(cmbLineSmartField, &QComboBox::currentTextChanged, this, update);
  // Spin edits report changes through their OnChange callback rather than a Qt signal.
  for (TGIS_SpinEdit* s : {spnLineWidth, spnLineSymbolGap, spnLineSymbolRotate, spnLineOutlineWidth, spnLineSmartSize})
    s->OnChange = [this](TGIS_SpinEdit*) { actLineUpdateExecute(); };
  for (QCheckBox* c : {chkLineWidth, chkLineColor, chkLineOutlineWidth, chkLineOutlineColor, chkLineInLegend})
    connect(c, &QCheckBox::toggled, this, update);
  // The colour and picture buttons go through their click handlers. These update only when the
  // picker returns a choice.
  connect(btnLineColor, &QPushButton::clicked, this, [this] { btnLineColorClick(); });
  connect(btnLineBitmap, &QPushButton::clicked, this, [this] { btnLineBitmapClick(); });
  connect(btnLineSymbol, &QPushButton::clicked, this, [this] { btnLineSymbolClick(); });
  connect(btnLineOutlineColor, &QPushButton::clicked, this, [this] { btnLineOutlineColorClick(); });
  connect(btnLineOutlineBitmap, &QPushButton::clicked, this, [this] { btnLineOutlineBitmapClick(); });
}

// A non-vector current section has no Line parameters, so nothing is read. Each stored value is
// shown in its control. The closing update then sets the enabling; its writes are skipped while
// IsReadOnly holds.
void TGIS_ControlLegendForm::actLineReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsLine* p = logic_.VectorSection->GetLine();
  ShowIndex(cmbLineStyle, p->Style());
  ShowSize(spnLineWidth, chkLineWidth, p->Width());
  ShowColorOrRenderer(btnLineColor, chkLineColor, p->Color());
  ShowBitmap(btnLineBitmap, p->GetBitmap());
  ShowIndex(cmbLinePattern, p->Pattern());
  ShowSymbol(btnLineSymbol, p->Symbol());
  spnLineSymbolGap->SetValue(p->SymbolGap());
  ShowRotation(spnLineSymbolRotate, p->SymbolRotate());
  ShowIndex(cmbLineOutlineStyle, p->OutlineStyle());
  ShowSize(spnLineOutlineWidth, chkLineOutlineWidth, p->OutlineWidth());
  ShowColorOrRenderer(btnLineOutlineColor, chkLineOutlineColor, p->OutlineColor());
  ShowBitmap(btnLineOutlineBitmap, p->GetOutlineBitmap());
  ShowIndex(cmbLineOutlinePattern, p->OutlinePattern());
  spnLineSmartSize->SetValue(p->SmartSize());
  // This uses the field names from the working logic. The combo's list is only filled on the first
  // read.
  ShowFields(cmbLineSmartField, logic_.FieldNames(), p->SmartSizeField());
  chkLineInLegend->setChecked(p->ShowLegend());
  actLineUpdateExecute();
}

// The state is taken from the section after the writes, so a bitmap or symbol just picked changes
// the enabling at once. Under IsReadOnly, only the enabling and the preview are refreshed.
void TGIS_ControlLegendForm::actLineUpdateExecute() {
  if (logic_.VectorSection == nullptr) return;
  if (!IsReadOnly())
    for (const TFeatureWrite& w : LineWrites()) w.Write(*this, *logic_.VectorSection);

  TGIS_ParamsLine* p = logic_.VectorSection->GetLine();
  // Only a stored outline bitmap counts; the button's glyph does not.
  const bool outlineBitmap = p->GetOutlineBitmap() != nullptr;
  ApplyEnabling(LineEnabling(), FeatureState(p->Symbol(), p->GetBitmap() != nullptr, false), outlineBitmap,
                [this](TFeatureGroup group) -> GroupWidgets {
                  switch (group) {
                    case groupStyle: return {{cmbLineStyle}};
                    case groupSize: return {{spnLineWidth}, chkLineWidth};
                    case groupColor: return {{btnLineColor}, chkLineColor};
                    case groupBitmap: return {{btnLineBitmap}};
                    case groupPattern: return {{cmbLinePattern}};
                    case groupSymbol: return {{btnLineSymbol}};
                    case groupSymbolGap: return {{spnLineSymbolGap}};
                    case groupSymbolRotate: return {{spnLineSymbolRotate}};
                    case groupOutlineStyle: return {{cmbLineOutlineStyle}};
                    case groupOutlineWidth: return {{spnLineOutlineWidth}, chkLineOutlineWidth};
                    // The outline colour box has its own row, groupOutlineColorBox, so this row
                    // leaves the box alone and uses it only as the R or NBR input.
                    case groupOutlineColor: return {{btnLineOutlineColor}, chkLineOutlineColor, true};
                    case groupOutlineColorBox: return {{chkLineOutlineColor}};
                    case groupOutlineBitmap: return {{btnLineOutlineBitmap}};
                    case groupOutlinePattern: return {{cmbLineOutlinePattern}};
                    // This covers groups the Line page lacks, such as groupSymbolSize and the
                    // outline symbol groups.
                    default: return {};
                  }
                });
  // The fixed smart size is usable only while no field is named. Typing a field name disables the
  // spin.
  Enable(spnLineSmartSize, cmbLineSmartField->currentText().isEmpty());
  // This restarts the preview timer instead of redrawing at once, so a run of quick changes
  // redraws once.
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::btnLineColorClick() {
  // The colour dialog may be cancelled. The button then keeps its Tag and no update runs.
  if (PickColor(btnLineColor)) actLineUpdateExecute();
}
void TGIS_ControlLegendForm::btnLineBitmapClick() {
  if (PickBitmap(btnLineBitmap)) actLineUpdateExecute();
}
void TGIS_ControlLegendForm::btnLineSymbolClick() {
  if (PickSymbol(btnLineSymbol)) actLineUpdateExecute();
}
void TGIS_ControlLegendForm::btnLineOutlineColorClick() {
  if (PickColor(btnLineOutlineColor)) actLineUpdateExecute();
}
void TGIS_ControlLegendForm::btnLineOutlineBitmapClick() {
  if (PickBitmap(btnLineOutlineBitmap)) actLineUpdateExecute();
}

// ---------------------------------------------------------------------------
// Area page

void TGIS_ControlLegendForm::actAreaSetupExecute() {
  // The Area base rows start with colour at y 6, followed by pattern, symbol gap, symbol rotation
  // and symbol size. There is no style or size row.
  const PageTabs page = BuildPage(tabArea, GIS_RS_LEGEND_TAB_AREA);
  TabRows base(page.base);
  btnAreaColor = base.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkAreaColor = base.Box();
  cmbAreaPattern = base.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  spnAreaSymbolGap = base.Size(GIS_RS_LEGEND_PRM_SYMBOLGAP);
  spnAreaSymbolRotate = base.Rotation(GIS_RS_LEGEND_PRM_SYMBOLROTATE);
  spnAreaSymbolSize = base.Size(GIS_RS_LEGEND_PRM_SYMBOLSIZE);
  btnAreaBitmap = base.Picture(GIS_RS_LEGEND_PRM_BITMAP);
  btnAreaSymbol = base.Picture(GIS_RS_LEGEND_PRM_SYMBOL);

  TabRows outline(page.outline);
  cmbAreaOutlineStyle = outline.List(GIS_RS_LEGEND_PRM_STYLE, kPenStyles, 6);
  spnAreaOutlineWidth = outline.Size(GIS_RS_LEGEND_PRM_WIDTH);
  chkAreaOutlineWidth = outline.Box();
  btnAreaOutlineColor = outline.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkAreaOutlineColor = outline.Box();
  cmbAreaOutlinePattern = outline.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  spnAreaOutlineSymbolGap = outline.Size(GIS_RS_LEGEND_PRM_SYMBOLGAP);
  spnAreaOutlineSymbolRotate = outline.Rotation(GIS_RS_LEGEND_PRM_SYMBOLROTATE);
  btnAreaOutlineBitmap = outline.Picture(GIS_RS_LEGEND_PRM_BITMAP);
  btnAreaOutlineSymbol = outline.Picture(GIS_RS_LEGEND_PRM_SYMBOL);

  TabRows smart(page.smart);
  spnAreaSmartSize = smart.Size(GIS_RS_LEGEND_PRM_SIZE);
  cmbAreaSmartField = smart.Field(GIS_RS_LEGEND_PRM_FIELD);
  chkAreaInLegend = page.inLegend;
  // Both bitmap buttons and both symbol buttons start empty, as on the Line page.
  for (QPushButton* b : {btnAreaBitmap, btnAreaOutlineBitmap}) ShowBitmap(b, nullptr);
  for (QPushButton* b : {btnAreaSymbol, btnAreaOutlineSymbol}) ShowSymbol(b, nullptr);

  const auto update = [this] { actAreaUpdateExecute(); };
  // The Area page has no style combo. Only the pattern and the two outline combos report index
  // changes.
  for (QComboBox* c : {cmbAreaPattern, cmbAreaOutlineStyle, cmbAreaOutlinePattern})
    connect(c, &QComboBox::currentIndexChanged, this, update);
  connect(cmbAreaSmartField, &QComboBox::currentTextChanged, this, update);
  for (TGIS_SpinEdit* s : {spnAreaSymbolGap, spnAreaSymbolRotate, spnAreaSymbolSize, spnAreaOutlineWidth,
                           spnAreaOutlineSymbolGap, spnAreaOutlineSymbolRotate, spnAreaSmartSize})
    s->OnChange = [this](TGIS_SpinEdit*) { actAreaUpdateExecute(); };
  // chkAreaColor has no size counterpart; the Area base tab has no width box.
  for (QCheckBox* c : {chkAreaColor, chkAreaOutlineWidth, chkAreaOutlineColor, chkAreaInLegend})
    connect(c, &QCheckBox::toggled, this, update);
  connect(btnAreaColor, &QPushButton::clicked, this, [this] { btnAreaColorClick(); });
  connect(btnAreaBitmap, &QPushButton::clicked, this, [this] { btnAreaBitmapClick(); });
  connect(btnAreaSymbol, &QPushButton::clicked, this, [this] { btnAreaSymbolClick(); });
  connect(btnAreaOutlineColor, &QPushButton::clicked, this, [this] { btnAreaOutlineColorClick(); });
  connect(btnAreaOutlineBitmap, &QPushButton::clicked, this, [this] { btnAreaOutlineBitmapClick(); });
  connect(btnAreaOutlineSymbol, &QPushButton::clicked, this, [this] { btnAreaOutlineSymbolClick(); });
}

// The fill and outline symbols are read separately: one is shown on the base tab and the other on
// the outline tab.
void TGIS_ControlLegendForm::actAreaReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsArea* p = logic_.VectorSection->GetArea();
  ShowColorOrRenderer(btnAreaColor, chkAreaColor, p->Color());
  ShowBitmap(btnAreaBitmap, p->GetBitmap());
  ShowIndex(cmbAreaPattern, p->Pattern());
  ShowSymbol(btnAreaSymbol, p->Symbol());
  spnAreaSymbolGap->SetValue(p->SymbolGap());
  ShowRotation(spnAreaSymbolRotate, p->SymbolRotate());
  spnAreaSymbolSize->SetValue(p->SymbolSize());
  ShowIndex(cmbAreaOutlineStyle, p->OutlineStyle());
  ShowSize(spnAreaOutlineWidth, chkAreaOutlineWidth, p->OutlineWidth());
  ShowColorOrRenderer(btnAreaOutlineColor, chkAreaOutlineColor, p->OutlineColor());
  ShowBitmap(btnAreaOutlineBitmap, p->GetOutlineBitmap());
  ShowIndex(cmbAreaOutlinePattern, p->OutlinePattern());
  ShowSymbol(btnAreaOutlineSymbol, p->OutlineSymbol());
  spnAreaOutlineSymbolGap->SetValue(p->OutlineGap());
  ShowRotation(spnAreaOutlineSymbolRotate, p->OutlineRotate());
  spnAreaSmartSize->SetValue(p->SmartSize());
  ShowFields(cmbAreaSmartField, logic_.FieldNames(), p->SmartSizeField());
  chkAreaInLegend->setChecked(p->ShowLegend());
  actAreaUpdateExecute();
}

// One widget map serves both tables. The base rows follow the fill symbol and bitmap, and the
// outline rows follow the outline symbol and outline bitmap.
void TGIS_ControlLegendForm::actAreaUpdateExecute() {
  if (logic_.VectorSection == nullptr) return;
  if (!IsReadOnly())
    for (const TFeatureWrite& w : AreaWrites()) w.Write(*this, *logic_.VectorSection);

  TGIS_ParamsArea* p = logic_.VectorSection->GetArea();
  const bool outlineBitmap = p->GetOutlineBitmap() != nullptr;
  const auto widgets = [this](TFeatureGroup group) -> GroupWidgets {
    switch (group) {
      case groupColor: return {{btnAreaColor}, chkAreaColor};
      case groupBitmap: return {{btnAreaBitmap}};
      case groupPattern: return {{cmbAreaPattern}};
      case groupSymbol: return {{btnAreaSymbol}};
      case groupSymbolGap: return {{spnAreaSymbolGap}};
      case groupSymbolRotate: return {{spnAreaSymbolRotate}};
      case groupSymbolSize: return {{spnAreaSymbolSize}};
      case groupOutlineStyle: return {{cmbAreaOutlineStyle}};
      case groupOutlineWidth: return {{spnAreaOutlineWidth}, chkAreaOutlineWidth};
      // No boxHasRow is set here, so chkAreaOutlineColor takes the box result of this row: enabled
      // for R cells, disabled for Off.
      case groupOutlineColor: return {{btnAreaOutlineColor}, chkAreaOutlineColor};
      case groupOutlineBitmap: return {{btnAreaOutlineBitmap}};
      case groupOutlinePattern: return {{cmbAreaOutlinePattern}};
      case groupOutlineSymbol: return {{btnAreaOutlineSymbol}};
      case groupOutlineSymbolGap: return {{spnAreaOutlineSymbolGap}};
      case groupOutlineSymbolRotate: return {{spnAreaOutlineSymbolRotate}};
      default: return {};
    }
  };
  // The Area page passes false for markerPage, so a bitmap beside a dash-pattern symbol gives N
  // and not B.
  ApplyEnabling(AreaEnabling(), FeatureState(p->Symbol(), p->GetBitmap() != nullptr, false), outlineBitmap, widgets);
  // Say an outline bitmap is stored and there is no outline symbol (B). Then outline style, bitmap
  // and symbol are on, width follows its box, and colour, pattern, gap and rotation are off.
  ApplyEnabling(AreaOutlineEnabling(), FeatureState(p->OutlineSymbol(), outlineBitmap, false), outlineBitmap, widgets);
  Enable(spnAreaSmartSize, cmbAreaSmartField->currentText().isEmpty());
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::btnAreaColorClick() {
  if (PickColor(btnAreaColor)) actAreaUpdateExecute();
}
void TGIS_ControlLegendForm::btnAreaBitmapClick() {
  if (PickBitmap(btnAreaBitmap)) actAreaUpdateExecute();
}
void TGIS_ControlLegendForm::btnAreaSymbolClick() {
  if (PickSymbol(btnAreaSymbol)) actAreaUpdateExecute();
}
void TGIS_ControlLegendForm::btnAreaOutlineColorClick() {
  if (PickColor(btnAreaOutlineColor)) actAreaUpdateExecute();
}
void TGIS_ControlLegendForm::btnAreaOutlineBitmapClick() {
  if (PickBitmap(btnAreaOutlineBitmap)) actAreaUpdateExecute();
}
void TGIS_ControlLegendForm::btnAreaOutlineSymbolClick() {
  if (PickSymbol(btnAreaOutlineSymbol)) actAreaUpdateExecute();
}

// ---------------------------------------------------------------------------
// Marker page

void TGIS_ControlLegendForm::actMarkerSetupExecute() {
  // The Marker base rows hold style, size with box, colour with box, pattern and rotation, in that
  // order down from y 6.
  const PageTabs page = BuildPage(tabMarker, GIS_RS_LEGEND_TAB_MARKER);
  TabRows base(page.base);
  cmbMarkerStyle = base.List(GIS_RS_LEGEND_PRM_STYLE, kMarkerStyles, 8);
  spnMarkerSize = base.Size(GIS_RS_LEGEND_PRM_SIZE);
  chkMarkerSize = base.Box();
  btnMarkerColor = base.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkMarkerColor = base.Box();
  cmbMarkerPattern = base.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  spnMarkerSymbolRotate = base.Rotation(GIS_RS_LEGEND_PRM_SYMBOLROTATE);
  btnMarkerBitmap = base.Picture(GIS_RS_LEGEND_PRM_BITMAP);
  btnMarkerSymbol = base.Picture(GIS_RS_LEGEND_PRM_SYMBOL);

  TabRows outline(page.outline);
  cmbMarkerOutlineStyle = outline.List(GIS_RS_LEGEND_PRM_STYLE, kPenStyles, 6);
  spnMarkerOutlineWidth = outline.Size(GIS_RS_LEGEND_PRM_WIDTH);
  chkMarkerOutlineWidth = outline.Box();
  btnMarkerOutlineColor = outline.Color(GIS_RS_LEGEND_PRM_COLOR);
  chkMarkerOutlineColor = outline.Box();
  cmbMarkerOutlinePattern = outline.List(GIS_RS_LEGEND_PRM_PATTERN, kPatterns, 8);
  btnMarkerOutlineBitmap = outline.Picture(GIS_RS_LEGEND_PRM_BITMAP);

  TabRows smart(page.smart);
  spnMarkerSmartSize = smart.Size(GIS_RS_LEGEND_PRM_SIZE);
  cmbMarkerSmartField = smart.Field(GIS_RS_LEGEND_PRM_FIELD);
  chkMarkerInLegend = page.inLegend;
  for (QPushButton* b : {btnMarkerBitmap, btnMarkerOutlineBitmap}) ShowBitmap(b, nullptr);
  ShowSymbol(btnMarkerSymbol, nullptr);

  const auto update = [this] { actMarkerUpdateExecute(); };
  for (QComboBox* c : {cmbMarkerStyle, cmbMarkerPattern, cmbMarkerOutlineStyle, cmbMarkerOutlinePattern})
    connect(c, &QComboBox::currentIndexChanged, this, update);
  connect(cmbMarkerSmartField, &QComboBox::currentTextChanged, this, update);
  // Marker has no symbol gap spin, so only four spins report changes.
  for (TGIS_SpinEdit* s : {spnMarkerSize, spnMarkerSymbolRotate, spnMarkerOutlineWidth, spnMarkerSmartSize})
    s->OnChange = [this](TGIS_SpinEdit*) { actMarkerUpdateExecute(); };
  for (QCheckBox* c : {chkMarkerSize, chkMarkerColor, chkMarkerOutlineWidth, chkMarkerOutlineColor, chkMarkerInLegend})
    connect(c, &QCheckBox::toggled, this, update);
  connect(btnMarkerColor, &QPushButton::clicked, this, [this] { btnMarkerColorClick(); });
  connect(btnMarkerBitmap, &QPushButton::clicked, this, [this] { btnMarkerBitmapClick(); });
  connect(btnMarkerSymbol, &QPushButton::clicked, this, [this] { btnMarkerSymbolClick(); });
  connect(btnMarkerOutlineColor, &QPushButton::clicked, this, [this] { btnMarkerOutlineColorClick(); });
  connect(btnMarkerOutlineBitmap, &QPushButton::clicked, this, [this] { btnMarkerOutlineBitmapClick(); });
}

// Read shows the stored values and then runs the update, which sets the enabling from the stored
// symbol and bitmap.
void TGIS_ControlLegendForm::actMarkerReadExecute() {
  if (logic_.VectorSection == nullptr) return;
  TGIS_ParamsMarker* p = logic_.VectorSection->GetMarker();
  ShowIndex(cmbMarkerStyle, p->Style());
  ShowSize(spnMarkerSize, chkMarkerSize, p->Size());
  ShowColorOrRenderer(btnMarkerColor, chkMarkerColor, p->Color());
  ShowBitmap(btnMarkerBitmap, p->GetBitmap());
  ShowIndex(cmbMarkerPattern, p->Pattern());
  ShowSymbol(btnMarkerSymbol, p->Symbol());
  ShowRotation(spnMarkerSymbolRotate, p->SymbolRotate());
  ShowIndex(cmbMarkerOutlineStyle, p->OutlineStyle());
  ShowSize(spnMarkerOutlineWidth, chkMarkerOutlineWidth, p->OutlineWidth());
  ShowColorOrRenderer(btnMarkerOutlineColor, chkMarkerOutlineColor, p->OutlineColor());
  ShowBitmap(btnMarkerOutlineBitmap, p->GetOutlineBitmap());
  ShowIndex(cmbMarkerOutlinePattern, p->OutlinePattern());
  spnMarkerSmartSize->SetValue(p->SmartSize());
  ShowFields(cmbMarkerSmartField, logic_.FieldNames(), p->SmartSizeField());
  chkMarkerInLegend->setChecked(p->ShowLegend());
  actMarkerUpdateExecute();
}

// This passes true for markerPage, so any stored bitmap beside a symbol that is not font, CGM or
// picture gives B. That turns off style, colour and pattern.
void TGIS_ControlLegendForm::actMarkerUpdateExecute() {
  if (logic_.VectorSection == nullptr) return;
  if (!IsReadOnly())
    for (const TFeatureWrite& w : MarkerWrites()) w.Write(*this, *logic_.VectorSection);

  TGIS_ParamsMarker* p = logic_.VectorSection->GetMarker();
  const bool outlineBitmap = p->GetOutlineBitmap() != nullptr;
  ApplyEnabling(MarkerEnabling(), FeatureState(p->Symbol(), p->GetBitmap() != nullptr, true), outlineBitmap,
                [this](TFeatureGroup group) -> GroupWidgets {
                  switch (group) {
                    case groupStyle: return {{cmbMarkerStyle}};
                    case groupSize: return {{spnMarkerSize}, chkMarkerSize};
                    case groupColor: return {{btnMarkerColor}, chkMarkerColor};
                    case groupBitmap: return {{btnMarkerBitmap}};
                    case groupPattern: return {{cmbMarkerPattern}};
                    case groupSymbol: return {{btnMarkerSymbol}};
                    case groupSymbolRotate: return {{spnMarkerSymbolRotate}};
                    case groupOutlineStyle: return {{cmbMarkerOutlineStyle}};
                    case groupOutlineWidth: return {{spnMarkerOutlineWidth}, chkMarkerOutlineWidth};
                    // As on the Line page, the outline colour box has its own row,
                    // groupOutlineColorBox. In state B with an outline bitmap stored, both the
                    // colour and its box are off.
                    case groupOutlineColor: return {{btnMarkerOutlineColor}, chkMarkerOutlineColor, true};
                    case groupOutlineColorBox: return {{chkMarkerOutlineColor}};
                    case groupOutlineBitmap: return {{btnMarkerOutlineBitmap}};
                    case groupOutlinePattern: return {{cmbMarkerOutlinePattern}};
                    default: return {};
                  }
                });
  // The fixed smart size is usable only while the smart-size field text is empty.
  Enable(spnMarkerSmartSize, cmbMarkerSmartField->currentText().isEmpty());
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::btnMarkerColorClick() {
  if (PickColor(btnMarkerColor)) actMarkerUpdateExecute();
}
void TGIS_ControlLegendForm::btnMarkerBitmapClick() {
  if (PickBitmap(btnMarkerBitmap)) actMarkerUpdateExecute();
}
void TGIS_ControlLegendForm::btnMarkerSymbolClick() {
  if (PickSymbol(btnMarkerSymbol)) actMarkerUpdateExecute();
}
void TGIS_ControlLegendForm::btnMarkerOutlineColorClick() {
  if (PickColor(btnMarkerOutlineColor)) actMarkerUpdateExecute();
}
void TGIS_ControlLegendForm::btnMarkerOutlineBitmapClick() {
  // When the bitmap picker returns a choice, the update stores it and redoes the enabling. A new
  // outline bitmap, for instance, turns off the outline colour and pattern in B and N.
  if (PickBitmap(btnMarkerOutlineBitmap)) actMarkerUpdateExecute();
}
