// The Layer and Section pages of the layer properties dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "GisControlLegendForm.h"
#include "GisControlLegendForm_internal.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "GisViewer.h"

using namespace legend_form;

namespace {

// A page's inner tabs: flat, filling the page.
QTabWidget* InnerTabs(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* tabs = new QTabWidget(page);
  tabs->setDocumentMode(true);
  layout->addWidget(tabs);
  return tabs;
}

}  // namespace

// Every caption is 21 pixels high at the given place. When a control is given, the label becomes
// its buddy and is stored on it as the captionLabel property, which Enable reads to grey the
// caption along with the control.
QLabel* TGIS_ControlLegendForm::AddCaption(QWidget* parent, const std::string& text, int x, int y, int width,
                                           QWidget* control) {
  auto* label = new QLabel(Text(text), parent);
  label->setGeometry(x, y, width, 21);
  if (control != nullptr) {
    label->setBuddy(control);
    control->setProperty("captionLabel", QVariant::fromValue(static_cast<QObject*>(label)));
  }
  return label;
}

void TGIS_ControlLegendForm::PlaceControl(QWidget* widget, int x, int y, int width, int height) {
  widget->setGeometry(x, y, width, height);
}

// Builds a whole-number spin in value mode whose start value is minVal raised to at least 0. For
// example, a range of 5..100 starts at 5, and a range of -10..10 starts at 0.
TGIS_SpinEdit* TGIS_ControlLegendForm::ValueSpin(QWidget* parent, double minVal, double maxVal, double step) {
  auto* spin = new TGIS_SpinEdit(parent);
  spin->SetMode(spinVALUE);
  spin->SetMinVal(minVal);
  spin->SetMaxVal(maxVal);
  spin->SetIncrement(step);
  spin->SetPrecision(0);
  spin->SetValue(std::max(minVal, 0.0));
  return spin;
}

// A unit-mode spin from 0 to 1000000 in steps of 1, starting at 0.
TGIS_SpinEdit* TGIS_ControlLegendForm::SizeSpin(QWidget* parent) {
  auto* spin = new TGIS_SpinEdit(parent);
  spin->SetMode(spinUNITS);
  spin->SetMinVal(0);
  spin->SetMaxVal(1000000);
  spin->SetIncrement(1);
  spin->SetValue(0);
  return spin;
}

// Also greys or restores the caption that AddCaption linked to the control. A control without one
// holds a null object, so the cast fails and only the control itself changes.
void TGIS_ControlLegendForm::Enable(QWidget* control, bool on) {
  control->setEnabled(on);
  if (auto* label = qobject_cast<QLabel*>(control->property("captionLabel").value<QObject*>()); label != nullptr)
    label->setEnabled(on);
}

// ---------------------------------------------------------------------------
// Layer page

