#include "GisLabelsArea.h"

#include <algorithm>
#include <cmath>

#include "GisGDI.h"
#include "GisLayerViewer.h"
#include "GisSqlQuery.h"

namespace {

// Label texts are UTF-8, compared without regard to case character by
// character (the folding attribute queries use).
bool LessNoCase(const std::string& a, const std::string& b) { return GisSqlCompareTextNoCase(a, b) < 0; }

// Cells of the overlap grid, in pixels when the zoom is known.
constexpr double kCellPixels = 64;
// A rectangle covering more cells than this stays off the grid.
constexpr std::int64_t kMaxCells = 64;
// Cell numbers beyond this are not kept on the grid (they could not be
// packed into a key).
constexpr double kMaxCellNumber = 1e9;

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
  rectangles_.clear();
  cells_.clear();
  offGrid_.clear();
  cell_ = 0;
  measured_.clear();
}

bool TGIS_LabelsArea::IsDuplicate(const std::string& text) const {
  const auto it = std::lower_bound(texts_.begin(), texts_.end(), text, LessNoCase);
  return it != texts_.end() && GisSqlCompareTextNoCase(*it, text) == 0;
}

void TGIS_LabelsArea::AddText(const std::string& text) {
  const auto it = std::lower_bound(texts_.begin(), texts_.end(), text, LessNoCase);
  if (it != texts_.end() && GisSqlCompareTextNoCase(*it, text) == 0) return;
  texts_.insert(it, text);
}

bool TGIS_LabelsArea::CellRange(const TGIS_Extent& e, std::int64_t& x0, std::int64_t& y0, std::int64_t& x1,
                                std::int64_t& y1) const {
  if (!(cell_ > 0)) return false;
  const double fx0 = std::floor((e.XMin - originX_) / cell_), fx1 = std::floor((e.XMax - originX_) / cell_);
  const double fy0 = std::floor((e.YMin - originY_) / cell_), fy1 = std::floor((e.YMax - originY_) / cell_);
  // Not-a-number fails every comparison and stays off the grid too.
  const auto fits = [](double v) { return v >= -kMaxCellNumber && v <= kMaxCellNumber; };
  if (!fits(fx0) || !fits(fx1) || !fits(fy0) || !fits(fy1) || fx1 < fx0 || fy1 < fy0) return false;
  x0 = static_cast<std::int64_t>(fx0);
  x1 = static_cast<std::int64_t>(fx1);
  y0 = static_cast<std::int64_t>(fy0);
  y1 = static_cast<std::int64_t>(fy1);
  return (x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCells;
}

namespace {

std::uint64_t CellKey(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(x))) << 32) |
         static_cast<std::uint32_t>(static_cast<std::int32_t>(y));
}

}  // namespace

void TGIS_LabelsArea::Index(std::uint32_t index) {
  const TGIS_Extent& e = rectangles_[index];
  if (!(cell_ > 0)) {
    // The grid follows the first rectangle: cells of a fixed number of
    // pixels, or twice its larger side without a zoom.
    const double zoom = viewer_ ? viewer_->GetZoom() : 0;
    double cell = zoom > 0 && std::isfinite(zoom) ? kCellPixels / zoom : 0;
    if (!(cell > 0) || !std::isfinite(cell)) cell = 2 * std::max(e.XMax - e.XMin, e.YMax - e.YMin);
    if (cell > 0 && std::isfinite(cell) && std::isfinite(e.XMin) && std::isfinite(e.YMin)) {
      cell_ = cell;
      originX_ = e.XMin;
      originY_ = e.YMin;
    }
  }
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!CellRange(e, x0, y0, x1, y1)) {
    offGrid_.push_back(index);
    return;
  }
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) cells_[CellKey(x, y)].push_back(index);
}

bool TGIS_LabelsArea::Candidates(const TGIS_Extent& e, std::vector<std::uint32_t>& out) {
  out.clear();
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!CellRange(e, x0, y0, x1, y1)) return false;
  out.insert(out.end(), offGrid_.begin(), offGrid_.end());
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) {
      const auto it = cells_.find(CellKey(x, y));
      if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
  return true;
}

