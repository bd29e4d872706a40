// The point kinds: a single point and a set of points, both drawn as markers
// (or the marker's symbol) of the shape's section.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "Assert.h"
#include "GisGDI.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisShape_kinds.h"

using namespace shape_kinds;

namespace {

// A styling size as the drawing works with it: the renderer's size marker
// counts as -1000 (pixels), like every size taken as a number.
std::int32_t MarkerSize(std::int32_t size) { return size == GIS_RENDER_SIZE ? -1000 : size; }

// Pixels of a twips value computed in 64 bits (sizes are multiplied before
// they are converted), kept within what the viewer takes.
std::int32_t Px(IGIS_LayerViewer& viewer, std::int64_t twips) {
  // Sizes arrive as 64-bit products such as 3 * size, so they cannot overflow before this point.
  // Clamping them into the 32-bit range before the cast means an oversized value converts at the
  // 32-bit limit rather than wrapping to a negative number.
  twips = std::clamp<std::int64_t>(twips, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  return viewer.TwipsToPixels(static_cast<std::int32_t>(twips));
}

// Both kinds widen their stored box by the marker and the label, so that
// invalidating it repaints everything the shape drew around its points.
TGIS_Extent PointDrawExtent(TGIS_Shape& shape) {
  TGIS_LayerVector* layer = shape.Layer();
  // The stored extent is in the layer's coordinates. The layer converts it to the viewer's, so the
  // widening below, which is in screen pixels divided by zoom, applies in the same units.
  TGIS_Extent e = layer != nullptr ? layer->ExtentToViewer(shape.GetExtent()) : shape.GetExtent();
  IGIS_LayerViewer* viewer = shape.GetViewer();
  TGIS_ParamsSectionVector* params = shape.GetParams();
  // With no viewer, no params or an empty box, there is nothing to measure a marker or label
  // against, so the box comes back as stored.
  if (viewer == nullptr || params == nullptr || GisExtentIsEmpty(e)) return e;
  const double zoom = viewer->GetZoom();
  // Every margin below is divided by the zoom. A zero, negative, infinite or NaN zoom (NaN fails
  // the > test) leaves the box unwidened instead.
  if (!(zoom > 0) || !std::isfinite(zoom)) return e;
  TGIS_ParamsMarker* marker = params->GetMarker();
  std::int64_t a = 0;
  // A symbol's size is used as given, tripled. A plain marker's size is taken as twips (the
  // renderer marker as -1000), tripled and only then converted to pixels.
  if (marker->Symbol() != nullptr)
    a = 3 * static_cast<std::int64_t>(marker->Symbol()->Size());
  else
    a = Px(*viewer, 3 * static_cast<std::int64_t>(MarkerSize(marker->Size())));
  const std::int64_t c = Px(*viewer, 3 * static_cast<std::int64_t>(MarkerSize(marker->OutlineWidth())));
  // The margin around the point is a quarter of the marker plus one pixel plus the outline. For
  // example, a = 40 and c = 3 give m = 10 + 1 + 3 = 14 pixels.
  const std::int64_t m = a / 4 + 1 + c;
  double lx = 0;
  double ly = 0;
  TGIS_ParamsLabel* label = params->GetLabel();
  // The label only widens the box when it has a field or a fixed value to show.
  if (!label->Field().empty() || !label->Value().empty()) {
    // For example, a = 40, zoom = 2 and c = 3 give k = 40 / 4 + 3 + 1 = 14.
    const double k = static_cast<double>(a) / (2 * zoom) + static_cast<double>(c) + 1;
    const std::int64_t outline = label->OutlineWidth();
    // The label's outline, width and the margin are summed and converted together, k is added, and
    // the division by zoom turns the pixels into map units. Height is handled the same way for the
    // vertical margin.
    lx = (Px(*viewer, outline + label->Width() + m) + k) / zoom;
    ly = (Px(*viewer, outline + label->Height() + m) + k) / zoom;
  }
  // For example, m = 14 pixels at zoom 2 gives 7 map units, added on each side together with the
  // label margin.
  const double mz = static_cast<double>(m) / zoom;
  e.XMin -= mz + lx;
  e.XMax += mz + lx;
  e.YMin -= mz + ly;
  e.YMax += mz + ly;
  return e;
}

// Hatches and bitmaps of a marker start at the shape's top-left pixel, so a
// pattern stays put under the marker when the map pans.
void AlignMarkerPattern(TGIS_Shape& shape, IGIS_LayerViewer& viewer, TGIS_GDI& gdi, TGIS_ParamsMarker& marker) {
  const TGIS_Bitmap* bitmap = marker.GetBitmap();
  // A solid or clear brush with no bitmap has no pattern to align, so the origin is left alone.
  if (marker.Pattern() == bsSolid || marker.Pattern() == bsClear) {
    if (bitmap == nullptr) return;
  }
  const TGIS_Extent visible = shape.GetVisibleExtent();
  // With nothing visible there is no top-left pixel to align to.
  if (GisExtentIsEmpty(visible)) return;
  const TRect r = viewer.MapToScreenRect(visible);
  // Hatches repeat every 8 pixels. A bitmap repeats at its own size unless a side is zero. For
  // example, Left = -13 with w = 8 gives an origin of -5.
  int w = 8;
  int h = 8;
  if (bitmap != nullptr && bitmap->Width() != 0 && bitmap->Height() != 0) {
    w = bitmap->Width();
    h = bitmap->Height();
  }
  // The remainder keeps the sign of the position.
  gdi.SetBrushOrigin(r.Left % w, r.Top % h);
}

// Sets up the outline pen and the fill brush in the order PenFirst gives. The point kind prepares
// the brush first and the multipoint the pen first. The outline width is converted from twips to
// pixels.
void PrepareMarkerTools(IGIS_LayerViewer& viewer, TGIS_GDI& gdi, TGIS_ParamsMarker& marker, bool penFirst) {
  auto pen = [&] {
    gdi.PrepareOutlinePen(marker.OutlineColor(), marker.OutlineStyle(), marker.GetOutlineBitmap(),
                          marker.OutlinePattern(), Px(viewer, MarkerSize(marker.OutlineWidth())), false);
  };
  if (penFirst) pen();
  gdi.PrepareBrush(marker.Color(), marker.GetBitmap(), marker.Pattern());
  if (!penFirst) pen();
}

// Symbols are drawn centred on the point.
constexpr int kSymbolCentred = 4;

// A symbol prepared with the marker params for one shape, released on every
// way out (a symbol is prepared for one shape at a time).
class PreparedSymbol {
 public:
  PreparedSymbol(TGIS_SymbolAbstract& symbol, IGIS_LayerViewer& viewer, TGIS_GDI& gdi, TGIS_ParamsMarker& marker)
      : symbol_(symbol) {
    // Prepares the symbol with the marker's size, colours and rotation, centred on the point,
    // drawing through this GDI.
    symbol_.Prepare(&viewer, marker.Size(), marker.Color(), marker.OutlineColor(), marker.SymbolRotate(), 0,
                    kSymbolCentred, &gdi);
  }
  // Unprepare runs when the object leaves scope. This happens on each return of the draw code, and
  // before the point kind draws its selection marker.
  ~PreparedSymbol() { symbol_.Unprepare(); }
  PreparedSymbol(const PreparedSymbol&) = delete;
  PreparedSymbol& operator=(const PreparedSymbol&) = delete;
  void Draw(const TPoint& at) { symbol_.Draw(at.X, at.Y); }

 private:
  TGIS_SymbolAbstract& symbol_;
};

// Everything Draw needs, or false when the shape cannot draw now.
struct DrawTools {
  // These stay null until GetDrawTools fills them, in this order. Marker is set even when
  // GetDrawTools returns false because of a zero size.
  IGIS_LayerViewer* Viewer = nullptr;
  TGIS_GDI* Gdi = nullptr;
  TGIS_ParamsMarker* Marker = nullptr;
};

// Fails with no viewer, no GDI, no params, or a marker of size 0, which draws nothing. The GDI is
// asked for only once a viewer exists.
bool GetDrawTools(TGIS_Shape& shape, DrawTools& tools) {
  tools.Viewer = shape.GetViewer();
  if (tools.Viewer == nullptr) return false;
  tools.Gdi = tools.Viewer->GetGDI();
  TGIS_ParamsSectionVector* params = shape.GetParams();
  if (tools.Gdi == nullptr || params == nullptr) return false;
  tools.Marker = params->GetMarker();
  return tools.Marker->Size() != 0;
}

// The screen position of a point; false for a point that is no number or
// falls far outside anything a surface can show.
bool ScreenOf(IGIS_LayerViewer& viewer, const TGIS_Point& p, TPoint& out) {
  if (!GisPointIsValid(p)) return false;
  double x = 0;
  double y = 0;
  // The point is projected as floating-point first. A huge coordinate is refused here, before the
  // integer MapToScreen has to represent it.
  viewer.MapToScreenFloat(p, x, y);
  constexpr double kFarPixels = 1e9;
  // Written as a negated less-than so that a NaN coordinate also fails. For example, x = 2e9 is
  // refused and x = 5e8 passes.
  if (!(std::fabs(x) < kFarPixels && std::fabs(y) < kFarPixels)) return false;
  out = viewer.MapToScreen(p);
  return true;
}

// Whether P lies on a segment of a part of the other shape.
bool OnSegments(const TGIS_Point& p, TGIS_Shape& other) {
  // Walks the consecutive point pairs of every part. A part with a single point has no segment,
  // and P must lie at distance exactly zero from one.
  for (std::int32_t part = 0; part < other.GetNumParts(); ++part) {
    const std::int32_t n = other.GetPartSize(part);
    for (std::int32_t i = 1; i < n; ++i) {
      const TGIS_Point a = other.GetPoint(part, i - 1);
      const TGIS_Point b = other.GetPoint(part, i);
      if (GisPointIsValid(a) && GisPointIsValid(b) && GisPointToSegmentDistance(a, b, p) == 0) return true;
    }
  }
  return false;
}

// Whether the point meets the other shape: equals one of its points, lies on
// one of its segments or inside one of its polygons (with OnEdge, also on a
// polygon's edge).
bool PointMeets(const TGIS_Point& p, TGIS_Shape& other, bool onEdge = false) {
  // An invalid point or an empty other shape meets nothing.
  if (!GisPointIsValid(p) || other.IsEmpty()) return false;
  switch (other.ShapeType()) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint: {
      // Point kinds keep all their points in part 0.
      const std::int32_t n = other.GetPartSize(0);
      for (std::int32_t i = 0; i < n; ++i)
        if (GisPointsEqual(p, other.GetPoint(0, i))) return true;
      return false;
    }
    case gisShapeTypeArc:
      // For an arc, only an exact distance of zero counts as meeting.
      return other.DistanceToPoint(p) == 0;
    case gisShapeTypePolygon:
      // The inside test runs first. The edge test, with its walk over every segment, runs only
      // when OnEdge asks for it.
      return GisPointInPolygon(other, p, -1) || (onEdge && OnSegments(p, other));
    default:
      // Any other kind raises the untested-case assertion.
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
}

// Adds P once per point of the other shape it equals or segment it lies on.
void AddIntersections(const TGIS_Point& p, TGIS_Shape& other, TGIS_PointList& list) {
  if (!GisPointIsValid(p)) return;
  if (other.ShapeType() == gisShapeTypePoint || other.ShapeType() == gisShapeTypeMultiPoint) {
    const std::int32_t n = other.GetPartSize(0);
    // A point equal to two of Other's points is added twice. The list keeps duplicates.
    for (std::int32_t i = 0; i < n; ++i)
      if (GisPointsEqual(p, other.GetPoint(0, i))) list.Add(p);
    return;
  }
  for (std::int32_t part = 0; part < other.GetNumParts(); ++part) {
    const std::int32_t n = other.GetPartSize(part);
    for (std::int32_t i = 1; i < n; ++i) {
      const TGIS_Point a = other.GetPoint(part, i - 1);
      const TGIS_Point b = other.GetPoint(part, i);
      // A P that sits on the shared vertex of two consecutive segments is on both, so it is added
      // once for each.
      if (GisPointIsValid(a) && GisPointIsValid(b) && GisPointToSegmentDistance(a, b, p) == 0) list.Add(p);
    }
  }
}

TGIS_PointList* IntersectionPoints(TGIS_Shape& self, TGIS_Shape* other) {
  // Null stands for "no intersection", both for a missing or empty shape and for an empty result.
  if (other == nullptr || self.IsEmpty() || other->IsEmpty()) return nullptr;
  // Kinds outside the range from point to polygon raise the untested-case assertion.
  if (other->ShapeType() < gisShapeTypePoint || other->ShapeType() > gisShapeTypePolygon)
    RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  auto list = std::make_unique<TGIS_PointList>();
  // Both point kinds hold their points in part 0 only, so only that part of Self is walked.
  const std::int32_t n = self.GetPartSize(0);
  for (std::int32_t i = 0; i < n; ++i) AddIntersections(self.GetPoint(0, i), *other, *list);
  if (list->Count() == 0) return nullptr;
  // The unique_ptr frees the list on the empty return. Release hands ownership to the caller, who
  // wraps it again.
  return list.release();
}

}  // namespace

// Point

TGIS_ShapePoint::TGIS_ShapePoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                                 TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypePoint, source, record, recordSize, layer, uid, mapped) {}