void TGIS_ControlLegendForm::actLayerSetupExecute() {
  // The Layer page gets two inner tabs, parameters and info. Inputs start at x = 100, and their
  // captions sit at x = 8 with a width of 90.
  QTabWidget* tabs = InnerTabs(tabLayer);
  auto* params = new QWidget;
  auto* info = new QWidget;
  tabs->addTab(params, Text(GIS_RS_LEGEND_TAB_PRAMS));
  tabs->addTab(info, Text(GIS_RS_LEGEND_TAB_INFO));

  constexpr int kx = 100;
  // Path and projection are shown read-only; the projection box has a select button beside it.
  edtLayerPath = Place(new QLineEdit(params), kx, 8, 220);
  edtLayerPath->setReadOnly(true);
  Caption(params, GIS_RS_LEGEND_PRM_PATH, 8, 8, 90, edtLayerPath);
  edtLayerName = Place(new QLineEdit(params), kx, 34, 220);
  Caption(params, GIS_RS_LEGEND_PRM_NAME, 8, 34, 90, edtLayerName);
  edtLayerCaption = Place(new QLineEdit(params), kx, 60, 220);
  Caption(params, GIS_RS_LEGEND_PRM_CAPTION, 8, 60, 90, edtLayerCaption);
  edtLayerProjection = Place(new QLineEdit(params), kx, 86, 150);
  edtLayerProjection->setReadOnly(true);
  Caption(params, GIS_RS_LEGEND_PRM_PROJECTION, 8, 86, 90, edtLayerProjection);
  btnLayerProjection = Place(new QPushButton(Text(GIS_RS_LEGEND_PRM_SELECT), params), kx + 156, 85, 64, 23);
  chkLayerCachedPaint = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_CACHEDPAINT), params), kx, 114, 220);
  chkLayerIncrementalPaint = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_INCREMENTALPAINT), params), kx, 136, 220);
  // Transparency and addition both run from 0 to 100 in steps of 10.
  spnLayerTransparency = Place(ValueSpin(params, 0, 100, 10), kx, 162, 80);
  Caption(params, GIS_RS_LEGEND_PRM_TRANSPARENCY, 8, 162, 90, spnLayerTransparency);
  spnLayerAddition = Place(ValueSpin(params, 0, 100, 10), kx, 188, 80);
  Caption(params, GIS_RS_LEGEND_PRM_ADDITION, 8, 188, 90, spnLayerAddition);

  memLayerInfo = Place(new QPlainTextEdit(info), 8, 22, 155, 122);
  Caption(info, GIS_RS_LEGEND_PRM_INFO, 8, 2, 150, memLayerInfo);
  memLayerInfo->setReadOnly(true);
  memLayerComments = Place(new QPlainTextEdit(info), 170, 22, 155, 122);
  Caption(info, GIS_RS_LEGEND_PRM_COMMENTS, 170, 2, 150, memLayerComments);
  // Both code-page spins take whole numbers from 0 to 9999999.
  edtLayerCodePage = Place(ValueSpin(info, 0, 9999999, 1), 100, 152, 80);
  Caption(info, GIS_RS_LEGEND_PRM_FROMCODEPAGE, 8, 152, 90, edtLayerCodePage);
  edtLayerOutCodePage = Place(ValueSpin(info, 0, 9999999, 1), 100, 178, 80);
  Caption(info, GIS_RS_LEGEND_PRM_TOCODEPAGE, 8, 178, 90, edtLayerOutCodePage);

  // Each edit on this page runs actLayerUpdateExecute, which copies the controls into logic_ and
  // refreshes the preview. While logic_.IsReadOnly() holds, that call returns at once.
  const auto update = [this] { actLayerUpdateExecute(); };
  connect(edtLayerCaption, &QLineEdit::textChanged, this, update);
  connect(chkLayerCachedPaint, &QCheckBox::toggled, this, update);
  connect(chkLayerIncrementalPaint, &QCheckBox::toggled, this, update);
  connect(memLayerComments, &QPlainTextEdit::textChanged, this, update);
  // Spin edits report through the OnChange callback, not through a Qt signal.
  for (TGIS_SpinEdit* spin : {spnLayerTransparency, spnLayerAddition})
    spin->OnChange = [this](TGIS_SpinEdit*) { actLayerUpdateExecute(); };
  // Only a change the user made writes a code page: reading the controls
  // shows the effective values, which must not become the layer's own.
  edtLayerCodePage->OnChange = [this](TGIS_SpinEdit*) {
    if (!logic_.IsReadOnly()) logic_.CodePageEdited = true;
    actLayerUpdateExecute();
  };
  edtLayerOutCodePage->OnChange = [this](TGIS_SpinEdit*) {
    if (!logic_.IsReadOnly()) logic_.OutCodePageEdited = true;
    actLayerUpdateExecute();
  };
}

