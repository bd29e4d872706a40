// "MER": Mercator on the ellipsoid (Snyder's forward formulas; the inverse by
// his series for the geodetic latitude from the conformal latitude).
#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
// Latitudes beyond ±89.75° are taken as ±89.75°: the northing grows without
// bound towards the pole.
constexpr double kLatitudeLimit = 1.5664330036649108;

// Sines, cosines and their inverses are taken in double precision: the angles
// arrive as 64-bit values, and the 80-bit functions of this platform cost about
// ten times as much without changing a 64-bit result. The arithmetic around
// them stays in extended precision.
long double Sin(long double x) { return std::sin(static_cast<double>(x)); }
long double Cos(long double x) { return std::cos(static_cast<double>(x)); }
long double Tan(long double x) { return std::tan(static_cast<double>(x)); }
long double Atan(long double x) { return std::atan(static_cast<double>(x)); }
long double Exp(long double x) { return std::exp(static_cast<double>(x)); }
long double Asinh(long double x) { return std::asinh(static_cast<double>(x)); }
long double Atanh(long double x) { return std::atanh(static_cast<double>(x)); }

}  // namespace

TGIS_ProjectionMercator::TGIS_ProjectionMercator() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionMercator::Clone() const {
  return std::make_unique<TGIS_ProjectionMercator>(*this);
}

std::string TGIS_ProjectionMercator::GetCode() const { return "MER"; }
std::string TGIS_ProjectionMercator::GetDescription() const { return "Mercator"; }