TGIS_Extent TGIS_ShapePoint::GetExtent() const {
  if (points_ == nullptr) return GisEmptyExtent();
  // A point's extent is a zero-size box at its stored point. A missing or invalid point gives the
  // empty extent.
  TGIS_Point p = RawPoint(0);
  if (!GisPointIsValid(p)) return GisEmptyExtent();
  return GisMakeExtent(p.X, p.Y, p.X, p.Y);
}

std::int32_t TGIS_ShapePoint::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  // A point never falls back to the fixed size when no field is named; the multipoint does.
  return params != nullptr ? SmartSizeOf(*this, params->GetMarker(), false) : 0;
}

TGIS_Shape* TGIS_ShapePoint::CreateCopy() {
  auto* copy = new TGIS_ShapePoint(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapePoint::Unlock() {
  if (lockLevel_ == 0) return;
  // Restore sets the lock level to 0 on every return. The level is remembered first to choose the
  // work.
  std::uint8_t remembered = lockLevel_;
  struct Restore {
    std::uint8_t& level;
    ~Restore() { level = 0; }
  } restore{lockLevel_};
  // A raw clip at level 4, a mapped shape or one without a layer only drops its lock.
  if (remembered == 4 || mapped_ || layer_ == nullptr) return;
  TGIS_Extent e = GetExtent();
  // Below level 3 the layer's extent grows to take in the point. The R-tree is updated for every
  // level that gets this far.
  if (remembered < 3 && !GisExtentIsEmpty(e)) layer_->SetExtent(GisExtentUnion(layer_->Extent, e));
  UpdateRTree();
}

void TGIS_ShapePoint::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  // The single point needs 16 bytes, X then Y.
  if (points_ == nullptr) Reallocate(points_, pointsCap_, 16);
  IsTopologyChecked = false;
  SetModified();
  TGIS_Point q = FromLockCoordinates(p);
  // The point is written over offset 0 rather than appended. A second AddPoint replaces the first.
  std::memcpy(points_, &q.X, 8);
  std::memcpy(points_ + 8, &q.Y, 8);
  // Only an unlocked shape grows the layer's extent at once. A locked one leaves it to Unlock.
  if (lockLevel_ == 0 && layer_ != nullptr && GisPointIsValid(q))
    layer_->SetExtent(GisExtentUnion(layer_->Extent, GisMakeExtent(q.X, q.Y, q.X, q.Y)));
  empty_ = false;
}

void TGIS_ShapePoint::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

void TGIS_ShapePoint::AddPart() {
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
  // Storage is made only for an empty shape that has none yet. Otherwise AddPart just marks the
  // change.
  if (empty_ && points_ == nullptr) Reallocate(points_, pointsCap_, 16);
}

// A point has one part of one point, so Part and Index do not change the answer.
TGIS_Point TGIS_ShapePoint::GetPoint(std::int32_t part, std::int32_t index) { return PointAt(0); }
TGIS_Point3D TGIS_ShapePoint::GetPoint3D(std::int32_t part, std::int32_t index) {
  return GisPointTo3D(GetPoint(part, index));
}
TGIS_Point TGIS_ShapePoint::GetLastPoint() { return GetPoint(0, 0); }
TGIS_Point3D TGIS_ShapePoint::GetLastPoint3D() { return GisPointTo3D(GetLastPoint()); }
// The counts go by the buffer, but the part size goes by the empty flag. After AddPart and before
// AddPoint the shape has one part of size 0.
std::int32_t TGIS_ShapePoint::GetNumPoints() const { return points_ != nullptr ? 1 : 0; }
std::int32_t TGIS_ShapePoint::GetNumParts() const { return points_ != nullptr ? 1 : 0; }
std::int32_t TGIS_ShapePoint::GetPartSize(std::int32_t part) const { return empty_ ? 0 : 1; }

void TGIS_ShapePoint::Draw() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawTools t;
  if (!GetDrawTools(*this, t)) return;
  TPoint s;
  // An invalid point, or one that falls far off screen, draws nothing.
  if (!ScreenOf(*t.Viewer, GetPoint(0, 0), s)) return;
  const std::int32_t size = Px(*t.Viewer, MarkerSize(t.Marker->Size()));
  if (TGIS_SymbolAbstract* symbol = t.Marker->Symbol()) {
    {
      // The inner block ends the preparation before the selection marker is drawn.
      PreparedSymbol prepared(*symbol, *t.Viewer, *t.Gdi, *t.Marker);
      prepared.Draw(s);
    }
    if (IsSelected) DrawMarker(size, s.X, s.Y, true);
    return;
  }
  // The brush is aligned before PrepareMarkerTools sets it up with the marker's colours.
  AlignMarkerPattern(*this, *t.Viewer, *t.Gdi, *t.Marker);
  PrepareMarkerTools(*t.Viewer, *t.Gdi, *t.Marker, false);
  DrawMarker(size, s.X, s.Y, false);
}

