// "ORT", "POL" and "GRI": the orthographic view of the globe and the Van der
// Grinten world map on the sphere of the ellipsoid's area (Snyder's spherical
// formulas), and the polar stereographic projection on the ellipsoid
// (Snyder's ellipsoidal formulas).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;

double Bound(double v, double low, double high) { return std::min(std::max(v, low), high); }

// ---- "POL"

// Closer than this to a pole, a latitude is the pole.
constexpr double kPoleTolerance = 1e-10;
// The inverse's latitude is settled when two steps differ by no more than
// this.
constexpr double kLatitudeTolerance = 1e-10;
// Every ellipsoid of the catalogue settles in fewer than ten steps; even
// a flattening of 1/2 needs fewer than a hundred. Beyond this the point fails
// rather than holding up the call.
constexpr int kMaxSteps = 1000;

// ((1 - e·sin φ)/(1 + e·sin φ))^(e/2).
double EccentricFactor(double sinLat, double e, double halfE) {
  return std::pow((1 - e * sinLat) / (1 + e * sinLat), halfE);
}

// t(φ) of the polar stereographic projection.
double PolarT(double lat, double e, double halfE) {
  return std::tan(kPi / 4 - lat / 2) / EccentricFactor(std::sin(lat), e, halfE);
}

// ---- "GRI"

// Latitudes closer to the equator than this are the equator.
constexpr double kGrintenEquator = 1e-10;

}  // namespace

// ---------------------------------------------------------------------------
// Orthographic

TGIS_ProjectionOrthographic::TGIS_ProjectionOrthographic() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionOrthographic::Clone() const {
  return std::make_unique<TGIS_ProjectionOrthographic>(*this);
}

std::string TGIS_ProjectionOrthographic::GetCode() const { return "ORT"; }
std::string TGIS_ProjectionOrthographic::GetDescription() const { return "Orthographic"; }

