// Points, extents, numeric and colour helpers, units of measure.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Assert.h"
#include "GisDefs.h"
#include "GisResource.h"

namespace {
// GisWorldExtent spans minus to plus this value on both axes; GisIsWorldExtent checks against a
// tenth of it, so an extent still counts as world after coordinates lose some magnitude through
// arithmetic.
constexpr double kWorld = 8.5e307;
constexpr double kWorldTenth = 8.5e306;
}  // namespace

TGIS_Point GisMakePoint(double x, double y) { return {x, y}; }
TGIS_Point3D GisPointTo3D(const TGIS_Point& p) { return {p.X, p.Y, 0, 0}; }
TGIS_Point GisPointCopy(const TGIS_Point3D& p) { return {p.X, p.Y}; }

TGIS_Extent GisMakeExtent(double xmin, double ymin, double xmax, double ymax) { return {xmin, ymin, xmax, ymax}; }
// Min above max on both axes, so GisExtentIsEmpty reports it as empty and GisExtentUnion returns
// the other operand unchanged.
TGIS_Extent GisEmptyExtent() { return {1, 1, -1, -1}; }
TGIS_Extent GisWorldExtent() { return {-kWorld, -kWorld, kWorld, kWorld}; }

// Written as a negation so that NaN coordinates, which fail every comparison, also make the extent
// empty; a zero-width extent (XMin == XMax) is not empty.
bool GisExtentIsEmpty(const TGIS_Extent& e) { return !(e.XMax >= e.XMin && e.YMax >= e.YMin); }

bool GisIsWorldExtent(const TGIS_Extent& e) {
  return e.XMin < -kWorldTenth && e.YMin < -kWorldTenth && e.XMax > kWorldTenth && e.YMax > kWorldTenth;
}

bool GisPointsEqual(const TGIS_Point& a, const TGIS_Point& b) { return a.X == b.X && a.Y == b.Y; }

bool GisExtentsEqual(const TGIS_Extent& a, const TGIS_Extent& b) {
  return a.XMin == b.XMin && a.YMin == b.YMin && a.XMax == b.XMax && a.YMax == b.YMax;
}

double GisExtentArea(const TGIS_Extent& e) { return (e.XMax - e.XMin) * (e.YMax - e.YMin); }

TGIS_Point GisExtentCenter(const TGIS_Extent& e) {
  return {e.XMin + (e.XMax - e.XMin) / 2, e.YMin + (e.YMax - e.YMin) / 2};
}

TGIS_Extent GisExtentUnion(const TGIS_Extent& a, const TGIS_Extent& b) {
  // Empty operands are skipped, so union with GisEmptyExtent() is the identity.
  if (GisExtentIsEmpty(a)) return b;
  if (GisExtentIsEmpty(b)) return a;
  return {GisMinDouble(a.XMin, b.XMin), GisMinDouble(a.YMin, b.YMin), GisMaxDouble(a.XMax, b.XMax),
          GisMaxDouble(a.YMax, b.YMax)};
}

bool GisExtentsOverlap(const TGIS_Extent& a, const TGIS_Extent& b) {
  // Edges that only touch count as overlapping, because the comparisons are strict.
  return !(a.XMin > b.XMax || a.XMax < b.XMin || a.YMin > b.YMax || a.YMax < b.YMin);
}

bool GisExtentInside(const TGIS_Extent& a, const TGIS_Extent& b) {
  return a.XMin >= b.XMin && a.XMax <= b.XMax && a.YMin >= b.YMin && a.YMax <= b.YMax;
}

TGIS_Extent GisExtentIntersection(const TGIS_Extent& a, const TGIS_Extent& b) {
  // Disjoint extents give the all-zero extent, which GisExtentIsEmpty does not treat as empty;
  // callers that need to tell the cases apart must call GisExtentsOverlap first.
  if (!GisExtentsOverlap(a, b)) return {0, 0, 0, 0};
  return {GisMaxDouble(a.XMin, b.XMin), GisMaxDouble(a.YMin, b.YMin), GisMinDouble(a.XMax, b.XMax),
          GisMinDouble(a.YMax, b.YMax)};
}

