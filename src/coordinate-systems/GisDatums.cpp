/*
 * Keeps the catalogues of ellipsoids and datums, converts points between geodetic (X longitude and
 * Y latitude in radians, Z height) and geocentric coordinates, and shifts points between a datum
 * and WGS 84. There are three methods: the fixed WGS 72 formula, the three-parameter Molodensky
 * shift and the seven-parameter Helmert shift. Array calls work in place: a point that fails is
 * set to NaN and recorded in the TGIS_TransformResult they return, and the other points go on.
 * Single-point calls run the array call on a one-point copy and raise the first failure. Both
 * lists are sorted by code, ignoring case, and are built once before first use.
 */
#include "GisDatums.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Assert.h"
#include "GisResource.h"

// Fills both lists with the catalogue; BuildDatumTables calls it once on new, empty lists.
void GisFillDatumCatalogue(TGIS_DatumList& datums, TGIS_EllipsoidList& ellipsoids);

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Degrees to radians as the tables and keys convert them.
constexpr double kDegree = 0.017453292519943295;
// Arc-seconds per radian.
constexpr double kArcSecondsPerRadian = 206264.8062471;
// One arc-second in radians.
constexpr long double kArcSecond = 4.84813681109536e-6L;
// Beyond this latitude the three-parameter shift goes through geocentric
// coordinates, where the Molodensky formula loses accuracy.
constexpr double kMolodenskyLimit = 1.5664330036649108;
// Below 67.5° from the equator the height comes from the horizontal distance.
constexpr double kCos67p5 = 0.3826834323650898;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// These own the lists and stay null until BuildDatumTables runs.
std::unique_ptr<TGIS_EllipsoidList> gEllipsoids;
std::unique_ptr<TGIS_DatumList> gDatums;

// Only A to Z are folded, so bytes outside ASCII compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Letter case ignored (codes are plain ASCII).
int CompareCodes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  // When one code is the start of the other, the shorter sorts first: "WG" comes before "WGD", and
  // "wgd" equals "WGD".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The position where Code is or would be inserted, and whether it is there.
template <class Items>
std::pair<std::size_t, bool> Locate(const Items& items, std::string_view code) {
  // lower_bound needs the items sorted by this same comparison, and Slot keeps them so when it
  // inserts.
  const auto it = std::lower_bound(items.begin(), items.end(), code,
                                   [](const auto& item, std::string_view c) { return CompareCodes(item->Code, c) < 0; });
  const auto index = static_cast<std::size_t>(it - items.begin());
  return {index, it != items.end() && CompareCodes((*it)->Code, code) == 0};
}

// Into (-π, π].
double WrapLongitude(double lon) {
  if (lon > kPi || lon <= -kPi) {
    // std::remainder returns a value in [-π, π]. For example, 3π/2 becomes -π/2. An input of -π
    // stays -π and the next line lifts it to π. Values already in range skip this step.
    lon = std::remainder(lon, kTwoPi);
    if (lon <= -kPi) lon += kTwoPi;
  }
  return lon;
}

// The compiler turns the pair into one sincos call.
inline void SinCos(double x, double& s, double& c) {
  s = std::sin(x);
  c = std::cos(x);
}

// √(a² + b²) without squaring a number beyond the range of a double: a point
// 1e-200 m from the centre or 1e200 m away is a point like any other.
inline double Length(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  // Outside this range, squaring could overflow or underflow, so both parts are scaled by the
  // larger one. For a=3e200 and b=4e200, m=4e200, ra=0.75 and rb=1, giving 4e200·1.25 = 5e200.
  if (m > 1e-150 && m < 1e150) [[likely]]
    return std::sqrt(a * a + b * b);
  // Zero returns 0, and an infinite part returns infinity without dividing by it.
  if (m == 0 || !std::isfinite(m)) return m;
  const double ra = a / m, rb = b / m;
  return m * std::sqrt(ra * ra + rb * rb);
}

// A geocentric point with a coordinate that is not a number.
inline bool IsNaN(const TGIS_Point3& p) { return std::isnan(p.X) || std::isnan(p.Y) || std::isnan(p.Z); }