TGIS_ProjectionParameterSet TGIS_ProjectionOrthographic::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionOrthographic::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  if (!(r_ > 0 && std::isfinite(r_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  sinLat0_ = std::sin(params_.OriginLatitude);
  cosLat0_ = std::cos(params_.OriginLatitude);
  validRangeX_ = r_;
  validRangeY_ = r_;
}

TGIS_TransformFault TGIS_ProjectionOrthographic::Forward(TGIS_Point3& p) const {
  const double sinLat = std::sin(p.Y), cosLat = std::cos(p.Y);
  const double sinLon = std::sin(p.X), cosLon = std::cos(p.X);
  // The cosine of the angle from the centre of the view: below zero the
  // point is behind the globe and would land on top of a point in front.
  if (sinLat0_ * sinLat + cosLat0_ * cosLat * cosLon < -1e-10) return TGIS_TransformFault::Latitude;
  p.X = r_ * cosLat * sinLon;
  p.Y = r_ * (cosLat0_ * sinLat - sinLat0_ * cosLat * cosLon);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionOrthographic::Inverse(TGIS_Point3& p) const {
  const double x = p.X, y = p.Y;
  const double rho = std::hypot(x, y);
  if (rho == 0) {
    p.X = 0;
    p.Y = params_.OriginLatitude;
    return TGIS_TransformFault::None;
  }
  // Beyond the radius (the corners of the accepted square) the point is
  // taken on the rim.
  const double sinC = std::min(rho / r_, 1.0);
  const double cosC = std::sqrt(1 - sinC * sinC);
  p.Y = std::asin(Bound(cosC * sinLat0_ + y * sinC * cosLat0_ / rho, -1, 1));
  // Both signs of the denominator count: seen from an oblique centre, the
  // points beyond the pole lie more than a quarter turn from the central
  // meridian.
  p.X = std::atan2(x * sinC, rho * cosC * cosLat0_ - y * sinC * sinLat0_);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Polar stereographic

TGIS_ProjectionPolarStereographic::TGIS_ProjectionPolarStereographic() {
  params_.OriginLatitude = kHalfPi;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionPolarStereographic::Clone() const {
  return std::make_unique<TGIS_ProjectionPolarStereographic>(*this);
}

std::string TGIS_ProjectionPolarStereographic::GetCode() const { return "POL"; }
std::string TGIS_ProjectionPolarStereographic::GetDescription() const { return "Polar Stereographic"; }

TGIS_ProjectionParameterSet TGIS_ProjectionPolarStereographic::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionPolarStereographic::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  // The south aspect works on the mirrored latitude; the parameter keeps the
  // value given.
  south_ = params_.OriginLatitude < 0;
  const long double latTs = std::fabs(static_cast<long double>(params_.OriginLatitude));
  e_ = static_cast<double>(E);
  halfE_ = static_cast<double>(E / 2);
  long double scale;
  if (std::fabs(latTs - kHalfPi) > kPoleTolerance) {
    const long double sinTs = std::sin(latTs);
    const long double mc = std::cos(latTs) / std::sqrt(1 - E2 * sinTs * sinTs);
    const long double tc =
        std::tan(kPi / 4 - latTs / 2) / std::pow((1 - E * sinTs) / (1 + E * sinTs), E / 2);
    scale = A * mc / tc;
  } else {
    const long double k = std::sqrt(std::pow(1 + E, 1 + E) * std::pow(1 - E, 1 - E));
    scale = 2 * A / k;
  }
  scale_ = static_cast<double>(scale);
  if (!(scale_ > 0 && std::isfinite(scale_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  // The equator lies at ρ = scale·t(0) = scale from the pole.
  validRangeY_ = scale_ + 0.01;
  validRangeX_ = validRangeY_;
}

TGIS_TransformFault TGIS_ProjectionPolarStereographic::Forward(TGIS_Point3& p) const {
  double lat = south_ ? -p.Y : p.Y;
  if (lat < 0) {
    // The other hemisphere is taken as the equator.
    lat = 0;
    auto* self = const_cast<TGIS_ProjectionPolarStereographic*>(this);
    if (self->WarningCount == 0) self->AddWarning(GIS_RS_ERR_LATITUDE_FIXED);
  }
  if (std::fabs(lat - kHalfPi) < kPoleTolerance) {
    p.X = 0;
    p.Y = 0;
    return TGIS_TransformFault::None;
  }
  const double rho = scale_ * PolarT(lat, e_, halfE_);
  const double dLon = p.X;
  p.X = rho * std::sin(dLon);
  p.Y = south_ ? rho * std::cos(dLon) : -rho * std::cos(dLon);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionPolarStereographic::Inverse(TGIS_Point3& p) const {
  double x = p.X, y = p.Y;
  if (x == 0 && y == 0) {
    p.X = 0;
    p.Y = south_ ? -kHalfPi : kHalfPi;
    return TGIS_TransformFault::None;
  }
  if (south_) {
    x = -x;
    y = -y;
  }
  const double t = std::hypot(x, y) / scale_;
  double lat = kHalfPi - 2 * std::atan(t);
  bool settled = false;
  for (int step = 0; step < kMaxSteps; ++step) {
    const double next = kHalfPi - 2 * std::atan(t * EccentricFactor(std::sin(lat), e_, halfE_));
    const double change = std::fabs(next - lat);
    lat = next;
    if (change <= kLatitudeTolerance) {
      settled = true;
      break;
    }
  }
  if (!settled) return TGIS_TransformFault::NotSolvable;
  lat = Bound(lat, -kHalfPi, kHalfPi);
  const double lon = std::atan2(x, -y);
  p.X = south_ ? -lon : lon;
  p.Y = south_ ? -lat : lat;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Van der Grinten

TGIS_ProjectionGrinten::TGIS_ProjectionGrinten() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionGrinten::Clone() const {
  return std::make_unique<TGIS_ProjectionGrinten>(*this);
}

std::string TGIS_ProjectionGrinten::GetCode() const { return "GRI"; }
std::string TGIS_ProjectionGrinten::GetDescription() const { return "Van der Grinten"; }

TGIS_ProjectionParameterSet TGIS_ProjectionGrinten::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionGrinten::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  const long double r = GisAuthalicRadius(A, E2);
  r_ = static_cast<double>(r);
  piR_ = static_cast<double>(std::numbers::pi_v<long double> * r);
  if (!(r_ > 0 && std::isfinite(piR_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  // The circle of the map, with a centimetre to spare for rounding.
  validRangeX_ = piR_ + 0.01;
  validRangeY_ = piR_ + 0.01;
}

TGIS_TransformFault TGIS_ProjectionGrinten::Forward(TGIS_Point3& p) const {
  const double dLon = p.X, lat = p.Y;
  // Within 0.6 mm of the equator the point is on it; closer still the terms
  // below (of the order of 1/φ⁴) would leave the range of a double.
  if (std::fabs(lat) <= kGrintenEquator) {
    p.X = r_ * dLon;
    p.Y = 0;
    return TGIS_TransformFault::None;
  }
  // sin θ = |2φ/π| itself, and 1 - sin θ and cos θ from it without taking a
  // difference of nearly equal numbers.
  const double sinT = std::min(std::fabs(2 * lat / kPi), 1.0);
  const double oneLess = 1 - sinT;
  const double cosT = std::sqrt(oneLess * (1 + sinT));
  if (dLon == 0 || std::fabs(std::fabs(lat) - kHalfPi) < 1e-5) {
    p.X = 0;
    p.Y = std::copysign(piR_ * sinT / (1 + cosT), lat);  // π·R·tan(θ/2)
    return TGIS_TransformFault::None;
  }
  // G = cos θ/(sin θ + cos θ - 1) with sin θ + cos θ - 1 = sin θ - sin²θ/(1 + cos θ);
  // G >= 1 and P >= G.
  const double g = cosT * (1 + cosT) / (sinT * (1 + cosT - sinT));
  const double pp = g * (2 / sinT - 1);
  // P² - G² = (P - G)(P + G) with P - G = 2G(1 - sin θ)/sin θ.
  const double pg = 2 * g * oneLess / sinT * (pp + g);
  const double pMinus = pp * pp - g;  // P² - G
  // A = |π/Δλ - Δλ/π|/2 grows without bound as Δλ shrinks; past 1 the
  // formulas are taken with u = 1/A, which stays a number down to the
  // smallest Δλ.
  const double absLon = std::fabs(dLon);
  const double a = std::fabs((kPi - absLon) * (kPi + absLon)) / (2 * kPi * absLon);
  // Every quotient below is a sum of terms of one sign over a sum of terms
  // of one sign: the textbook forms subtract terms of size A·P² from each
  // other, which near the centre of the map leaves nothing but rounding.
  double x, y;
  if (a <= 1) {
    // S² = (A² + 1)(P² + A²) - Q² = A²(P² + 1 - 2G) + P² - G², both terms >= 0.
    const double a2 = a * a;
    const double s = std::sqrt(a2 * (pp * pp + 1 - 2 * g) + pg);
    x = pMinus > 0 ? pg / (pp * s + a * pMinus) : (pp * s - a * pMinus) / (pp * pp + a2);
    y = ((2 * g - 1) * a2 + g * g) / (pp * (a2 + g) + a * s);
  } else {
    const double u = (2 * kPi * absLon) / std::fabs((kPi - absLon) * (kPi + absLon));
    const double u2 = u * u;
    const double su = std::sqrt(pp * pp + 1 - 2 * g + u2 * pg);  // S/A
    x = pMinus > 0 ? u * pg / (pp * su + pMinus) : u * (pp * su - pMinus) / (u2 * pp * pp + 1);
    y = ((2 * g - 1) + g * g * u2) / (pp * (1 + g * u2) + su);
  }
  p.X = std::copysign(piR_ * x, dLon);
  p.Y = std::copysign(piR_ * y, lat);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionGrinten::Inverse(TGIS_Point3& p) const {
  const double x = p.X / piR_, y = p.Y / piR_;
  const double x2 = x * x, y2 = y * y;
  const double r2 = x2 + y2;
  double lat = 0;
  if (y != 0) {
    const double c1 = -std::fabs(y) * (1 + r2);
    const double c2 = c1 - 2 * y2 + x2;
    const double c3 = -2 * c1 + 1 + 2 * y2 + r2 * r2;  // at least 1
    const double d = y2 / c3 + (2 * c2 * c2 * c2 / (c3 * c3 * c3) - 9 * c1 * c2 / (c3 * c3)) / 27;
    const double a1 = (c1 - c2 * c2 / (3 * c3)) / c3;  // below 0 when y is not 0
    const double m1 = 2 * std::sqrt(-a1 / 3);
    // Inside the circle |h| <= 1; rounding near its rim takes it a hair
    // beyond, which must not turn a point by the equator into a pole.
    const double h = Bound(3 * d / (a1 * m1), -1, 1);
    lat = kPi * (-m1 * std::cos(std::acos(h) / 3 + kPi / 3) - c2 / (3 * c3));
    lat = std::copysign(Bound(std::fabs(lat), 0, kHalfPi), y);
  }
  // λ = π·(r² - 1 + √D)/(2x) with D = 1 + 2(x² - y²) + r⁴, D written as a
  // sum of squares. Inside the unit circle the numerator is a difference of
  // nearly equal terms near the poles; there the same value is taken in the
  // form 2πx/(√D + 1 - r²), which also needs no division by x.
  const double rootD = std::sqrt((1 - y2) * (1 - y2) + x2 * (x2 + 2 * y2 + 2));
  const double oneLess = (1 - std::fabs(y)) * (1 + std::fabs(y)) - x2;  // 1 - r²
  double lon = 0;
  if (oneLess > 0)
    lon = 2 * kPi * x / (rootD + oneLess);
  else if (x != 0)
    lon = kPi * (rootD - oneLess) / (2 * x);
  p.X = lon;
  p.Y = lat;
  return TGIS_TransformFault::None;
}