double GisPointDistance(const TGIS_Point& a, const TGIS_Point& b) {
  const double dx = a.X - b.X, dy = a.Y - b.Y;
  return std::sqrt(dx * dx + dy * dy);
}

double GisPointDistanceTwin(const TGIS_Point& a, const TGIS_Point& b) { return GisPointDistance(a, b); }

double GisPointDistance3D(const TGIS_Point3D&, const TGIS_Point3D&) {
  ORV_ASSERT(false, GIS_RS_NOT_IMPLEMENTED);
  return 1e308;
}

namespace {
// Position of the foot of P along A-B: 0 at A, 1 at B.
double SegmentParameter(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p, double& lengthSquared) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  lengthSquared = dx * dx + dy * dy;
  // Divides by the squared length, so both callers rule out a == b beforehand. Example: a=(0,0),
  // b=(2,0), p=(1,5) gives (1*2 + 5*0) / 4 = 0.5.
  return ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / lengthSquared;
}
}  // namespace

double GisPointToSegmentDistance(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p) {
  // A degenerate segment is a point; handling it here avoids the division by zero in
  // SegmentParameter.
  if (GisPointsEqual(a, b)) return GisPointDistance(p, a);
  double l = 0;
  const double t = SegmentParameter(a, b, p, l);
  // Perpendicular distance from the cross product over the length. Same example: |(0-5)*2 -
  // (0-1)*0| / sqrt(4) = 10 / 2 = 5.
  if (t >= 0 && t <= 1) return std::fabs((a.Y - p.Y) * (b.X - a.X) - (a.X - p.X) * (b.Y - a.Y)) / std::sqrt(l);
  if (t > 1) return GisPointDistance(p, b);
  return GisPointDistance(p, a);
}

double GisSegmentsDistance(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2) {
  // Result is the minimum of the four endpoint-to-other-segment distances.
  double d = 1e308;
  d = GisMinDouble(d, GisPointToSegmentDistance(a1, a2, b1));
  d = GisMinDouble(d, GisPointToSegmentDistance(a1, a2, b2));
  d = GisMinDouble(d, GisPointToSegmentDistance(b1, b2, a1));
  d = GisMinDouble(d, GisPointToSegmentDistance(b1, b2, a2));
  return d;
}

TGIS_Point GisNearestPointOnSegment(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p) {
  if (GisPointsEqual(a, b)) return a;
  double l = 0;
  const double t = SegmentParameter(a, b, p, l);
  if (t >= 0 && t <= 1) return {a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y)};
  // Outside the segment the nearer endpoint wins; on a tie b is returned.
  return GisPointDistance(p, a) < GisPointDistance(p, b) ? a : b;
}

TGIS_Point GisPointAdd(const TGIS_Point& a, const TGIS_Point& b) { return {a.X + b.X, a.Y + b.Y}; }

// Angle is in radians and positive values turn counter-clockwise in y-up axes: (1,0) about the
// origin by pi/2 becomes (0,1).
TGIS_Point GisRotatePoint(const TGIS_Point& c, const TGIS_Point& p, double angle) {
  const double dx = p.X - c.X, dy = p.Y - c.Y;
  const double cs = std::cos(angle), sn = std::sin(angle);
  return {c.X + dx * cs - dy * sn, c.Y + dx * sn + dy * cs};
}

// When the values are equal, or b is NaN, a is returned.
double GisMinDouble(double a, double b) { return b < a ? b : a; }
double GisMaxDouble(double a, double b) { return b > a ? b : a; }

int GisSign(double value) {
  if (value > 0) return 1;
  if (value == 0) return 0;
  // NaN also lands here, since both comparisons above are false.
  return -1;
}

