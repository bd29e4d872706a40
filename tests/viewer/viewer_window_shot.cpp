// Not a test: opens the North Carolina counties project in a map window on a real
// display (an X server, normally a virtual one, see
// scripts/viewer-screenshot.sh) and saves what the screen shows, once at the
// full extent and once zoomed in, panned and completed by the full paint.
//
//   viewer_window_shot [output.png]
// The second picture goes beside the first with "-panned" before ".png".
//
//   viewer_window_shot --legend [output.png]
// shows the map window with the legend bound to it beside, the counties
// expanded into the classes of a thematic renderer, and saves one picture.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string>

#include "GisControlLegend.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisViewerWnd.h"

namespace {

// Lets the window paint and its 300 ms timer complete what it started.
void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Shoot(const std::string& path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  const QPixmap shot = screen->grabWindow(0);
  if (!shot.save(QString::fromStdString(path), "PNG")) return false;
  std::printf("%s (%d x %d)\n", path.c_str(), shot.width(), shot.height());
  return true;
}

// The legend beside the map, as the main window places them.
int LegendShot(const std::string& out) {
  QWidget window;
  window.setWindowTitle("Orvane legend");
  window.move(40, 40);
  window.resize(900, 600);
  auto* box = new QHBoxLayout(&window);
  auto* legend = new TGIS_ControlLegend(&window);
  legend->setFixedWidth(230);
  auto* wnd = new TGIS_ViewerWnd(&window);
  box->addWidget(legend);
  box->addWidget(wnd, 1);

  wnd->Open(std::string(ORVANE_FIXTURES_DIR) + "/projects/sids.gpr", true);
  if (wnd->Layers().empty()) {
    std::fprintf(stderr, "the project opened no layer\n");
    return 1;
  }
  auto* layer = dynamic_cast<TGIS_LayerVector*>(wnd->Layers().front());
  if (layer == nullptr) return 1;
  // Births of 1974 in four classes, with a second section for the large counties.
  TGIS_ParamsSectionVector* params = layer->GetParams();
  TGIS_ParamsRender* render = params->GetRender();
  render->SetExpression("BIR74");
  render->SetMinVal(0);
  render->SetMaxVal(20000);
  render->SetZones(4);
  render->SetStartColor(0xE0FFFF);
  render->SetEndColor(0x0040C0);
  params->GetArea()->SetColor(GIS_RENDER_COLOR);
  params->GetArea()->SetShowLegend(true);
  layer->ParamsList->Add();
  TGIS_ParamsSectionVector* large = layer->ParamsList->GetVectorItem(1);
  large->SetQuery("AREA > 0.2");
  large->SetLegend("Large counties");
  large->GetRender()->SetExpression("");
  large->GetArea()->SetColor(0x60A060);
  large->GetLabel()->SetField("NAME");
  large->GetLabel()->SetShowLegend(true);
  layer->ParamsList->SetSelected(0);

  legend->SetReverseOrder(false);
  legend->SetGIS_Viewer(wnd);
  window.show();
  Settle(300);
  wnd->FullExtent();
  legend->SelectLayer(layer);
  Settle(800);
  return Shoot(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--legend") return LegendShot(argc > 2 ? argv[2] : "/tmp/legend.png");
  const std::string out = argc > 1 ? argv[1] : "/tmp/viewer-window.png";
  std::string panned = out;
  if (panned.size() > 4 && panned.compare(panned.size() - 4, 4, ".png") == 0) panned.resize(panned.size() - 4);
  panned += "-panned.png";

  TGIS_ViewerWnd wnd;
  wnd.setWindowTitle("Orvane map window");
  wnd.move(40, 40);
  wnd.resize(900, 600);
  wnd.SetBigExtentMargin(-10);

  // The counties project of the test fixtures, opened as a user opens one;
  // the labels are added here, the rest of the styling is the project's.
  wnd.Open(std::string(ORVANE_FIXTURES_DIR) + "/projects/sids.gpr", true);
  if (wnd.Layers().empty()) {
    std::fprintf(stderr, "the project opened no layer\n");
    return 1;
  }
  auto* layer = dynamic_cast<TGIS_LayerVector*>(wnd.Layers().front());
  if (layer == nullptr) return 1;
  TGIS_ParamsSectionVector* params = layer->GetParams();
  params->GetLabel()->SetField("NAME");
  params->GetLabel()->SetVisible(true);
  wnd.FullExtent();

  wnd.show();
  Settle(800);
  if (!Shoot(out)) {
    std::fprintf(stderr, "no screen to grab\n");
    return 1;
  }

  // Zoomed in, dragged by 120 x 60 pixels, and left to complete.
  wnd.SetZoom(wnd.GetZoom() * 3);
  Settle(300);
  std::int32_t dx = 120, dy = 60;
  wnd.ScrollWindowBy(dx, dy);
  Settle(800);
  return Shoot(panned) ? 0 : 1;
}
