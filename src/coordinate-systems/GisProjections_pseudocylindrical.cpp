// The pseudocylindrical world maps: Robinson ("ROB") from its table on a
// sphere of the semi-major axis; Mollweide ("MOL"), Eckert IV ("EC4"),
// Eckert VI ("EC6"), Wagner IV ("WA4") and Wagner VII ("WA7") by Snyder's
// spherical formulas on the sphere of the ellipsoid's area; the sinusoidal
// ("SIN") on the ellipsoid.
//
// Mollweide, Eckert IV and VI and Wagner IV find an auxiliary angle θ from
// g(θ) = k·sin φ by Newton's method. g grows monotonically, so each solve
// keeps a bracket around the root and bisects when a Newton step would leave
// it (g' vanishes at the poles of Mollweide and Eckert IV); the poles
// themselves are given directly, and every solve is capped: a point whose
// solve does not settle fails with 0235.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kTwoPi = 2 * std::numbers::pi;

// More steps than bisection alone needs to narrow a bracket of 2π below the
// tolerances used here.
constexpr int kMaxSolveSteps = 100;

// Solves g(t) = 0 for a g that grows on [lo, hi] with g(lo) <= 0 <= g(hi),
// from Start, by Newton's steps kept inside the bracket of the values seen
// (a step beyond an end not yet tried tries that end, where the root of a
// pole lies; one beyond an end already seen bisects). Stops when a step is at
// most Tolerance; false when it does not settle within the cap.
template <class G, class D>
bool SolveIncreasing(G g, D derivative, double lo, double hi, double start, double tolerance, double& t) {
  bool loSeen = false, hiSeen = false;
  t = std::clamp(start, lo, hi);
  for (int step = 0; step < kMaxSolveSteps; ++step) {
    const double f = g(t);
    if (f == 0) return true;
    if (f > 0) {
      hi = t;
      hiSeen = true;
    } else {
      lo = t;
      loSeen = true;
    }
    const double newton = f / derivative(t);
    if (std::fabs(newton) <= tolerance) {  // the last step may round onto the bracket
      t = std::clamp(t - newton, lo, hi);
      return true;
    }
    double next = t - newton;
    if (!(next > lo && next < hi)) {  // also a zero or NaN derivative
      if (next >= hi && !hiSeen)
        next = hi;
      else if (next <= lo && !loSeen)
        next = lo;
      else
        next = 0.5 * (lo + hi);
    }
    const double delta = next - t;
    t = next;
    if (std::fabs(delta) <= tolerance) return true;
  }
  return false;
}

// Solves v + sin v = K on [Lo, Hi] (Mollweide, Eckert VI and Wagner IV away
// from the poles).
bool SolveAnglePlusSine(double k, double lo, double hi, double start, double tolerance, double& v) {
  return SolveIncreasing([k](double t) { return t + std::sin(t) - k; }, [](double t) { return 1 + std::cos(t); }, lo,
                         hi, start, tolerance, v);
}

// δ − sin δ without the cancellation of small δ.
double DeltaMinusSin(double d) {
  if (d >= 0.1) return d - std::sin(d);
  const double d2 = d * d;
  return d * d2 * (1.0 / 6 - d2 * (1.0 / 120 - d2 * (1.0 / 5040 - d2 / 362880)));
}

// 1 − sin|φ|, precise near the poles.
double OneMinusSinAbs(double phi) {
  const double half = (kHalfPi - std::fabs(phi)) / 2;
  return 2 * std::sin(half) * std::sin(half);
}

// The inverse's longitude relative to Lon0: Lon0 + DLon wrapped once into
// [−π, π] and bounded there (a point beyond the map's outline takes the edge
// meridian).
double BoundedOffset(double dLon, double lon0) {
  double lon = lon0 + dLon;
  if (lon > kPi)
    lon -= kTwoPi;
  else if (lon < -kPi)
    lon += kTwoPi;
  return std::clamp(lon, -kPi, kPi) - lon0;
}