// Liang–Barsky clipping of the segment from (x,y) to (x+dx,y+dy); on true, t0 and t1 bound the
// visible part. top is the lower y bound and bottom the upper one.
bool GisClipSegment(double x, double y, double dx, double dy, double left, double top, double right, double bottom,
                    double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  // One edge of the box: the segment enters (d < 0) or leaves (d > 0) its side at q / d.
  auto edge = [&](double d, double q) {
    // A segment parallel to this edge is kept only if it lies on the inner side.
    if (d == 0) return q >= 0;
    const double t = q / d;
    if (d < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  // Short-circuits on the first rejecting edge, leaving t0 and t1 partly updated. Example: x=0,
  // dx=10, left=2, right=5 gives t0 = 2/10 = 0.2 and t1 = 5/10 = 0.5.
  return edge(-dx, x - left) && edge(dx, right - x) && edge(-dy, y - top) && edge(dy, bottom - y);
}

std::int32_t GisRoundClamped(double value) {
  if (std::isnan(value)) return 0;
  // nearbyint follows the current rounding mode, which by default rounds halves to even.
  value = std::nearbyint(value);
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  // The clamp is symmetric, so INT32_MIN is never returned.
  if (value <= -hi) return -std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

TColor GisRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Red is the low byte, green the next and blue the third.
  return static_cast<TColor>(red) + static_cast<TColor>(green) * 256u + static_cast<TColor>(blue) * 65536u;
}

TColor GisNonBlackColor(TColor color) { return color == 0 ? 65793u : color; }

// ---------------------------------------------------------------------------
// Units

namespace {
constexpr long double kPi = std::numbers::pi_v<long double>;

// Metres (or radians) per unit, by type.
constexpr long double kUnitFactors[] = {
    1.0L,                    // Undefined
    1.0L,                    // Linear (when set by type)
    1.0L,                    // Meter
    1000.0L,                 // Kilometer
    0.3048L,                 // Foot
    1200.0L / 3937.0L,       // FootUS
    0.304812252984506L,      // FootModifiedAmerican
    0.3047972651150996L,     // FootClarkes
    0.30479951799004223L,    // FootIndian
    0.20116619497596572L,    // Link
    0.20116782494375873L,    // LinkBenoit
    0.20116765121552632L,    // LinkSears
    20.116782494375872L,     // ChainBenoit
    20.116765121552632L,     // ChainSears
    0.9143985539701267L,     // YardIndian
    0.9143984146160288L,     // YardSears
    1.8288L,                 // Fathom
    1852.0L,                 // MileNautical
    1.0L,                    // Angular (when set by type)
    1.0L,                    // Radian
    kPi / 180.0L,            // DegreeDecimal
    kPi / 10800.0L,          // MinuteDecimal
    kPi / 648000.0L,         // SecondDecimal
    kPi / 200.0L,            // Gon
    kPi / 200.0L,            // Grad
};
}  // namespace

TGIS_Units::TGIS_Units(TGIS_UnitsType type, long double factor) {
  // Only the generic linear and angular types use the given factor; every other type takes its
  // factor from kUnitFactors and ignores the argument.
  if (type == gisUnitsTypeLinear || type == gisUnitsTypeAngular)
    SetFactor(type, factor);
  else
    SetType(type);
}

void TGIS_Units::SetType(TGIS_UnitsType type) {
  type_ = type;
  // The table is indexed by the enum value, so its order must match TGIS_UnitsType. A type past
  // the end keeps the previous factor_.
  if (static_cast<std::size_t>(type) < std::size(kUnitFactors)) factor_ = kUnitFactors[type];
}

void TGIS_Units::SetFactor(TGIS_UnitsType type, long double factor) {
  ORV_ASSERT(factor != 0, "GisDefs: a units factor must not be 0");
  type_ = type;
  factor_ = factor;
}

// Copies type and factor without a table lookup, re-checking that the factor is non-zero.
void TGIS_Units::Assign(const TGIS_Units& source) { SetFactor(source.type_, source.factor_); }