bool TGIS_LabelsArea::Allocate(const TGIS_Extent& extent) {
  if (viewer_ && viewer_->GetFullPaint() && !viewer_->IsIncrementalPaintUnderWay()) {
    if (!Inside(extent, viewer_->GetVisibleExtent())) return false;
  }
  // The first rectangle taken that overlaps decides.
  std::size_t first = rectangles_.size();
  if (Candidates(extent, candidates_)) {
    for (const std::uint32_t i : candidates_)
      if (i < first && Overlap(rectangles_[i], extent)) first = i;
  } else {
    for (std::size_t i = 0; i < rectangles_.size(); ++i)
      if (Overlap(rectangles_[i], extent)) {
        first = i;
        break;
      }
  }
  if (first < rectangles_.size()) {
    const TGIS_Extent& r = rectangles_[first];
    // Half a pixel in map units: the same place asked for again.
    const double zoom = viewer_ ? viewer_->GetZoom() : 0;
    const double t = zoom > 0 ? 0.5 / zoom : 0;
    return std::fabs(r.XMin - extent.XMin) <= t && std::fabs(r.XMax - extent.XMax) <= t &&
           std::fabs(r.YMin - extent.YMin) <= t && std::fabs(r.YMax - extent.YMax) <= t;
  }
  rectangles_.push_back(extent);
  Index(static_cast<std::uint32_t>(rectangles_.size() - 1));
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

std::string TGIS_LabelsArea::MeasureKey(TGIS_GDI& gdi, const std::string& text, int kind, int boxWidth,
                                        int boxHeight) {
  TGIS_Font& font = gdi.Font();
  const TGIS_GDI* surface = &gdi;
  const int values[] = {font.GetCharset(),  font.GetHeight(), static_cast<int>(font.GetStyle()),
                        static_cast<int>(font.GetPitch()), font.GetPixelsPerInch(), font.GetAngle(),
                        kind, boxWidth, boxHeight};
  std::string key;
  key.reserve(sizeof surface + sizeof values + font.GetName().size() + 1 + text.size());
  key.append(reinterpret_cast<const char*>(&surface), sizeof surface);
  key.append(reinterpret_cast<const char*>(values), sizeof values);
  key += font.GetName();
  key += '\0';
  key += text;
  return key;
}

void TGIS_LabelsArea::MeasureText(TGIS_GDI& gdi, const std::string& text, int& width, int& height,
                                  TGIS_LabelAlignment alignment, int boxWidth, int boxHeight) {
  // Measuring turns the font upright first; so does a measurement reused.
  gdi.Font().SetAngle(0);
  std::string key = MeasureKey(gdi, text, static_cast<int>(alignment), boxWidth, boxHeight);
  if (const auto it = measured_.find(key); it != measured_.end()) {
    width = it->second.first;
    height = it->second.second;
    return;
  }
  TRect r{0, 0, boxWidth, boxHeight};
  gdi.DrawText(text, r, SurfaceAlignment(alignment), 0, 0, 0, false, false);
  width = r.Right - r.Left;
  height = r.Bottom - r.Top;
  // A surface with nothing to draw on leaves the box as it was: that is no
  // measurement to keep.
  if (r.Left != 0 || r.Top != 0 || r.Right != boxWidth || r.Bottom != boxHeight)
    measured_.emplace(std::move(key), std::make_pair(width, height));
}

void TGIS_LabelsArea::MeasureLine(TGIS_GDI& gdi, const std::string& text, int& width, int& height) {
  // Kinds apart from the alignments of MeasureText.
  std::string key = MeasureKey(gdi, text, -1, 0, 0);
  if (const auto it = measured_.find(key); it != measured_.end()) {
    width = it->second.first;
    height = it->second.second;
    return;
  }
  width = gdi.TextWidth(text);
  height = gdi.TextHeight(text);
  // A surface with nothing to draw on measures nothing; not kept.
  if (width != 0 || height != 0) measured_.emplace(std::move(key), std::make_pair(width, height));
}

void TGIS_LabelsArea::DrawText(TGIS_GDI& gdi, const std::string& text, TRect& outRect, TGIS_LabelAlignment alignment,
                               bool halo, const TRect& rect) {
  TRect r = rect;
  gdi.DrawText(text, r, SurfaceAlignment(alignment), 0, 0, 0, halo, true);
  outRect = r;
}
