#include "GisDatums.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "GisResource.h"

void GisFillDatumCatalogue(TGIS_DatumList& datums, TGIS_EllipsoidList& ellipsoids);

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr double kHalfPi = std::numbers::pi / 2;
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
constexpr long double kCos67p5 = 0.3826834323650898L;
// Scales Z for the first latitude guess of the geocentric solution.
constexpr long double kHeightFactor = 1.0026L;

// Sines, cosines and their inverses are taken in double precision: the angles
// arrive as 64-bit values, and the 80-bit functions of this platform cost about
// ten times as much without changing a 64-bit result. The arithmetic around
// them stays in extended precision.
long double Sin(long double x) { return std::sin(static_cast<double>(x)); }
long double Cos(long double x) { return std::cos(static_cast<double>(x)); }
long double Atan(long double x) { return std::atan(static_cast<double>(x)); }
long double Atan2(long double y, long double x) {
  return std::atan2(static_cast<double>(y), static_cast<double>(x));
}

std::unique_ptr<TGIS_EllipsoidList> gEllipsoids;
std::unique_ptr<TGIS_DatumList> gDatums;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Letter case ignored (codes are plain ASCII).
int CompareCodes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The position where Code is or would be inserted, and whether it is there.
template <class Items>
std::pair<std::size_t, bool> Locate(const Items& items, std::string_view code) {
  const auto it = std::lower_bound(items.begin(), items.end(), code,
                                   [](const auto& item, std::string_view c) { return CompareCodes(item->Code, c) < 0; });
  const auto index = static_cast<std::size_t>(it - items.begin());
  return {index, it != items.end() && CompareCodes((*it)->Code, code) == 0};
}