// The reason a geodetic point marked on input fails with.
void FailGeodetic(TGIS_TransformResult& r, std::size_t i, const TGIS_Point3& p) {
  // The latitude is reported first: a point with both parts NaN fails on its latitude.
  if (std::isnan(p.Y))
    r.Fail(i, TGIS_TransformFault::Latitude, p.Y);
  else
    r.Fail(i, TGIS_TransformFault::Longitude, p.X);
}

// Geodetic coordinates that the geocentric formulas take; otherwise the
// reason (latitude first).
TGIS_TransformFault GeocentricRange(const TGIS_Point3& p) {
  // The tests are written negated so that a NaN coordinate fails its range.
  if (!(p.Y >= -kHalfPi && p.Y <= kHalfPi)) return TGIS_TransformFault::Latitude;
  if (!(p.X >= -kPi && p.X <= kPi)) return TGIS_TransformFault::Longitude;
  return TGIS_TransformFault::None;
}

void Fail(TGIS_TransformResult& r, const TGIS_PointArray& points, std::size_t i, TGIS_TransformFault fault,
          const TGIS_Point3& p) {
  double value = p.X;
  // The reported value is Y for latitude and northing faults and X for all others. In both cases
  // the point is then marked.
  if (fault == TGIS_TransformFault::Latitude || fault == TGIS_TransformFault::Northing) value = p.Y;
  r.Fail(i, fault, value);
  points.Mark(i);
}

// Stores P as point I of Points, or marks the point failed when the formulas
// gave no number (In is the point as it came).
inline void Store(TGIS_TransformResult& r, const TGIS_PointArray& points, std::size_t i, const TGIS_Point3& p,
                  const TGIS_Point3& in) {
  // Only X and Y are checked: a NaN height alone is stored like any other value.
  if (std::isnan(p.X) || std::isnan(p.Y)) [[unlikely]] {
    r.Fail(i, TGIS_TransformFault::Coordinate, in.X);
    points.Mark(i);
    return;
  }
  points.Set(i, p);
}

// The standard Molodensky formula between two ellipsoids, its constants
// taken once for a whole array.
class MolodenskyStep {
 public:
  MolodenskyStep(const TGIS_Ellipsoid& source, const TGIS_Ellipsoid& target, double dx, double dy, double dz)
      : dx_(dx), dy_(dy), dz_(dz) {
    const long double f = source.Flattening;
    // The source's squared eccentricity is e² = 2f − f². The target's flattening is taken from its
    // semi-axes as (a − b)/a.
    const long double e2 = 2 * f - f * f;
    a_ = static_cast<double>(source.SemiMajor);
    f_ = static_cast<double>(f);
    e2_ = static_cast<double>(e2);
    ep2_ = static_cast<double>(e2 / (1 - e2));
    da_ = static_cast<double>(target.SemiMajor - source.SemiMajor);
    df_ = static_cast<double>((target.SemiMajor - target.SemiMinor) / target.SemiMajor - f);
  }

  void Shift(TGIS_Point3& p) const {
    const double lon = p.X;
    const double lat = p.Y;
    const double h = p.Z;
    // The result is built from the unwrapped lon and then wrapped, so only the sines and cosines
    // use the folded value.
    const double lonR = lon > kPi ? lon - kTwoPi : lon;  // for the sines and cosines only
    double sinLat, cosLat, sinLon, cosLon;
    SinCos(lat, sinLat, cosLat);
    SinCos(lonR, sinLon, cosLon);
    const double w2 = 1 - e2_ * sinLat * sinLat;
    const double w = std::sqrt(w2);
    // rn is the radius of curvature in the prime vertical and rm the radius in the meridian, both
    // at this latitude.
    const double rn = a_ / w;
    const double rm = a_ * (1 - e2_) / (w2 * w);
    const double sinLat2 = sinLat * sinLat;
    const double dLat = (cosLat * dz_ - sinLat * cosLon * dx_ - sinLat * sinLon * dy_ +
                         da_ * e2_ * sinLat * cosLat / w +
                         df_ * sinLat * cosLat * (2 * rn + ep2_ * rm * sinLat2) * (1 - f_)) /
                        (rm + h);
    const double dLon = (-sinLon * dx_ + cosLon * dy_) / ((rn + h) * cosLat);
    const double dH =
        cosLat * cosLon * dx_ + cosLat * sinLon * dy_ + sinLat * dz_ - w * da_ + df_ * (1 - f_) * a_ / w * sinLat2;
    p = {WrapLongitude(lon + dLon), lat + dLat, h + dH};
  }

