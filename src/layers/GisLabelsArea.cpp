#include "GisLabelsArea.h"

#include <algorithm>
#include <cmath>

#include "CodePages.h"
#include "GisGDI.h"
#include "GisLayerViewer.h"

namespace {

// Windows-1252 letter case ignored, byte by byte; the texts are engine text.
int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = AnsiUpperChar(static_cast<unsigned char>(a[i]));
    const unsigned char cb = AnsiUpperChar(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Word-wrapped alignments go to the surface as they are; everything else
// (Single, Follow) is laid out as one line.
int SurfaceAlignment(TGIS_LabelAlignment alignment) {
  switch (alignment) {
    case gisLabelAlignmentLeftJustify:
      return GIS_TEXT_LEFT;
    case gisLabelAlignmentCenter:
      return GIS_TEXT_CENTER;
    case gisLabelAlignmentRightJustify:
      return GIS_TEXT_RIGHT;
    default:
      return GIS_TEXT_SINGLELINE;
  }
}

bool Overlap(const TGIS_Extent& r, const TGIS_Extent& e) {
  return !(r.XMin > e.XMax || r.XMax < e.XMin || r.YMin > e.YMax || r.YMax < e.YMin);
}

bool Inside(const TGIS_Extent& e, const TGIS_Extent& outer) {
  return e.XMin >= outer.XMin && e.XMax <= outer.XMax && e.YMin >= outer.YMin && e.YMax <= outer.YMax;
}

}  // namespace

TGIS_LabelsArea::TGIS_LabelsArea(IGIS_LayerViewer* viewer) : viewer_(viewer) {}

TGIS_LabelsArea::~TGIS_LabelsArea() = default;

void TGIS_LabelsArea::Reset() {
  texts_.clear();
  if (rectangles_) rectangles_->clear();
}

bool TGIS_LabelsArea::IsDuplicate(const std::string& text) const {
  const auto it = std::lower_bound(texts_.begin(), texts_.end(), text,
                                   [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  return it != texts_.end() && CompareNoCase(*it, text) == 0;
}

void TGIS_LabelsArea::AddText(const std::string& text) {
  const auto it = std::lower_bound(texts_.begin(), texts_.end(), text,
                                   [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  if (it != texts_.end() && CompareNoCase(*it, text) == 0) return;
  texts_.insert(it, text);
}

bool TGIS_LabelsArea::Allocate(const TGIS_Extent& extent) {
  if (viewer_ && viewer_->GetFullPaint() && !viewer_->IsIncrementalPaintUnderWay()) {
    if (!Inside(extent, viewer_->GetVisibleExtent())) return false;
  }
  if (!rectangles_) rectangles_ = std::make_unique<std::vector<std::unique_ptr<TGIS_Extent>>>();
  for (const std::unique_ptr<TGIS_Extent>& r : *rectangles_) {
    if (!Overlap(*r, extent)) continue;
    // Half a pixel in map units: the same place asked for again.
    const double zoom = viewer_ ? viewer_->GetZoom() : 0;
    const double t = zoom > 0 ? 0.5 / zoom : 0;
    return std::fabs(r->XMin - extent.XMin) <= t && std::fabs(r->XMax - extent.XMax) <= t &&
           std::fabs(r->YMin - extent.YMin) <= t && std::fabs(r->YMax - extent.YMax) <= t;
  }
  rectangles_->push_back(std::make_unique<TGIS_Extent>(extent));
  return true;
}

bool TGIS_LabelsArea::AllocateRotated(const TGIS_Point& p1, const TGIS_Point& p2, const TGIS_Point& p3,
                                      const TGIS_Point& p4) {
  TGIS_Extent e;
  e.XMin = std::min({p1.X, p2.X, p3.X, p4.X});
  e.XMax = std::max({p1.X, p2.X, p3.X, p4.X});
  e.YMin = std::min({p1.Y, p2.Y, p3.Y, p4.Y});
  e.YMax = std::max({p1.Y, p2.Y, p3.Y, p4.Y});
  return Allocate(e);
}

void TGIS_LabelsArea::MeasureText(TGIS_GDI& gdi, const std::string& text, int& width, int& height,
                                  TGIS_LabelAlignment alignment, int boxWidth, int boxHeight) {
  TRect r{0, 0, boxWidth, boxHeight};
  gdi.DrawText(text, r, SurfaceAlignment(alignment), 0, 0, 0, false, false);
  width = r.Right - r.Left;
  height = r.Bottom - r.Top;
}

void TGIS_LabelsArea::DrawText(TGIS_GDI& gdi, const std::string& text, TRect& outRect, TGIS_LabelAlignment alignment,
                               bool halo, const TRect& rect) {
  TRect r = rect;
  gdi.DrawText(text, r, SurfaceAlignment(alignment), 0, 0, 0, halo, true);
  outRect = r;
}