void TGIS_ShapePoint::DrawEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawPointEditing();
}

double TGIS_ShapePoint::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) {
  CheckPartIndex(part, GetNumParts());
  // Nearest falls back to P itself when there is no point to report, with kFar as the distance.
  nearest = p;
  if (empty_) return kFar;
  TGIS_Point q = GetPoint(0, 0);
  if (!GisPointIsValid(q)) return kFar;
  nearest = q;
  return GisPointDistance(p, q);
}

TGIS_Point TGIS_ShapePoint::GetCentroid() { return GetPoint(0, 0); }

TGIS_Extent TGIS_ShapePoint::GetDrawExtent() { return PointDrawExtent(*this); }

TGIS_Shape* TGIS_ShapePoint::GetClipped(const TGIS_Extent& extent, bool raw) {
  if (!IsInsideExtent(extent, 0)) return nullptr;
  // A non-raw clip of a point inside the extent is a plain copy.
  if (!raw) return CreateCopy();
  auto copy = std::make_unique<TGIS_ShapePoint>(nullptr, nullptr, 0, layer_, uid_, false);
  // The raw copy stays at level 4, so the point is stored as GetPoint returned it and no layer
  // extent is touched.
  copy->Lock(4);
  copy->AddPart();
  copy->AddPoint(GetPoint(0, 0));
  return copy.release();
}