// Fills the controls from two places. The caption, paint flags, transparency and addition come
// from logic_'s working copy; path, name, info, comments and code pages come from the layer
// itself. With no layer, nothing changes.
void TGIS_ControlLegendForm::actLayerReadExecute() {
  TGIS_LayerAbstract* layer = logic_.Layer;
  if (layer == nullptr) return;
  edtLayerPath->setText(Text(layer->Path()));
  edtLayerName->setText(Text(layer->Name()));
  edtLayerCaption->setText(Text(logic_.Caption));
  // The projection box is emptied rather than filled from the layer.
  edtLayerProjection->clear();
  chkLayerCachedPaint->setChecked(logic_.CachedPaint);
  chkLayerIncrementalPaint->setChecked(logic_.IncrementalPaint);
  spnLayerTransparency->SetValue(logic_.Transparency);
  spnLayerAddition->SetValue(logic_.Addition);
  memLayerInfo->setPlainText(Text(layer->FileInfo));
  memLayerComments->setPlainText(Text(layer->Comments));
  // The code-page spins show the values the layer reports. These reach the layer again only after
  // the user edits them, through CodePageEdited and OutCodePageEdited.
  edtLayerCodePage->SetValue(layer->GetCodePage());
  edtLayerOutCodePage->SetValue(layer->GetOutCodePage());
  // Ends by refreshing the section line, the default buttons and the preview.
  actSectionUpdateExecute();
}

// Values copied into logic_ reach the layer only at WriteBack. Spin values are rounded to whole
// numbers first.
void TGIS_ControlLegendForm::actLayerUpdateExecute() {
  if (logic_.IsReadOnly()) return;
  logic_.Caption = edtLayerCaption->text().toStdString();
  logic_.CachedPaint = chkLayerCachedPaint->isChecked();
  logic_.IncrementalPaint = chkLayerIncrementalPaint->isChecked();
  logic_.Transparency = Rounded(spnLayerTransparency->GetValue());
  logic_.Addition = Rounded(spnLayerAddition->GetValue());
  // These three are no part of the working copy: they reach the layer at once.
  TGIS_LayerAbstract* layer = logic_.Layer;
  // Comments are written on every update, but a code page is written only after the user has
  // edited it. RestoreLayerSettings puts all three back to the values kept at Open or at the last
  // WriteBack.
  layer->Comments = memLayerComments->toPlainText().toStdString();
  if (logic_.CodePageEdited) layer->CodePage = Rounded(edtLayerCodePage->GetValue());
  if (logic_.OutCodePageEdited) layer->SetOutCodePage(Rounded(edtLayerOutCodePage->GetValue()));
  actPreviewUpdateExecute();
}

// ---------------------------------------------------------------------------
// Section page