// Into (-π, π].
long double WrapLongitude(long double lon) {
  if (lon > kPi || lon <= -kPi) {
    lon = std::remainder(lon, 2 * kPi);
    if (lon <= -kPi) lon += 2 * kPi;
  }
  return lon;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ellipsoids

void TGIS_Ellipsoid::Derive(long double semiMajor, long double flattening) {
  SemiMajor = semiMajor;
  Flattening = flattening;
  SemiMinor = semiMajor - flattening * semiMajor;
  SemiMajor2 = SemiMajor * SemiMajor;
  SemiMinor2 = SemiMinor * SemiMinor;
  Eccentricity2 = (SemiMajor2 - SemiMinor2) / SemiMajor2;
  Eccentricity = std::sqrt(Eccentricity2);
  SecondEccentricity2 = (SemiMajor2 - SemiMinor2) / SemiMinor2;
  SecondEccentricity = std::sqrt(SecondEccentricity2);
}

void TGIS_Ellipsoid::GeodeticToGeocentric(const TGIS_Point3& in, TGIS_Point3& out) const {
  if (!(in.Y >= -kHalfPi && in.Y <= kHalfPi))
    throw EGIS_Exception(GIS_RS_ERR_LATITUDE_INVALID, GisFloatToStr(in.Y), 0);
  if (!(in.X >= -std::numbers::pi && in.X <= std::numbers::pi))
    throw EGIS_Exception(GIS_RS_ERR_LONGITUDE_INVALID, GisFloatToStr(in.X), 0);
  const long double lon = in.X;
  const long double lat = in.Y;
  const long double h = in.Z;
  const long double sinLat = Sin(lat);
  const long double cosLat = Cos(lat);
  const long double rn = SemiMajor / std::sqrt(1 - Eccentricity2 * sinLat * sinLat);
  out.X = static_cast<double>((rn + h) * cosLat * Cos(lon));
  out.Y = static_cast<double>((rn + h) * cosLat * Sin(lon));
  out.Z = static_cast<double>(((1 - Eccentricity2) * rn + h) * sinLat);
}

void TGIS_Ellipsoid::GeocentricToGeodetic(const TGIS_Point3& in, TGIS_Point3& out) const {
  const long double x = in.X;
  const long double y = in.Y;
  const long double z = in.Z;
  long double lon = 0;
  long double lat = 0;
  bool onAxis = false;
  if (x != 0) {
    lon = Atan2(y, x);
  } else if (y > 0) {
    lon = kPi / 2;
  } else if (y < 0) {
    lon = -kPi / 2;
  } else {
    onAxis = true;
    if (z > 0) {
      lat = kPi / 2;
    } else if (z < 0) {
      lat = -kPi / 2;
    } else {  // the centre of the earth
      out = {0.0, kHalfPi, static_cast<double>(-SemiMinor)};
      return;
    }
  }

  const long double w = std::sqrt(x * x + y * y);
  const long double t0 = kHeightFactor * z;
  const long double s0 = std::sqrt(t0 * t0 + w * w);
  const long double sinB0 = t0 / s0;
  const long double cosB0 = w / s0;
  const long double t1 = z + SemiMinor * SecondEccentricity2 * sinB0 * sinB0 * sinB0;
  const long double sum = w - SemiMajor * Eccentricity2 * cosB0 * cosB0 * cosB0;
  const long double s1 = std::sqrt(t1 * t1 + sum * sum);
  // s1 is 0 only at one circle some 43 km from the centre; any latitude serves there.
  const long double sinLat1 = s1 != 0 ? t1 / s1 : 0;
  const long double cosLat1 = s1 != 0 ? sum / s1 : 1;
  const long double rn = SemiMajor / std::sqrt(1 - Eccentricity2 * sinLat1 * sinLat1);
  long double h;
  if (cosLat1 >= kCos67p5)
    h = w / cosLat1 - rn;
  else if (cosLat1 <= -kCos67p5)
    h = w / -cosLat1 - rn;
  else
    h = z / sinLat1 + rn * (Eccentricity2 - 1);
  if (!onAxis) lat = cosLat1 != 0 ? Atan(sinLat1 / cosLat1) : std::copysign(kPi / 2, sinLat1);

  out = {static_cast<double>(lon), static_cast<double>(lat), static_cast<double>(h)};
}

template <class T>
int TGIS_CodeList<T>::IndexOf(std::string_view code) const {
  const auto [index, found] = Locate(items_, code);
  return found ? static_cast<int>(index) : -1;
}

template <class T>
T* TGIS_CodeList<T>::Slot(std::string_view code) {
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

template class TGIS_CodeList<TGIS_Ellipsoid>;
template class TGIS_CodeList<TGIS_Datum>;

TGIS_EllipsoidList::TGIS_EllipsoidList() : TGIS_CodeList("WE", "WD") {}

TGIS_Ellipsoid* TGIS_EllipsoidList::AddEllipsoid(std::string_view code, std::string_view description,
                                                 long double semiMajor, long double inverseFlattening) {
  const long double f = (inverseFlattening == 0 || std::isinf(inverseFlattening)) ? 0 : 1 / inverseFlattening;
  return Put(code, description, semiMajor, f);
}

TGIS_Ellipsoid* TGIS_EllipsoidList::Put(std::string_view code, std::string_view description, long double semiMajor,
                                        long double flattening) {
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
  if (const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(Ellipsoid)) return e;
  throw EGIS_Exception(GIS_RS_ERR_ELLIPSOID_NOEXIST, Ellipsoid, 0);
}

void TGIS_Datum::CheckValidity(const TGIS_Point3& point) const {
  const auto inBox = [this](double lon) { return lon >= Validity.XMin && lon <= Validity.XMax; };
  // A box that runs past the antimeridian (the Aleutians: 169° to 199°) is
  // given in longitudes beyond ±180°; a longitude in the usual form is also
  // compared in the box's own form there.
  const bool lonValid = inBox(point.X) || (Validity.XMax > std::numbers::pi && inBox(point.X + 2 * std::numbers::pi)) ||
                        (Validity.XMin < -std::numbers::pi && inBox(point.X - 2 * std::numbers::pi));
  if (!(lonValid && point.Y >= Validity.YMin && point.Y <= Validity.YMax))
    throw EGIS_Exception(GIS_RS_ERR_COORDINATES_INVALID);
}

void TGIS_Datum::GeocentricToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  switch (Method) {
    case gisDatumMethodWGS84:
      out = in;
      break;
    case gisDatumMethodWGS72: {
      TGIS_Point3 g72, g84, c84;
      GetWGS72Ellipsoid()->GeocentricToGeodetic(in, g72);
      GeodeticToWGS84(g72, g84);
      GetWGS84Ellipsoid()->GeodeticToGeocentric(g84, c84);
      out = c84;
      break;
    }
    case gisDatumMethodMolodensky:
      out = {in.X + DeltaX, in.Y + DeltaY, in.Z + DeltaZ};
      break;
    case gisDatumMethodHelmert: {
      // Rotations of the coordinate frame, small-angle form.
      const long double x = in.X, y = in.Y, z = in.Z;
      out = {static_cast<double>(x + DeltaX + RotationZ * y - RotationY * z + Scale * x),
             static_cast<double>(y + DeltaY - RotationZ * x + RotationX * z + Scale * y),
             static_cast<double>(z + DeltaZ + RotationY * x - RotationX * y + Scale * z)};
      break;
    }
    default:
      break;
  }
}

void TGIS_Datum::GeocentricFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  switch (Method) {
    case gisDatumMethodWGS84:
      out = in;
      break;
    case gisDatumMethodWGS72: {
      TGIS_Point3 g84, g72, c72;
      GetWGS84Ellipsoid()->GeocentricToGeodetic(in, g84);
      GeodeticFromWGS84(g84, g72);
      GetWGS72Ellipsoid()->GeodeticToGeocentric(g72, c72);
      out = c72;
      break;
    }
    case gisDatumMethodMolodensky:
      out = {in.X - DeltaX, in.Y - DeltaY, in.Z - DeltaZ};
      break;
    case gisDatumMethodHelmert: {
      const long double x = in.X, y = in.Y, z = in.Z;
      out = {static_cast<double>(x - DeltaX - RotationZ * y + RotationY * z - Scale * x),
             static_cast<double>(y - DeltaY + RotationZ * x - RotationX * z - Scale * y),
             static_cast<double>(z - DeltaZ - RotationY * x + RotationX * y - Scale * z)};
      break;
    }
    default:
      break;
  }
}