bool TGIS_ShapePoint::HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) {
  if (empty_) return false;
  const TGIS_Point q = GetPoint(0, 0);
  if (!GisPointIsValid(q) || !GisPointIsValid(p)) return false;
  // The check is inclusive. For example, P (0,0), Q (3,4) and tolerance 5 give distance 5, a hit.
  return GisPointDistance(p, q) <= tolerance;
}

bool TGIS_ShapePoint::IsInsideShape(TGIS_Shape* shape, std::int32_t mode) {
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  // Only a polygon can hold a point here; every other kind gives false.
  if (shape->ShapeType() != gisShapeTypePolygon) return false;
  const TGIS_Point q = GetPoint(0, 0);
  return GisPointIsValid(q) && GisPointInPolygon(*shape, q, -1);
}

bool TGIS_ShapePoint::Intersects(TGIS_Shape* shape) {
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  // PointMeets is called without OnEdge, so a point on a polygon's edge alone does not count.
  return PointMeets(GetPoint(0, 0), *shape);
}

std::unique_ptr<TGIS_PointList> TGIS_ShapePoint::GetIntersectionPoints(TGIS_Shape* shape) {
  return std::unique_ptr<TGIS_PointList>(IntersectionPoints(*this, shape));
}

// ---------------------------------------------------------------------------
// Multipoint

