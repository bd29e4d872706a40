#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include "Assert.h"
#include "GisGDI.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisLineGeometry.h"
#include "GisSymbol.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisShape_kinds.h"

using namespace shape_kinds;

// Polygon

TGIS_ShapePolygon::TGIS_ShapePolygon(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                                     TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypePolygon, source, record, recordSize, layer, uid, mapped) {}

std::int32_t TGIS_ShapePolygon::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  return params != nullptr ? SmartSizeOf(*this, params->GetArea(), true) : 0;
}

TGIS_Shape* TGIS_ShapePolygon::CreateCopy() {
  auto* copy = new TGIS_ShapePolygon(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapePolygon::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  if (RawNumParts() == 0) TGIS_Shape::AddPart();
  IsTopologyChecked = false;
  SetModified();
  TGIS_Point q = FromLockCoordinates(p);
  std::int32_t last = RawNumParts() - 1;
  std::int32_t size = RawPartSize(last);
  if (size == 0) {
    // A ring of one point is closed by its own copy.
    StorePoint(last, -1, q);
    StorePoint(last, -1, q);
    return;
  }
  // The closing point moves behind the new one, unless the new one closes
  // the ring itself.
  TGIS_Point first = RawPoint(PartStart(last));
  SetNumPoints(RawNumPoints() - 1);
  StorePoint(last, -1, q);
  if (!GisPointsEqual(q, first)) StorePoint(last, -1, first);
}

void TGIS_ShapePolygon::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

double TGIS_ShapePolygon::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest,
                                         double limit) {
  CheckPartIndex(part, GetNumParts());
  nearest = p;
  if (empty_) return kFar;
  double distance = kFar;
  bool inside = false;
  if (limit >= 0 && GisPointInPolygon(*this, p, part)) {
    distance = std::fabs(limit);
    inside = true;
  }
  distance = DistanceToPoints(*this, p, part, RawPartSize(part), nearest, distance);
  return inside ? distance * 0.9 : distance;
}

double TGIS_ShapePolygon::PartLength(std::int32_t part) { return PathLength(ValidPoints(*this, part)); }

double TGIS_ShapePolygon::Length() {
  double sum = 0;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) sum += PartLength(part);
  return sum;
}

double TGIS_ShapePolygon::Area() {
  if (empty_) return 0;
  // Shifted to the extent's corner, so that the products stay small.
  const TGIS_Extent e = GetProjectedExtent();
  if (GisExtentIsEmpty(e)) return 0;
  double total = 0;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    std::vector<TGIS_Point> pts = ValidPoints(*this, part);
    for (std::size_t j = 1; j < pts.size(); ++j) {
      const double x0 = pts[j - 1].X - e.XMin, y0 = pts[j - 1].Y - e.YMin;
      const double x1 = pts[j].X - e.XMin, y1 = pts[j].Y - e.YMin;
      total += (x0 * y1 - y0 * x1) / 2;
    }
  }
  return std::fabs(total);
}

namespace {

bool IsFinitePoint(const TGIS_Point& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// One ring's share of the centroid sums, with the coordinates shifted by the
// corner of the extent: every edge from its previous point (the first from
// the last point) to its current one.
// The X and Y shares of an edge are worked out as one pair: one division
// for both, each lane rounded as its own would be, so the sums stay the same
// to the last bit.
using DoublePair = double __attribute__((vector_size(16)));

void AddRingToCentroid(const std::vector<TGIS_Point>& pts, const TGIS_Extent& e, double& a, double& cx, double& cy) {
  if (pts.empty()) return;
  TGIS_Point prev = pts.back();
  const DoublePair six = {6, 6};
  double sa = a, sx = cx, sy = cy;
  for (const TGIS_Point& cur : pts) {
    const double xp = prev.X - e.XMin, yp = prev.Y - e.YMin;
    const double xc = cur.X - e.XMin, yc = cur.Y - e.YMin;
    const double h = xp * yc - xc * yp;
    sa += h / 2;
    const DoublePair sum = {xp + xc, yp + yc};
    const DoublePair share = sum * DoublePair{h, h} / six;
    sx += share[0];
    sy += share[1];
    prev = cur;
  }
  a = sa;
  cx = sx;
  cy = sy;
}

// The centroid from its sums; the centre of the stored box when they give none.
TGIS_Point CentroidOfSums(TGIS_Shape& shape, const TGIS_Extent& e, double a, double cx, double cy) {
  if (a == 0) return GisExtentCenter(shape.GetExtent());
  const TGIS_Point c = GisMakePoint(cx / a + e.XMin, cy / a + e.YMin);
  // Products beyond the range of doubles leave no number: the box centre
  // is then the defined answer.
  if (!std::isfinite(c.X) || !std::isfinite(c.Y)) return GisExtentCenter(shape.GetExtent());
  return c;
}

}  // namespace

TGIS_Point TGIS_ShapePolygon::GetCentroid() {
  const TGIS_Extent e = GetProjectedExtent();
  if (empty_ || GisExtentIsEmpty(e)) return GisExtentCenter(GetExtent());
  double a = 0, cx = 0, cy = 0;
  // The viewer's buffer, kept from shape to shape (labelling asks this of
  // every polygon); a shape with no viewer reads into its own.
  std::vector<TGIS_Point> own;
  IGIS_LayerViewer* viewer = GetViewer();
  std::vector<TGIS_Point>& pts = viewer != nullptr ? viewer->MapPointsBuffer() : own;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    ValidPointsInto(*this, part, pts);
    AddRingToCentroid(pts, e, a, cx, cy);
  }
  return CentroidOfSums(*this, e, a, cx, cy);
}