double BoundedAsin(double s) { return std::asin(std::clamp(s, -1.0, 1.0)); }

}  // namespace

// ---------------------------------------------------------------------------
// Robinson

namespace {

// The degree as the table's latitudes are converted.
constexpr double kRobinsonDegree = 0.01745329252;
// Latitudes beyond ±89.75° are taken as ±89.75°.
constexpr double kRobinsonLatitudeLimit = 1.5664330036649108;

// Rows for −5°, 0°, 5°, ..., 90°: the relative parallel length times 0.9858
// and the relative distance from the equator.
constexpr double kRobinsonX[20] = {0.98441988, 0.9858,     0.98441988, 0.98126532, 0.975942,
                                   0.96825276, 0.9591834,  0.946368,   0.92931366, 0.90851328,
                                   0.88347396, 0.85557582, 0.823143,   0.78725988, 0.74891226,
                                   0.70839588, 0.66364056, 0.61247754, 0.56407476, 0.52464276};
constexpr double kRobinsonY[20] = {-0.062, 0,      0.062,  0.124,  0.186,  0.248,  0.31,
                                   0.372,  0.434,  0.4958, 0.5571, 0.6176, 0.6769, 0.7346,
                                   0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0};

// Stirling's second-order interpolation at row I (latitude 5I°, 0 <= I <= 18)
// with fraction P.
double RobinsonAt(const double* v, int i, double p) {
  const double before = v[i], at = v[i + 1], after = v[i + 2];
  return at + p * (after - before) / 2 + p * p * (after - 2 * at + before) / 2;
}

// Row and fraction of a latitude in degrees, bounded to the table.
// The last row is 17 (85° to 90°): its interpolation reads the table's last
// entry. A latitude that is no number reads as the pole.
void RobinsonRow(double degrees, int& i, double& p) {
  const double rows = std::fabs(degrees) <= 90 ? std::fabs(degrees) / 5 : 18;
  i = std::clamp(static_cast<int>(rows - 1e-10), 0, 17);
  p = rows - i;
}

}  // namespace

TGIS_ProjectionRobinson::TGIS_ProjectionRobinson() {
  domain_.LatitudeLimit = kRobinsonLatitudeLimit;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionRobinson::Clone() const {
  return std::make_unique<TGIS_ProjectionRobinson>(*this);
}

std::string TGIS_ProjectionRobinson::GetCode() const { return "ROB"; }
std::string TGIS_ProjectionRobinson::GetDescription() const { return "Robinson"; }

TGIS_ProjectionParameterSet TGIS_ProjectionRobinson::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionRobinson::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionRobinson::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  a_ = static_cast<double>(A);
  TGIS_Point3 edge{kPi, 0, 0};
  Forward(edge);
  TGIS_Point3 top{0, kRobinsonLatitudeLimit, 0};
  Forward(top);
  validRangeX_ = edge.X;
  validRangeY_ = top.Y;
}