 private:
  double a_, f_, e2_, ep2_, da_, df_;
  double dx_, dy_, dz_;
};

// The fixed WGS 72 <-> WGS 84 formula; Sign is +1 towards WGS 84, -1 back.
TGIS_Point3 ShiftWGS72(const TGIS_Point3& in, int sign) {
  // The source and target ellipsoids swap with Sign, so the same formula serves both directions.
  const TGIS_Ellipsoid* e84 = GetWGS84Ellipsoid();
  const TGIS_Ellipsoid* e72 = GetWGS72Ellipsoid();
  const TGIS_Ellipsoid* from = sign > 0 ? e72 : e84;
  const TGIS_Ellipsoid* to = sign > 0 ? e84 : e72;
  const long double da = to->SemiMajor - from->SemiMajor;
  const long double df = to->Flattening - from->Flattening;
  const long double a = from->SemiMajor;
  const long double lat = in.Y;
  const long double sinLat = std::sin(in.Y);
  const long double dLat =
      (sign * 4.5L * std::cos(in.Y) / (a * kArcSecond) + df * std::sin(2 * in.Y) / kArcSecond) / kArcSecondsPerRadian;
  const long double dLon = sign * 2.685867793346782e-6L;
  const long double dH = sign * 4.5L * sinLat + a * df * sinLat * sinLat - da + sign * 1.4L;
  return {WrapLongitude(static_cast<double>(in.X + dLon)), static_cast<double>(lat + dLat),
          static_cast<double>(in.Z + dH)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Arrays and their outcome

void TGIS_PointArray::Mark(std::size_t i) const {
  // A marked point has NaN in every coordinate. IsMarked tests only X and Y, because an array may
  // carry no Z.
  XAt(i) = kNaN;
  YAt(i) = kNaN;
  SetZ(i, kNaN);
}

bool TGIS_PointArray::IsMarked(std::size_t i) const { return std::isnan(XAt(i)) || std::isnan(YAt(i)); }

void TGIS_TransformResult::RaiseFirst() const {
  // Does nothing when no point failed. Otherwise it throws the error for the recorded fault,
  // passing FaultValue as text, or as an int for zones. Coordinate faults and any other value fall
  // through to the general coordinate error.
  if (Failed == 0) return;
  switch (Fault) {
    case TGIS_TransformFault::Latitude:
      throw EGIS_Exception(GIS_RS_ERR_LATITUDE_INVALID, GisFloatToStr(FaultValue), 0);
    case TGIS_TransformFault::Longitude:
      throw EGIS_Exception(GIS_RS_ERR_LONGITUDE_INVALID, GisFloatToStr(FaultValue), 0);
    case TGIS_TransformFault::Easting:
      throw EGIS_Exception(GIS_RS_ERR_EASTING_INVALID, GisFloatToStr(FaultValue), 0);
    case TGIS_TransformFault::Northing:
      throw EGIS_Exception(GIS_RS_ERR_NORTHING_INVALID, GisFloatToStr(FaultValue), 0);
    case TGIS_TransformFault::OutsideDatum:
      throw EGIS_Exception(GIS_RS_ERR_COORDINATES_INVALID);
    case TGIS_TransformFault::NotSolvable:
      throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
    case TGIS_TransformFault::Zone:
      throw EGIS_Exception(GIS_RS_ERR_ZONE_INVALID, std::string(), static_cast<int>(FaultValue));
    case TGIS_TransformFault::Coordinate:
    case TGIS_TransformFault::None:
      break;
  }
  throw EGIS_Exception(GIS_RS_ERR_COORIDINATE_INVALID, GisFloatToStr(FaultValue), 0);
}

// ---------------------------------------------------------------------------
// Ellipsoids

void TGIS_Ellipsoid::Derive(long double semiMajor, long double flattening) {
  SemiMajor = semiMajor;
  Flattening = flattening;
  // b = a − f·a. For a = 6378137 and f = 1/298.257223563, b is about 6356752.314. Both
  // eccentricities come from the squared axes.
  SemiMinor = semiMajor - flattening * semiMajor;
  SemiMajor2 = SemiMajor * SemiMajor;
  SemiMinor2 = SemiMinor * SemiMinor;
  Eccentricity2 = (SemiMajor2 - SemiMinor2) / SemiMajor2;
  Eccentricity = std::sqrt(Eccentricity2);
  SecondEccentricity2 = (SemiMajor2 - SemiMinor2) / SemiMinor2;
  SecondEccentricity = std::sqrt(SecondEccentricity2);
  a_ = static_cast<double>(SemiMajor);
  b_ = static_cast<double>(SemiMinor);
  e2_ = static_cast<double>(Eccentricity2);
  ep2_ = static_cast<double>(SecondEccentricity2);
  // A flattening of 1 makes b zero, and the ratio falls back to 1 there to avoid dividing by zero.
  aOverB_ = SemiMinor > 0 ? static_cast<double>(SemiMajor / SemiMinor) : 1.0;
}

void TGIS_Ellipsoid::ToGeocentric(TGIS_Point3& p) const {
  double sinLat, cosLat, sinLon, cosLon;
  SinCos(p.Y, sinLat, cosLat);
  SinCos(p.X, sinLon, cosLon);
  const double h = p.Z;
  // rn is the prime-vertical radius. The Z formula uses (1 − e²)·rn, so points on the ellipsoid
  // land on its surface.
  const double rn = a_ / std::sqrt(1 - e2_ * sinLat * sinLat);
  p = {(rn + h) * cosLat * cosLon, (rn + h) * cosLat * sinLon, ((1 - e2_) * rn + h) * sinLat};
}

void TGIS_Ellipsoid::ToGeodetic(TGIS_Point3& p) const {
  const double x = p.X;
  const double y = p.Y;
  const double z = p.Z;
  double lon = 0;
  double lat = 0;
  bool onAxis = false;
  // A point on the polar axis has no longitude, so 0 is used, and its latitude is fixed at ±π/2.
  // The centre gets the north pole with a height of −b.
  if (x != 0) {
    lon = std::atan2(y, x);
  } else if (y > 0) {
    lon = kHalfPi;
  } else if (y < 0) {
    lon = -kHalfPi;
  } else {
    onAxis = true;
    if (z > 0) {
      lat = kHalfPi;
    } else if (z < 0) {
      lat = -kHalfPi;
    } else {  // the centre of the earth
      p = {0.0, kHalfPi, -b_};
      return;
    }
  }

  // Bowring's formula, one step from the parametric latitude tan β = a·Z / (b·W):
  // within a tenth of a millimetre of the exact solution up to 100 km above
  // the ellipsoid.
  const double w = Length(x, y);
  const double t0 = aOverB_ * z;
  const double s0 = Length(t0, w);
  const double sinB0 = t0 / s0;
  const double cosB0 = w / s0;
  const double t1 = z + b_ * ep2_ * sinB0 * sinB0 * sinB0;
  const double sum = w - a_ * e2_ * cosB0 * cosB0 * cosB0;
  const double s1 = Length(t1, sum);
  // s1 is 0 only at one circle some 43 km from the centre; any latitude serves there.
  const double sinLat1 = s1 != 0 ? t1 / s1 : 0;
  const double cosLat1 = s1 != 0 ? sum / s1 : 1;
  const double rn = a_ / std::sqrt(1 - e2_ * sinLat1 * sinLat1);
  double h;
  // Away from the poles the height comes from the horizontal distance; near them, where cos φ is
  // small, it comes from Z, which keeps the division well conditioned.
  if (cosLat1 >= kCos67p5)
    h = w / cosLat1 - rn;
  else if (cosLat1 <= -kCos67p5)
    h = w / -cosLat1 - rn;
  else
    h = z / sinLat1 + rn * (e2_ - 1);
  // On the axis the latitude set above is kept. Otherwise sinLat1/cosLat1 gives the latitude, and
  // a zero cosine gives ±π/2 by the sign of the sine.
  if (!onAxis) lat = cosLat1 != 0 ? std::atan(sinLat1 / cosLat1) : std::copysign(kHalfPi, sinLat1);
  p = {lon, lat, h};
}

TGIS_TransformResult TGIS_Ellipsoid::GeodeticToGeocentric(TGIS_PointArray points) const {
  // Geocentric output needs three coordinates, so an array without Z is only allowed when it is
  // empty.
  ORV_ASSERT(points.Z || points.Count == 0, "geocentric points need their Z");
  TGIS_TransformResult r;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    if (const TGIS_TransformFault fault = GeocentricRange(in); fault != TGIS_TransformFault::None) [[unlikely]] {
      Fail(r, points, i, fault, in);
      continue;
    }
    TGIS_Point3 p = in;
    ToGeocentric(p);
    Store(r, points, i, p, in);
  }
  return r;
}

TGIS_TransformResult TGIS_Ellipsoid::GeocentricToGeodetic(TGIS_PointArray points) const {
  TGIS_TransformResult r;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    if (IsNaN(in)) [[unlikely]] {
      // A NaN in any of the three coordinates fails the point, with NaN as the reported value.
      Fail(r, points, i, TGIS_TransformFault::Coordinate, {kNaN, kNaN, kNaN});
      continue;
    }
    TGIS_Point3 p = in;
    ToGeodetic(p);
    Store(r, points, i, p, in);
  }
  return r;
}