void TGIS_ControlLegendForm::actSectionSetupExecute() {
  // The Section page has no inner tabs: its controls sit directly on tabSection.
  QWidget* p = tabSection;
  chkSectionVisible = Place(new QCheckBox(Text(GIS_RS_LEGEND_PRM_VISIBLE), p), 8, 8, 200);

  // Both scale limits use a scale-mode spin at x = 120, ranging from 0 to 100 with no decimals.
  const auto scaleSpin = [p](int y) {
    auto* spin = Place(new TGIS_SpinEdit(p), 120, y, 110);
    spin->SetMode(spinSCALE);
    spin->SetMinVal(0);
    spin->SetMaxVal(100);
    spin->SetPrecision(0);
    return spin;
  };
  spnSectionMinScale = scaleSpin(40);
  Caption(p, GIS_RS_LEGEND_PRM_MINSCALE, 8, 40, 110, spnSectionMinScale);
  // Each limit has a button that takes the viewer's current scale and a tool button that resets
  // the limit.
  btnSectionMinScaleCurrent = Place(new QPushButton(Text(GIS_RS_LEGEND_PRM_SCALE_CURRENT), p), 236, 39, 64, 23);
  btnSectionMinScaleDefault = Place(new QToolButton(p), 304, 39, 23, 23);
  spnSectionMaxScale = scaleSpin(70);
  Caption(p, GIS_RS_LEGEND_PRM_MAXSCALE, 8, 70, 110, spnSectionMaxScale);
  btnSectionMaxScaleCurrent = Place(new QPushButton(Text(GIS_RS_LEGEND_PRM_SCALE_CURRENT), p), 236, 69, 64, 23);
  btnSectionMaxScaleDefault = Place(new QToolButton(p), 304, 69, 23, 23);
  for (QToolButton* b : {btnSectionMinScaleDefault, btnSectionMaxScaleDefault}) b->setText(QString::fromUtf8("\u00d7"));

  // The query box is editable. NoInsert keeps typed text from being added to its item list.
  cmbSectionQuery = Place(new QComboBox(p), 8, 126, 320);
  cmbSectionQuery->setEditable(true);
  cmbSectionQuery->setInsertPolicy(QComboBox::NoInsert);
  // The captions are kept so that actSectionUpdateExecute can hide them together with their
  // controls.
  lblSectionQuery = Caption(p, GIS_RS_LEGEND_PRM_RENDER, 8, 104, 320, cmbSectionQuery);
  edtSectionLegend = Place(new QLineEdit(p), 8, 178, 320);
  lblSectionLegend = Caption(p, GIS_RS_LEGEND_PRM_LEGEND, 8, 156, 320, edtSectionLegend);

  connect(chkSectionVisible, &QCheckBox::toggled, this, [this] { actSectionUpdateExecute(); });
  spnSectionMinScale->OnChange = [this](TGIS_SpinEdit*) { actSectionUpdateExecute(); };
  spnSectionMaxScale->OnChange = [this](TGIS_SpinEdit*) { actSectionUpdateExecute(); };
  connect(btnSectionMinScaleCurrent, &QPushButton::clicked, this, [this] { btnSectionMinScaleCurrentClick(); });
  connect(btnSectionMaxScaleCurrent, &QPushButton::clicked, this, [this] { btnSectionMaxScaleCurrentClick(); });
  connect(btnSectionMinScaleDefault, &QToolButton::clicked, this, [this] { btnSectionMinScaleDefaultClick(); });
  connect(btnSectionMaxScaleDefault, &QToolButton::clicked, this, [this] { btnSectionMaxScaleDefaultClick(); });
  // On an editable combo, currentTextChanged also fires while the user types, so each keystroke
  // reaches cmbSectionQueryChange.
  connect(cmbSectionQuery, &QComboBox::currentTextChanged, this, [this] { cmbSectionQueryChange(); });
  connect(edtSectionLegend, &QLineEdit::textChanged, this, [this] { edtSectionLegendChange(); });
}

// Does nothing when no section is selected. The query is filled only for a vector section.
void TGIS_ControlLegendForm::actSectionReadExecute() {
  TGIS_ParamsSection* section = logic_.Section;
  if (section == nullptr) return;
  if (logic_.VectorSection != nullptr) cmbSectionQuery->setEditText(Text(logic_.VectorSection->GetQuery()));
  chkSectionVisible->setChecked(section->Visible());
  double minScale = 0;
  double maxScale = 0;
  // When the section has no scale limits, its zoom limits come back converted to scales for
  // display.
  GisLegendSectionScales(*section, logic_.Layer->Viewer, minScale, maxScale);
  spnSectionMinScale->SetValue(minScale);
  spnSectionMaxScale->SetValue(maxScale);
  // The legend is set after the query, so the box ends with the section's own legend whatever the
  // query handler did first.
  edtSectionLegend->setText(Text(section->Legend()));
  // A legend equal to the query follows it; any other legend is the user's own.
  legendTag_ = edtSectionLegend->text() == cmbSectionQuery->currentText() ? 0 : 1;
  actSectionUpdateExecute();
}