// ---- Adding points to a ring ----

void TGIS_ShapePolygon::AddRingPoint(const TGIS_Point& p) {
  MakeOwned();
  if (RawNumParts() == 0) TGIS_Shape::AddPart();
  IsTopologyChecked = false;
  SetModified();
  TGIS_Point q = FromLockCoordinates(p);
  std::int32_t last = RawNumParts() - 1;
  if (RawPartSize(last) == 0) {
    StorePoint(last, -1, q);
    StorePoint(last, -1, q);
    return;
  }
  // The new point takes the closing point's place and the ring is closed
  // again behind it, even when the new point already equals the first.
  TGIS_Point first = RawPoint(PartStart(last));
  SetNumPoints(RawNumPoints() - 1);
  StorePoint(last, -1, q);
  StorePoint(last, -1, first);
}

void TGIS_ShapePolygon::AddRingPoint3D(const TGIS_Point3D& p) { AddRingPoint(GisPointCopy(p)); }

// ---- Clipping ----

TGIS_Shape* TGIS_ShapePolygon::GetClipped(const TGIS_Extent& extent, bool raw) {
  if (empty_) return nullptr;
  // The copy is temporary: building it must not mark the layer changed.
  KeepLayerModified keep(*this);
  if (IsInsideExtent(extent, 0)) {
    return raw ? CopyPartsRaw(*this) : CreateCopy();
  }
  auto* result = new TGIS_ShapePolygon(nullptr, nullptr, 0, layer_, uid_, false);
  result->Lock(raw ? 4 : 1);
  double sum = 0;
  TGIS_ClipList list;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    const std::int32_t size = GetPartSize(part);
    if (size <= 0) continue;
    list.Prepare(size);
    GisClipPart(*this, part, extent, list);
    if (list.Count == 0) continue;
    result->AddPart();
    for (std::int32_t i = 0; i < list.Count; ++i) {
      result->AddRingPoint(list[i]);
      const TGIS_Point& prev = list[i == 0 ? list.Count - 1 : i - 1];
      sum += prev.X * list[i].Y - list[i].X * prev.Y;
    }
  }
  // A ring pressed flat against the border (or nothing left) has no area:
  // no shape rather than a sliver that draws as a line.
  if (!(std::fabs(sum) > 1e-30) || result->IsEmpty()) {
    delete result;
    return nullptr;
  }
  if (result->LockLevel() != 4) result->Unlock();
  return result;
}

// ---- Label point ----

namespace {

// Cutting halves the extent (or better) on most passes; a polygon whose
// centroids keep falling outside after this many cuts is degenerate for the
// purpose of labelling.
constexpr int kMaxLabelCuts = 64;

// The middle of the widest stretch inside the polygon on the horizontal line
// through the middle of its extent (even-odd), or no point.
bool InsidePointOnScanLine(TGIS_Shape& shape, double y, TGIS_Point& out) {
  std::vector<double> xs;
  for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) {
    std::vector<TGIS_Point> pts = ValidPoints(shape, part);
    for (std::size_t j = 1; j < pts.size(); ++j) {
      const TGIS_Point& a = pts[j - 1];
      const TGIS_Point& b = pts[j];
      if ((a.Y > y) != (b.Y > y)) xs.push_back(a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y));
    }
  }
  std::sort(xs.begin(), xs.end());
  double best = 0;
  bool found = false;
  for (std::size_t i = 1; i < xs.size(); i += 2) {
    const double w = xs[i] - xs[i - 1];
    if (w > best && std::isfinite(w)) {
      best = w;
      out = GisMakePoint((xs[i] + xs[i - 1]) / 2, y);
      found = true;
    }
  }
  return found;
}

}  // namespace

