#pragma once
// Painting tests: layers that draw plain coloured rectangles (and may mark a
// selection, draw a chart and a label square, or fail), a map of 200 x 200
// map units shown 1:1 on a 200 x 200 window, and pixel probes.
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisGDI.h"
#include "GisLayerViewer.h"
#include "GisViewer.h"
#include "ViewerTestUtil.h"

namespace paint_test {

// Stored colours (red in the low byte).
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;

struct Box {
  TGIS_Extent Extent;
  TColor Color;
};

// A layer of the given extent that fills its boxes (map units) in their colours.
class BoxLayer : public FixedLayer {
 public:
  BoxLayer(const std::string& name, const TGIS_Extent& extent, std::vector<Box> boxes)
      : FixedLayer(name, extent), Boxes(std::move(boxes)) {}

  std::vector<Box> Boxes;
  // Boxes whose screen area joins the viewer's selection.
  std::vector<TGIS_Extent> Selected;
  int Paints = 0;
  bool Fail = false;
  // Called as the layer paints, with the viewer it paints for.
  std::function<void(IGIS_LayerViewer*)> OnPaint;

  void Paint() override {
    ++Paints;
    if (OnPaint) OnPaint(Viewer);
    TGIS_GDI* gdi = Viewer->GetGDI();
    for (const Box& b : Boxes) {
      gdi->Brush().SetStyle(bsSolid);
      gdi->Brush().SetColor(b.Color);
      gdi->FillRect(Viewer->MapToScreenRect(b.Extent));
    }
    for (const TGIS_Extent& e : Selected) {
      const TRect r = Viewer->MapToScreenRect(e);
      TGIS_Region region = gdi->CreateRectRegion(r.Left, r.Top, r.Right, r.Bottom);
      gdi->AddSelectionRegion(false, region, true);
      gdi->DeleteRegion(region);
    }
    if (Fail) throw std::runtime_error("layer broke");
  }
};

inline bool Near(TColor a, TColor b, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

inline TColor At(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return GisRGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                static_cast<std::uint8_t>(qBlue(p)));
}

// A window viewer of 200 x 200 pixels showing map (0, 0)-(200, 200) at zoom
// 1: map (x, y) is pixel (x, 200 - y). Paint draws onto Window.
struct WindowMap {
  ExposedViewer v;
  QImage Window;

  WindowMap() {
    CanvasEnsureApplication();
    Window = QImage(200, 200, QImage::Format_ARGB32);
    Window.fill(Qt::gray);
    v.SetClientSize(200, 200);
    v.SetBigExtentMargin(0);
  }
  // Adds a layer (owned by the viewer) and fits the map.
  template <class L>
  L* Add(L* layer) {
    v.Add(layer);
    v.FullExtent();
    return layer;
  }
  void Paint(const TRect& invalid = TRect{0, 0, 200, 200}) {
    QPainter painter(&Window);
    v.SetWindowSurface(&painter, invalid);
    try {
      v.Paint();
    } catch (...) {
      v.SetWindowSurface(nullptr, TRect{});
      throw;
    }
    v.SetWindowSurface(nullptr, TRect{});
  }
  TColor Pixel(int x, int y) const { return At(Window, x, y); }
};

}  // namespace paint_test
