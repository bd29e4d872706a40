// The frame of the layer properties dialog: its controls, entry, write-back,
// the sections list and the live preview. The pages live in their own files.
#include "GisControlLegendForm.h"
#include "GisControlLegendForm_internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <numbers>

#include "GisControlLegendVectorWiz.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "GisViewerWnd.h"
#include "QtModal.h"

using namespace legend_form;

namespace {

// The preview window's size in pixels; the width also sets the default chart size on the Chart
// page, where -kPreviewWidth / 2 gives -44.
constexpr int kPreviewWidth = 89;
constexpr int kPreviewHeight = 145;

// Packs the palette's button color as red in the low byte, green in the next and blue in the
// third, so RGB(240, 240, 240) becomes 0xF0F0F0; the preview takes it as its background so that it
// blends with the frame.
TColor ButtonFaceColor() {
  const QColor c = QApplication::palette().color(QPalette::Button);
  return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// One sample shape of the preview layer (points in layer units).
TGIS_Shape* AddSample(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point> points) {
  // Each call adds exactly one part holding the given points in their order, between Lock and
  // Unlock. The shape is returned so that the caller can change it further, as the hidden frame
  // below does.
  TGIS_Shape* shape = layer.CreateShape(type);
  shape->Lock(2);
  shape->AddPart();
  for (const TGIS_Point& p : points) shape->AddPoint(p);
  shape->Unlock();
  return shape;
}

}  // namespace

// The frame comes first because every page's setup action places its controls on a tab that
// BuildFrame creates. The wizard stays hidden until Execute shows it for a vector layer.
TGIS_ControlLegendForm::TGIS_ControlLegendForm(QWidget* owner)
    : QDialog(owner) {
  setObjectName("TGIS_ControlLegendForm");
  BuildFrame();
  actLayerSetupExecute();
  actSectionSetupExecute();
  actRendererSetupExecute();
  actLineSetupExecute();
  actAreaSetupExecute();
  actMarkerSetupExecute();
  actLabelSetupExecute();
  actChartSetupExecute();
  btnWizard->hide();
}

TGIS_ControlLegendForm::~TGIS_ControlLegendForm() {
  // The timer must not paint a viewer that is going away, and no control
  // destroyed with the form may call back into its half-destroyed handlers.
  tmrUpdate->stop();
  // Removes every connection from a child to this form, including the lambdas connected with this
  // form as their context.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void TGIS_ControlLegendForm::BuildFrame() {
  // Every control below is placed at absolute pixel positions, so the dialog cannot be resized.
  setFixedSize(455, 394);
  setSizeGripEnabled(false);
  // The layout is measured for a small 8-point face; the pages' captions must
  // all fit in one row of tabs.
  QFont face = font();
  face.setPointSize(8);
  setFont(face);

  pagMain = new QTabWidget(this);
  pagMain->setGeometry(8, 8, 345, 273);
  // Compact tabs, so that the pages of a polygon or point layer fit in one row.
  pagMain->tabBar()->setStyleSheet(
      "QTabBar::tab { padding: 3px 6px; border: 1px solid palette(mid); border-bottom: none;"
      " background: palette(button); margin-right: 1px; margin-top: 2px; }"
      "QTabBar::tab:selected { background: palette(window); margin-top: 0px; }");
  // Stores the new tab in the member passed by reference and appends it. The gisLegendPage values
  // are used as tab indexes throughout, so they depend on this order of calls.
  const auto page = [this](QWidget*& tab, const std::string& caption) {
    tab = new QWidget;
    pagMain->addTab(tab, Text(caption));
  };
  page(tabLayer, GIS_RS_LEGEND_PAG_LAYER);
  page(tabSection, GIS_RS_LEGEND_PAG_SECTION);
  page(tabRenderer, GIS_RS_LEGEND_PAG_RENDERER);
  page(tabLine, GIS_RS_LEGEND_PAG_LINE);
  page(tabArea, GIS_RS_LEGEND_PAG_AREA);
  page(tabMarker, GIS_RS_LEGEND_PAG_MARKER);
  page(tabLabel, GIS_RS_LEGEND_PAG_LABEL);
  page(tabChart, GIS_RS_LEGEND_PAG_CHART);
  page(tabPixel, GIS_RS_LEGEND_PAG_PIXEL);
  page(tabGrid, GIS_RS_LEGEND_PAG_GRID);
  // Pixel and Grid start hidden; Execute sets each page's visibility from the opened layer.
  pagMain->setTabVisible(gisLegendPagePixel, false);
  pagMain->setTabVisible(gisLegendPageGrid, false);

  // Buttons form the right-hand column at x = 360 and share the preview's width of 89.
  // Auto-default is off so that Enter reaches keyPressEvent rather than a default button.
  const auto button = [this](const std::string& caption, int y) {
    auto* b = new QPushButton(Text(caption), this);
    b->setGeometry(360, y, 89, 25);
    b->setAutoDefault(false);
    return b;
  };
  btnOK = button(GIS_RS_BTN_OK, 8);
  btnApply = button(GIS_RS_BTN_APPLY, 40);
  btnCancel = button(GIS_RS_BTN_CANCEL, 72);
  btnHelp = button(GIS_RS_BTN_HELP, 104);
  btnWizard = button(GIS_RS_BTN_WIZARD, 352);
  // Only a vector layer has a wizard. The page shown picks the feature kind: Marker gives a point,
  // Line an arc and Area a polygon, while any other page passes 0.
  connect(btnWizard, &QPushButton::clicked, this, [this] {
    TGIS_LayerVector* layer = logic_.LayerVector();
    if (layer == nullptr) return;
    const int page = pagMain->currentIndex();
    int kind = 0;  // the feature kind of the page shown, or the layer's default
    if (page == gisLegendPageMarker) kind = gisShapeTypePoint;
    if (page == gisLegendPageLine) kind = gisShapeTypeArc;
    if (page == gisLegendPageArea) kind = gisShapeTypePolygon;
    TGIS_ControlLegendVectorWiz wizard(this);
    if (wizard.Execute(layer, kind, helpEvent_, logic_.ParamsList.get()) != QDialog::Accepted) return;
    // The wizard replaced every working section: the pages read the new ones.
    logic_.ForgetSection();
    // Rebuilds the preview for the current page, then refills the sections list, which makes the
    // pages read the selected section.
    pagMainChange();
    actParamsListUpdateExecute();
  });

  // The preview is disabled, so it takes no mouse or keyboard input; it only shows the sample
  // layer that pagMainChange adds.
  gisPreview = new TGIS_ViewerWnd(this);
  gisPreview->setObjectName("gisPreview");
  gisPreview->setGeometry(360, 136, kPreviewWidth, kPreviewHeight);
  gisPreview->setEnabled(false);
  gisPreview->SetBorderStyle(bsNone);
  gisPreview->SetScrollBars(ssNone);
  gisPreview->SetMode(gisSelect);
  gisPreview->CachedPaint = true;
  gisPreview->SetIncrementalPaint(false);
  gisPreview->SetFullPaint(true);
  gisPreview->SetBigExtentMargin(-10);
  gisPreview->SetRestrictedDrag(true);
  gisPreview->SetColor(ButtonFaceColor());
  gisPreview->AutoCenter = false;
  gisPreview->CodePage = 1252;
  gisPreview->SetOutCodePage(1252);

  // Tool buttons form the left-hand column at x = 8, beside the sections list.
  const auto glyph = [this](const QString& text, const QString& tip, int y) {
    auto* b = new QToolButton(this);
    b->setGeometry(8, y, 25, 25);
    b->setText(text);
    b->setToolTip(tip);
    return b;
  };
  // Plain glyphs: a plus, a cross and a broom-like double cross.
  btnAdd = glyph("+", "Add", 288);
  btnDelete = glyph(QString::fromUtf8("\u2212"), "Delete", 320);
  btnClear = glyph(QString::fromUtf8("\u00d7"), "Clear", 352);

  // Each row of the list holds one section's description from logic_.Descriptions(), shown in a
  // smaller 9-pixel font.
  lstParams = new QListWidget(this);
  lstParams->setGeometry(40, 288, 313, 89);
  QFont small = lstParams->font();
  small.setPixelSize(9);
  lstParams->setFont(small);

  // The timer repeats, but tmrUpdateTimer stops it on its first timeout, so each start gives one
  // paint. Because actPreviewUpdateExecute stops and restarts it, three edits within 300 ms give a
  // single paint 500 ms after the last edit.
  tmrUpdate = new QTimer(this);
  tmrUpdate->setInterval(500);
  tmrUpdate->setSingleShot(false);

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
  // A double click on a section jumps to the Section page to edit it.
  connect(lstParams, &QListWidget::currentRowChanged, this, [this] { lstParamsClick(); });
  connect(lstParams, &QListWidget::itemDoubleClicked, this,
          [this] { pagMain->setCurrentIndex(gisLegendPageSection); });
  connect(pagMain, &QTabWidget::currentChanged, this, [this] { pagMainChange(); });
  connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
}

int TGIS_ControlLegendForm::Execute(TGIS_LayerAbstract* layer, QObject* legend, const TGIS_HelpEvent& helpEvent) {
  // The order of steps matters. Open the layer first, then fill the field combos, set the pages,
  // build the preview and fill the list, and only after that run the modal loop.
  logic_.Open(layer);  // a nil layer fails the assertion here
  legend_ = legend;
  helpEvent_ = helpEvent;
  btnHelp->setVisible(static_cast<bool>(helpEvent_));

  const std::vector<std::string> fields = logic_.FieldNames();
  // Signals are blocked so that clearing and refilling the combos does not run their change
  // handlers before any section is read.
  for (QComboBox* combo : {cmbSectionQuery, cmbRendererExpression}) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& f : fields) combo->addItem(Text(f));
  }

  // The dialog caption's %s placeholder is replaced by the layer's caption.
  setWindowTitle(Text(GIS_RS_LEGEND_DLGVECTOR).replace("%s", Text(layer->Caption)));

  {
    // Page visibility and the active page are set without building a preview
    // for each step; the one page change below builds it.
    const QSignalBlocker block(pagMain);
    // Walks every page constant from Layer through Grid as consecutive tab indexes.
    for (int p = gisLegendPageLayer; p <= gisLegendPageGrid; ++p)
      pagMain->setTabVisible(p, logic_.PageVisible(static_cast<TGIS_LegendPage>(p)));
    pagMain->setCurrentIndex(logic_.DefaultPage());
  }
  btnWizard->setVisible(logic_.LayerVector() != nullptr);

  // The one preview build, made here because page changes were blocked above.
  pagMainChange();
  actParamsListUpdateExecute();

  // Centers the dialog within the primary screen's available area.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
    move(screen->availableGeometry().center() - rect().center());
  const int result = RunModal(*this);
  // Cancel, Esc or the close box: what the Layer page wrote straight into
  // the layer goes back too.
  if (result != QDialog::Accepted) logic_.RestoreLayerSettings();
  return result;
}

