// The cylindrical projections besides Mercator: "CEA", "TCE" and "CAS" on the
// ellipsoid by Snyder's formulas (USGS Professional Paper 1395), "EQC" and
// "MIL" by his spherical formulas on the sphere of the ellipsoid's area.
// None of them iterates; every quotient whose divisor vanishes at a pole or on
// the edge of the map is either rewritten without the division or guarded.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
// Cassini's series lose their accuracy farther than this from the central
// meridian.
constexpr double kCassiniWarnLongitude = 0.06981317007977318;  // 4°
// The latitude at which Cassini's extent is taken, half a turn from the
// central meridian.
constexpr double kCassiniExtentLatitude = 0.5410520681182421;  // 31°
// How far beyond its northern or southern extent a Cassini northing is still
// taken as it is.
constexpr double kCassiniNorthingSlack = 0.1;

double Clamp(double v, double low, double high) { return v < low ? low : (v > high ? high : v); }

// q(φ) of the equal-area projections, from sin φ. The logarithm of the
// textbook form is written as 2·atanh, divided by e only when e is not 0 (on a
// sphere q = 2·sin φ).
double AuthalicQ(double sinPhi, double e, double e2) {
  const double atanhTerm = e > 0 ? std::atanh(e * sinPhi) / e : sinPhi;
  return (1 - e2) * (sinPhi / (1 - e2 * sinPhi * sinPhi) + atanhTerm);
}

// The coefficients of the geodetic latitude from the authalic one.
void AuthalicSeries(long double e2, double& a2, double& a4, double& a6) {
  const long double e4 = e2 * e2, e6 = e4 * e2;
  a2 = static_cast<double>(e2 / 3 + 31 * e4 / 180 + 517 * e6 / 5040);
  a4 = static_cast<double>(23 * e4 / 360 + 251 * e6 / 3780);
  a6 = static_cast<double>(761 * e6 / 45360);
}

double LatitudeFromAuthalic(double beta, double a2, double a4, double a6) {
  return beta + a2 * std::sin(2 * beta) + a4 * std::sin(4 * beta) + a6 * std::sin(6 * beta);
}

}  // namespace

// ---------------------------------------------------------------------------
// "CEA"

TGIS_ProjectionCEA::TGIS_ProjectionCEA() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionCEA::Clone() const {
  return std::make_unique<TGIS_ProjectionCEA>(*this);
}

std::string TGIS_ProjectionCEA::GetCode() const { return "CEA"; }
std::string TGIS_ProjectionCEA::GetDescription() const { return "Cylindrical Equal Area"; }

