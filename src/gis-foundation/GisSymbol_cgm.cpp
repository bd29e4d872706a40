// CGM drawing symbols: the file is read once into a display list, which each
// drawing replays scaled, turned and anchored.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "GisGDI.h"
#include "GisResource.h"
#include "GisSymbol.h"

namespace {

int Clamp32(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long MaxAbs(std::int32_t a, std::int32_t b) { return std::max(std::llabs(a), std::llabs(b)); }

}  // namespace

TGIS_SymbolCGM::TGIS_SymbolCGM(const std::string& key, const std::string& path)
    : TGIS_SymbolAbstract(key, path), path_(path), drawing_(GisReadCgmFile(path)) {
  fileBased_ = true;
  nativeSize_ = drawing_.NativeSize;
}

TGIS_SymbolCGM::~TGIS_SymbolCGM() = default;

int TGIS_SymbolCGM::GetWidth() { return Clamp32(2LL * ScaleValue(static_cast<double>(MaxAbs(drawing_.X1, drawing_.X2)))); }

int TGIS_SymbolCGM::GetHeight() { return Clamp32(2LL * ScaleValue(static_cast<double>(MaxAbs(drawing_.Y1, drawing_.Y2)))); }

int TGIS_SymbolCGM::GetExtentWidth() {
  return Clamp32(static_cast<long long>(ScaleValue(drawing_.X2)) - ScaleValue(drawing_.X1));
}

int TGIS_SymbolCGM::GetExtentHeight() {
  return Clamp32(static_cast<long long>(ScaleValue(drawing_.Y2)) - ScaleValue(drawing_.Y1));
}

// In VDC units of the extent, then scaled: the drawing's corners or edge
// middles meet the point; the hot spot moves it by percent of the larger side.
void TGIS_SymbolCGM::SetAnchor(int position) {
  const double x1 = drawing_.X1, y1 = drawing_.Y1, x2 = drawing_.X2, y2 = drawing_.Y2;
  double ax = 0, ay = 0;
  switch (position) {
    case 0: ax = -x2; ay = -y2; break;
    case 1: ax = 0; ay = -y2; break;
    case 2: ax = -x1; ay = -y2; break;
    case 3: ax = -x2; ay = 0; break;
    case 5: ax = -x1; ay = 0; break;
    case 6: ax = -x2; ay = -y1; break;
    case 7: ax = 0; ay = -y1; break;
    case 8: ax = -x1; ay = -y1; break;
    default: break;
  }
  const double s = std::max(x2 - x1, y2 - y1);
  if (s != 0) {
    ax += std::nearbyint(s * hotSpotX_ / 100);
    ay += std::nearbyint(s * hotSpotY_ / 100);
  }
  anchorX_ = ScaleValue(ax);
  anchorY_ = ScaleValue(ay);
}

void TGIS_SymbolCGM::ReleaseCache() {
  drawing_.DisplayList.Clear();
  released_ = true;
}

void TGIS_SymbolCGM::Draw(int x, int y) {
  TGIS_GDI* gdi = GDI();
  if (!gdi) return;
  if (released_) {
    try {
      drawing_ = GisReadCgmFile(path_);
    } catch (const EGIS_Exception&) {
      // A file gone or spoilt since: the symbol is left undrawn; the map goes on.
      return;
    }
    released_ = false;
  }
  const long long ox = static_cast<long long>(x) + anchorX_;
  const long long oy = static_cast<long long>(y) + anchorY_;
  std::size_t position = 0;
  while (drawing_.DisplayList.Next(position, record_)) {
    const TGIS_CgmPrimitive& r = record_;
    if (r.Count <= 0) continue;
    TBrushStyle brush = bsClear;
    if (r.Kind == GIS_CGM_RECORD_POLYGON) {
      gdi->Brush().SetColor(GetFillColor(r.FillColor));
      brush = r.InteriorStyle == GIS_CGM_INTERIOR_SOLID ? bsSolid : bsClear;
    }
    gdi->Brush().SetStyle(brush);
    gdi->Pen().SetWidth(std::max(1, ScaleValue(r.StrokeWidth)));
    const TPenStyle style = r.StrokeStyle == GIS_CGM_STROKE_NONE ? psClear : psSolid;
    gdi->Pen().SetStyle(style);
    if (style != psClear) {
      // Filled polygons are edged in the outline colour; lines and hollow
      // outlines are stroked in the fill colour.
      gdi->Pen().SetColor(brush == bsClear ? GetFillColor(r.StrokeColor) : GetOutlineColor(r.StrokeColor));
    }
    points_.resize(static_cast<std::size_t>(r.Count));
    for (std::int32_t i = 0; i < r.Count; ++i) {
      const TPoint p = TransformPoint(r.X(i), r.Y(i));
      points_[static_cast<std::size_t>(i)] = TPoint{Clamp32(p.X + ox), Clamp32(p.Y + oy)};
    }
    if (r.Kind == GIS_CGM_RECORD_POLYLINE)
      gdi->Polyline(points_.data(), r.Count);
    else
      gdi->Polygon(points_.data(), r.Count);
  }
}
