#pragma once
// Helpers the shape kinds share; internal to the layers library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GisDefs.h"

class TGIS_Shape;
class TGIS_ParamsFeature;
class TGIS_PointList;
class TGIS_LayerVector;
class IGIS_LayerViewer;

// Whether the segments A1-A2 and B1-B2 meet: the parametric intersection with
// both parameters within [0, 1]. Parallel (and degenerate) segments never meet.
bool GisSegmentsCross(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2);
// The same, giving the meeting point.
bool GisSegmentsCrossPoint(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2,
                           TGIS_Point& at);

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
// The same into a buffer the caller keeps.
void ValidPointsInto(TGIS_Shape& shape, std::int32_t part, std::vector<TGIS_Point>& out);
// Whether a part of the shape read in one call (GetPartPoints) gives what
// reading it point by point (GetPoint) gives, for every point that is a
// number: for lines and polygons whose points need no conversion, or whose
// layer has no projection of its own (only that raises point by point where
// the whole part gives no number). A stored point that is no number comes
// back unconverted from GetPoint, converted from GetPartPoints.
bool ConvertsAsOne(const TGIS_Shape& shape);
// The points of one part after another, each as GetPoint gives it: the part
// read in one call (into Buffer, which the caller keeps from call to call)
// where ConvertsAsOne allows; a point that is no number is read alone, as it
// always was (it stays unconverted).
class TPartPoints {
 public:
  TPartPoints(TGIS_Shape& shape, std::vector<TGIS_Point>& buffer);
  void Read(std::int32_t part);
  // Point I of the part read, 0 <= I < its size.
  TGIS_Point operator()(std::int32_t i) const {
    if (asOne_) {
      const TGIS_Point& q = buffer_[static_cast<std::size_t>(i)];
      if (GisPointIsValid(q)) return q;
    }
    return Alone(i);
  }

 private:
  TGIS_Point Alone(std::int32_t i) const;

  TGIS_Shape& shape_;
  std::vector<TGIS_Point>& buffer_;
  const bool asOne_;
  std::int32_t part_ = 0;
};
double PathLength(const std::vector<TGIS_Point>& pts);

// Whether P lies inside one ring of N points (even-odd), point I given by
// At(I): the one test of the polygon kinds, whatever holds the points.
template <typename PointAt>
bool RingHoldsPoint(const PointAt& at, std::int32_t n, const TGIS_Point& p) {
  if (n <= 0) return false;
  bool odd = false;
  TGIS_Point pj = at(n - 1);
  for (std::int32_t i = 0; i < n; ++i) {
    const TGIS_Point pi = at(i);
    if ((pi.Y <= p.Y && p.Y < pj.Y) || (pj.Y <= p.Y && p.Y < pi.Y)) {
      const double x = pi.X + (p.Y - pi.Y) * (pj.X - pi.X) / (pj.Y - pi.Y);
      if (p.X < x) odd = !odd;
    }
    pj = pi;
  }
  return odd;
}

// ---- Shared by the line kinds (arcs and polygons) ----

// Hit test by the vertices: mode 0 every vertex of every part within the
// tolerance, 1 the centroid, 2 any vertex; false for an empty shape; another
// mode fails the assertion "0002 Untested case" and gives false. Points that
// are no number never count as within.
bool HitTestVertices(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t mode, double tolerance);

// Whether C lies on the segment A-B (projection within [0, 1], no distance
// sideways); a degenerate segment holds only its own point.
bool PointOnSegment(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c);

// The meeting points of Shape's parts (as open lines; a polygon's stored
// closing point gives its closing edge) with Other: for a point or
// multipoint, each of its points that lies on a segment, once per segment;
// for an arc or polygon, the crossing of every pair of one of Other's
// segments and one of Shape's, in the order other segment, own part, own
// segment. Null when nothing meets or either is empty; another kind fails
// the assertion "0002 Untested case" and gives null.
std::unique_ptr<TGIS_PointList> IntersectionPointsOfParts(TGIS_Shape& shape, TGIS_Shape* other);

// The relation answer of the line kinds: mode 0 Shape lies within Other,
// 1 Shape's centroid lies within Other, 2 their interiors meet; false for
// another mode or an empty shape. Within means every vertex is in or on
// Other (a polygon: inside its rings or on an edge; an arc: on a segment;
// a point kind: equal to one of its points) and no segment crosses Other's
// edges at a point strictly inside both segments.
bool IsInsideShapeByRelate(TGIS_Shape& shape, TGIS_Shape* other, std::int32_t mode);

// A new empty shape of Shape's kind, layer and uid, locked at the level
// (4 for a raw clip: viewer coordinates stored as given; 1 otherwise).
TGIS_Shape* NewShapeLike(TGIS_Shape& shape, std::uint8_t level);
// A raw copy of the whole shape: a new shape of its kind, layer and uid,
// locked at level 4, holding every part with all its points as GetPoint
// returns them (viewer coordinates), left at level 4.
TGIS_Shape* CopyPartsRaw(TGIS_Shape& shape);
// The end of a clip: an empty result is freed (null); a result not at
// level 4 is unlocked (its box recomputed).
TGIS_Shape* FinishClipped(TGIS_Shape* result);

// Keeps a layer's modified flag as it was while a temporary copy of one of
// its shapes is built: points added to the copy would otherwise mark the
// layer changed although none of its shapes is.
class KeepLayerModified {
 public:
  explicit KeepLayerModified(TGIS_Shape& shape);
  ~KeepLayerModified();
  KeepLayerModified(const KeepLayerModified&) = delete;
  KeepLayerModified& operator=(const KeepLayerModified&) = delete;

 private:
  TGIS_LayerVector* layer_;
  bool modified_;
};

// The start threshold of the selection outline's thinning: 0 when the
// viewer draws outlines only; otherwise max(min(S * zoom / 10,
// selectionPixels div 4), 2), S the larger side of the clipped shape's
// stored extent within the visible extent.
std::int32_t SelectionThreshold(TGIS_Shape& clipped, IGIS_LayerViewer& viewer, std::int32_t selectionPixels);
// Thins every part with points one after the other into the viewer's
// screen-point buffer (sized to NumPoints), their counts into the part-size
// buffer and a set flag into the flag buffer (both sized to NumParts, parts
// without points count 0 and stay unflagged). Returns the points written.
std::int32_t ThinAllParts(TGIS_Shape& shape, IGIS_LayerViewer& viewer, std::int32_t threshold);

}  // namespace shape_kinds