void TGIS_Ellipsoid::GeodeticToGeocentric(const TGIS_Point3& in, TGIS_Point3& out) const {
  TGIS_Point3 p = in;
  // The point is converted on a copy, so out keeps its old value when the call throws.
  GeodeticToGeocentric(TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

void TGIS_Ellipsoid::GeocentricToGeodetic(const TGIS_Point3& in, TGIS_Point3& out) const {
  TGIS_Point3 p = in;
  GeocentricToGeodetic(TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

template <class T>
int TGIS_CodeList<T>::IndexOf(std::string_view code) const {
  // Returns -1 when no item has the code.
  const auto [index, found] = Locate(items_, code);
  return found ? static_cast<int>(index) : -1;
}

template <class T>
T* TGIS_CodeList<T>::Slot(std::string_view code) {
  // A missing code gets a new empty item at its sorted position. An existing item is returned as
  // it is, for the caller to overwrite.
  const auto [index, found] = Locate(items_, code);
  if (!found) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::unique_ptr<T>(new T));
    items_[index]->Code = code;
    // Every later position moved.
    wgs84_ = IndexOf(wgs84Code_);
    wgs72_ = IndexOf(wgs72Code_);
  }
  return items_[index].get();
}

// The template members are defined in this file, so both list types the program uses are
// instantiated here.
template class TGIS_CodeList<TGIS_Ellipsoid>;
template class TGIS_CodeList<TGIS_Datum>;

TGIS_EllipsoidList::TGIS_EllipsoidList() : TGIS_CodeList("WE", "WD") {}

TGIS_Ellipsoid* TGIS_EllipsoidList::AddEllipsoid(std::string_view code, std::string_view description,
                                                 long double semiMajor, long double inverseFlattening) {
  // An inverse flattening of 0 or infinity means a sphere, with f = 0. For example, 298.257223563
  // gives f ≈ 0.0033528.
  const long double f = (inverseFlattening == 0 || std::isinf(inverseFlattening)) ? 0 : 1 / inverseFlattening;
  return Put(code, description, semiMajor, f);
}

TGIS_Ellipsoid* TGIS_EllipsoidList::Put(std::string_view code, std::string_view description, long double semiMajor,
                                        long double flattening) {
  // Putting an existing code again overwrites its description and every derived value in place.
  TGIS_Ellipsoid* e = Slot(code);
  e->Code = code;
  e->Description = description;
  e->Derive(semiMajor, flattening);
  return e;
}


const TGIS_Ellipsoid* GetWGS84Ellipsoid() {
  const TGIS_EllipsoidList& list = GisEllipsoidList();
  return list.GetByIndex(list.wgs84_);
}

const TGIS_Ellipsoid* GetWGS72Ellipsoid() {
  const TGIS_EllipsoidList& list = GisEllipsoidList();
  return list.GetByIndex(list.wgs72_);
}

// ---------------------------------------------------------------------------
// The lists

void BuildDatumTables() {
  // Both lists are rebuilt if either one is missing, so they always come from the same catalogue
  // run.
  if (gDatums && gEllipsoids) return;
  gDatums = std::make_unique<TGIS_DatumList>();
  gEllipsoids = std::make_unique<TGIS_EllipsoidList>();
  GisFillDatumCatalogue(*gDatums, *gEllipsoids);
}

TGIS_EllipsoidList& GisEllipsoidList() {
  if (!gEllipsoids) BuildDatumTables();
  return *gEllipsoids;
}

TGIS_DatumList& GisDatumList() {
  if (!gDatums) BuildDatumTables();
  return *gDatums;
}

namespace {
// The tables exist from start-up on.
const bool kTablesBuilt = (BuildDatumTables(), true);
}  // namespace

// ---------------------------------------------------------------------------
// Datums

const TGIS_Ellipsoid* TGIS_Datum::GetEllipsoid() const {
  // Throws when the datum names an ellipsoid code that the list does not hold.
  if (const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(Ellipsoid)) return e;
  throw EGIS_Exception(GIS_RS_ERR_ELLIPSOID_NOEXIST, Ellipsoid, 0);
}

bool TGIS_Datum::IsValid(const TGIS_Point3& point) const {
  // Example: for a box from 169° to 199°, a point at -170° fails the first test, but -170° + 360°
  // = 190° lies inside the box.
  const auto inBox = [this](double lon) { return lon >= Validity.XMin && lon <= Validity.XMax; };
  // A box that runs past the antimeridian (the Aleutians: 169° to 199°) is
  // given in longitudes beyond ±180°; a longitude in the usual form is also
  // compared in the box's own form there.
  const bool lonValid = inBox(point.X) || (Validity.XMax > kPi && inBox(point.X + kTwoPi)) ||
                        (Validity.XMin < -kPi && inBox(point.X - kTwoPi));
  return lonValid && point.Y >= Validity.YMin && point.Y <= Validity.YMax;
}

void TGIS_Datum::CheckValidity(const TGIS_Point3& point) const {
  if (!IsValid(point)) throw EGIS_Exception(GIS_RS_ERR_COORDINATES_INVALID);
}

namespace {

// Points marked on input stay marked and count as failed; every other point
// is left as it is.
void PassThrough(const TGIS_PointArray& points, TGIS_TransformResult& r, bool geodetic) {
  // Geodetic points count as marked when X or Y is NaN, and geocentric points when any coordinate
  // is.
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 p = points.Get(i);
    if (geodetic && (std::isnan(p.X) || std::isnan(p.Y))) [[unlikely]] {
      FailGeodetic(r, i, p);
      points.Mark(i);
    } else if (!geodetic && IsNaN(p)) [[unlikely]] {
      r.Fail(i, TGIS_TransformFault::Coordinate, kNaN);
      points.Mark(i);
    }
  }
}

}  // namespace

// The translation (and for seven parameters the rotations and scale) of a
// geocentric point to WGS 84 (Sign +1) or back (-1); methods 2 and 3.
void TGIS_Datum::ShiftGeocentric(TGIS_Point3& p, int sign) const {
  // The Molodensky method only translates here. Sign −1 subtracts the same deltas.
  if (Method == gisDatumMethodMolodensky) {
    p = {p.X + sign * DeltaX, p.Y + sign * DeltaY, p.Z + sign * DeltaZ};
    return;
  }
  // Rotations of the coordinate frame, small-angle form.
  const double x = p.X, y = p.Y, z = p.Z;
  p = {x + sign * (DeltaX + RotationZ * y - RotationY * z + Scale * x),
       y + sign * (DeltaY - RotationZ * x + RotationX * z + Scale * y),
       z + sign * (DeltaZ + RotationY * x - RotationX * y + Scale * z)};
}

TGIS_TransformResult TGIS_Datum::GeocentricToWGS84(TGIS_PointArray points) const {
  return GeocentricShift(points, +1);
}

TGIS_TransformResult TGIS_Datum::GeocentricFromWGS84(TGIS_PointArray points) const {
  return GeocentricShift(points, -1);
}

TGIS_TransformResult TGIS_Datum::GeocentricShift(TGIS_PointArray points, int sign) const {
  TGIS_TransformResult r;
  // Only these three methods shift points; every other method number passes the array through.
  switch (Method) {
    case gisDatumMethodWGS72:
    case gisDatumMethodMolodensky:
    case gisDatumMethodHelmert:
      break;
    default:  // WGS 84 itself, and methods that shift nothing
      PassThrough(points, r, false);
      return r;
  }
  const TGIS_Ellipsoid* e72 = GetWGS72Ellipsoid();
  const TGIS_Ellipsoid* e84 = GetWGS84Ellipsoid();
  const TGIS_Ellipsoid* from = sign > 0 ? e72 : e84;
  const TGIS_Ellipsoid* to = sign > 0 ? e84 : e72;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    if (IsNaN(in)) [[unlikely]] {
      Fail(r, points, i, TGIS_TransformFault::Coordinate, {kNaN, kNaN, kNaN});
      continue;
    }
    TGIS_Point3 p = in;
    // The WGS 72 shift is a geodetic formula, so the point is converted to geodetic form first and
    // checked against the datum's box there. The shifted result must be in range before it becomes
    // geocentric again.
    if (Method == gisDatumMethodWGS72) {
      // Through geodetic coordinates and the fixed formula.
      from->ToGeodetic(p);
      if (!IsValid(p)) {
        Fail(r, points, i, TGIS_TransformFault::OutsideDatum, p);
        continue;
      }
      p = ShiftWGS72(p, sign);
      if (const TGIS_TransformFault fault = GeocentricRange(p); fault != TGIS_TransformFault::None) {
        Fail(r, points, i, fault, p);
        continue;
      }
      to->ToGeocentric(p);
    } else {
      ShiftGeocentric(p, sign);
    }
    Store(r, points, i, p, in);
  }
  return r;
}

