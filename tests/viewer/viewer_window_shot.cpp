// Not a test: opens the North Carolina counties project in a map window on a real
// display (an X server, normally a virtual one, see
// scripts/viewer-screenshot.sh) and saves what the screen shows, once at the
// full extent and once zoomed in, panned and completed by the full paint.
//
//   viewer_window_shot [output.png]
// The second picture goes beside the first with "-panned" before ".png".
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
