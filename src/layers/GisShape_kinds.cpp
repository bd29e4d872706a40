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

}  // namespace shape_kinds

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