namespace {

// The fixed WGS 72 <-> WGS 84 formula; Sign is +1 towards WGS 84, -1 back.
TGIS_Point3 ShiftWGS72(const TGIS_Point3& in, int sign) {
  const TGIS_Ellipsoid* e84 = GetWGS84Ellipsoid();
  const TGIS_Ellipsoid* e72 = GetWGS72Ellipsoid();
  const TGIS_Ellipsoid* from = sign > 0 ? e72 : e84;
  const TGIS_Ellipsoid* to = sign > 0 ? e84 : e72;
  const long double da = to->SemiMajor - from->SemiMajor;
  const long double df = to->Flattening - from->Flattening;
  const long double a = from->SemiMajor;
  const long double lat = in.Y;
  const long double sinLat = Sin(lat);
  const long double dLat =
      (sign * 4.5L * Cos(lat) / (a * kArcSecond) + df * Sin(2 * lat) / kArcSecond) / kArcSecondsPerRadian;
  const long double dLon = sign * 2.685867793346782e-6L;
  const long double dH = sign * 4.5L * sinLat + a * df * sinLat * sinLat - da + sign * 1.4L;
  return {static_cast<double>(WrapLongitude(in.X + dLon)), static_cast<double>(lat + dLat),
          static_cast<double>(in.Z + dH)};
}

}  // namespace

void TGIS_Datum::GeodeticToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  switch (Method) {
    case gisDatumMethodWGS84:
      out = in;
      return;
    case gisDatumMethodWGS72:
      CheckValidity(in);
      out = ShiftWGS72(in, +1);
      return;
    case gisDatumMethodMolodensky:
    case gisDatumMethodHelmert:
      break;
    default:
      return;
  }
  CheckValidity(in);
  const TGIS_Ellipsoid* own = GetEllipsoid();
  if (Method == gisDatumMethodMolodensky && std::fabs(in.Y) <= kMolodenskyLimit) {
    MolodenskyShift(in, *own, *GetWGS84Ellipsoid(), DeltaX, DeltaY, DeltaZ, out);
    return;
  }
  TGIS_Point3 c, c84, g84;
  own->GeodeticToGeocentric(in, c);
  GeocentricToWGS84(c, c84);
  GetWGS84Ellipsoid()->GeocentricToGeodetic(c84, g84);
  g84.X = static_cast<double>(WrapLongitude(g84.X));
  out = g84;
}