TGIS_TransformResult TGIS_Datum::GeodeticToWGS84(TGIS_PointArray points) const {
  return GeodeticShift(points, +1);
}

TGIS_TransformResult TGIS_Datum::GeodeticFromWGS84(TGIS_PointArray points) const {
  return GeodeticShift(points, -1);
}

TGIS_TransformResult TGIS_Datum::GeodeticShift(TGIS_PointArray points, int sign) const {
  TGIS_TransformResult r;
  switch (Method) {
    case gisDatumMethodWGS72:
      for (std::size_t i = 0; i < points.Count; ++i) {
        const TGIS_Point3 in = points.Get(i);
        // A NaN coordinate fails every comparison in IsValid, so a point marked on input fails
        // here as OutsideDatum.
        if (!IsValid(in)) {
          Fail(r, points, i, TGIS_TransformFault::OutsideDatum, in);
          continue;
        }
        Store(r, points, i, ShiftWGS72(in, sign), in);
      }
      return r;
    case gisDatumMethodMolodensky:
    case gisDatumMethodHelmert:
      break;
    default:  // WGS 84 itself, and methods that shift nothing
      PassThrough(points, r, true);
      return r;
  }

  // Throws if the datum's ellipsoid is not in the catalogue.
  const TGIS_Ellipsoid* own = GetEllipsoid();
  const TGIS_Ellipsoid* wgs84 = GetWGS84Ellipsoid();
  const TGIS_Ellipsoid& from = sign > 0 ? *own : *wgs84;
  const TGIS_Ellipsoid& to = sign > 0 ? *wgs84 : *own;
  // The step is built for Helmert too, where it is never used. The deltas carry the sign, so one
  // step serves both directions.
  const MolodenskyStep molodensky(from, to, sign * DeltaX, sign * DeltaY, sign * DeltaZ);
  // Seven parameters go through geocentric coordinates everywhere, so that
  // their rotations and scale act; three near the poles only.
  const double molodenskyLimit = Method == gisDatumMethodMolodensky ? kMolodenskyLimit : -1.0;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    // A NaN latitude or longitude makes IsValid false, so marked points fail here as OutsideDatum.
    if (!IsValid(in)) [[unlikely]] {
      Fail(r, points, i, TGIS_TransformFault::OutsideDatum, in);
      continue;
    }
    TGIS_Point3 p = in;
    if (std::fabs(p.Y) <= molodenskyLimit) {
      molodensky.Shift(p);
    } else {
      if (const TGIS_TransformFault fault = GeocentricRange(p); fault != TGIS_TransformFault::None) {
        Fail(r, points, i, fault, p);
        continue;
      }
      from.ToGeocentric(p);
      ShiftGeocentric(p, sign);
      to.ToGeodetic(p);
      // The longitude is wrapped to (-π, π], so -π from atan2 comes back as π.
      p.X = WrapLongitude(p.X);
    }
    Store(r, points, i, p, in);
  }
  return r;
}