// ---------------------------------------------------------------------------
// Buttons and keys

void TGIS_ControlLegendForm::WaitForPreview() {
  // The pending preview paints first, so that nothing is freed under it.
  while (tmrUpdate->isActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  while (previewBusy_ > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Waits until no preview paint is pending or running before the sections are written into the
// layer. It then notifies the handler, repaints the layer's viewer and updates the legend. With ok
// it hides the dialog with an Accepted result. It always returns true.
bool TGIS_ControlLegendForm::WriteBack(bool ok) {
  WaitForPreview();
  logic_.WriteBack();
  if (OnLayerParamsChange) OnLayerParamsChange(this, logic_.Layer);
  if (ok) {
    setResult(QDialog::Accepted);
    hide();
  }
  // A layer outside any viewer has nothing to repaint.
  if (TGIS_Viewer* viewer = logic_.LayerViewer(); viewer != nullptr) viewer->Update();
  if (OnLegendUpdate) OnLegendUpdate();
  return true;
}

void TGIS_ControlLegendForm::btnOKClick() {
  WriteBack(true);
  // The Accepted result ends RunModal, so Execute skips RestoreLayerSettings.
  done(QDialog::Accepted);
}

void TGIS_ControlLegendForm::btnApplyClick() { WriteBack(false); }

// The Rejected result makes Execute restore the layer settings the Layer page wrote.
void TGIS_ControlLegendForm::btnCancelClick() {
  WaitForPreview();
  done(QDialog::Rejected);
}

void TGIS_ControlLegendForm::btnHelpClick() {
  // The form's object name, "TGIS_ControlLegendForm", is the help topic passed to the handler.
  if (helpEvent_) helpEvent_(this, objectName().toStdString());
}

// Esc cancels, Enter confirms, except inside the Layer page's two memos, and F1 opens help. Every
// other key goes to QDialog.
void TGIS_ControlLegendForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      btnCancelClick();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // The two memos of the Layer page take Enter as a line break.
      QWidget* focus = QApplication::focusWidget();
      if (focus == memLayerInfo || focus == memLayerComments) break;
      btnOKClick();
      return;
    }
    case Qt::Key_F1:
      btnHelpClick();
      return;
    default:
      break;
  }
  QDialog::keyPressEvent(event);
}