TGIS_ProjectionParameterSet TGIS_ProjectionCEA::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionCEA::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  // A standard parallel at a pole leaves no width to the map.
  if (!(std::fabs(params_.OriginLatitude) < kHalfPi)) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);

  e_ = static_cast<double>(E);
  e2_ = static_cast<double>(E2);
  const long double sinS = std::sin(static_cast<long double>(params_.OriginLatitude));
  const long double k = std::cos(static_cast<long double>(params_.OriginLatitude)) / std::sqrt(1 - E2 * sinS * sinS);
  aK_ = static_cast<double>(A * k);
  halfAOverK_ = static_cast<double>(A / (2 * k));
  if (!(aK_ > 0 && std::isfinite(halfAOverK_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  qp_ = AuthalicQ(1, e_, e2_);
  AuthalicSeries(E2, a2_, a4_, a6_);

  TGIS_Point3 corner{kPi, kHalfPi, 0};
  Forward(corner);
  validRangeX_ = corner.X;
  validRangeY_ = corner.Y;
}

TGIS_TransformFault TGIS_ProjectionCEA::Forward(TGIS_Point3& p) const {
  p.Y = halfAOverK_ * AuthalicQ(std::sin(p.Y), e_, e2_);
  p.X = aK_ * p.X;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionCEA::Inverse(TGIS_Point3& p) const {
  // Past the pole's northing the arcsine is held at ±1.
  const double beta = std::asin(Clamp(p.Y / (halfAOverK_ * qp_), -1, 1));
  p.Y = Clamp(LatitudeFromAuthalic(beta, a2_, a4_, a6_), -kHalfPi, kHalfPi);
  p.X = Clamp(p.X / aK_, -kPi, kPi);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "TCE"

TGIS_ProjectionTCEA::TGIS_ProjectionTCEA() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionTCEA::Clone() const {
  return std::make_unique<TGIS_ProjectionTCEA>(*this);
}

std::string TGIS_ProjectionTCEA::GetCode() const { return "TCE"; }
std::string TGIS_ProjectionTCEA::GetDescription() const { return "Transverse Cylindrical Equal Area"; }

TGIS_ProjectionParameterSet TGIS_ProjectionTCEA::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing |
         gisPrjScaleFactor;
}

void TGIS_ProjectionTCEA::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  // Eastings are divided by the scale factor.
  if (params_.ScaleFactor == 0) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);

  a_ = static_cast<double>(A);
  e_ = static_cast<double>(E);
  e2_ = static_cast<double>(E2);
  k0_ = params_.ScaleFactor;
  qp_ = AuthalicQ(1, e_, e2_);
  AuthalicSeries(E2, a2_, a4_, a6_);
  GisMeridianSeries(E2, c0_, c2_, c4_, c6_);
  GisFootpointSeries(E2, j1_, j2_, j3_, j4_);
  m0_ = GisMeridianDistance(a_, params_.OriginLatitude, c0_, c2_, c4_, c6_);

  // The northings run along the whole circle through the poles: from the
  // central meridian's antipode south of the origin to the same one north.
  const double half = a_ * c0_ * kPi;
  const double north = k0_ * (half - m0_), south = k0_ * (-half - m0_);
  yMin_ = std::min(north, south);
  yMax_ = std::max(north, south);
  validRangeY_ = std::max(std::fabs(yMin_), std::fabs(yMax_));
  // No easting is farther than a/k0 from the central meridian; the margin
  // keeps the edge itself clear of the clamp.
  validRangeX_ = 1.01 * a_ / std::fabs(k0_);
  if (!std::isfinite(validRangeX_)) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

double TGIS_ProjectionTCEA::CosRatio(double sinBeta, double cosBeta, double& shift) const {
  // φ = β + sin 2β·(a2 + 2·a4·cos 2β + a6·(3 - 4·sin² 2β)) = β + S·cos β, so
  // cos φ / cos β = cos shift - sin β·S·sin(shift)/shift.
  const double sin2 = 2 * sinBeta * cosBeta;
  const double cos2 = cosBeta * cosBeta - sinBeta * sinBeta;
  const double s = 2 * sinBeta * (a2_ + 2 * a4_ * cos2 + a6_ * (3 - 4 * sin2 * sin2));
  shift = s * cosBeta;
  const double sinc = shift == 0 ? 1 : std::sin(shift) / shift;
  return std::cos(shift) - sinBeta * s * sinc;
}

TGIS_TransformFault TGIS_ProjectionTCEA::Forward(TGIS_Point3& p) const {
  const double sinBeta = Clamp(AuthalicQ(std::sin(p.Y), e_, e2_) / qp_, -1, 1);
  const double cosBeta = std::sqrt(1 - sinBeta * sinBeta);
  const double sinL = std::sin(p.X), cosL = std::cos(p.X);
  // The authalic latitude on the transverse cylinder, measured along the
  // central meridian through the pole: on the far hemisphere it passes ±π/2.
  const double along = cosBeta * cosL;
  const double d = std::hypot(sinBeta, along);
  const double sinBc = d > 0 ? sinBeta / d : 0;
  const double cosBc = d > 0 ? along / d : 1;
  const double betaC = std::atan2(sinBc, cosBc);
  double shift = 0;
  const double ratio = CosRatio(sinBc, cosBc, shift);
  const double phiC = betaC + shift;
  const double sinPhiC = std::sin(phiC);
  p.X = a_ * cosBeta * sinL * ratio / (k0_ * std::sqrt(1 - e2_ * sinPhiC * sinPhiC));
  p.Y = k0_ * (GisMeridianDistance(a_, phiC, c0_, c2_, c4_, c6_) - m0_);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionTCEA::Inverse(TGIS_Point3& p) const {
  const double y = Clamp(p.Y, yMin_, yMax_);
  const double phiC = GisFootpoint((m0_ + y / k0_) / (a_ * c0_), j1_, j2_, j3_, j4_);
  const double sinPhiC = std::sin(phiC);
  double betaC = std::asin(Clamp(AuthalicQ(sinPhiC, e_, e2_) / qp_, -1, 1));
  if (std::fabs(phiC) > kHalfPi) betaC = std::copysign(kPi, phiC) - betaC;  // beyond the pole
  const double sinBc = std::sin(betaC), cosBc = std::cos(betaC);
  double shift = 0;
  const double ratio = CosRatio(sinBc, cosBc, shift);
  // Sine of the authalic angle from the central meridian.
  const double t = Clamp(p.X * k0_ * std::sqrt(1 - e2_ * sinPhiC * sinPhiC) / (a_ * ratio), -1, 1);
  const double cosT = std::sqrt(1 - t * t);
  const double beta = std::asin(Clamp(cosT * sinBc, -1, 1));
  p.Y = Clamp(LatitudeFromAuthalic(beta, a2_, a4_, a6_), -kHalfPi, kHalfPi);
  // At a pole both arguments vanish and the longitude is the central meridian.
  p.X = std::atan2(t, cosT * cosBc);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "EQC"

TGIS_ProjectionEQC::TGIS_ProjectionEQC() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionEQC::Clone() const {
  return std::make_unique<TGIS_ProjectionEQC>(*this);
}

std::string TGIS_ProjectionEQC::GetCode() const { return "EQC"; }
std::string TGIS_ProjectionEQC::GetDescription() const { return "Equidistant Cylindrical"; }

TGIS_ProjectionParameterSet TGIS_ProjectionEQC::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionEQC::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  const long double r = GisAuthalicRadius(A, E2);
  r_ = static_cast<double>(r);
  // At a pole the cosine is not exactly 0 in floating point; the width is.
  rc_ = std::fabs(params_.OriginLatitude) < kHalfPi
            ? static_cast<double>(r * std::cos(static_cast<long double>(params_.OriginLatitude)))
            : 0;
  TGIS_Point3 corner{kPi, kHalfPi, 0};
  Forward(corner);
  validRangeX_ = corner.X;
  validRangeY_ = corner.Y;
}

TGIS_TransformFault TGIS_ProjectionEQC::Forward(TGIS_Point3& p) const {
  p.X = rc_ * p.X;
  p.Y = r_ * p.Y;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionEQC::Inverse(TGIS_Point3& p) const {
  p.X = rc_ != 0 ? Clamp(p.X / rc_, -kPi, kPi) : 0;
  p.Y = Clamp(p.Y / r_, -kHalfPi, kHalfPi);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "MIL"

TGIS_ProjectionMillerCyl::TGIS_ProjectionMillerCyl() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionMillerCyl::Clone() const {
  return std::make_unique<TGIS_ProjectionMillerCyl>(*this);
}

std::string TGIS_ProjectionMillerCyl::GetCode() const { return "MIL"; }
std::string TGIS_ProjectionMillerCyl::GetDescription() const { return "Miller Cylindrical"; }

TGIS_ProjectionParameterSet TGIS_ProjectionMillerCyl::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionMillerCyl::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  TGIS_Point3 corner{kPi, kHalfPi, 0};
  Forward(corner);
  validRangeX_ = corner.X;
  validRangeY_ = corner.Y;
}

TGIS_TransformFault TGIS_ProjectionMillerCyl::Forward(TGIS_Point3& p) const {
  // (R/1.6)·ln((1 + sin 0.8φ)/(1 - sin 0.8φ)) = 1.25·R·atanh(sin 0.8φ).
  p.Y = 1.25 * r_ * std::atanh(std::sin(0.8 * p.Y));
  p.X = r_ * p.X;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionMillerCyl::Inverse(TGIS_Point3& p) const {
  p.Y = Clamp(std::atan(std::sinh(0.8 * p.Y / r_)) / 0.8, -kHalfPi, kHalfPi);
  p.X = Clamp(p.X / r_, -kPi, kPi);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "CAS"

TGIS_ProjectionCassini::TGIS_ProjectionCassini() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionCassini::Clone() const {
  return std::make_unique<TGIS_ProjectionCassini>(*this);
}

std::string TGIS_ProjectionCassini::GetCode() const { return "CAS"; }
std::string TGIS_ProjectionCassini::GetDescription() const { return "Cassini"; }

TGIS_ProjectionParameterSet TGIS_ProjectionCassini::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionCassini::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  a_ = static_cast<double>(A);
  e2_ = static_cast<double>(E2);
  ep2_ = static_cast<double>(E2 / (1 - E2));
  GisMeridianSeries(E2, c0_, c2_, c4_, c6_);
  GisFootpointSeries(E2, j1_, j2_, j3_, j4_);
  m0_ = GisMeridianDistance(a_, params_.OriginLatitude, c0_, c2_, c4_, c6_);

  // The extent: half a turn from the central meridian, northings at ±31°.
  TGIS_Point3 north{kPi, kCassiniExtentLatitude, 0}, south{kPi, -kCassiniExtentLatitude, 0};
  Forward(north);
  Forward(south);
  yMin_ = std::min(north.Y, south.Y);
  yMax_ = std::max(north.Y, south.Y);
  validRangeX_ = a_ * kPi;
  validRangeY_ = std::max(std::fabs(yMin_), std::fabs(yMax_)) + kCassiniNorthingSlack;
}

TGIS_TransformFault TGIS_ProjectionCassini::Forward(TGIS_Point3& p) const {
  const double phi = p.Y;
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  // cos φ of a pole is not exactly 0 in floating point: tan φ stays finite
  // and every term with it carries a power of A = Δλ·cos φ that outweighs it.
  const double tanPhi = sinPhi / cosPhi;
  const double n = a_ / std::sqrt(1 - e2_ * sinPhi * sinPhi);
  const double t = tanPhi * tanPhi;
  const double a1 = p.X * cosPhi;
  const double a2 = a1 * a1;
  const double c = ep2_ * cosPhi * cosPhi;
  p.X = n * (a1 - t * a2 * a1 / 6 - (8 - t + 8 * c) * t * a2 * a2 * a1 / 120);
  p.Y = GisMeridianDistance(a_, phi, c0_, c2_, c4_, c6_) - m0_ + n * tanPhi * (a2 / 2 + (5 - t + 6 * c) * a2 * a2 / 24);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionCassini::Inverse(TGIS_Point3& p) const {
  double y = p.Y;
  if (y < yMin_ - kCassiniNorthingSlack)
    y = yMin_;
  else if (y > yMax_ + kCassiniNorthingSlack)
    y = yMax_;
  const double phi1 = GisFootpoint((m0_ + y) / (a_ * c0_), j1_, j2_, j3_, j4_);
  // Near a pole every easting belongs to the central meridian (and tan φ1
  // and 1/cos φ1 below would grow without bound).
  if (std::fabs(phi1 - kHalfPi) < 1e-5 || std::fabs(phi1 + kHalfPi) < 1e-5) {
    p.X = 0;
    p.Y = std::copysign(kHalfPi, phi1);
    return TGIS_TransformFault::None;
  }
  const double sinPhi = std::sin(phi1), cosPhi = std::cos(phi1);
  const double tanPhi = sinPhi / cosPhi;
  const double t1 = tanPhi * tanPhi;
  const double w2 = 1 - e2_ * sinPhi * sinPhi;
  const double n1 = a_ / std::sqrt(w2);
  const double r1 = a_ * (1 - e2_) / (w2 * std::sqrt(w2));
  const double d = p.X / n1;
  const double d2 = d * d;
  p.Y = Clamp(phi1 - (n1 * tanPhi / r1) * (d2 / 2 - (1 + 3 * t1) * d2 * d2 / 24), -kHalfPi, kHalfPi);
  const double dLon = (d - t1 * d2 * d / 3 + (1 + 3 * t1) * t1 * d2 * d2 * d / 15) / cosPhi;
  p.X = Clamp(dLon, -kPi, kPi);
  if (std::fabs(p.X) > kCassiniWarnLongitude && WarningCount == 0) {
    // Once per call: the call resets the count, and nothing else warns
    // before the call's end. The object itself is never const.
    const_cast<TGIS_ProjectionCassini*>(this)->AddWarning(GIS_RS_ERR_LONGITUDE_FIXED);
  }
  return TGIS_TransformFault::None;
}
