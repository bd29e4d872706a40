#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Assert.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"

namespace {

constexpr double kFar = 1.7e308;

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
    if (!(std::fabs(d) < 2147483647.0)) return 0;
    return static_cast<std::int32_t>(std::lround(d));
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t SmartSizeOf(TGIS_Shape& shape, TGIS_ParamsFeature* params, bool sizeWithoutField) {
  if (params == nullptr) return 0;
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
  double best = distance;
  for (std::int32_t i = 0; i < n; ++i) {
    TGIS_Point q = shape.GetPoint(part, i);
    if (!GisPointIsValid(q)) continue;
    ++valid;
    only = q;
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
  if (valid == 1) {
    double d = GisPointDistance(p, only);
    if (d < best) {
      best = d;
      nearest = only;
    }
  }
  return best;
}

// The valid points of a part (points that are no number left out).
std::vector<TGIS_Point> ValidPoints(TGIS_Shape& shape, std::int32_t part) {
  std::vector<TGIS_Point> out;
  std::int32_t n = part >= 0 && part < shape.GetNumParts() ? shape.GetPartSize(part) : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    TGIS_Point p = shape.GetPoint(part, i);
    if (GisPointIsValid(p)) out.push_back(p);
  }
  return out;
}

double PathLength(const std::vector<TGIS_Point>& pts) {
  double sum = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) sum += GisPointDistance(pts[i - 1], pts[i]);
  return sum;
}

}  // namespace

// ---------------------------------------------------------------------------
// Point

TGIS_ShapePoint::TGIS_ShapePoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                                 TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypePoint, source, record, recordSize, layer, uid, mapped) {}

TGIS_Extent TGIS_ShapePoint::GetExtent() const {
  if (points_ == nullptr) return GisEmptyExtent();
  TGIS_Point p = RawPoint(0);
  if (!GisPointIsValid(p)) return GisEmptyExtent();
  return GisMakeExtent(p.X, p.Y, p.X, p.Y);
}

std::int32_t TGIS_ShapePoint::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  return params != nullptr ? SmartSizeOf(*this, params->GetMarker(), false) : 0;
}

TGIS_Shape* TGIS_ShapePoint::CreateCopy() {
  auto* copy = new TGIS_ShapePoint(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapePoint::Unlock() {
  if (lockLevel_ == 0) return;
  std::uint8_t remembered = lockLevel_;
  struct Restore {
    std::uint8_t& level;
    ~Restore() { level = 0; }
  } restore{lockLevel_};
  if (remembered == 4 || mapped_ || layer_ == nullptr) return;
  TGIS_Extent e = GetExtent();
  if (remembered < 3 && !GisExtentIsEmpty(e)) layer_->SetExtent(GisExtentUnion(layer_->Extent, e));
  UpdateRTree();
}

void TGIS_ShapePoint::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  if (points_ == nullptr) Reallocate(points_, pointsCap_, 16);
  IsTopologyChecked = false;
  SetModified();
  TGIS_Point q = FromLockCoordinates(p);
  std::memcpy(points_, &q.X, 8);
  std::memcpy(points_ + 8, &q.Y, 8);
  if (lockLevel_ == 0 && layer_ != nullptr && GisPointIsValid(q))
    layer_->SetExtent(GisExtentUnion(layer_->Extent, GisMakeExtent(q.X, q.Y, q.X, q.Y)));
  empty_ = false;
}

void TGIS_ShapePoint::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

void TGIS_ShapePoint::AddPart() {
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
  if (empty_ && points_ == nullptr) Reallocate(points_, pointsCap_, 16);
}

TGIS_Point TGIS_ShapePoint::GetPoint(std::int32_t part, std::int32_t index) { return PointAt(0); }
TGIS_Point3D TGIS_ShapePoint::GetPoint3D(std::int32_t part, std::int32_t index) {
  return GisPointTo3D(GetPoint(part, index));
}
TGIS_Point TGIS_ShapePoint::GetLastPoint() { return GetPoint(0, 0); }
TGIS_Point3D TGIS_ShapePoint::GetLastPoint3D() { return GisPointTo3D(GetLastPoint()); }
std::int32_t TGIS_ShapePoint::GetNumPoints() const { return points_ != nullptr ? 1 : 0; }
std::int32_t TGIS_ShapePoint::GetNumParts() const { return points_ != nullptr ? 1 : 0; }
std::int32_t TGIS_ShapePoint::GetPartSize(std::int32_t part) const { return empty_ ? 0 : 1; }
void TGIS_ShapePoint::Draw() {}
void TGIS_ShapePoint::DrawEditing() {}

double TGIS_ShapePoint::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) {
  CheckPartIndex(part, GetNumParts());
  nearest = p;
  if (empty_) return kFar;
  TGIS_Point q = GetPoint(0, 0);
  if (!GisPointIsValid(q)) return kFar;
  nearest = q;
  return GisPointDistance(p, q);
}