// Outside read-only mode, this selects row 0 if no row is current. It then rebuilds the current
// list line from the controls and writes the controls into logic_.Section. The default buttons,
// the visibility of the query and legend controls, and the preview are refreshed in every mode.
void TGIS_ControlLegendForm::actSectionUpdateExecute() {
  const bool vector = logic_.LayerVector() != nullptr;
  if (!logic_.IsReadOnly()) {
    if (lstParams->currentRow() < 0 && lstParams->count() > 0) {
      // The blocker keeps setCurrentRow from firing the list's own selection handlers.
      const QSignalBlocker block(lstParams);
      lstParams->setCurrentRow(0);
    }
    const std::string expression = vector ? cmbRendererExpression->currentText().toStdString() : std::string();
    // The line uses the spins' shown text for the scales. The expression comes from the renderer
    // page's expression box, and only for vector layers.
    const std::string line = GisLegendSectionDescription(
        chkSectionVisible->isChecked(), spnSectionMinScale->text().toStdString(),
        spnSectionMaxScale->text().toStdString(), vector ? cmbSectionQuery->currentText().toStdString() : std::string(),
        expression);
    // With no current item, the line is built but shown nowhere.
    if (QListWidgetItem* item = lstParams->currentItem(); item != nullptr) item->setText(Text(line));

    TGIS_ParamsSection* section = logic_.Section;
    section->SetVisible(chkSectionVisible->isChecked());
    section->SetMinScale(spnSectionMinScale->GetValue());
    section->SetMaxScale(spnSectionMaxScale->GetValue());
    section->SetLegend(edtSectionLegend->text().toStdString());
    // Only a vector layer with a vector section takes the query.
    if (vector && logic_.VectorSection != nullptr) {
      try {
        logic_.VectorSection->SetQuery(cmbSectionQuery->currentText().toStdString());
      } catch (...) {
        // The typed query is shown red; the section keeps what the setter left.
      }
    }
  }
  // A reset button is usable only while its spin shows text.
  btnSectionMinScaleDefault->setEnabled(!spnSectionMinScale->text().isEmpty());
  btnSectionMaxScaleDefault->setEnabled(!spnSectionMaxScale->text().isEmpty());
  // Query and legend controls are shown only for vector layers.
  for (QWidget* w : {static_cast<QWidget*>(lblSectionQuery), static_cast<QWidget*>(cmbSectionQuery),
                     static_cast<QWidget*>(lblSectionLegend), static_cast<QWidget*>(edtSectionLegend)})
    w->setVisible(vector);
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::btnSectionMinScaleCurrentClick() {
  // Sets the minimum just under the viewer's current scale, so the current view stays inside the
  // range; for example, 0.002 becomes 0.00198. With no viewer, only the refresh happens.
  if (TGIS_Viewer* viewer = logic_.LayerViewer(); viewer != nullptr) spnSectionMinScale->SetValue(viewer->GetScale() * 0.99);
  actSectionUpdateExecute();
}

void TGIS_ControlLegendForm::btnSectionMinScaleDefaultClick() {
  // A minimum of 0 removes the lower limit.
  spnSectionMinScale->SetValue(0);
  actSectionUpdateExecute();
}

void TGIS_ControlLegendForm::btnSectionMaxScaleCurrentClick() {
  // Sets the maximum just over the current scale; for example, 0.002 becomes 0.00202.
  if (TGIS_Viewer* viewer = logic_.LayerViewer(); viewer != nullptr) spnSectionMaxScale->SetValue(viewer->GetScale() * 1.01);
  actSectionUpdateExecute();
}

void TGIS_ControlLegendForm::btnSectionMaxScaleDefaultClick() {
  spnSectionMaxScale->SetValue(GIS_PARAMS_NO_LIMIT);
  actSectionUpdateExecute();
}

void TGIS_ControlLegendForm::cmbSectionQueryChange() {
  ShowCompiled(cmbSectionQuery);
  // The legend follows the query until the user types a legend of their own.
  if (legendTag_ == 0 && !logic_.IsReadOnly()) {
    // Blocking signals keeps the copy from running edtSectionLegendChange, which would recompute
    // the tag and run the update a second time.
    const QSignalBlocker block(edtSectionLegend);
    edtSectionLegend->setText(cmbSectionQuery->currentText());
  }
  // A legend that now equals the query follows it again. For example, with legend "X" and the
  // query typed to "X", the tag becomes 0.
  if (edtSectionLegend->text() == cmbSectionQuery->currentText()) legendTag_ = 0;
  actSectionUpdateExecute();
}

void TGIS_ControlLegendForm::edtSectionLegendChange() {
  // The tag is 1 when the legend differs from the query and 0 when it matches. A non-vector layer
  // runs the layer update instead of the section update.
  legendTag_ = edtSectionLegend->text() != cmbSectionQuery->currentText() ? 1 : 0;
  if (logic_.LayerVector() != nullptr)
    actSectionUpdateExecute();
  else
    actLayerUpdateExecute();
}