TGIS_TransformFault TGIS_ProjectionRobinson::Forward(TGIS_Point3& p) const {
  int i;
  double frac;
  RobinsonRow(p.Y / kRobinsonDegree, i, frac);
  const double y = a_ * RobinsonAt(kRobinsonY, i, frac) * kHalfPi;
  p.X = a_ * RobinsonAt(kRobinsonX, i, frac) * p.X;
  p.Y = p.Y >= 0 ? y : -y;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionRobinson::Inverse(TGIS_Point3& p) const {
  const double x = p.X, y = p.Y;
  const double sign = y >= 0 ? 1 : -1;
  double yn = std::fabs(2 * y / (kPi * a_));
  if (!(yn <= 1)) yn = 1;  // rounding past the pole, or no number at all
  // A first latitude from the quadratic of the row that holds it: the row
  // search steps down while the fraction comes out negative.
  int i = std::clamp(static_cast<int>(90 * yn / 5 - 1e-10), 1, 17);
  double frac;
  for (;;) {
    const double before = kRobinsonY[i], at = kRobinsonY[i + 1], after = kRobinsonY[i + 2];
    const double d1 = after - before;
    const double c = (after - 2 * at + before) / d1;
    const double u = 2 * (yn - at) / d1;
    frac = u * (1 - c * u * (1 - 2 * c * u));
    if (frac < 0 && i > 1)
      --i;
    else
      break;
  }
  double degrees = sign * 5 * (i + frac);
  // Refined until the interpolated northing meets the point's.
  for (int step = 0;; ++step) {
    if (step == 75) return TGIS_TransformFault::NotSolvable;
    RobinsonRow(degrees, i, frac);
    const double yc = sign * a_ * RobinsonAt(kRobinsonY, i, frac) * kHalfPi;
    degrees -= (yc - y) * 180 / (kPi * a_);
    if (std::fabs(yc - y) <= 1e-5) break;
  }
  p.Y = degrees * kRobinsonDegree;
  p.X = BoundedOffset((x / a_) / RobinsonAt(kRobinsonX, i, frac), params_.CentralMeridian);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// The spherical pseudocylindricals and the sinusoidal

namespace {

// Newton's steps stop below this change of the auxiliary angle.
constexpr double kTolerance = 4.85e-10;
constexpr double kWagner4Tolerance = 1e-10;
// Nearer the poles than this latitude, Mollweide and Eckert IV solve for the
// auxiliary angle's distance from its polar value, where the root is a
// multiple one and its value is found without cancellation.
constexpr double kPolarLatitude = 1.0;

constexpr double kEckert4P = 2 + std::numbers::pi / 2;  // 3.5707963267948966
constexpr double kEckert6P = 1 + std::numbers::pi / 2;  // 2.5707963267948966
constexpr double kWagner4P = 2.9604205062;

// The valid ranges of a map bounded by the meridians ±π: the easting of the
// equator's end and the highest northing of a pole, each up to the next
// metre. Forward converts one point.
template <class F>
void SetWorldRanges(F forward, double& rangeX, double& rangeY) {
  TGIS_Point3 edge{kPi, 0, 0}, pole{0, kHalfPi, 0}, corner{kPi, kHalfPi, 0};
  forward(edge);
  forward(pole);
  forward(corner);
  rangeX = std::ceil(edge.X);
  rangeY = std::ceil(std::max(pole.Y, corner.Y));
}

}  // namespace

// ---------------------------------------------------------------------------
// Mollweide

TGIS_ProjectionMollweide::TGIS_ProjectionMollweide() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionMollweide::Clone() const {
  return std::make_unique<TGIS_ProjectionMollweide>(*this);
}

std::string TGIS_ProjectionMollweide::GetCode() const { return "MOL"; }
std::string TGIS_ProjectionMollweide::GetDescription() const { return "Mollweide Pseudocylindrical"; }

TGIS_ProjectionParameterSet TGIS_ProjectionMollweide::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionMollweide::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionMollweide::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  sqrt2R_ = std::numbers::sqrt2 * r_;
  sqrt8R_ = 2 * std::numbers::sqrt2 * r_;
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionMollweide::Forward(TGIS_Point3& p) const {
  // θ′ + sin θ′ = π·sin φ, θ = θ′/2.
  const double phi = p.Y;
  const double sign = phi < 0 ? -1 : 1;
  double sinTheta, cosTheta;
  if (std::fabs(phi) >= kHalfPi) {
    sinTheta = sign;
    cosTheta = 0;
  } else if (std::fabs(phi) > kPolarLatitude) {
    // δ = π − |θ′|: δ − sin δ = π·(1 − sin|φ|), a triple root at the pole.
    const double q = kPi * OneMinusSinAbs(phi);
    double d;
    if (!SolveIncreasing([q](double t) { return DeltaMinusSin(t) - q; },
                         [](double t) {
                           const double s = std::sin(t / 2);
                           return 2 * s * s;
                         },
                         0, kPi, std::cbrt(6 * q), kTolerance, d))
      return TGIS_TransformFault::NotSolvable;
    sinTheta = sign * std::cos(d / 2);
    cosTheta = std::sin(d / 2);
  } else {
    const double k = kPi * std::sin(phi);
    double t;
    if (!SolveAnglePlusSine(k, -kPi, kPi, phi, kTolerance, t))
      return TGIS_TransformFault::NotSolvable;
    sinTheta = std::sin(t / 2);
    cosTheta = std::cos(t / 2);
  }
  p.X = sqrt8R_ / kPi * p.X * cosTheta;
  p.Y = sqrt2R_ * sinTheta;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionMollweide::Inverse(TGIS_Point3& p) const {
  const double s = p.Y / sqrt2R_;
  double phi, theta;
  if (std::fabs(s) > 1) {
    phi = s < 0 ? -kHalfPi : kHalfPi;
    theta = 0;
  } else {
    theta = std::asin(s);
    // The colatitude from d = π − 2|θ|, whose sine term would cancel in
    // arcsin((2θ + sin 2θ)/π) near the poles.
    const double d = 4 * std::asin(std::sqrt((sqrt2R_ - std::fabs(p.Y)) / (2 * sqrt2R_)));
    const double colatitude = 2 * BoundedAsin(std::sqrt(DeltaMinusSin(d) / (2 * kPi)));
    phi = std::copysign(kHalfPi - colatitude, s);
  }
  // The pole is a point: every easting there is the central meridian.
  const double lon = std::fabs(std::fabs(phi) - kHalfPi) < 1e-10 ? 0 : kPi * p.X / (sqrt8R_ * std::cos(theta));
  p.X = BoundedOffset(lon, params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Eckert IV

TGIS_ProjectionEckert4::TGIS_ProjectionEckert4() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionEckert4::Clone() const {
  return std::make_unique<TGIS_ProjectionEckert4>(*this);
}

std::string TGIS_ProjectionEckert4::GetCode() const { return "EC4"; }
std::string TGIS_ProjectionEckert4::GetDescription() const { return "Eckert IV"; }

TGIS_ProjectionParameterSet TGIS_ProjectionEckert4::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionEckert4::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionEckert4::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  cx_ = 0.4222382 * r_;
  cy_ = 1.3265004 * r_;
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionEckert4::Forward(TGIS_Point3& p) const {
  // θ + sin θ·cos θ + 2·sin θ = (2 + π/2)·sin φ.
  const double phi = p.Y;
  const double sign = phi < 0 ? -1 : 1;
  double sinTheta, cosTheta;
  if (std::fabs(phi) >= kHalfPi) {
    sinTheta = sign;
    cosTheta = 0;
  } else if (std::fabs(phi) > kPolarLatitude) {
    // δ = π/2 − |θ|: δ − sin 2δ/2 + 4·sin²(δ/2) = (2 + π/2)·(1 − sin|φ|),
    // a double root at the pole.
    const double q = kEckert4P * OneMinusSinAbs(phi);
    double d;
    if (!SolveIncreasing(
            [q](double t) {
              const double h = std::sin(t / 2);
              return DeltaMinusSin(2 * t) / 2 + 4 * h * h - q;
            },
            [](double t) {
              const double s = std::sin(t);
              return 2 * s * (s + 1);
            },
            0, kHalfPi, std::sqrt(q), kTolerance, d))
      return TGIS_TransformFault::NotSolvable;
    sinTheta = sign * std::cos(d);
    cosTheta = std::sin(d);
  } else {
    const double k = kEckert4P * std::sin(phi);
    double t;
    if (!SolveIncreasing(
            [k](double v) {
              const double s = std::sin(v);
              return v + s * (std::cos(v) + 2) - k;
            },
            [](double v) {
              const double c = std::cos(v);
              return 2 * c * (1 + c);
            },
            -kHalfPi, kHalfPi, phi / 2, kTolerance, t))
      return TGIS_TransformFault::NotSolvable;
    sinTheta = std::sin(t);
    cosTheta = std::cos(t);
  }
  p.X = cx_ * p.X * (1 + cosTheta);
  p.Y = cy_ * sinTheta;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionEckert4::Inverse(TGIS_Point3& p) const {
  const double theta = BoundedAsin(p.Y / cy_);
  const double s = std::sin(theta), c = std::cos(theta);
  const double phi = BoundedAsin((theta + s * c + 2 * s) / kEckert4P);
  p.X = BoundedOffset(p.X / (cx_ * (1 + c)), params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Eckert VI

TGIS_ProjectionEckert6::TGIS_ProjectionEckert6() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionEckert6::Clone() const {
  return std::make_unique<TGIS_ProjectionEckert6>(*this);
}

std::string TGIS_ProjectionEckert6::GetCode() const { return "EC6"; }
std::string TGIS_ProjectionEckert6::GetDescription() const { return "Eckert VI"; }

TGIS_ProjectionParameterSet TGIS_ProjectionEckert6::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionEckert6::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionEckert6::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  k_ = r_ / std::sqrt(2 + kPi);
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionEckert6::Forward(TGIS_Point3& p) const {
  // θ + sin θ = (1 + π/2)·sin φ.
  const double phi = p.Y;
  double theta;
  if (std::fabs(phi) >= kHalfPi) {
    theta = phi < 0 ? -kHalfPi : kHalfPi;
  } else {
    const double k = kEckert6P * std::sin(phi);
    if (!SolveAnglePlusSine(k, -kHalfPi, kHalfPi, phi, kTolerance, theta))
      return TGIS_TransformFault::NotSolvable;
  }
  p.X = k_ * p.X * (1 + std::cos(theta));
  p.Y = 2 * k_ * theta;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionEckert6::Inverse(TGIS_Point3& p) const {
  const double theta = std::clamp(p.Y / (2 * k_), -kHalfPi, kHalfPi);
  const double phi = BoundedAsin((theta + std::sin(theta)) / kEckert6P);
  p.X = BoundedOffset(p.X / (k_ * (1 + std::cos(theta))), params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Wagner IV

TGIS_ProjectionWagner4::TGIS_ProjectionWagner4() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionWagner4::Clone() const {
  return std::make_unique<TGIS_ProjectionWagner4>(*this);
}

std::string TGIS_ProjectionWagner4::GetCode() const { return "WA4"; }
std::string TGIS_ProjectionWagner4::GetDescription() const { return "Wagner IV"; }

TGIS_ProjectionParameterSet TGIS_ProjectionWagner4::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionWagner4::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionWagner4::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  cx_ = 0.8631 * r_;
  cy_ = 1.56548 * r_;
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionWagner4::Forward(TGIS_Point3& p) const {
  // θ′ + sin θ′ = 2.9604205062·sin φ, θ = θ′/2; at the poles θ′ = ±2π/3,
  // where the derivative is still 1/2.
  const double k = kWagner4P * std::sin(p.Y);
  double t;
  if (!SolveAnglePlusSine(k, -kPi, kPi, p.Y, kWagner4Tolerance, t))
    return TGIS_TransformFault::NotSolvable;
  p.X = cx_ * p.X * std::cos(t / 2);
  p.Y = cy_ * std::sin(t / 2);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionWagner4::Inverse(TGIS_Point3& p) const {
  const double theta = BoundedAsin(p.Y / cy_);
  const double phi = BoundedAsin((2 * theta + std::sin(2 * theta)) / kWagner4P);
  p.X = BoundedOffset(p.X / (cx_ * std::cos(theta)), params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Wagner VII

TGIS_ProjectionWagner7::TGIS_ProjectionWagner7() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionWagner7::Clone() const {
  return std::make_unique<TGIS_ProjectionWagner7>(*this);
}

std::string TGIS_ProjectionWagner7::GetCode() const { return "WA7"; }
std::string TGIS_ProjectionWagner7::GetDescription() const { return "Wagner VII"; }

TGIS_ProjectionParameterSet TGIS_ProjectionWagner7::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionWagner7::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionWagner7::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  r_ = static_cast<double>(GisAuthalicRadius(A, E2));
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionWagner7::Forward(TGIS_Point3& p) const {
  // The equal-area azimuthal map of (ψ, Δλ/3), stretched.
  const double sinPsi = 0.90631 * std::sin(p.Y);
  const double cosPsi = std::sqrt(1 - sinPsi * sinPsi);
  const double third = p.X / 3;
  const double w = std::sqrt(2 / (1 + cosPsi * std::cos(third)));
  p.X = 2.66723 * r_ * cosPsi * w * std::sin(third);
  p.Y = 1.24104 * r_ * sinPsi * w;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionWagner7::Inverse(TGIS_Point3& p) const {
  const double x = p.X / 2.66723;
  const double y = p.Y / 1.24104;
  const double rho = std::hypot(x, y);
  if (rho == 0) {  // the centre of the map
    p.X = 0;
    p.Y = 0;
    return TGIS_TransformFault::None;
  }
  const double c = 2 * BoundedAsin(rho / (2 * r_));
  // sin ψ = sin c·y′/ρ, and sin φ = sin ψ/0.90631.
  const double phi = BoundedAsin(std::sin(c) * y / (0.90631 * rho));
  p.X = BoundedOffset(3 * std::atan2(x * std::sin(c), rho * std::cos(c)), params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// Sinusoidal

TGIS_ProjectionSinusoid::TGIS_ProjectionSinusoid() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionSinusoid::Clone() const {
  return std::make_unique<TGIS_ProjectionSinusoid>(*this);
}

std::string TGIS_ProjectionSinusoid::GetCode() const { return "SIN"; }
std::string TGIS_ProjectionSinusoid::GetDescription() const { return "Sinusoid"; }

TGIS_ProjectionParameterSet TGIS_ProjectionSinusoid::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionSinusoid::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionSinusoid::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  GisWrapCentralMeridian(params_);
  GisMeridianSeries(E2, c0_, c2_, c4_, c6_);
  GisFootpointSeries(E2, j1_, j2_, j3_, j4_);
  a_ = static_cast<double>(A);
  e2_ = static_cast<double>(E2);
  SetWorldRanges([this](TGIS_Point3& p) { Forward(p); }, validRangeX_, validRangeY_);
}

TGIS_TransformFault TGIS_ProjectionSinusoid::Forward(TGIS_Point3& p) const {
  const double phi = p.Y;
  const double s = std::sin(phi);
  p.X = a_ * p.X * std::cos(phi) / std::sqrt(1 - e2_ * s * s);
  p.Y = MeridianDistance(phi);
  return TGIS_TransformFault::None;
}

double TGIS_ProjectionSinusoid::MeridianDistance(double phi) const {
  return GisMeridianDistance(a_, phi, c0_, c2_, c4_, c6_);
}

TGIS_TransformFault TGIS_ProjectionSinusoid::Inverse(TGIS_Point3& p) const {
  const double mu = p.Y / (a_ * c0_);
  double phi = GisFootpoint(mu, j1_, j2_, j3_, j4_);
  // One Newton step on the forward's meridian distance: the footpoint series
  // alone misses it by up to 1e-10 rad (0.7 mm).
  {
    const double s = std::sin(phi);
    const double w = 1 - e2_ * s * s;
    const double meridianRadius = a_ * (1 - e2_) / (w * std::sqrt(w));
    phi += (p.Y - MeridianDistance(phi)) / meridianRadius;
  }
  phi = std::clamp(phi, -kHalfPi, kHalfPi);
  double lon = 0;  // the pole is a point
  if (!GisIsNear(1e-8, kHalfPi, std::fabs(phi))) {
    const double s = std::sin(phi);
    lon = p.X * std::sqrt(1 - e2_ * s * s) / (a_ * std::cos(phi));
  }
  p.X = BoundedOffset(lon, params_.CentralMeridian);
  p.Y = phi;
  return TGIS_TransformFault::None;
}