// The centroid of a polygon of one ring, and whether it lies inside, from
// one reading of its points: the answer of GetCentroid and GisPointInPolygon,
// which would each read them. False (nothing answered) for another polygon,
// or one whose points are read one by one or are not all numbers.
namespace {

bool CentroidOfOneRing(TGIS_Shape& shape, TGIS_Point& centroid, bool& inside) {
  if (shape.IsEmpty() || shape.GetNumParts() != 1 || !ConvertsAsOne(shape)) return false;
  const TGIS_Extent e = shape.GetProjectedExtent();
  if (GisExtentIsEmpty(e)) return false;
  std::vector<TGIS_Point> own;
  IGIS_LayerViewer* viewer = shape.GetViewer();
  std::vector<TGIS_Point>& pts = viewer != nullptr ? viewer->MapPointsBuffer() : own;
  shape.GetPartPoints(0, pts);
  for (const TGIS_Point& q : pts)
    if (!GisPointIsValid(q)) return false;
  double a = 0, cx = 0, cy = 0;
  AddRingToCentroid(pts, e, a, cx, cy);
  centroid = CentroidOfSums(shape, e, a, cx, cy);
  inside = IsFinitePoint(centroid) &&
           RingHoldsPoint([&pts](std::int32_t i) { return pts[static_cast<std::size_t>(i)]; },
                          static_cast<std::int32_t>(pts.size()), centroid);
  return true;
}

}  // namespace

TGIS_Point TGIS_ShapePolygon::GetLabelPoint() {
  TGIS_Point centroid;
  bool holds = false;
  if (!CentroidOfOneRing(*this, centroid, holds)) {
    centroid = GetCentroid();
    holds = IsFinitePoint(centroid) && GisPointInPolygon(*this, centroid);
  }
  TGIS_Point p = centroid;
  if (holds) return p;

  TGIS_Shape* current = this;
  double prevRatioX = 0, prevRatioY = 0;
  bool found = false, ended = false;
  for (int pass = 0; pass < kMaxLabelCuts && IsFinitePoint(p); ++pass) {
    const TGIS_Extent e = current->GetProjectedExtent();
    const double a = std::fabs(p.X - e.XMin), b = std::fabs(e.XMax - p.X);
    const double c = std::fabs(p.Y - e.YMin), d = std::fabs(e.YMax - p.Y);
    double ratioX, ratioY;
    bool left, lower;
    if (a == 0) {
      ratioX = 0;
      left = true;
    } else if (b == 0) {
      ratioX = kFar;
      left = false;
    } else {
      ratioX = std::max(a, b) / std::min(a, b);
      left = a <= b;
    }
    if (c == 0) {
      ratioY = 0;
      lower = true;
    } else if (d == 0) {
      ratioY = kFar;
      lower = false;
    } else {
      ratioY = std::max(c, d) / std::min(c, d);
      lower = c <= d;
    }
    const bool changedX = ratioX != prevRatioX;
    const bool changedY = ratioY != prevRatioY;
    if (changedX) prevRatioX = ratioX;
    if (changedY) prevRatioY = ratioY;
    TGIS_Extent cut = e;
    if (ratioX > ratioY && !(changedY && !changedX)) {
      if (left) cut.XMax = p.X; else cut.XMin = p.X;
    } else {
      if (lower) cut.YMax = p.Y; else cut.YMin = p.Y;
    }
    TGIS_Shape* clipped = current->CopyIfInside(cut);
    if (current != this) delete current;
    current = clipped;
    if (clipped == nullptr) {
      ended = true;  // nothing with area left: the last point stands
      break;
    }
    p = clipped->GetCentroid();
    if (IsFinitePoint(p) && GisPointInPolygon(*clipped, p)) {
      found = true;
      break;
    }
  }
  if (current != nullptr && current != this) delete current;
  if (found || (ended && IsFinitePoint(p))) return p;
  // The cutting gave up (too many cuts, or a point that is no number): an inside point on the middle line of the extent,
  // else the centroid itself, else the centre of the box, so that a label
  // never goes to a point that is no number.
  TGIS_Point inside;
  const TGIS_Extent e = GetProjectedExtent();
  if (!empty_ && InsidePointOnScanLine(*this, (e.YMin + e.YMax) / 2, inside) && GisPointInPolygon(*this, inside))
    return inside;
  if (IsFinitePoint(p)) return p;
  if (IsFinitePoint(centroid)) return centroid;
  return GisExtentCenter(GetExtent());
}

