#pragma once
// Helpers the shape kinds share; internal to the layers library.
#include <cstdint>
#include <string>
#include <vector>

#include "GisDefs.h"

class TGIS_Shape;
class TGIS_ParamsFeature;

namespace shape_kinds {

// The distance that stands for "nothing found".
inline constexpr double kFar = 1.7e308;

// The integer value of a smart-size field of the shape; 0 when the field is
// unknown or its value is no integer.
std::int32_t SmartSizeFromField(TGIS_Shape& shape, const std::string& field);
// The params' smart size: from its field when one is named, else the fixed
// size when sizeWithoutField, else 0.
std::int32_t SmartSizeOf(TGIS_Shape& shape, TGIS_ParamsFeature* params, bool sizeWithoutField);
void CheckPartIndex(std::int32_t part, std::int32_t parts);
// The smallest distance from P to the segments (or the single point) of a
// part, with the nearest point; points that failed conversion are skipped.
double DistanceToPoints(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t part, std::int32_t n,
                        TGIS_Point& nearest, double distance);
// The valid points of a part (points that are no number left out).
std::vector<TGIS_Point> ValidPoints(TGIS_Shape& shape, std::int32_t part);
double PathLength(const std::vector<TGIS_Point>& pts);

}  // namespace shape_kinds