TGIS_ProjectionParameterSet TGIS_ProjectionMercator::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionMercator::Prepare() {
  TGIS_ProjectionAbstract::Prepare();

  const long double e4 = E2 * E2;
  const long double e6 = e4 * E2;
  const long double e8 = e6 * E2;
  C2_ = E2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
  C4_ = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
  C6_ = 7 * e6 / 120 + 81 * e8 / 1120;
  C8_ = 4279 * e8 / 161280;

  if (CentralMeridian > std::numbers::pi) CentralMeridian -= 2 * std::numbers::pi;

  const long double sinLat0 = std::sin(static_cast<long double>(OriginLatitude));
  ScaleFactor = static_cast<double>(std::cos(static_cast<long double>(OriginLatitude)) /
                                    std::sqrt(1 - E2 * sinLat0 * sinLat0));
  aK0_ = A * ScaleFactor;
  if (!(aK0_ > 0 && std::isfinite(aK0_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);

  // The corner of the map: half a turn from the central meridian, at the
  // latitude limit. The ranges are half widths around the false origin, so the
  // origin is taken off before the margin is added: taken off afterwards, a
  // false easting would cut off the eastings near the antimeridian.
  const TGIS_Point3 corner = Forward(CentralMeridian + std::numbers::pi, kLatitudeLimit, 0);
  ValidRangeX = std::fabs(corner.X - FalseEasting) * 1.01;
  ValidRangeY = (corner.Y - FalseNorthing) * 1.01;
}

void TGIS_ProjectionMercator::SetParameters(int zone, double centralMeridian, double originLatitude,
                                            double falseEasting, double falseNorthing, double standardParallel1,
                                            double standardParallel2, double scaleFactor, double longitudeOfCenter,
                                            double latitudeOfCenter, double azimuth, double longitudeOfPoint1,
                                            double latitudeOfPoint1, double longitudeOfPoint2,
                                            double latitudeOfPoint2) {
  WarningCount = 0;
  TGIS_ProjectionAbstract::SetParameters(zone, centralMeridian, originLatitude, falseEasting, falseNorthing,
                                         standardParallel1, standardParallel2, scaleFactor, longitudeOfCenter,
                                         latitudeOfCenter, azimuth, longitudeOfPoint1, latitudeOfPoint1,
                                         longitudeOfPoint2, latitudeOfPoint2);
  if (originLatitude < -kLatitudeLimit) {
    originLatitude = -kLatitudeLimit;
    AddWarning(GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  } else if (originLatitude > kLatitudeLimit) {
    originLatitude = kLatitudeLimit;
    AddWarning(GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  }
  if (centralMeridian < -std::numbers::pi) {
    centralMeridian = -std::numbers::pi;
    AddWarning(GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  } else if (centralMeridian > 2 * std::numbers::pi) {
    centralMeridian = 2 * std::numbers::pi;
    AddWarning(GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  }
  CentralMeridian = centralMeridian;
  OriginLatitude = originLatitude;
  FalseEasting = falseEasting;
  FalseNorthing = falseNorthing;
  Prepare();
}

long double TGIS_ProjectionMercator::Northing(long double lat) const {
  // ln(tan(π/4 + φ/2) · ((1 - e·sin φ)/(1 + e·sin φ))^(e/2)), as two terms.
  const long double sinLat = Sin(lat);
  return aK0_ * (Asinh(Tan(lat)) - E * Atanh(E * sinLat)) + FalseNorthing;
}

void TGIS_ProjectionMercator::Project(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  double lon = in.X;
  double lat = in.Y;
  if (lat < -kLatitudeLimit) {
    lat = -kLatitudeLimit;
    AddWarning(GIS_RS_ERR_LATITUDE_FIXED);
  } else if (lat > kLatitudeLimit) {
    lat = kLatitudeLimit;
    AddWarning(GIS_RS_ERR_LATITUDE_FIXED);
  }
  if (lon < -std::numbers::pi) {
    lon = -std::numbers::pi;
    AddWarning(GIS_RS_ERR_LONGITUDE_FIXED);
  } else if (lon > 2 * std::numbers::pi) {
    lon = 2 * std::numbers::pi;
    AddWarning(GIS_RS_ERR_LONGITUDE_FIXED);
  }
  out = Forward(lon, lat, in.Z);
}

TGIS_Point3 TGIS_ProjectionMercator::Forward(double lon, double lat, double h) const {
  long double l = lon;
  if (l > kPi) l -= 2 * kPi;
  long double dLon = l - CentralMeridian;
  if (dLon > kPi)
    dLon -= 2 * kPi;
  else if (dLon < -kPi)
    dLon += 2 * kPi;
  return {static_cast<double>(aK0_ * dLon + FalseEasting), static_cast<double>(Northing(lat)), h};
}

void TGIS_ProjectionMercator::Unproject(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  double x = in.X;
  double y = in.Y;
  if (x < FalseEasting - ValidRangeX) {
    x = FalseEasting - ValidRangeX;
    AddWarning(GIS_RS_ERR_EASTING_FIXED);
  } else if (x > FalseEasting + ValidRangeX) {
    x = FalseEasting + ValidRangeX;
    AddWarning(GIS_RS_ERR_EASTING_FIXED);
  }
  if (y < FalseNorthing - ValidRangeY) {
    y = FalseNorthing - ValidRangeY;
    AddWarning(GIS_RS_ERR_NORTHING_FIXED);
  } else if (y > FalseNorthing + ValidRangeY) {
    y = FalseNorthing + ValidRangeY;
    AddWarning(GIS_RS_ERR_NORTHING_FIXED);
  }

  const long double t = Exp(-(y - FalseNorthing) / aK0_);
  const long double chi = kPi / 2 - 2 * Atan(t);  // the conformal latitude
  long double lon = (x - FalseEasting) / aK0_ + CentralMeridian;
  // sin 2χ, sin 4χ, sin 6χ, sin 8χ from one sine and cosine by the multiple-angle recurrence.
  const long double s2 = Sin(2 * chi), c2 = Cos(2 * chi);
  const long double s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
  const long double s6 = s4 * c2 + c4 * s2;
  const long double s8 = 2 * s4 * c4;
  const long double lat = chi + C2_ * s2 + C4_ * s4 + C6_ * s6 + C8_ * s8;
  if (lon > kPi)
    lon -= 2 * kPi;
  else if (lon < -kPi)
    lon += 2 * kPi;

  out = {static_cast<double>(lon), static_cast<double>(lat), in.Z};
}
