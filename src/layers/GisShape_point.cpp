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
#include "GisShape_kinds.h"

using namespace shape_kinds;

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