TGIS_Point TGIS_ShapePoint::GetCentroid() { return GetPoint(0, 0); }

// ---------------------------------------------------------------------------
// Multipoint

TGIS_ShapeMultiPoint::TGIS_ShapeMultiPoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                                           TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypeMultiPoint, source, record, recordSize, layer, uid, mapped) {}

std::int32_t TGIS_ShapeMultiPoint::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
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
  StorePoint(0, -1, FromLockCoordinates(p));
}

void TGIS_ShapeMultiPoint::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

void TGIS_ShapeMultiPoint::AddPart() {
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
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
std::int32_t TGIS_ShapeMultiPoint::GetPartSize(std::int32_t part) const { return empty_ ? 0 : RawNumPoints(); }
void TGIS_ShapeMultiPoint::Draw() {}
void TGIS_ShapeMultiPoint::DrawEditing() {}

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
    if (d < best) {
      best = d;
      nearest = q;
    }
  }
  return best;
}

TGIS_Point TGIS_ShapeMultiPoint::GetCentroid() { return GisExtentCenter(GetProjectedExtent()); }

// ---------------------------------------------------------------------------
// Arc

TGIS_ShapeArc::TGIS_ShapeArc(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                             TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypeArc, source, record, recordSize, layer, uid, mapped) {}

std::int32_t TGIS_ShapeArc::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  return params != nullptr ? SmartSizeOf(*this, params->GetLine(), true) : 0;
}

TGIS_Shape* TGIS_ShapeArc::CreateCopy() {
  auto* copy = new TGIS_ShapeArc(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapeArc::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  if (RawNumParts() == 0) TGIS_Shape::AddPart();
  IsTopologyChecked = false;
  SetModified();
  TGIS_Point q = FromLockCoordinates(p);
  std::int32_t last = RawNumParts() - 1;
  std::int32_t size = RawPartSize(last);
  if (size == 0) {
    // A part always has a segment: the first point stands for both ends.
    StorePoint(last, -1, q);
    StorePoint(last, -1, q);
    return;
  }
  if (size == 2) {
    std::int32_t start = PartStart(last);
    if (GisPointsEqual(RawPoint(start), RawPoint(start + 1))) SetNumPoints(RawNumPoints() - 1);
  }
  StorePoint(last, -1, q);
}

void TGIS_ShapeArc::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }
void TGIS_ShapeArc::Draw() {}
void TGIS_ShapeArc::DrawEditing() {}

double TGIS_ShapeArc::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) {
  CheckPartIndex(part, GetNumParts());
  nearest = p;
  if (empty_) return kFar;
  return DistanceToPoints(*this, p, part, RawPartSize(part), nearest, kFar);
}

double TGIS_ShapeArc::PartLength(std::int32_t part) { return PathLength(ValidPoints(*this, part)); }

double TGIS_ShapeArc::Length() {
  double sum = 0;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) sum += PartLength(part);
  return sum;
}

// ---------------------------------------------------------------------------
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
void TGIS_ShapePolygon::Draw() {}
void TGIS_ShapePolygon::DrawEditing() {}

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

TGIS_Point TGIS_ShapePolygon::GetCentroid() {
  const TGIS_Extent e = GetProjectedExtent();
  if (empty_ || GisExtentIsEmpty(e)) return GisExtentCenter(GetExtent());
  double a = 0, cx = 0, cy = 0;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    std::vector<TGIS_Point> pts = ValidPoints(*this, part);
    if (pts.empty()) continue;
    TGIS_Point prev = pts.back();
    for (const TGIS_Point& cur : pts) {
      const double xp = prev.X - e.XMin, yp = prev.Y - e.YMin;
      const double xc = cur.X - e.XMin, yc = cur.Y - e.YMin;
      const double h = xp * yc - xc * yp;
      a += h / 2;
      cx += (xp + xc) * h / 6;
      cy += (yp + yc) * h / 6;
      prev = cur;
    }
  }
  if (a == 0) return GisExtentCenter(GetExtent());
  return GisMakePoint(cx / a + e.XMin, cy / a + e.YMin);
}

// ---------------------------------------------------------------------------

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