TGIS_ShapeMultiPoint::TGIS_ShapeMultiPoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                                           TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypeMultiPoint, source, record, recordSize, layer, uid, mapped) {}

std::int32_t TGIS_ShapeMultiPoint::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  // True: with no field named, the marker's fixed size is the smart size.
  return params != nullptr ? SmartSizeOf(*this, params->GetMarker(), true) : 0;
}

TGIS_Shape* TGIS_ShapeMultiPoint::CreateCopy() {
  auto* copy = new TGIS_ShapeMultiPoint(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapeMultiPoint::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
  // The point is converted from the lock's coordinates before it is stored.
  StorePoint(0, -1, FromLockCoordinates(p));
}

void TGIS_ShapeMultiPoint::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

void TGIS_ShapeMultiPoint::AddPart() {
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
  // A shape that already has points keeps them. Only an empty one gets fresh buffers, zero points
  // and a zero box.
  if (!empty_) return;
  GrowBuffers();
  SetNumPoints(0);
  SetBox(GisMakeExtent(0, 0, 0, 0));
}

TGIS_Point TGIS_ShapeMultiPoint::GetPoint(std::int32_t part, std::int32_t index) { return PointAt(index); }
TGIS_Point3D TGIS_ShapeMultiPoint::GetPoint3D(std::int32_t part, std::int32_t index) {
  return GisPointTo3D(GetPoint(part, index));
}
TGIS_Point TGIS_ShapeMultiPoint::GetLastPoint() { return GetPoint(0, GetNumPoints() - 1); }
TGIS_Point3D TGIS_ShapeMultiPoint::GetLastPoint3D() { return GisPointTo3D(GetLastPoint()); }
std::int32_t TGIS_ShapeMultiPoint::GetNumPoints() const { return RawNumPoints(); }
std::int32_t TGIS_ShapeMultiPoint::GetNumParts() const { return points_ != nullptr ? 1 : 0; }
// Like the point kind, the part size goes by the empty flag while the part count goes by the
// buffer.
std::int32_t TGIS_ShapeMultiPoint::GetPartSize(std::int32_t part) const { return empty_ ? 0 : RawNumPoints(); }

void TGIS_ShapeMultiPoint::Draw() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawTools t;
  // Checked before clipping so that no clipped copy is made without a viewer.
  if (GetViewer() == nullptr) return;
  // Clipping to what is shown keeps off-screen points out of the loops below.
  TGIS_Shape* shown = GetClippedForDraw(0);
  if (shown == nullptr) return;
  // The clipped copy goes with every way out.
  struct Release {
    TGIS_Shape& self;
    TGIS_Shape* shown;
    // FreeIfCopy frees the clipped shape when it is a copy, on every return, including a failed
    // GetDrawTools.
    ~Release() { self.FreeIfCopy(shown); }
  } release{*this, shown};
  if (!GetDrawTools(*this, t)) return;
  const std::int32_t size = Px(*t.Viewer, MarkerSize(t.Marker->Size()));
  const std::int32_t n = shown->GetPartSize(0);
  TPoint s;
  if (TGIS_SymbolAbstract* symbol = t.Marker->Symbol()) {
    // One preparation serves every point and is released when the function returns.
    PreparedSymbol prepared(*symbol, *t.Viewer, *t.Gdi, *t.Marker);
    for (std::int32_t i = 0; i < n; ++i) {
      if (!ScreenOf(*t.Viewer, shown->GetPoint(0, i), s)) continue;
      prepared.Draw(s);
      // Selection markers are drawn while the symbol is still prepared, unlike the single point.
      if (IsSelected) DrawMarker(size, s.X, s.Y, true);
    }
    return;
  }
  AlignMarkerPattern(*this, *t.Viewer, *t.Gdi, *t.Marker);
  // The multipoint prepares its outline pen before its brush.
  PrepareMarkerTools(*t.Viewer, *t.Gdi, *t.Marker, true);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!ScreenOf(*t.Viewer, shown->GetPoint(0, i), s)) continue;
    DrawMarker(size, s.X, s.Y, false);
  }
}

