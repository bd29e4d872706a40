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