void TGIS_Datum::GeodeticFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const {
  switch (Method) {
    case gisDatumMethodWGS84:
      out = in;
      return;
    case gisDatumMethodWGS72:
      CheckValidity(in);
      out = ShiftWGS72(in, -1);
      return;
    case gisDatumMethodMolodensky:
    case gisDatumMethodHelmert:
      break;
    default:
      return;
  }
  CheckValidity(in);
  const TGIS_Ellipsoid* own = GetEllipsoid();
  if (Method == gisDatumMethodMolodensky && std::fabs(in.Y) <= kMolodenskyLimit) {
    MolodenskyShift(in, *GetWGS84Ellipsoid(), *own, -DeltaX, -DeltaY, -DeltaZ, out);
    return;
  }
  TGIS_Point3 c84, c, g;
  GetWGS84Ellipsoid()->GeodeticToGeocentric(in, c84);
  GeocentricFromWGS84(c84, c);
  own->GeocentricToGeodetic(c, g);
  g.X = static_cast<double>(WrapLongitude(g.X));
  out = g;
}

void MolodenskyShift(const TGIS_Point3& in, const TGIS_Ellipsoid& source, const TGIS_Ellipsoid& target, double dx,
                     double dy, double dz, TGIS_Point3& out) {
  const long double lon = in.X;
  const long double lat = in.Y;
  const long double h = in.Z;
  const long double a = source.SemiMajor;
  const long double f = source.Flattening;
  const long double e2 = 2 * f - f * f;
  const long double lonR = lon > kPi ? lon - 2 * kPi : lon;  // for the sines and cosines only

  const long double da = target.SemiMajor - a;
  const long double df = (target.SemiMajor - target.SemiMinor) / target.SemiMajor - f;
  const long double ep2 = e2 / (1 - e2);

  const long double sinLat = Sin(lat), cosLat = Cos(lat);
  const long double sinLon = Sin(lonR), cosLon = Cos(lonR);
  const long double w = std::sqrt(1 - e2 * sinLat * sinLat);
  const long double rn = a / w;
  const long double rm = a * (1 - e2) / (w * w * w);

  const long double dLat = (cosLat * dz - sinLat * cosLon * dx - sinLat * sinLon * dy + da * e2 * sinLat * cosLat / w +
                            df * sinLat * cosLat * (2 * rn + ep2 * rm * sinLat * sinLat) * (1 - f)) /
                           (rm + h);
  const long double dLon = (-sinLon * dx + cosLon * dy) / ((rn + h) * cosLat);
  const long double dH = cosLat * cosLon * dx + cosLat * sinLon * dy + sinLat * dz - w * da +
                         df * (1 - f) * a / w * sinLat * sinLat;

  out = {static_cast<double>(WrapLongitude(lon + dLon)), static_cast<double>(lat + dLat),
         static_cast<double>(h + dH)};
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
  d.Validity = {-std::numbers::pi, -kHalfPi, std::numbers::pi, kHalfPi};
  d.Scale = 1.0;
  if (method == gisDatumMethodMolodensky) {
    d.DeltaX = p1;
    d.SigmaX = p2;
    d.DeltaY = p3;
    d.SigmaY = p4;
    d.DeltaZ = p5;
    d.SigmaZ = p6;
    d.Validity = {p9 * kDegree, p7 * kDegree, p10 * kDegree, p8 * kDegree};
  } else if (method == gisDatumMethodHelmert) {
    d.DeltaX = p1;
    d.DeltaY = p2;
    d.DeltaZ = p3;
    d.RotationX = p4 / kArcSecondsPerRadian;
    d.RotationY = p5 / kArcSecondsPerRadian;
    d.RotationZ = p6 / kArcSecondsPerRadian;
    d.Scale = p7;
  }

  TGIS_Datum* target = Slot(code);
  *target = d;
  return target;
}

TGIS_Datum* TGIS_DatumList::GetDefaultDatum() {
  const TGIS_DatumList& list = GisDatumList();
  return list.GetByIndex(list.wgs84_);
}
