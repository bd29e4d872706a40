// "ALB", "LAM", "BON", "PLC": the conic projections on the ellipsoid (Snyder's
// ellipsoidal formulas). Every iteration of the inverses is capped; a point
// for which none converges fails with 0235 rather than being returned
// half-solved.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kPiD = std::numbers::pi;

// Albers and Lambert accept this much around the false origin.
constexpr double kConeRange = 40000000;
// Bonne accepts this much around the false origin.
constexpr double kBonneRange = 25000000;
// Lambert's standard parallels: ±89°.
constexpr double kLambertParallelLimit = 1.5533430342749532;
// Polyconic: eastings up to half the equator; northings up to those of ±41°
// half a turn from the central meridian.
constexpr double kPolyconicRangeX = 20037509;
constexpr double kPolyconicLatitude = 0.7155849933176751;

// Below this eccentricity the ellipsoid is taken as a sphere.
constexpr double kSphereE = 1e-10;
// Latitude iterations stop once a step is this small.
constexpr double kLatitudeTolerance = 4.85e-10;
// Most steps of the Albers latitude refinement.
constexpr int kAlbersSteps = 15;
// Most steps of the Lambert latitude iteration; it gains about two digits a
// step, so the cap is only reached by input that has no solution.
constexpr int kLambertSteps = 50;
// Most Newton steps of the polyconic inverse, and the step below which it
// has converged. Six steps suffice near the central meridian; far from it
// Newton takes up to some 25 steps before it settles.
constexpr int kPolyconicSteps = 40;
constexpr double kPolyconicTolerance = 1e-12;
// Close to the poles the steps end in rounding noise above that tolerance
// (2e-12 rad at 89.99°, 1e-10 rad at 89.9995°, growing as the distance to
// the pole shrinks): a step below this (6 mm on the ground) that is no
// longer halving, as Newton's steps near a root do many times over, has
// settled as well.
constexpr double kPolyconicSettled = 1e-9;

// m(φ) = cos φ / √(1 − e² sin² φ).
double MFactor(double phi, double e2) {
  const double s = std::sin(phi);
  return std::cos(phi) / std::sqrt(1 - e2 * s * s);
}

// The projection's relative longitude from the cone's angle: λ0 is added and
// the sum wrapped once and bounded to [−π, π], the offset from λ0 returned
// (the base adds λ0 back).
double BoundedLongitudeOffset(double dLon, double lon0) {
  double lon = dLon + lon0;
  if (lon > kPi)
    lon -= 2 * kPi;
  else if (lon < -kPi)
    lon += 2 * kPi;
  lon = std::clamp(lon, -kPi, kPi);
  return static_cast<double>(lon - lon0);
}

void RequireFinite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

// Albers and Lambert: the same defaults, parameters and way between a point
// and its radius and angle on the cone with constant N and origin radius Rho0.
void SetConeDefaults(TGIS_ProjectionParameters& p, double& rangeX, double& rangeY) {
  p.OriginLatitude = kPiD / 4;
  p.StandardParallel1 = 0.6981317007977318;
  p.StandardParallel2 = 0.8726646259971648;
  rangeX = kConeRange;
  rangeY = kConeRange;
}

constexpr TGIS_ProjectionParameterSet kConeParameters = gisPrjCentralMeridian | gisPrjOriginLatitude |
                                                        gisPrjFalseEasting | gisPrjFalseNorthing |
                                                        gisPrjStandardParallel1 | gisPrjStandardParallel2;

// P.X holds the longitude offset on entry.
void ConeToPlane(double rho, double n, double rho0, TGIS_Point3& p) {
  const double theta = n * p.X;
  p.X = static_cast<double>(rho * std::sin(theta));
  p.Y = static_cast<double>(rho0 - rho * std::cos(theta));
}

