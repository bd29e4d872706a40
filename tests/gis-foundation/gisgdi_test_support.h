#pragma once
// Helpers of the drawing and symbol tests: off-screen images at a fixed
// resolution, pixel probes with tolerances, and a viewer stand-in.
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisGDI.h"
#include "GisInterfaces.h"

namespace gdi_test {

// A white image of the size at the resolution, ready for a surface.
inline std::unique_ptr<TGIS_Bitmap> MakeBitmap(int width, int height, int pixelsPerInch = 96) {
  CanvasEnsureApplication();
  auto bitmap = std::make_unique<TGIS_Bitmap>();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const int dpm = static_cast<int>(std::lround(pixelsPerInch / 0.0254));
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  bitmap->Assign(image);
  return bitmap;
}

// The pixel as a stored colour (red in the low byte).
inline TColor At(const TGIS_Bitmap& bitmap, int x, int y) {
  const QRgb p = bitmap.Image().pixel(x, y);
  return GisRGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                static_cast<std::uint8_t>(qBlue(p)));
}

inline bool Near(TColor a, TColor b, int tolerance = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// Pixels of a rectangle (right and bottom outside) near a colour.
inline int CountNear(const TGIS_Bitmap& bitmap, const TRect& r, TColor color, int tolerance = 8) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (Near(At(bitmap, x, y), color, tolerance)) ++n;
  return n;
}

// Pixels of a rectangle that are not white.
inline int CountInk(const TGIS_Bitmap& bitmap, const TRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (!Near(At(bitmap, x, y), 0xFFFFFF, 40)) ++n;
  return n;
}

// The box of the non-white pixels of a rectangle; empty (0, 0, 0, 0) when none.
inline TRect InkBox(const TGIS_Bitmap& bitmap, const TRect& r) {
  TRect box{r.Right, r.Bottom, r.Left, r.Top};
  bool any = false;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (!Near(At(bitmap, x, y), 0xFFFFFF, 40)) {
        any = true;
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return any ? box : TRect{};
}

// A viewer with a fixed resolution and a surface to hand out.
class FakeViewer : public IGIS_Viewer {
 public:
  explicit FakeViewer(int pixelsPerInch, TGIS_GDI* gdi = nullptr) : ppi(pixelsPerInch), gdi(gdi) {}

  int LayerCount() const override { return 0; }
  IGIS_Layer* GetLayer(int) const override { return nullptr; }
  std::int32_t TwipsToPixels(std::int32_t size) override {
    if (size < 0) return -size;
    if (size == 0) return 0;
    if (static_cast<long long>(size) * ppi <= 1440) return 1;
    return static_cast<std::int32_t>(std::lrint(static_cast<double>(size) * ppi / 1440.0));
  }
  std::int32_t PixelsToTwips(std::int32_t pixels) override {
    return static_cast<std::int32_t>(std::lrint(static_cast<double>(pixels) * 1440.0 / ppi));
  }
  TGIS_GDI* GetGDI() override { return gdi; }
  TColor GetColor() const override { return 0xFFFFFF; }
  double GetRotationAngle() const override { return rotation; }
  TGIS_ViewerOutputMode GetOutputMode() const override { return gisViewerOutputBitmap; }
  const std::vector<TPoint>& GetScreenPoints() const override { return screenPoints; }

  int ppi;
  TGIS_GDI* gdi;
  double rotation = 0;
  std::vector<TPoint> screenPoints;
};

}  // namespace gdi_test
