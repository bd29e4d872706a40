// The main window: its layout, its form events, the legend click and the
// small commands of the Options and Help menus. The project and layer
// commands are in MainWindow_commands.cpp.
#include "main-window/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "main-window/ProjectEditor.h"
#include "GisControlLegend.h"
#include "GisControlScale.h"
#include "GisLayer.h"
#include "GisViewerWnd.h"
#include "HyperlinkLabel.h"
#include "QtModal.h"
#include "map-tools/FindDialog.h"
#include "main-window/AboutBox.h"
#include "SharedState.h"
#include "main-window/Options.h"
#include "OrvaneApplication.h"
#include "base/Utilities.h"

std::string ExeFolder;

namespace {

// Width of the legend panel and of each status bar panel, in pixels.
constexpr int kLegendPanelWidth = 140;
constexpr int kStatusPanelWidth = 200;
constexpr int kScaleBarHeight = 44;

// The tool bar's pictures: a stack of three map sheets with a green plus
// (add) or a red minus (remove) in the corner.
QIcon LayerIcon(bool add) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fills[] = {QColor(0x9C, 0xB8, 0xD9), QColor(0xB9, 0xD7, 0xA8), QColor(0xF5, 0xDE, 0xB3)};
  for (int i = 0; i < 3; ++i) {
    const double y = 14 - i * 4.0;
    QPainterPath sheet;
    sheet.moveTo(2, y);
    sheet.lineTo(10, y - 4);
    sheet.lineTo(18, y);
    sheet.lineTo(10, y + 4);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(fills[i]);
    p.drawPath(sheet);
  }
  const QColor sign = add ? QColor(0x1E, 0x8C, 0x2E) : QColor(0xC8, 0x28, 0x28);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(12.5, 12.5, 11, 11));
  p.setBrush(sign);
  p.drawEllipse(QRectF(13.5, 13.5, 9, 9));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(15.5, 18), QPointF(20.5, 18));
  if (add) p.drawLine(QPointF(18, 15.5), QPointF(18, 20.5));
  p.end();
  return QIcon(pixmap);
}

}  // namespace

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainWindow");
  setWindowTitle("Calvorn Orvane");
  resize(596, 420);

  OpenFileDialog.fileName = "*.shp";
  OpenFileDialog.filter = "Shapefile (SHP)|*.shp|Project (GPR)|*.gpr";
  SaveProjectDialog.save = true;

  BuildPanels();
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
}

TMainWindow::~TMainWindow() {
  ForgetShownShapes(nullptr);
  // The legend and the scale bar let go of the map before it closes.
  Legend->SetGIS_Viewer(nullptr);
  ScaleBar->SetGIS_Viewer(nullptr);
}