// One point each: the array call on a copy, its error raised, Out untouched
// on failure (and for methods beyond the four known ones).
template <typename Shift>
static void ShiftOnePoint(const TGIS_Datum& datum, const TGIS_Point3& in, TGIS_Point3& out, Shift shift) {
  // For method numbers above gisDatumMethodHelmert the call returns without touching out and
  // without raising anything.
  if (datum.Method > gisDatumMethodHelmert) return;
  TGIS_Point3 p = in;
  shift(TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

void TGIS_Datum::GeodeticToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  ShiftOnePoint(*this, in, out, [this](TGIS_PointArray a) { return GeodeticShift(a, +1); });
}

void TGIS_Datum::GeodeticFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  ShiftOnePoint(*this, in, out, [this](TGIS_PointArray a) { return GeodeticShift(a, -1); });
}

void TGIS_Datum::GeocentricToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  ShiftOnePoint(*this, in, out, [this](TGIS_PointArray a) { return GeocentricShift(a, +1); });
}

void TGIS_Datum::GeocentricFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  ShiftOnePoint(*this, in, out, [this](TGIS_PointArray a) { return GeocentricShift(a, -1); });
}

// No validity box applies here; only NaN inputs fail before the shift.
TGIS_TransformResult MolodenskyShift(TGIS_PointArray points, const TGIS_Ellipsoid& source,
                                     const TGIS_Ellipsoid& target, double dx, double dy, double dz) {
  const MolodenskyStep step(source, target, dx, dy, dz);
  TGIS_TransformResult r;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    if (std::isnan(in.X) || std::isnan(in.Y)) [[unlikely]] {
      FailGeodetic(r, i, in);
      points.Mark(i);
      continue;
    }
    TGIS_Point3 p = in;
    step.Shift(p);
    Store(r, points, i, p, in);
  }
  return r;
}