// ---- Editing ----

void TGIS_ShapePolygon::DrawEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawPartsEditing();
}

// ---- Drawing ----

namespace {

constexpr const char* kRegionFailure = "Assertion failure";

// Screen coordinates far outside any surface are held to a range where
// integer pixel arithmetic cannot overflow.
int ClampPixel(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(std::lround(v));
}

// The state of one polygon's drawing: its rings as screen points in the
// viewer's buffers, and the surface's clip box to come back to.
struct RingDraw {
  TGIS_GDI& gdi;
  IGIS_LayerViewer& viewer;
  TRect savedClip{};
  std::int32_t drawnParts = 0;

  std::vector<TPoint>& Points() { return viewer.ScreenPointsBuffer(); }
  std::vector<std::int32_t>& Sizes() { return viewer.PartSizesBuffer(); }
  std::vector<std::uint8_t>& Flags() { return viewer.PartFlagsBuffer(); }

  // Every part with points thinned one after the other into the buffers.
  void Thin(TGIS_Shape& shape, std::int32_t threshold) {
    ThinAllParts(shape, viewer, threshold);
    drawnParts = 0;
    for (std::uint8_t flag : Flags()) drawnParts += flag != 0;
  }

  // Calls F(first, count) for every flagged part.
  template <typename F>
  void ForRings(F&& f) {
    std::int32_t first = 0;
    for (std::size_t part = 0; part < Flags().size(); ++part) {
      if (!Flags()[part]) continue;
      f(first, Sizes()[part]);
      first += Sizes()[part];
    }
  }

  // The rings combined by exclusive or, so that holes stay out; null when
  // every ring is empty on the screen. The caller deletes it.
  TGIS_Region Region() {
    gdi.PrepareGeometricPen(0, psClear);
    TGIS_Region result = nullptr;
    ForRings([&](std::int32_t first, std::int32_t count) {
      gdi.BeginPath();
      gdi.PolygonExt(Points().data(), first, count);
      gdi.EndPath();
      TGIS_Region ring = gdi.PathToRegion();
      if (ring == nullptr) {
        if (result != nullptr) gdi.DeleteRegion(result);
        RaiseAssertion(kRegionFailure, __FILE__, __LINE__);
      }
      TRect box{};
      gdi.GetRegionBox(ring, box);
      if (box.Left == box.Right && box.Top == box.Bottom) {
        gdi.DeleteRegion(ring);
        return;
      }
      if (result == nullptr) {
        result = ring;
        return;
      }
      const int combined = gdi.CombineRegions(result, result, ring, RGN_XOR);
      gdi.DeleteRegion(ring);
      if (combined == RGN_ERROR) {
        gdi.DeleteRegion(result);
        RaiseAssertion(kRegionFailure, __FILE__, __LINE__);
      }
    });
    return result;
  }

  void ClipTo(TGIS_Region region) {
    gdi.SelectClipRegion(region);
    gdi.IntersectClipRect(savedClip.Left, savedClip.Top, savedClip.Right, savedClip.Bottom);
  }
  void RestoreClip() { ClipTo(nullptr); }