void TGIS_ControlLegendForm::closeEvent(QCloseEvent* event) {
  // Covers the close box as well, so a pending preview paint finishes before the dialog goes.
  WaitForPreview();
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Sections list

void TGIS_ControlLegendForm::actParamsListUpdateExecute() {
  {
    // The list is refilled with its signals blocked, and lstParamsClick is then called once, so
    // the pages read only the final selection.
    const QSignalBlocker block(lstParams);
    lstParams->clear();
    for (const std::string& line : logic_.Descriptions()) lstParams->addItem(Text(line));
    lstParams->setCurrentRow(logic_.ParamsList->Selected());
  }
  lstParamsClick();
}

void TGIS_ControlLegendForm::lstParamsClick() {
  const int index = lstParams->currentRow();
  if (index < 0) return;
  // The first row cannot be deleted, and Clear needs at least two rows.
  btnDelete->setEnabled(index > 0);
  btnClear->setEnabled(lstParams->count() > 1);
  // LockCount is raised for the whole of Select and the reading of the pages, and lowered again
  // afterwards. The pages are read only when Select reports that the selection changed.
  ++logic_.LockCount;
  const bool changed = logic_.Select(index);
  if (changed) ReadAllPages();
  --logic_.LockCount;
}

void TGIS_ControlLegendForm::ReadAllPages() {
  actLayerReadExecute();
  actSectionReadExecute();
  actRendererReadExecute();
  actLineReadExecute();
  actAreaReadExecute();
  actMarkerReadExecute();
  actLabelReadExecute();
  actChartReadExecute();
}

void TGIS_ControlLegendForm::btnAddClick() {
  logic_.AddSection();
  actParamsListUpdateExecute();
}

void TGIS_ControlLegendForm::btnDeleteClick() {
  // At least two sections must remain before one can be deleted.
  if (lstParams->count() < 2) return;
  logic_.DeleteSection(lstParams->currentRow());
  actParamsListUpdateExecute();
}

void TGIS_ControlLegendForm::btnClearClick() {
  logic_.ClearSections();
  actParamsListUpdateExecute();
}

// ---------------------------------------------------------------------------
// Preview

void TGIS_ControlLegendForm::pagMainChange() {
  // The timer is stopped and the preview closed and hidden; tmrUpdateTimer shows it again when it
  // paints.
  tmrUpdate->stop();
  gisPreview->SetFullPaint(false);
  gisPreview->Close();
  gisPreview->hide();

  TGIS_ShapeType type = gisShapeTypeUnknown;
  // Line pages get an arc sample, Area pages a polygon, and Marker, Label and Chart pages a point.
  // Every other page, and any non-vector layer, leaves the preview empty.
  switch (pagMain->currentIndex()) {
    case gisLegendPageLine:
      type = gisShapeTypeArc;
      break;
    case gisLegendPageArea:
      type = gisShapeTypePolygon;
      break;
    case gisLegendPageMarker:
    case gisLegendPageLabel:
    case gisLegendPageChart:
      type = gisShapeTypePoint;
      break;
    default:
      break;
  }
  if (type != gisShapeTypeUnknown && logic_.LayerVector() != nullptr) {
    auto* sample = new TGIS_LayerVector();
    sample->SetName("preview");
    sample->UseConfig = false;
    sample->Setup();
    sample->IsOpened = true;
    if (type == gisShapeTypeArc) {
      // Samples are an arc from (-2,-2) to (2,2), a diamond closed by repeating (-2,0), or a point
      // at the origin.
      AddSample(*sample, type, {GisMakePoint(-2, -2), GisMakePoint(2, 2)});
    } else if (type == gisShapeTypePolygon) {
      AddSample(*sample, type,
                {GisMakePoint(-2, 0), GisMakePoint(0, 2), GisMakePoint(2, 0), GisMakePoint(0, -2), GisMakePoint(-2, 0)});
    } else {
      AddSample(*sample, type, {GisMakePoint(0, 0)});
    }
    // An invisible frame that widens the extent, so every sample sits alike.
    AddSample(*sample, gisShapeTypePolygon,
              {GisMakePoint(-3, -3), GisMakePoint(-3, 3), GisMakePoint(3, 3), GisMakePoint(3, -3), GisMakePoint(-3, -3)})
        ->IsHidden = true;
    sample->RecalcExtent();
    gisPreview->Add(sample);
    gisPreview->FullExtent();
  }
  actPreviewUpdateExecute();
}

void TGIS_ControlLegendForm::actPreviewUpdateExecute() {
  tmrUpdate->stop();
  const bool onLayer = pagMain->currentIndex() == gisLegendPageLayer;
  // On the Layer page the sections list and its three buttons are hidden.
  lstParams->setVisible(!onLayer);
  btnAdd->setVisible(!onLayer);
  btnDelete->setVisible(!onLayer);
  btnClear->setVisible(!onLayer);
  // Returns with the timer stopped when there is no sample layer or no section. Otherwise the
  // timer starts before the parameters are copied, and the copy finishes long before its 500 ms
  // run out.
  if (gisPreview->IsEmpty() || logic_.ParamsList->Count() == 0) return;
  tmrUpdate->start();

  auto* sample = dynamic_cast<TGIS_LayerVector*>(gisPreview->LayerAt(0));
  auto* selected = logic_.ParamsList->GetVectorItem(logic_.ParamsList->Selected());
  if (sample == nullptr || selected == nullptr) return;
  TGIS_ParamsSectionVector* params = sample->GetParams();
  // The selected section is copied into the sample layer's own parameters, and the overrides below
  // change only that copy.
  params->Assign(*selected);

  TGIS_ParamsLine* line = params->GetLine();
  TGIS_ParamsArea* area = params->GetArea();
  TGIS_ParamsMarker* marker = params->GetMarker();
  TGIS_ParamsLabel* label = params->GetLabel();
  TGIS_ParamsChart* chart = params->GetChart();
  TGIS_ParamsRender* render = params->GetRender();
  // Values the renderer would give are drawn with fixed samples here.
  const auto sampleColor = [](TGIS_ParamsFeature* p, TColor sample) {
    if (p->Color() == GIS_RENDER_COLOR) p->SetColor(sample);
  };
  const auto sampleOutline = [](TGIS_ParamsFeature* p) {
    // An outline left to the renderer is drawn near-black at 0x010101 with width 1.
    if (p->OutlineColor() == GIS_RENDER_COLOR) p->SetOutlineColor(0x010101);
    if (p->OutlineWidth() == GIS_RENDER_SIZE) p->SetOutlineWidth(1);
  };
  const int pageIndex = pagMain->currentIndex();
  switch (pageIndex) {
    case gisLegendPageLine:
    case gisLegendPageArea:
    case gisLegendPageMarker:
      // On the feature pages the label and chart are emptied, so only the feature itself is drawn.
      label->SetValue("");
      label->SetField("");
      for (TGIS_ParamsFeature* p : {static_cast<TGIS_ParamsFeature*>(line), static_cast<TGIS_ParamsFeature*>(area),
                                    static_cast<TGIS_ParamsFeature*>(marker)}) {
        sampleColor(p, 0x808080);
        sampleOutline(p);
      }
      if (line->Width() == GIS_RENDER_SIZE) line->SetWidth(-3);
      if (marker->Size() == GIS_RENDER_SIZE) marker->SetSize(-5);
      render->SetChart("");
      chart->SetValues("");
      break;
    case gisLegendPageLabel:
      // A marker size of 0 leaves only the label, centered on the point. A label with a field or
      // value shows fixed two-line sample text. A label that follows its feature is drawn rotated
      // 45 degrees, about 0.785 radians, with no background or outline.
      marker->SetSize(0);
      label->SetPosition(1u << gisLabelPositionMiddleCenter);
      if (!label->Field().empty() || !label->Value().empty()) label->SetValue("1234\r\n456790");
      if (label->Alignment() == gisLabelAlignmentFollow) {
        label->SetPattern(bsClear);
        label->SetOutlineWidth(0);
        label->Rotate = 45 * std::numbers::pi / 180;
      }
      sampleColor(label, 0x808080);
      sampleOutline(label);
      render->SetChart("");
      chart->SetValues("");
      break;
    case gisLegendPageChart: {
      marker->SetSize(0);
      // Starts with "0:0", then adds ":1" for each chart query from index 2 that is set and ":"
      // for each null one. With four queries, where the third is set and the fourth is null, this
      // gives "0:0:1:".
      std::string values = "0:0";
      if (const auto* queries = selected->GetRender()->ChartQueries(); queries != nullptr)
        for (std::size_t i = 2; i < queries->size(); ++i) values += (*queries)[i] != nullptr ? ":1" : ":";
      chart->SetValues(values);
      render->SetChart("");
      if (chart->Size() == GIS_RENDER_SIZE) chart->SetSize(-kPreviewWidth / 2);
      break;
    }
    default:
      break;
  }
  // Query, zoom and scale limits are cleared, so the section draws at the preview's own scale.
  params->SetQuery("");
  params->SetMinZoom(0);
  params->SetMaxZoom(GIS_PARAMS_NO_LIMIT);
  params->SetMinScale(0);
  params->SetMaxScale(GIS_PARAMS_NO_LIMIT);
}

void TGIS_ControlLegendForm::tmrUpdateTimer() {
  // previewBusy_ stays raised for the whole paint, so WaitForPreview blocks until the preview has
  // finished drawing.
  ++previewBusy_;
  tmrUpdate->stop();
  gisPreview->show();
  gisPreview->ResetLabelsArea();
  gisPreview->Update();
  --previewBusy_;
}

// The preview window, exposed as a viewer.
TGIS_Viewer& TGIS_ControlLegendForm::PreviewViewer() { return *gisPreview; }

// ---------------------------------------------------------------------------

int GisShowParamsDialog(TGIS_LayerAbstract* layer, QWidget* legend, const TGIS_HelpEvent& helpEvent) {
  // The form lives on the stack with the legend as its owner and is destroyed when the dialog
  // returns.
  TGIS_ControlLegendForm form(legend);
  return form.Execute(layer, legend, helpEvent);
}
