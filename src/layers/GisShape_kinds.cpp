/*
 * Geometry helpers shared by the shape kinds: segment crossing, smart-size lookup, distances, hit
 * tests, containment and intersection tests, copying and clipping, and screen thinning. Point
 * reading runs through ValidPointsInto, which drops invalid points; SegmentsOfPart, SegmentsOf and
 * PointsOf build on it, and PointInOrOn, Within and IntersectionPointsOfParts use their results.
 * Copies are made by NewShapeLike, filled by CopyPartsRaw and closed by FinishClipped, which
 * unlocks every level but 4 and deletes empty results. SelectionThreshold gives the threshold for
 * ThinAllParts. ThinAllParts writes into buffers owned by the viewer and reused from shape to
 * shape.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Assert.h"
#include "GisLayerViewer.h"
#include "GisLineGeometry.h"
#include "GisResource.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisShape_kinds.h"

// Solves both segments as parametric lines: d is the cross product of their directions, and t and
// u are the fractions along each one. The bounds are inclusive, so touching at an endpoint counts.
// Example: a from (0,0) to (2,0) and b from (1,-1) to (1,1) give d=4, t=2/4=0.5, u=2/4=0.5 and the
// point (1,0).
bool GisSegmentsCrossPoint(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2,
                           TGIS_Point& at) {
  double d = (a2.X - a1.X) * (b2.Y - b1.Y) - (a2.Y - a1.Y) * (b2.X - b1.X);
  // Parallel or collinear segments give false even when they overlap. A non-finite d from huge or
  // NaN coordinates also gives false.
  if (d == 0 || !std::isfinite(d)) return false;
  double t = ((b1.X - a1.X) * (b2.Y - b1.Y) - (b1.Y - a1.Y) * (b2.X - b1.X)) / d;
  double u = ((b1.X - a1.X) * (a2.Y - a1.Y) - (b1.Y - a1.Y) * (a2.X - a1.X)) / d;
  // The negated form makes a NaN t or u fail as well.
  if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return false;
  at = GisMakePoint(a1.X + t * (a2.X - a1.X), a1.Y + t * (a2.Y - a1.Y));
  return true;
}

bool GisSegmentsCross(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2) {
  TGIS_Point at;
  return GisSegmentsCrossPoint(a1, a2, b1, b2, at);
}

namespace shape_kinds {

// The integer value of a smart-size field of the shape; 0 when the field is
// unknown or its value is no integer.
std::int32_t SmartSizeFromField(TGIS_Shape& shape, const std::string& field) {
  TGIS_LayerVector* layer = shape.Layer();
  if (layer == nullptr) return 0;
  try {
    std::int32_t id = layer->FindField(field);
    if (id < 0) return 0;
    Variant value = layer->GetFieldValue(&shape, id);
    if (value.IsEmpty() || value.IsNull()) return 0;
    double d = value.ToDouble();
    // The negated test also rejects NaN, and it keeps the value inside int32 range before lround.
    if (!(std::fabs(d) < 2147483647.0)) return 0;
    return static_cast<std::int32_t>(std::lround(d));
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t SmartSizeOf(TGIS_Shape& shape, TGIS_ParamsFeature* params, bool sizeWithoutField) {
  if (params == nullptr) return 0;
  // A named field takes precedence over the fixed size; the fixed size is used only when
  // sizeWithoutField is set.
  if (!params->SmartSizeField().empty()) return SmartSizeFromField(shape, params->SmartSizeField());
  return sizeWithoutField ? params->SmartSize() : 0;
}

void CheckPartIndex(std::int32_t part, std::int32_t parts) {
  ORV_ASSERT(part >= 0 && part <= parts, "Assertion failure");
}

// The smallest distance from P to the segments (or the single point) of a
// part, with the nearest point; points that failed conversion are skipped.
double DistanceToPoints(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t part, std::int32_t n,
                        TGIS_Point& nearest, double distance) {
  bool havePrevious = false;
  TGIS_Point previous;
  std::int32_t valid = 0;
  TGIS_Point only;
  // Starting from the given distance means the result never exceeds it. Nearest is written only
  // when a closer point is found, so with no valid points both stay as passed.
  double best = distance;
  for (std::int32_t i = 0; i < n; ++i) {
    TGIS_Point q = shape.GetPoint(part, i);
    if (!GisPointIsValid(q)) continue;
    ++valid;
    only = q;
    // Invalid points are skipped without breaking the chain, so a segment joins the valid points
    // on either side of a gap.
    if (havePrevious) {
      double d = GisPointToSegmentDistance(previous, q, p);
      if (d < best) {
        best = d;
        nearest = GisNearestPointOnSegment(previous, q, p);
      }
    }
    previous = q;
    havePrevious = true;
  }
  // A part with one valid point has no segment, so the point itself is measured.
  if (valid == 1) {
    double d = GisPointDistance(p, only);
    if (d < best) {
      best = d;
      nearest = only;
    }
  }
  return best;
}

bool ConvertsAsOne(const TGIS_Shape& shape) {
  if (shape.ShapeType() != gisShapeTypeArc && shape.ShapeType() != gisShapeTypePolygon) return false;
  // Arcs and polygons qualify only when locked at level 2 or higher, with no layer, or on a layer
  // without a projection. Then a whole part is read with one GetPartPoints call instead of point
  // by point.
  return shape.LockLevel() >= 2 || shape.Layer() == nullptr || shape.Layer()->GetProjection() == nullptr;
}

TPartPoints::TPartPoints(TGIS_Shape& shape, std::vector<TGIS_Point>& buffer)
    : shape_(shape), buffer_(buffer), asOne_(ConvertsAsOne(shape)) {}

// Read must come before Alone, since it sets the part that Alone reads from. The buffer is filled
// only in the whole-part case.
void TPartPoints::Read(std::int32_t part) {
  part_ = part;
  if (asOne_) shape_.GetPartPoints(part, buffer_);
}

TGIS_Point TPartPoints::Alone(std::int32_t i) const { return shape_.GetPoint(part_, i); }

// The valid points of a part (points that are no number left out).
std::vector<TGIS_Point> ValidPoints(TGIS_Shape& shape, std::int32_t part) {
  std::vector<TGIS_Point> out;
  ValidPointsInto(shape, part, out);
  return out;
}

void ValidPointsInto(TGIS_Shape& shape, std::int32_t part, std::vector<TGIS_Point>& out) {
  out.clear();
  // A part index outside the range gives an empty list rather than failing.
  std::int32_t n = part >= 0 && part < shape.GetNumParts() ? shape.GetPartSize(part) : 0;
  if (n > 0 && ConvertsAsOne(shape)) {
    shape.GetPartPoints(part, out);
    std::erase_if(out, [](const TGIS_Point& p) { return !GisPointIsValid(p); });
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    TGIS_Point p = shape.GetPoint(part, i);
    if (GisPointIsValid(p)) out.push_back(p);
  }
}

double PathLength(const std::vector<TGIS_Point>& pts) {
  double sum = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) sum += GisPointDistance(pts[i - 1], pts[i]);
  return sum;
}

// Mode 0 needs every point within tolerance, mode 1 tests the centroid, and mode 2 needs any
// point. Invalid points count as outside, so one invalid point fails mode 0. A shape with no
// points fails mode 0 because any stays false.
bool HitTestVertices(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t mode, double tolerance) {
  if (shape.IsEmpty()) return false;
  auto within = [&](const TGIS_Point& q) { return GisPointIsValid(q) && GisPointDistance(p, q) <= tolerance; };
  switch (mode) {
    case 0:
    case 2: {
      bool any = false;
      for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) {
        std::int32_t n = shape.GetPartSize(part);
        for (std::int32_t i = 0; i < n; ++i) {
          bool in = within(shape.GetPoint(part, i));
          if (mode == 0 && !in) return false;
          if (mode == 2 && in) return true;
          any = any || in;
        }
      }
      return mode == 0 && any;
    }
    case 1:
      return within(shape.GetCentroid());
    default:
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
}

bool PointOnSegment(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c) {
  double dx = b.X - a.X;
  double dy = b.Y - a.Y;
  double len2 = dx * dx + dy * dy;
  // A zero-length or NaN-length segment matches only c equal to a, and only when c is valid.
  if (!(len2 > 0)) return GisPointsEqual(a, c) && GisPointIsValid(c);
  double r = ((c.X - a.X) * dx + (c.Y - a.Y) * dy) / len2;
  // Side is the cross product scaled by len2 and must be exactly zero. Example: a(0,0), b(4,0),
  // c(2,0) give r=8/16=0.5 and side=0, so the result is true.
  double side = ((a.Y - c.Y) * dx - (a.X - c.X) * dy) / len2;
  return r >= 0 && r <= 1 && side == 0;
}

namespace {

// The segments of a shape's parts, in order (degenerate ones included, points
// that are no number left out).
struct Segment {
  TGIS_Point A;
  TGIS_Point B;
};

std::vector<Segment> SegmentsOfPart(TGIS_Shape& shape, std::int32_t part) {
  std::vector<TGIS_Point> pts = ValidPoints(shape, part);
  std::vector<Segment> out;
  for (std::size_t i = 1; i < pts.size(); ++i) out.push_back({pts[i - 1], pts[i]});
  return out;
}

std::vector<Segment> SegmentsOf(TGIS_Shape& shape) {
  std::vector<Segment> out;
  for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) {
    std::vector<Segment> s = SegmentsOfPart(shape, part);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

std::vector<TGIS_Point> PointsOf(TGIS_Shape& shape) {
  std::vector<TGIS_Point> out;
  for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) {
    std::vector<TGIS_Point> pts = ValidPoints(shape, part);
    out.insert(out.end(), pts.begin(), pts.end());
  }
  return out;
}

bool IsPointKind(const TGIS_Shape& shape) {
  return shape.ShapeType() == gisShapeTypePoint || shape.ShapeType() == gisShapeTypeMultiPoint;
}
bool IsLineKind(const TGIS_Shape& shape) {
  return shape.ShapeType() == gisShapeTypeArc || shape.ShapeType() == gisShapeTypePolygon;
}

// Whether the point lies in or on the other shape.
bool PointInOrOn(TGIS_Shape& other, const TGIS_Point& p) {
  if (!GisPointIsValid(p)) return false;
  if (IsPointKind(other)) {
    for (const TGIS_Point& q : PointsOf(other))
      if (GisPointsEqual(p, q)) return true;
    return false;
  }
  for (const Segment& s : SegmentsOf(other))
    if (PointOnSegment(s.A, s.B, p) || GisPointToSegmentDistance(s.A, s.B, p) == 0) return true;
  return other.ShapeType() == gisShapeTypePolygon && GisPointInPolygon(other, p, -1);
}

// Whether two segments cross at a point strictly inside both.
bool SegmentsCrossProperly(const Segment& a, const Segment& b) {
  double d = (a.B.X - a.A.X) * (b.B.Y - b.A.Y) - (a.B.Y - a.A.Y) * (b.B.X - b.A.X);
  if (d == 0 || !std::isfinite(d)) return false;
  double t = ((b.A.X - a.A.X) * (b.B.Y - b.A.Y) - (b.A.Y - a.A.Y) * (b.B.X - b.A.X)) / d;
  double u = ((b.A.X - a.A.X) * (a.B.Y - a.A.Y) - (b.A.Y - a.A.Y) * (a.B.X - a.A.X)) / d;
  return t > 0 && t < 1 && u > 0 && u < 1;
}

// A shape is within another when each of its valid points lies in or on the other and none of its
// segments properly crosses the other's segments. A shape without valid points is never within.
bool Within(TGIS_Shape& shape, TGIS_Shape& other) {
  std::vector<TGIS_Point> pts = PointsOf(shape);
  if (pts.empty()) return false;
  for (const TGIS_Point& p : pts)
    if (!PointInOrOn(other, p)) return false;
  if (IsPointKind(other)) {
    // Only a line that is a single repeated point can lie within points.
    for (const Segment& s : SegmentsOf(shape))
      if (!GisPointsEqual(s.A, s.B)) return false;
    return true;
  }
  std::vector<Segment> theirs = SegmentsOf(other);
  for (const Segment& a : SegmentsOf(shape))
    for (const Segment& b : theirs)
      if (SegmentsCrossProperly(a, b)) return false;
  return true;
}

}  // namespace

// For a point shape, each of its points that lies on one of this shape's segments is added once
// per such segment, so a point on a shared vertex appears twice. For lines, inclusive crossing
// adds shared endpoints once per segment pair. The caller owns the list; an empty result gives
// nullptr.
std::unique_ptr<TGIS_PointList> IntersectionPointsOfParts(TGIS_Shape& shape, TGIS_Shape* other) {
  if (other == nullptr || shape.IsEmpty() || other->IsEmpty()) return nullptr;
  auto list = std::make_unique<TGIS_PointList>();
  if (IsPointKind(*other)) {
    std::vector<Segment> mine = SegmentsOf(shape);
    for (const TGIS_Point& c : PointsOf(*other))
      for (const Segment& s : mine)
        if (GisPointToSegmentDistance(s.A, s.B, c) == 0) list->Add(c);
  } else if (IsLineKind(*other)) {
    std::vector<std::vector<Segment>> mine;
    for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) mine.push_back(SegmentsOfPart(shape, part));
    for (const Segment& o : SegmentsOf(*other))
      for (const std::vector<Segment>& part : mine)
        for (const Segment& s : part) {
          TGIS_Point at;
          if (GisSegmentsCrossPoint(o.A, o.B, s.A, s.B, at)) list->Add(at);
        }
  } else {
    RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
  if (list->Count() == 0) return nullptr;
  return list;
}

bool IsInsideShapeByRelate(TGIS_Shape& shape, TGIS_Shape* other, std::int32_t mode) {
  // A missing or empty shape on either side is never inside; an unknown mode also gives false.
  if (other == nullptr || shape.IsEmpty() || other->IsEmpty()) return false;
  switch (mode) {
    case 0:
      return Within(shape, *other);
    case 1:
      return PointInOrOn(*other, shape.GetCentroid());
    case 2:
      return shape.Relate(other, "T*T***T");
    default:
      return false;
  }
}

// The new shape has the same kind, layer and uid but no points. The caller owns the returned
// pointer.
TGIS_Shape* NewShapeLike(TGIS_Shape& shape, std::uint8_t level) {
  std::unique_ptr<TGIS_Shape> result = GisCreateShape(shape.ShapeType(), shape.Layer(), shape.Uid());
  if (!result) return nullptr;
  result->Lock(level);
  return result.release();
}

TGIS_Shape* CopyPartsRaw(TGIS_Shape& shape) {
  // Level 4 is kept by FinishClipped. Every point is copied, invalid ones included, and part
  // numbers stay aligned because AddPart runs once per source part.
  TGIS_Shape* result = NewShapeLike(shape, 4);
  if (result == nullptr) return nullptr;
  for (std::int32_t part = 0; part < shape.GetNumParts(); ++part) {
    std::int32_t n = shape.GetPartSize(part);
    result->AddPart();
    for (std::int32_t i = 0; i < n; ++i) result->StorePoint(part, -1, shape.GetPoint(part, i));
  }
  return result;
}

// Takes ownership: a result without points is deleted and nullptr is returned.
TGIS_Shape* FinishClipped(TGIS_Shape* result) {
  if (result == nullptr) return nullptr;
  if (result->GetNumPoints() == 0 || result->IsEmpty()) {
    delete result;
    return nullptr;
  }
  if (result->LockLevel() != 4) result->Unlock();
  return result;
}

KeepLayerModified::KeepLayerModified(TGIS_Shape& shape)
    : layer_(shape.Layer()), modified_(layer_ != nullptr && layer_->IsModified) {}

KeepLayerModified::~KeepLayerModified() {
  if (layer_ != nullptr) layer_->IsModified = modified_;
}

// The threshold is a tenth of the larger side of the visible part of the shape, in screen units,
// capped at a quarter of the selection pixels, with a floor of 2. Example: side 100, zoom 0.5 and
// 40 pixels give t=5 and quarter=10, so the result is 5.
std::int32_t SelectionThreshold(TGIS_Shape& clipped, IGIS_LayerViewer& viewer, std::int32_t selectionPixels) {
  if (viewer.GetSelectionOutlineOnly()) return 0;
  TGIS_Extent e = GisExtentIntersection(clipped.GetExtent(), viewer.GetVisibleExtent());
  double side = std::max(e.XMax - e.XMin, e.YMax - e.YMin);
  double t = side * viewer.GetZoom() / 10;
  // Integer division happens before conversion: 42 pixels also give 10.
  double quarter = selectionPixels / 4;
  double m = std::min(t, quarter);
  // The negated test sends NaN to the floor as well.
  if (!(m > 2)) return 2;
  if (m > 1e9) return 1000000000;
  return static_cast<std::int32_t>(m);
}

std::int32_t ThinAllParts(TGIS_Shape& shape, IGIS_LayerViewer& viewer, std::int32_t threshold) {
  std::int32_t parts = shape.GetNumParts();
  std::vector<TPoint>& points = viewer.ScreenPointsBuffer();
  std::vector<std::int32_t>& sizes = viewer.PartSizesBuffer();
  std::vector<std::uint8_t>& flags = viewer.PartFlagsBuffer();
  // The buffer is grown to at least the shape's point count and never shrunk, since it is kept
  // across shapes.
  if (points.size() < static_cast<std::size_t>(std::max(0, shape.GetNumPoints())))
    points.resize(static_cast<std::size_t>(shape.GetNumPoints()));
  sizes.assign(static_cast<std::size_t>(std::max(0, parts)), 0);
  flags.assign(static_cast<std::size_t>(std::max(0, parts)), 0);
  std::int32_t total = 0;
  // Each part is read where it is stored when it needs no conversion, else
  // converted in one call into the viewer's map points, kept from shape to
  // shape so that drawing a layer does not allocate them for every shape.
  std::vector<TGIS_Point>& partPoints = viewer.MapPointsBuffer();
  for (std::int32_t part = 0; part < parts; ++part) {
    const std::int32_t size = shape.GetPartSize(part);
    if (size < 1) continue;
    // A null pointer means the part cannot be read where it is stored, so it is converted into
    // partPoints.
    const TGIS_Point* read = shape.PartPointsInPlace(part);
    std::int32_t count = size;
    if (read == nullptr) {
      shape.GetPartPoints(part, partPoints);
      read = partPoints.data();
      count = static_cast<std::int32_t>(partPoints.size());
    }
    // Thinned points are written after the total so far. A part with output is flagged 1, and
    // parts with no points keep size 0 and flag 0.
    std::int32_t n = GisThinPoints(viewer, read, count, points, total, threshold);
    sizes[static_cast<std::size_t>(part)] = n;
    if (n > 0) flags[static_cast<std::size_t>(part)] = 1;
    total += n;
  }
  return total;
}

}  // namespace shape_kinds

// An unknown type gives nullptr.
std::unique_ptr<TGIS_Shape> GisCreateShape(TGIS_ShapeType type, TGIS_LayerVector* layer, std::int32_t uid) {
  switch (type) {
    case gisShapeTypePoint:
      return std::make_unique<TGIS_ShapePoint>(nullptr, nullptr, 0, layer, uid, false);
    case gisShapeTypeMultiPoint:
      return std::make_unique<TGIS_ShapeMultiPoint>(nullptr, nullptr, 0, layer, uid, false);
    case gisShapeTypeArc:
      return std::make_unique<TGIS_ShapeArc>(nullptr, nullptr, 0, layer, uid, false);
    case gisShapeTypePolygon:
      return std::make_unique<TGIS_ShapePolygon>(nullptr, nullptr, 0, layer, uid, false);
    default:
      return nullptr;
  }
}