// Rho takes the sign of N; Theta is 0 at the apex.
void PlaneToCone(const TGIS_Point3& p, double n, double rho0, double& rho, double& theta) {
  double x = p.X;
  double dy = rho0 - p.Y;
  rho = std::hypot(x, dy);
  if (n < 0) {
    rho = -rho;
    x = -x;
    dy = -dy;
  }
  theta = rho == 0 ? 0 : std::atan2(x, dy);
}

}  // namespace

// ---------------------------------------------------------------------------
// "ALB"

TGIS_ProjectionAlbers::TGIS_ProjectionAlbers() {
  SetConeDefaults(params_, validRangeX_, validRangeY_);
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionAlbers::Clone() const {
  return std::make_unique<TGIS_ProjectionAlbers>(*this);
}

std::string TGIS_ProjectionAlbers::GetCode() const { return "ALB"; }
std::string TGIS_ProjectionAlbers::GetDescription() const { return "Albers Equal Area Conic"; }

TGIS_ProjectionParameterSet TGIS_ProjectionAlbers::GetParameterMask() const {
  return kConeParameters;
}

double TGIS_ProjectionAlbers::Q(double phi) const {
  const double s = std::sin(phi);
  if (E < kSphereE) return 2 * s;
  return oneMinusE2_ * (s / (1 - E2 * s * s) - std::log((1 - E * s) / (1 + E * s)) / twoE_);
}

void TGIS_ProjectionAlbers::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  oneMinusE2_ = 1 - E2;
  twoE_ = 2 * E;
  qp_ = E < kSphereE ? 2 : 1 - oneMinusE2_ / twoE_ * std::log((1 - E) / (1 + E));

  const double phi1 = params_.StandardParallel1;
  const double phi2 = params_.StandardParallel2;
  const double q0 = Q(params_.OriginLatitude);
  const double m1 = MFactor(phi1, E2);
  const double q1 = Q(phi1);
  if (std::fabs(phi1 - phi2) <= 1e-10) {
    n_ = std::sin(phi1);
  } else {
    const double m2 = MFactor(phi2, E2);
    n_ = (m1 * m1 - m2 * m2) / (Q(phi2) - q1);
  }
  c_ = m1 * m1 + n_ * q1;
  if (c_ < n_ * q0) {
    rho0_ = 0;
  } else {
    // A cone constant of 0 (parallels symmetric about the equator) is a
    // cylinder this projection cannot draw.
    if (n_ == 0) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
    rho0_ = A * std::sqrt(c_ - n_ * q0) / n_;
  }
  RequireFinite({n_, c_, rho0_});
}