  void PolygonEach() {
    ForRings([&](std::int32_t first, std::int32_t count) { gdi.PolygonExt(Points().data(), first, count); });
  }
};

// A region deleted when the drawing leaves, also on failure.
struct RegionGuard {
  TGIS_GDI& gdi;
  TGIS_Region region = nullptr;
  ~RegionGuard() {
    if (region != nullptr) gdi.DeleteRegion(region);
  }
};

// A bitmap of no size is no bitmap: the brush falls back to the pattern
// instead of painting nothing.
const TGIS_Bitmap* SizedBitmap(const TGIS_Bitmap* bitmap) {
  return bitmap != nullptr && bitmap->Width() > 0 && bitmap->Height() > 0 ? bitmap : nullptr;
}

void PrepareOutline(TGIS_GDI& gdi, TGIS_Shape& shape, TGIS_ParamsArea& area, std::int32_t width) {
  const TGIS_Bitmap* bitmap = SizedBitmap(area.GetOutlineBitmap());
  gdi.PrepareOutlinePen(GisNonBlackColor(area.OutlineColor()), area.OutlineStyle(), bitmap, area.OutlinePattern(),
                        width, false);
  // A solid or clear pen has no pattern to align (and moving the brush
  // origin for every shape costs the surface a state change).
  if (bitmap != nullptr)
    GisAlignPattern(gdi, shape, bitmap->Width(), bitmap->Height());
  else if (area.OutlinePattern() > bsClear)
    GisAlignPattern(gdi, shape, 8, 8);
}

void PrepareFill(TGIS_GDI& gdi, TGIS_ParamsArea& area) {
  gdi.PrepareBrush(GisNonBlackColor(area.Color()), SizedBitmap(area.GetBitmap()), area.Pattern());
}

// Fills and outlines the rings: one polygon call per ring when that cannot
// fill a hole, else one fill of the rings' exclusive-or area and then the
// outlines alone.
void RingFill(RingDraw& d, TGIS_Shape& shape, TGIS_ParamsArea& area, std::int32_t outlineWidth) {
  if (d.drawnParts <= 1 || d.gdi.Brush().GetStyle() == bsClear) {
    d.PolygonEach();
    return;
  }
  // The rings' exclusive-or is their odd-even area: one fill of all rings as
  // one path paints it (holes stay out whichever way they wind) without
  // building a region per ring.
  const int oldFill = d.gdi.SetPolyFillMode(ALTERNATE);
  d.gdi.BeginPath();
  d.PolygonEach();
  d.gdi.EndPath();
  d.gdi.FillPath();
  d.gdi.SetPolyFillMode(oldFill);
  PrepareFill(d.gdi, area);
  PrepareOutline(d.gdi, shape, area, outlineWidth);
  d.gdi.Brush().SetStyle(bsClear);
  d.PolygonEach();
}

// The first grid position of a pattern anchored at Anchor with step Step
// that lies at or before 0 when the anchor is off the surface's left or top.
int GridStart(int anchor, int step) {
  if (anchor >= 0 || step <= 0) return anchor;
  return anchor + ((-anchor) / step) * step;
}

}  // namespace