void TGIS_ShapeMultiPoint::DrawEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawPointEditing();
}

double TGIS_ShapeMultiPoint::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest,
                                            double limit) {
  CheckPartIndex(part, GetNumParts());
  nearest = p;
  double best = kFar;
  std::int32_t n = GetPartSize(0);
  for (std::int32_t i = 0; i < n; ++i) {
    TGIS_Point q = GetPoint(0, i);
    if (!GisPointIsValid(q)) continue;
    double d = GisPointDistance(p, q);
    // Strict less-than keeps the first of equally near points. For example, P (0,0) with points
    // (1,0) and (0,1) reports (1,0).
    if (d < best) {
      best = d;
      nearest = q;
    }
  }
  return best;
}

TGIS_Point TGIS_ShapeMultiPoint::GetCentroid() {
  const TGIS_Extent e = GetProjectedExtent();
  // Without a point that is a number there is no centre: the base's origin.
  if (GisExtentIsEmpty(e)) return TGIS_Shape::GetCentroid();
  return GisExtentCenter(e);
}

TGIS_Extent TGIS_ShapeMultiPoint::GetDrawExtent() { return PointDrawExtent(*this); }

TGIS_Shape* TGIS_ShapeMultiPoint::GetClipped(const TGIS_Extent& extent, bool raw) {
  // Wholly inside and not raw gives a plain copy. Not touching the extent at all (mode 2) gives
  // null. Everything else, including a raw clip, builds a filtered copy.
  if (IsInsideExtent(extent, 0)) {
    if (!raw) return CreateCopy();
  } else if (!IsInsideExtent(extent, 2)) {
    return nullptr;
  }
  const bool whole = IsInsideExtent(extent, 0);
  // A clipped copy changes nothing of the layer's.
  const bool layerModified = layer_ != nullptr && layer_->IsModified;
  // The destructor puts the layer's modified flag back on every return, whatever AddPoint set it
  // to.
  struct KeepModified {
    TGIS_LayerVector* layer;
    bool modified;
    ~KeepModified() {
      if (layer != nullptr) layer->IsModified = modified;
    }
  } keep{layer_, layerModified};
  auto copy = std::make_unique<TGIS_ShapeMultiPoint>(nullptr, nullptr, 0, layer_, uid_, false);
  // Level 4 keeps viewer coordinates as given for a raw clip. Level 1 is unlocked below.
  copy->Lock(raw ? 4 : 1);
  copy->AddPart();
  const std::int32_t n = GetPartSize(0);
  for (std::int32_t i = 0; i < n; ++i) {
    const TGIS_Point p = GetPoint(0, i);
    // Bounds are inclusive. A NaN coordinate fails every comparison and is left out of a partial
    // clip, but a whole clip copies every point.
    if (!whole && !(p.X >= extent.XMin && p.X <= extent.XMax && p.Y >= extent.YMin && p.Y <= extent.YMax)) continue;
    copy->AddPoint(p);
  }
  // An empty result is freed by the unique_ptr and reported as null.
  if (copy->GetNumPoints() == 0) return nullptr;
  // Only the non-raw copy is unlocked; the raw one stays at level 4.
  if (copy->LockLevel() != 4) copy->Unlock();
  return copy.release();
}