void TMainWindow::Bind(QAction* action, void (TMainWindow::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TMainWindow::BuildMenus() {
  FileMenu = menuBar()->addMenu("&File");
  OpenProjectItem = FileMenu->addAction("&Open Project/Shapefile");
  SaveProjectItem = FileMenu->addAction("&Save Project");
  SaveProjectAsItem = FileMenu->addAction("Save Project &As");
  CloseProjectItem = FileMenu->addAction("&Close Project");
  FileMenu->addSeparator();
  ProjectEditorItem = FileMenu->addAction("Project &Editor");
  SkardenItem = FileMenu->addAction("&Skarden");
  Bind(SkardenItem, &TMainWindow::SkardenClick);
  ExportLayerItem = FileMenu->addAction("&Export Layer");
  Bind(ExportLayerItem, &TMainWindow::ExportLayerClick);
  FileMenu->addSeparator();
  ExitItem = FileMenu->addAction("E&xit");
  Bind(OpenProjectItem, &TMainWindow::OpenProjectClick);
  Bind(SaveProjectItem, &TMainWindow::SaveProjectClick);
  Bind(SaveProjectAsItem, &TMainWindow::SaveProjectAsClick);
  Bind(CloseProjectItem, &TMainWindow::CloseProjectClick);
  Bind(ProjectEditorItem, &TMainWindow::ProjectEditorClick);
  Bind(ExitItem, &TMainWindow::ExitClick);

  ToolsMenu = menuBar()->addMenu("&Tools");
  ImportExportMergeItem = ToolsMenu->addAction("&Import-Export-Merge");
  Bind(ImportExportMergeItem, &TMainWindow::ImportExportMergeClick);
  FindAddressItem = ToolsMenu->addAction("&Find Address");
  Bind(FindAddressItem, &TMainWindow::FindAddressClick);
  SiteAnalysisItem = ToolsMenu->addAction("&Site Analysis");
  SiteAnalysisItem->setEnabled(false);

  OptionsMenu = menuBar()->addMenu("&Options");
  SetOptionsItem = OptionsMenu->addAction("&Set Options");
  SetCanvasBlueItem = OptionsMenu->addAction("Set &Canvas Blue");
  Bind(SetOptionsItem, &TMainWindow::SetOptionsClick);
  Bind(SetCanvasBlueItem, &TMainWindow::SetCanvasBlueClick);

  HelpMenu = menuBar()->addMenu("&Help");
  WebItem = HelpMenu->addAction("&Web");
  AboutItem = HelpMenu->addAction("&About");
  Bind(WebItem, &TMainWindow::WebClick);
  Bind(AboutItem, &TMainWindow::AboutClick);
}

void TMainWindow::BuildToolBar() {
  toolbar_gisops = addToolBar("toolbar_gisops");
  toolbar_gisops->setObjectName("toolbar_gisops");
  toolbar_gisops->setMovable(false);
  toolbar_gisops->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  layerdel = toolbar_gisops->addAction(LayerIcon(false), "Remove Layer");
  layerdel->setToolTip("Remove Layer");
  layeradd = toolbar_gisops->addAction(LayerIcon(true), "Add Layer");
  layeradd->setToolTip("Add Layer");
  Bind(layerdel, &TMainWindow::layerdelClick);
  Bind(layeradd, &TMainWindow::layeraddClick);
  BuildMapTools();
  // Find stands between Identify and the zoom buttons.
  find = new QAction(FindIcon(), "Find", toolbar_gisops);
  find->setToolTip("Find");
  toolbar_gisops->insertAction(zoomex, find);
  if (auto* button = qobject_cast<QToolButton*>(toolbar_gisops->widgetForAction(find)))
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Bind(find, &TMainWindow::findClick);
  toolbar_gisops->addSeparator();
  SelectArea = new QComboBox(toolbar_gisops);
  SelectArea->addItem("Select Area");
  SelectArea->setEnabled(false);
  toolbar_gisops->addWidget(SelectArea);
}

// A new Find dialog for each command, owned by the main window and shown
// without blocking it.
void TMainWindow::findClick() {
  if (gis->IsEmpty()) return;
  (new TFindDialog(gis, this))->show();
}

void TMainWindow::BuildPanels() {
  LegendMapSplitter = new QSplitter(Qt::Horizontal, this);
  LegendMapSplitter->setHandleWidth(3);
  LegendMapSplitter->setChildrenCollapsible(false);

  LegendPanel = new QWidget(LegendMapSplitter);
  auto* legendLayout = new QVBoxLayout(LegendPanel);
  legendLayout->setContentsMargins(0, 0, 0, 0);
  legendLayout->setSpacing(0);
  Legend = new TGIS_ControlLegend(LegendPanel);
  ScaleBar = new TGIS_ControlScale(LegendPanel);
  ScaleBar->setFixedHeight(kScaleBarHeight);
  legendLayout->addWidget(Legend, 1);
  legendLayout->addWidget(ScaleBar, 0);

  gis = new TGIS_ViewerWnd(LegendMapSplitter);
  gis->setObjectName("gis");
  // The main map's settings: the full extent fills the window, panning stays
  // within it, quick incremental paints completed by full ones, Esc stops
  // long work; the mouse selects (identifies) from the start.
  gis->InterruptByEsc = true;
  gis->SetBigExtentMargin(0);
  gis->SetRestrictedDrag(true);
  gis->CachedPaint = true;
  gis->SetIncrementalPaint(true);
  gis->SetFullPaint(true);
  gis->SelectionWidth = 100;
  gis->SelectionOutlineOnly = false;
  gis->SetSelectionTransparency(100);
  gis->CodePage = 0;
  gis->SetOutCodePage(0);
  gis->SetPrinterTileSize(512);
  gis->SetMode(gisSelect);
  gis->ModeMouseButton = mbLeft;
  gis->SetScrollBars(ssNone);
  gis->AutoCenter = false;

  LegendMapSplitter->addWidget(LegendPanel);
  LegendMapSplitter->addWidget(gis);
  LegendMapSplitter->setStretchFactor(0, 0);
  LegendMapSplitter->setStretchFactor(1, 1);
  LegendMapSplitter->setSizes({kLegendPanelWidth, 596 - kLegendPanelWidth});
  setCentralWidget(LegendMapSplitter);

  Legend->SetGIS_Viewer(gis);
  Legend->SetOptions(gisControlLegendAllOptions);
  Legend->SetReverseOrder(false);
  Legend->SetSpacing(3);
  Legend->OnClick = [this](QObject*) { Guarded([this] { LegendClick(); }); };
  // A selection by key and a move in the drawing order change what the
  // legend highlights, or where it stands, without a click.
  Legend->OnLayerSelect = [this](QObject*, TGIS_LayerAbstract* layer) {
    const int index = gis->IndexOfLayer(layer);
    if (index >= 0) SelectedLayerIndex = index;
  };
  Legend->OnOrderChange = [this](QObject*) { FollowLegendSelection(); };

  ScaleBar->SetGIS_Viewer(gis);
  // Statute miles: the units table has none, so the scale bar takes the
  // mile by its length in metres.
  ScaleBar->SetUnitsFactor(gisUnitsTypeLinear, 1609.344L);
  ScaleBar->SetUnitsTxt("miles");
}

void TMainWindow::BuildStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName("StatusBar");
  StatusMessagePanel = new QLabel(StatusBar);
  StatusMessagePanel->setMinimumWidth(kStatusPanelWidth);
  ProjectPathPanel = new QLabel(StatusBar);
  ProjectPathPanel->setMinimumWidth(kStatusPanelWidth);
  ProjectPathPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusBar->addWidget(StatusMessagePanel, 0);
  StatusBar->addWidget(ProjectPathPanel, 1);
}

void TMainWindow::SetStatusPanel(int index, const std::string& text) {
  QLabel* panel = index == 0 ? StatusMessagePanel : ProjectPathPanel;
  panel->setText(QString::fromStdString(text));
  panel->setToolTip(QString::fromStdString(text));
}

std::string TMainWindow::StatusPanel(int index) const {
  return (index == 0 ? StatusMessagePanel : ProjectPathPanel)->text().toStdString();
}

void TMainWindow::SetStatusSimpleText(const std::string& text) {
  simpleText_ = text;
  if (text.empty())
    StatusBar->clearMessage();
  else
    StatusBar->showMessage(QString::fromStdString(text));
}

std::string TMainWindow::StatusSimpleText() const { return simpleText_; }

// ---------------------------------------------------------------------------
// Form events

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Centred on the screen.
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  Guarded([this] { FormShow(); });
}

void TMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guarded([this] { FormActivate(); });
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted() && OnFormClose) OnFormClose();
}

void TMainWindow::FormActivate() { ExeFolder = FolderOf(ProgramPath()); }

void TMainWindow::FormShow() {
  ExeFolder = FolderOf(ProgramPath());
  ReadOptions();
  // A start-up project that names no file leaves the map empty, silently.
  if (!FilePresent(MapProject)) return;
  OpenInViewer(MapProject);
}

void TMainWindow::OpenInViewer(const std::string& path, bool tellUnshown) {
  const auto refresh = [this] {
    gis->Update();
    Legend->Update();
  };
  ForgetShownShapes(nullptr);
  ForgetLegendSelection();
  try {
    gis->Open(path, true);
  } catch (...) {
    refresh();
    if (tellUnshown) TellUnshownLayers();
    // The status bar names what the map shows: a project of which some
    // layers failed, the project the map kept, or nothing.
    if (!gis->ProjectPath.empty())
      SetStatusPanel(1, gis->ProjectPath);
    else if (gis->IsEmpty())
      SetStatusPanel(1, std::string());
    throw;
  }
  refresh();
  SetStatusPanel(1, path);
  if (tellUnshown) TellUnshownLayers();
}

void TMainWindow::TellUnshownLayers() {
  std::string text;
  for (TGIS_LayerAbstract* layer : gis->Layers()) {
    const std::string told = UnshownLayerText(*layer);
    if (!told.empty()) text += (text.empty() ? "" : "\n") + told;
  }
  if (!text.empty()) ShowMessageBox(text, ApplicationTitle(), MsgIcon::Warning);
}

bool TMainWindow::PaintsWell() {
  if (gis->IsEmpty()) return false;
  // A layer that fails while it draws is switched off (and its error shown).
  std::vector<bool> active;
  for (TGIS_LayerAbstract* layer : gis->Layers()) active.push_back(layer->Active);
  gis->viewport()->repaint();
  const std::vector<TGIS_LayerAbstract*> layers = gis->Layers();
  if (layers.size() != active.size()) return false;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (active[i] && !layers[i]->Active) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Legend

void TMainWindow::LegendClick() {
  if (gis->IsEmpty()) return;
  FollowLegendSelection();
}

void TMainWindow::FollowLegendSelection() {
  // The index is found by the layer's place in the list, never through the
  // layer itself: a layer removed since the legend selected it is no longer
  // there, and the index then stays.
  const int index = gis->IndexOfLayer(Legend->SelectedLayer());
  if (index >= 0) SelectedLayerIndex = index;
}

void TMainWindow::ForgetLegendSelection() {
  Legend->SelectLayer(nullptr);
  SelectedLayerIndex = 0;
}

// ---------------------------------------------------------------------------
// Options and Help

void TMainWindow::SetOptionsClick() {
  TOptionsForm form(this);
  RunModal(form);
}

void TMainWindow::WebClick() {
  OpenWebAddress(WebPage);
}

void TMainWindow::AboutClick() {
  TAboutBox box(this);
  RunModal(box);
}

void TMainWindow::ExitClick() { close(); }

void TMainWindow::ProjectEditorClick() {
  if (ProjectEditor == nullptr) return;
  const std::string path = gis->ProjectPath;
  // Loading shows the path in the editor's status line and path edit.
  ProjectEditor->LoadFile(path);
  ProjectEditor->OpenDialogInitialDir = ExeFolder;
  ProjectEditor->show();
  ProjectEditor->raise();
  ProjectEditor->activateWindow();
}