void TGIS_ShapePolygon::Draw() {
  if (IsHidden || IsDeleted || empty_) return;
  // The points are read once the styling is settled; asking memory for them
  // now lets that wait overlap the work before.
  if (points_ != nullptr) {
    const std::size_t bytes = std::min<std::size_t>(16 * static_cast<std::size_t>(std::max(RawNumPoints(), 0)), 16384);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(points_ + at);
  }
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return;
  TGIS_GDI* gdi = viewer->GetGDI();
  if (gdi == nullptr) return;
  TGIS_ParamsSectionVector* params = GetParams();
  if (params == nullptr) return;
  TGIS_ParamsArea& area = *params->GetArea();

  struct ClippedGuard {
    TGIS_Shape& owner;
    TGIS_Shape* shape;
    ~ClippedGuard() {
      if (shape != nullptr) owner.FreeIfCopy(shape);
    }
  } clipped{*this, GetClippedForDraw(1)};
  if (clipped.shape == nullptr) return;

  RingDraw d{*gdi, *viewer};
  d.Thin(*clipped.shape, 0);

  const std::int32_t outlinePx = viewer->TwipsToPixels(area.OutlineWidth());
  const TGIS_Bitmap* bitmap = area.GetBitmap();
  const bool tiles = area.Symbol() == nullptr && bitmap != nullptr && bitmap->Width() > 0 && bitmap->Height() > 0;
  const bool hatch = !tiles && area.Pattern() > bsClear;
  const bool symbol = !tiles && !hatch && area.Symbol() != nullptr;

  if (tiles || hatch || symbol) {
    // Only a pattern clips the surface, and comes back to its clip box.
    gdi->GetClipBox(d.savedClip);
    // The grid is anchored at the shape's own top-left corner, so the
    // pattern stays put on the shape when the map is panned.
    const TGIS_Extent pe = GetProjectedExtent();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    viewer->MapToScreenFloat(GisMakePoint(pe.XMin, pe.YMax), x0, y0);
    viewer->MapToScreenFloat(GisMakePoint(pe.XMax, pe.YMin), x1, y1);
    const int right = std::min(ClampPixel(x1), d.savedClip.Right);
    const int bottom = std::min(ClampPixel(y1), d.savedClip.Bottom);

    if (hatch) PrepareFill(*gdi, area);
    RegionGuard region{*gdi, d.Region()};
    // Without a region (every ring within one pixel) there is no inside to
    // fill; clipping to nothing would let the pattern cover the whole box.
    if (region.region != nullptr) d.ClipTo(region.region);
    if (region.region == nullptr) {
      // Nothing inside: only the outline below.
    } else if (tiles) {
      const int w = bitmap->Width(), h = bitmap->Height();
      const int left = GridStart(ClampPixel(x0), w), top = GridStart(ClampPixel(y0), h);
      gdi->Lock();
      for (int y = top; y <= bottom + 1; y += h)
        for (int x = left; x <= right + 1; x += w) gdi->Draw(x, y, *bitmap);
      gdi->Unlock();
    } else if (hatch) {
      const int left = GridStart(ClampPixel(x0), 8), top = GridStart(ClampPixel(y0), 8);
      GisAlignPattern(*gdi, *this, 8, 8);
      gdi->PrepareGeometricPen(0, psClear);
      const int oldBk = gdi->SetBkMode(TRANSPARENT);
      const TPoint corners[4] = {{left, top}, {right + 1, top}, {right + 1, bottom + 1}, {left, bottom + 1}};
      gdi->PolygonArray(corners);
      gdi->SetBkMode(oldBk);
    } else {
      TGIS_SymbolAbstract* sym = area.Symbol();
      const TColor color = GisNonBlackColor(area.Color());
      sym->Prepare(viewer, area.SymbolSize(), color, color, area.SymbolRotate(), 0, 4, gdi);
      const int gap = viewer->TwipsToPixels(area.SymbolGap());
      // A symbol of no size with no gap would never step forward.
      const int stepX = std::max(gap + sym->GetWidth(), 1);
      const int stepY = std::max(gap + sym->GetHeight(), 1);
      const int left = GridStart(ClampPixel(x0), stepX), top = GridStart(ClampPixel(y0), stepY);
      for (int y = top; y <= bottom + stepY / 2; y += stepY)
        for (int x = left; x <= right + stepX / 2; x += stepX) sym->Draw(x, y);
      sym->Unprepare();
    }
    d.RestoreClip();
    if (area.OutlineSymbol() == nullptr) {
      gdi->Brush().SetStyle(bsClear);
      PrepareOutline(*gdi, *this, area, outlinePx);
      RingFill(d, *this, area, outlinePx);
    }
  } else {
    PrepareFill(*gdi, area);
    const std::int32_t width = area.OutlineSymbol() != nullptr ? 0 : outlinePx;
    PrepareOutline(*gdi, *this, area, width);
    const int oldFill = gdi->SetPolyFillMode(WINDING);
    const int oldBk = gdi->SetBkMode(TRANSPARENT);
    RingFill(d, *this, area, width);
    gdi->SetPolyFillMode(oldFill);
    gdi->SetBkMode(oldBk);
  }

  if (TGIS_SymbolAbstract* sym = area.OutlineSymbol()) {
    const TColor color = GisNonBlackColor(area.OutlineColor());
    sym->Prepare(viewer, area.OutlineWidth(), color, color, area.OutlineRotate(), area.OutlineGap(), 5, gdi);
    std::vector<TPoint>& pts = viewer->ScreenPointsBuffer();
    for (std::int32_t part = 0; part < clipped.shape->GetNumParts(); ++part) {
      if (clipped.shape->GetPartSize(part) <= 0) continue;
      const std::int32_t kept =
          GisThinPart(*clipped.shape, part, 0, 1, std::numeric_limits<std::int32_t>::max());
      if (kept > 0) sym->DrawAlongLine(pts.data(), kept);
    }
    sym->Unprepare();
  }

  if (IsSelected) {
    FreeIfCopy(clipped.shape);
    clipped.shape = GetClippedForDraw(1);
    if (clipped.shape != nullptr) DrawSelectionRegions(*clipped.shape);
  }
}