bool TGIS_ShapeMultiPoint::HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) {
  if (empty_) return false;
  auto near = [&](const TGIS_Point& q) { return GisPointIsValid(q) && GisPointDistance(p, q) <= tolerance; };
  const std::int32_t n = GetPartSize(0);
  switch (mode) {
    case 0:
      for (std::int32_t i = 0; i < n; ++i)
        if (!near(GetPoint(0, i))) return false;
      // Mode 0 needs every point near, an invalid point failing, and at least one point.
      return n > 0;
    case 1:
      // Without a point that is a number there is no centroid to hit.
      return !GisExtentIsEmpty(GetProjectedExtent()) && near(GetCentroid());
    case 2:
      for (std::int32_t i = 0; i < n; ++i)
        if (near(GetPoint(0, i))) return true;
      return false;
    default:
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
}

// Modes 0 and 1 count a polygon's edge as within. Mode 2 does not.
bool TGIS_ShapeMultiPoint::IsInsideShape(TGIS_Shape* shape, std::int32_t mode) {
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  const std::int32_t n = GetPartSize(0);
  switch (mode) {
    case 0: {
      // Within: no point of this one outside the other.
      bool any = false;
      for (std::int32_t i = 0; i < n; ++i) {
        const TGIS_Point p = GetPoint(0, i);
        // Invalid points are skipped in mode 0, but at least one valid point must meet the other
        // shape.
        if (!GisPointIsValid(p)) continue;
        if (!PointMeets(p, *shape, true)) return false;
        any = true;
      }
      return any;
    }
    case 1:
      return !GisExtentIsEmpty(GetProjectedExtent()) && PointMeets(GetCentroid(), *shape, true);
    case 2:
      for (std::int32_t i = 0; i < n; ++i)
        if (PointMeets(GetPoint(0, i), *shape)) return true;
      return false;
    default:
      return false;
  }
}

bool TGIS_ShapeMultiPoint::Intersects(TGIS_Shape* shape) {
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  // A point on the other side runs its own test of its single point against this multipoint.
  if (shape->ShapeType() == gisShapeTypePoint) return shape->Intersects(this);
  const std::int32_t n = GetPartSize(0);
  for (std::int32_t i = 0; i < n; ++i)
    if (PointMeets(GetPoint(0, i), *shape)) return true;
  return false;
}

std::unique_ptr<TGIS_PointList> TGIS_ShapeMultiPoint::GetIntersectionPoints(TGIS_Shape* shape) {
  return std::unique_ptr<TGIS_PointList>(IntersectionPoints(*this, shape));
}

// Points and multipoints answer GetPoint themselves.
void TGIS_ShapePoint::GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out) {
  // Filled through GetPoint, so reading the part in one call gives exactly what reading point by
  // point gives. A negative size becomes 0.
  out.resize(static_cast<std::size_t>(std::max(GetPartSize(part), 0)));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = GetPoint(part, static_cast<std::int32_t>(i));
}

void TGIS_ShapeMultiPoint::GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out) {
  // Filled the same way as for the point kind, one GetPoint per point.
  out.resize(static_cast<std::size_t>(std::max(GetPartSize(part), 0)));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = GetPoint(part, static_cast<std::int32_t>(i));
}