TGIS_TransformFault TGIS_ProjectionAlbers::Forward(TGIS_Point3& p) const {
  const double q = Q(p.Y);
  const double rho = c_ < n_ * q ? 0 : A * std::sqrt(c_ - n_ * q) / n_;
  ConeToPlane(rho, n_, rho0_, p);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionAlbers::Inverse(TGIS_Point3& p) const {
  double rho, theta;
  PlaneToCone(p, n_, rho0_, rho, theta);
  const double q = (c_ - rho * rho * n_ * n_ / A2) / n_;
  double phi;
  if (std::fabs(std::fabs(q) - std::fabs(qp_)) <= 1e-6) {
    phi = q >= 0 ? kHalfPi : -kHalfPi;
  } else if (q / 2 > 1) {
    phi = kHalfPi;
  } else if (q / 2 < -1) {
    phi = -kHalfPi;
  } else {
    phi = std::asin(q / 2);
    if (E >= kSphereE) {
      bool converged = false;
      for (int step = 0; step < kAlbersSteps && !converged; ++step) {
        const double s = std::sin(phi);
        const double w = 1 - E2 * s * s;
        const double delta =
            w * w / (2 * std::cos(phi)) * (q / oneMinusE2_ - s / w + std::log((1 - E * s) / (1 + E * s)) / twoE_);
        phi += delta;
        converged = std::fabs(delta) <= kLatitudeTolerance;
      }
      if (!converged) return TGIS_TransformFault::NotSolvable;
    }
  }
  p.Y = static_cast<double>(std::clamp(phi, -kHalfPi, kHalfPi));
  p.X = BoundedLongitudeOffset(theta / n_, params_.CentralMeridian);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "LAM"

TGIS_ProjectionLambert::TGIS_ProjectionLambert() {
  SetConeDefaults(params_, validRangeX_, validRangeY_);
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionLambert::Clone() const {
  return std::make_unique<TGIS_ProjectionLambert>(*this);
}

std::string TGIS_ProjectionLambert::GetCode() const { return "LAM"; }
std::string TGIS_ProjectionLambert::GetDescription() const { return "Lambert Conformal Conic"; }

TGIS_ProjectionParameterSet TGIS_ProjectionLambert::GetParameterMask() const {
  return kConeParameters;
}

void TGIS_ProjectionLambert::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.OriginLatitude, -kPiD / 2, kPiD / 2, GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  ClampParameter(p.CentralMeridian, -kPiD, 2 * kPiD, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  ClampParameter(p.StandardParallel1, -kLambertParallelLimit, kLambertParallelLimit,
                 GIS_RS_ERR_STANDARDPARALLEL_1_FIXED);
  ClampParameter(p.StandardParallel2, -kLambertParallelLimit, kLambertParallelLimit,
                 GIS_RS_ERR_STANDARDPARALLEL_2_FIXED);
}

double TGIS_ProjectionLambert::T(double phi) const {
  const double s = std::sin(phi);
  return std::tan(kPi / 4 - phi / 2) / std::pow((1 - E * s) / (1 + E * s), E / 2);
}

void TGIS_ProjectionLambert::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  const double phi1 = params_.StandardParallel1;
  const double phi2 = params_.StandardParallel2;
  const double m1 = MFactor(phi1, E2);
  const double t1 = T(phi1);
  if (std::fabs(phi1 - phi2) <= 1e-10)
    n_ = std::sin(phi1);
  else
    n_ = std::log(m1 / MFactor(phi2, E2)) / std::log(t1 / T(phi2));
  // A cone constant of 0 (one parallel on the equator, or two symmetric about
  // it) is a cylinder: the cone's radii are infinite.
  if (n_ == 0) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  aF_ = A * m1 / (n_ * std::pow(t1, n_));
  rho0_ = aF_ * std::pow(T(params_.OriginLatitude), n_);
  RequireFinite({n_, aF_, rho0_});
}

TGIS_TransformFault TGIS_ProjectionLambert::Forward(TGIS_Point3& p) const {
  double rho;
  if (std::fabs(std::fabs(p.Y) - kPiD / 2) <= 1e-10) {
    // The apex of the cone, or the pole on its far side, which lies at
    // infinity.
    if (n_ * p.Y <= 0) return TGIS_TransformFault::NotSolvable;
    rho = 0;
  } else {
    rho = aF_ * std::pow(T(p.Y), n_);
  }
  ConeToPlane(rho, n_, rho0_, p);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionLambert::Inverse(TGIS_Point3& p) const {
  double rho, theta;
  PlaneToCone(p, n_, rho0_, rho, theta);
  if (rho == 0) {
    p.Y = n_ > 0 ? kPiD / 2 : -kPiD / 2;
    p.X = 0;
    return TGIS_TransformFault::None;
  }
  const double t = std::pow(rho / aF_, 1 / n_);
  const double halfE = E / 2;
  double phi = kHalfPi - 2 * std::atan(t);
  bool converged = false;
  for (int step = 0; step < kLambertSteps && !converged; ++step) {
    const double s = std::sin(phi);
    const double next = kHalfPi - 2 * std::atan(t * std::pow((1 - E * s) / (1 + E * s), halfE));
    converged = std::fabs(next - phi) <= kLatitudeTolerance;
    phi = next;
  }
  if (!converged) return TGIS_TransformFault::NotSolvable;
  p.Y = static_cast<double>(std::clamp(phi, -kHalfPi, kHalfPi));
  p.X = BoundedLongitudeOffset(theta / n_, params_.CentralMeridian);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "BON"

TGIS_ProjectionBonne::TGIS_ProjectionBonne() {
  params_.OriginLatitude = kPiD / 4;
  validRangeX_ = kBonneRange;
  validRangeY_ = kBonneRange;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionBonne::Clone() const {
  return std::make_unique<TGIS_ProjectionBonne>(*this);
}

std::string TGIS_ProjectionBonne::GetCode() const { return "BON"; }
std::string TGIS_ProjectionBonne::GetDescription() const { return "Bonne"; }

TGIS_ProjectionParameterSet TGIS_ProjectionBonne::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

double TGIS_ProjectionBonne::M(double phi) const {
  return GisMeridianDistance(A, phi, c0_, c2_, c4_, c6_);
}

double TGIS_ProjectionBonne::Footpoint(double mu) const {
  return GisFootpoint(mu, j1_, j2_, j3_, j4_);
}

void TGIS_ProjectionBonne::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  GisMeridianSeries(E2, c0_, c2_, c4_, c6_);
  GisFootpointSeries(E2, j1_, j2_, j3_, j4_);
  const double phi1 = params_.OriginLatitude;
  m1_ = M(phi1);
  // On the equator the cone's apex is at infinity: the limit is the
  // sinusoidal projection.
  sinusoidal_ = std::fabs(phi1) < 1e-10;
  k_ = sinusoidal_ ? 0 : A * MFactor(phi1, E2) / std::sin(phi1);
}

TGIS_TransformFault TGIS_ProjectionBonne::Forward(TGIS_Point3& p) const {
  const double phi = p.Y;
  const double am = A * MFactor(phi, E2);
  if (sinusoidal_) {
    p.X = static_cast<double>(am * p.X);
    p.Y = static_cast<double>(M(phi));
    return TGIS_TransformFault::None;
  }
  if (p.Y == params_.OriginLatitude && std::fabs(std::fabs(phi) - kHalfPi) < 1e-5) {
    p.X = 0;
    p.Y = 0;
    return TGIS_TransformFault::None;
  }
  const double rho = k_ + m1_ - M(phi);
  const double e = rho != 0 ? am * p.X / rho : 0;
  p.X = static_cast<double>(rho * std::sin(e));
  p.Y = static_cast<double>(k_ - rho * std::cos(e));
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionBonne::Inverse(TGIS_Point3& p) const {
  double x = p.X;
  double dLon;
  double phi;
  if (sinusoidal_) {
    phi = Footpoint(p.Y / (A * c0_));
    dLon = std::fabs(std::fabs(phi) - kHalfPi) < 1e-5 ? 0 : x / (A * MFactor(phi, E2));
  } else {
    double h = k_ - p.Y;
    double rho = std::hypot(x, h);
    if (params_.OriginLatitude < 0) {
      rho = -rho;
      x = -x;
      h = -h;
    }
    phi = Footpoint((k_ + m1_ - rho) / (A * c0_));
    dLon = std::fabs(std::fabs(phi) - kHalfPi) < 1e-5 ? 0 : rho * std::atan2(x, h) / (A * MFactor(phi, E2));
  }
  p.Y = static_cast<double>(std::clamp(phi, -kHalfPi, kHalfPi));
  p.X = BoundedLongitudeOffset(dLon, params_.CentralMeridian);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "PLC"

TGIS_ProjectionPolyconic::TGIS_ProjectionPolyconic() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionPolyconic::Clone() const {
  return std::make_unique<TGIS_ProjectionPolyconic>(*this);
}

std::string TGIS_ProjectionPolyconic::GetCode() const { return "PLC"; }
std::string TGIS_ProjectionPolyconic::GetDescription() const { return "Polyconic"; }

TGIS_ProjectionParameterSet TGIS_ProjectionPolyconic::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

double TGIS_ProjectionPolyconic::M(double phi) const {
  return GisMeridianDistance(A, phi, c0_, c2_, c4_, c6_);
}

void TGIS_ProjectionPolyconic::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  GisMeridianSeries(E2, c0_, c2_, c4_, c6_);
  m0_ = M(params_.OriginLatitude);
  // The northings of ±41° half a turn from the central meridian bound the
  // accepted northings, on the side of the origin that reaches farther.
  TGIS_Point3 north{kPiD, kPolyconicLatitude, 0};
  TGIS_Point3 south{kPiD, -kPolyconicLatitude, 0};
  Forward(north);
  Forward(south);
  validRangeX_ = kPolyconicRangeX;
  validRangeY_ = std::max(std::fabs(north.Y), std::fabs(south.Y));
}

// Latitudes closer to the equator than this are taken as the equator, where
// the cone of the parallel becomes the cylinder (0.006 mm on the ground).
constexpr double kPolyconicEquator = 1e-12;

TGIS_TransformFault TGIS_ProjectionPolyconic::Forward(TGIS_Point3& p) const {
  const double phi = p.Y;
  if (std::fabs(phi) < kPolyconicEquator) {
    p.X = static_cast<double>(A * p.X);
    p.Y = static_cast<double>(-m0_);
    return TGIS_TransformFault::None;
  }
  const double s = std::sin(phi);
  const double e = p.X * s;
  const double nCot = A / std::sqrt(1 - E2 * s * s) / std::tan(phi);
  p.X = static_cast<double>(nCot * std::sin(e));
  p.Y = static_cast<double>(M(phi) - m0_ + nCot * (1 - std::cos(e)));
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionPolyconic::Inverse(TGIS_Point3& p) const {
  const double x = p.X;
  const double y = p.Y;
  if (std::fabs(y + m0_) < 1) {
    p.Y = 0;
    p.X = static_cast<double>(x / A);
    return TGIS_TransformFault::None;
  }
  const double a = (m0_ + y) / A;
  const double b = x * x / A2 + a * a;
  double phi = a;
  double previous = std::numeric_limits<double>::infinity();
  bool converged = false;
  for (int step = 0; step < kPolyconicSteps && !converged; ++step) {
    const double s = std::sin(phi);
    const double cPhi = std::sqrt(1 - E2 * s * s) * std::tan(phi);
    const double mPhi = M(phi) / A;
    const double mPrime =
        c0_ - 2 * c2_ * std::cos(2 * phi) + 4 * c4_ * std::cos(4 * phi) - 6 * c6_ * std::cos(6 * phi);
    const double sin2 = std::sin(2 * phi);
    const double delta =
        (a * (cPhi * mPhi + 1) - mPhi - (mPhi * mPhi + b) * cPhi / 2) /
        (E2 * sin2 * (mPhi * mPhi + b - 2 * a * mPhi) / (4 * cPhi) + (a - mPhi) * (cPhi * mPrime - 2 / sin2) - mPrime);
    if (!std::isfinite(delta)) return TGIS_TransformFault::NotSolvable;
    phi -= delta;
    const double size = std::fabs(delta);
    converged = size <= kPolyconicTolerance || (size <= kPolyconicSettled && size >= previous / 2);
    previous = size;
  }
  // Newton still wandering after the cap has found no latitude. Far from the
  // central meridian it can also settle on a root beyond the poles, which is
  // no latitude: that point has no solution either.
  if (!converged || std::fabs(phi) > kHalfPi + 1e-9) return TGIS_TransformFault::NotSolvable;
  phi = std::clamp(phi, -kHalfPi, kHalfPi);
  double dLon = 0;
  if (!(std::fabs(std::fabs(phi) - kHalfPi) < 1e-5 || phi == 0)) {
    const double s = std::sin(phi);
    const double sinArg = std::clamp(x / A * std::sqrt(1 - E2 * s * s) * std::tan(phi), -1.0, 1.0);
    dLon = std::asin(sinArg) / s;
  }
  p.Y = static_cast<double>(phi);
  p.X = BoundedLongitudeOffset(dLon, params_.CentralMeridian);
  return TGIS_TransformFault::None;
}