void TGIS_ShapePolygon::DrawSelectionRegions(TGIS_Shape& clipped) {
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_GDI* gdi = viewer->GetGDI();
  TGIS_ParamsArea& area = *GetParams()->GetArea();
  const std::int32_t selPx = viewer->TwipsToPixels(viewer->GetSelectionWidth());
  const std::int32_t threshold = SelectionThreshold(clipped, *viewer, selPx);
  RingDraw d{*gdi, *viewer};
  d.Thin(clipped, threshold);
  const int oldFill = gdi->SetPolyFillMode(WINDING);
  {
    RegionGuard region{*gdi, d.Region()};
    if (region.region == nullptr) region.region = gdi->CreateRectRegion(0, 0, 0, 0);
    gdi->AddSelectionRegion(viewer->GetSelectionOutlineOnly(), region.region, false);
    gdi->PrepareGeometricPen(viewer->TwipsToPixels(area.OutlineWidth()) + selPx, psSolid);
    d.ForRings([&](std::int32_t first, std::int32_t count) {
      gdi->BeginPath();
      gdi->PolylineExt(d.Points().data(), first, count);
      gdi->EndPath();
      if (!gdi->WidenPath()) return;
      RegionGuard ring{*gdi, gdi->PathToRegion()};
      if (ring.region == nullptr) return;
      TRect box{};
      gdi->GetRegionBox(ring.region, box);
      if (box.Left == box.Right && box.Top == box.Bottom) return;
      gdi->CombineRegions(region.region, region.region, ring.region, RGN_OR);
    });
    gdi->AddSelectionRegion(viewer->GetSelectionOutlineOnly(), region.region, true);
  }
  gdi->SetPolyFillMode(oldFill);
}

// ---- Hit tests and relations ----

bool TGIS_ShapePolygon::HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) {
  return HitTestVertices(*this, p, mode, tolerance);
}

bool TGIS_ShapePolygon::IsInsideShape(TGIS_Shape* shape, std::int32_t mode) {
  return IsInsideShapeByRelate(*this, shape, mode);
}

bool TGIS_ShapePolygon::Intersects(TGIS_Shape* shape) {
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  switch (shape->ShapeType()) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint:
      for (std::int32_t part = 0; part < shape->GetNumParts(); ++part)
        for (const TGIS_Point& c : ValidPoints(*shape, part))
          if (GisPointInPolygon(*this, c)) return true;
      return false;
    case gisShapeTypeArc:
    case gisShapeTypePolygon:
      return shape->IsInsideShape(this, 2);
    default:
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
}

std::unique_ptr<TGIS_PointList> TGIS_ShapePolygon::GetIntersectionPoints(TGIS_Shape* shape) {
  return IntersectionPointsOfParts(*this, shape);
}

void TGIS_ShapePolygon::DrawToBitmap(TGIS_Bitmap& bitmap, std::int32_t margin, TGIS_Point& scale) {
  scale = GisMakePoint(0, 0);
  if (empty_) return;
  const TGIS_Extent box = Box();
  const double w = box.XMax - box.XMin;
  const double h = box.YMax - box.YMin;
  if (!(w != 0 && h != 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  const double sx = (bitmap.Width() - 2.0 * margin) / w;
  const double sy = (bitmap.Height() - 2.0 * margin) / h;
  scale = GisMakePoint(sx, sy);
  // The rings as one poly-polygon, so that holes stay open.
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  for (std::int32_t part = 0; part < RawNumParts(); ++part) {
    const std::int32_t n = RawPartSize(part);
    if (n < 1) continue;
    const std::int32_t start = PartStart(part);
    QPolygon ring;
    for (std::int32_t i = 0; i < n; ++i) {
      const TGIS_Point p = RawPoint(start + i);
      ring << QPoint(static_cast<int>(std::lround((p.X - box.XMin) * sx)) + margin,
                     static_cast<int>(std::lround((p.Y - box.YMin) * sy)) + margin);
    }
    path.addPolygon(QPolygonF(ring));
    path.closeSubpath();
  }
  if (path.isEmpty()) return;
  std::unique_ptr<TGIS_GDI> gdi = TGIS_GDI::CreateOnBitmap(bitmap);
  QPainter* painter = gdi ? gdi->GetHandle() : nullptr;
  if (painter == nullptr) return;
  painter->save();
  painter->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 3, Qt::SolidLine));
  painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
  painter->drawPath(path);
  painter->restore();
}
