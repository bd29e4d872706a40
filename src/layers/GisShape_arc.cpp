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