void MolodenskyShift(const TGIS_Point3& in, const TGIS_Ellipsoid& source, const TGIS_Ellipsoid& target, double dx,
                     double dy, double dz, TGIS_Point3& out) {
  TGIS_Point3 p = in;
  MolodenskyShift(TGIS_PointArray(&p, 1), source, target, dx, dy, dz).RaiseFirst();
  out = p;
}

TGIS_DatumList::TGIS_DatumList() : TGIS_CodeList("WGE", "WGD") {}

TGIS_Datum* TGIS_DatumList::AddDatum(std::uint8_t method, std::string_view code, std::string_view description,
                                     std::string_view ellipsoid, double p1, double p2, double p3, double p4, double p5,
                                     double p6, double p7, double p8, double p9, double p10) {
  TGIS_Datum d;
  d.Method = method;
  d.Code = code;
  d.Description = description;
  d.Ellipsoid = ellipsoid;
  // By default a datum covers the whole globe at a scale of 1. Methods other than the two below
  // keep only their code, description and ellipsoid.
  d.Validity = {-std::numbers::pi, -kHalfPi, std::numbers::pi, kHalfPi};
  d.Scale = 1.0;
  if (method == gisDatumMethodMolodensky) {
    d.DeltaX = p1;
    d.SigmaX = p2;
    d.DeltaY = p3;
    d.SigmaY = p4;
    d.DeltaZ = p5;
    d.SigmaZ = p6;
    // The parameters come interleaved as delta and sigma for X, Y and Z. p7 and p8 bound the
    // latitude and p9 and p10 the longitude, all in degrees and converted to radians.
    d.Validity = {p9 * kDegree, p7 * kDegree, p10 * kDegree, p8 * kDegree};
  } else if (method == gisDatumMethodHelmert) {
    d.DeltaX = p1;
    d.DeltaY = p2;
    d.DeltaZ = p3;
    // The rotations come in arc-seconds and are stored in radians. The scale p7 is stored as
    // given.
    d.RotationX = p4 / kArcSecondsPerRadian;
    d.RotationY = p5 / kArcSecondsPerRadian;
    d.RotationZ = p6 / kArcSecondsPerRadian;
    d.Scale = p7;
  }

  // The whole datum is copied over the slot, so adding a code again replaces its earlier entry
  // completely.
  TGIS_Datum* target = Slot(code);
  *target = d;
  return target;
}

TGIS_Datum* TGIS_DatumList::GetDefaultDatum() {
  // Reads the global list rather than this object, so every list returns the same default datum.
  const TGIS_DatumList& list = GisDatumList();
  return list.GetByIndex(list.wgs84_);
}
