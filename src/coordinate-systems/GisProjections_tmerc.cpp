// "TMR", "UTM": the transverse Mercator by Thomas's series; "HOT", "HT2": the
// Hotine oblique Mercator (Snyder's formulas on the ellipsoid); "NZMG": the
// New Zealand map grid by its published complex polynomial.
#include <cmath>
#include <limits>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180;
// Farther than this (9°) from the central meridian the transverse Mercator
// series drifts from the true projection: such points are warned of.
constexpr double kDistortedLongitude = std::numbers::pi / 20;

// UTM: latitudes beyond 84.5° N or S are refused; results below 80.5° S are
// outside every zone.
constexpr double kUtmNorthLimit = 1.4748032179352085;
constexpr double kUtmSouthLimit = -1.4049900478554351;
constexpr double kUtmScale = 0.9996;
constexpr double kUtmFalseEasting = 500000;
constexpr double kUtmSouthFalseNorthing = 10000000;

// Hotine: how close to the equator, a pole or the infinite line counts as on it.
constexpr double kHotineEpsilon = 1e-10;
// Upper bound on the fixed-point passes in LatitudeOf; if the latitude still moves by more than
// kHotineEpsilon after these, the inverse reports NotSolvable.
constexpr int kHotineLatitudeSteps = 16;

// NZMG: radians to units of 10⁵ arc-seconds and back, and the Newton limits.
constexpr double kNzmgToUnits = 2.0626480624709636;
constexpr double kNzmgFromUnits = 0.4848136811095360;
constexpr int kNzmgNewtonSteps = 21;
constexpr double kNzmgNewtonTolerance = 1e-10;
// Coefficients of the polynomial Forward uses for ψ: ψ = Σ kNzmgA[k]·Δφ^(k+1), with Δφ in the
// units above, so ψ has no constant term.
const double kNzmgA[10] = {0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                           -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
// The six complex coefficients of the polynomial that turns ψ + i·Δλ into the grid's complex
// coordinate; Forward and Inverse both pass degree 5 with this table.
const TGIS_Complex kNzmgB[6] = {{0.7557853228, 0},         {0.249204646, 0.003371507}, {-0.001541739, 0.04105856},
                                {-0.10162907, 0.01727609}, {-0.26623489, -0.36249218}, {-0.6870983, -1.1651967}};
// Coefficients of the series Inverse uses to turn ψ back into a latitude difference, Δφ = ψ·Σ
// kNzmgC[k]·ψ^k, before the conversion back to radians.
const double kNzmgC[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                          0.007317,     0.0122,       0.00394,     -0.0013};

// A longitude difference into [-π, π].
double Reduce(double x) {
  // Values already in range are returned untouched, so the common case costs one comparison; NaN
  // and infinities pass straight through instead of reaching remainder.
  if (std::fabs(x) <= kPi) return x;
  if (!std::isfinite(x)) return x;
  // remainder by 2π subtracts the nearest multiple, giving a result in [-π, π]; for example 4
  // becomes 4 − 2π ≈ −2.283.
  x = std::remainder(x, static_cast<double>(kTwoPi));
  return x;
}

// Clamping to [-1, 1] lets a ratio pushed just past 1 by rounding yield ±π/2 instead of NaN; the
// Hotine setup relies on it for γ0 and the origin longitude.
double ClampedAsin(double x) { return std::asin(x < -1 ? -1 : (x > 1 ? 1 : x)); }

// UTM: the central meridian of a zone (its absolute value), in radians within
// [-π, π].
double UtmCentralMeridian(int zone) {
  // Zones 1–30 start at 183° and step 6°, zones 31–60 start at 3°: zone 1 gives 183 − 360 = −177°,
  // zone 30 gives −3°, zone 31 gives 3° and zone 60 gives 177°. A negative (southern) zone shares
  // the meridian of its positive twin.
  const int z = zone < 0 ? -zone : zone;
  double degrees = z <= 30 ? 6.0 * z + 177 : 6.0 * z - 183;
  if (degrees > 180) degrees -= 360;
  return degrees * kDegree;
}

}  // namespace

// ---------------------------------------------------------------------------
// The series

void TGIS_ProjectionTransverseMercator::Series::Set(double semiMajor, double semiMinor, double ecc2,
                                                     double secondEcc2) {
  // Derives the meridian-arc coefficients from the third flattening n = (a − b)/(a + b): a0
  // multiplies the latitude and b, c, d, e weigh the sines of 2φ to 8φ, each a truncated power
  // series in n. The footpoint coefficients f1…f4 are filled for Inverse.
  a = semiMajor;
  e2 = ecc2;
  ep2 = secondEcc2;
  const double n = (semiMajor - semiMinor) / (semiMajor + semiMinor);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
  a0 = a * (1 - n + 5.0 / 4 * (n2 - n3) + 81.0 / 64 * (n4 - n5));
  b = 3 * a / 2 * (n - n2 + 7.0 / 8 * (n3 - n4) + 55.0 / 64 * n5);
  c = 15 * a / 16 * (n2 - n3 + 3.0 / 4 * (n4 - n5));
  d = 35 * a / 48 * (n3 - n4 + 11.0 / 16 * n5);
  e = 315 * a / 512 * (n4 - n5);
  // n equals the e1 of the footpoint series.
  GisFootpointSeries(ecc2, f1, f2, f3, f4);
}

// Form for callers holding only the latitude; Forward uses it for every point, while Inverse
// passes the sine and cosine it already has.
double TGIS_ProjectionTransverseMercator::Series::Arc(double lat) const {
  return Arc(lat, std::sin(lat), std::cos(lat));
}

// The sines of 2φ, 4φ, 6φ and 8φ are summed from the sine and cosine of φ
// alone, so the arc costs no further trigonometry.
double TGIS_ProjectionTransverseMercator::Series::Arc(double lat, double sinLat, double cosLat) const {
  const double k[4] = {-b, c, -d, e};
  return a0 * lat + GisSumOfSines(k, sinLat, cosLat);
}

// The northing is the meridian arc from arc0 plus even powers of the longitude difference l up to
// l⁸, the easting odd powers up to l⁷, and both are scaled by k0. dLon must already be relative to
// the central meridian; arc0 lets the northing count from any origin latitude.
void TGIS_ProjectionTransverseMercator::Series::Forward(double dLon, double lat, double k0, double arc0,
                                                        double& x, double& y) const {
  const double s = std::sin(static_cast<double>(lat));
  const double c = std::cos(static_cast<double>(lat));
  // h2 is η² = e′²·cos²φ; its powers carry the ellipsoid's departure from the sphere through each
  // term.
  const double h2 = ep2 * c * c, h4 = h2 * h2, h6 = h4 * h2, h8 = h4 * h4;
  // ν, the radius of curvature in the prime vertical at φ.
  const double nu = a / std::sqrt(1 - e2 * s * s);
  const double l = dLon, l2 = l * l;
  const double c2 = c * c, c3 = c2 * c, c5 = c3 * c2, c7 = c5 * c2;
  // Powers of t enter only as c^k·t^j with j < k, which stay finite at the poles.
  const double sc = s * c;
  const double y2 = nu * sc / 2;
  const double y4 = nu * s * c3 / 24 * (5 + 9 * h2 + 4 * h4) - nu * s * c * (s * s) / 24;
  const double y6 = nu * s / 720 *
                         (c5 * (61 + 270 * h2 + 445 * h4 + 324 * h6 + 88 * h8) -
                          c3 * s * s * (58 + 330 * h2 + 680 * h4 + 600 * h6 + 192 * h8) + c * s * s * s * s);
  const double y8 = nu * s / 40320 * (1385 * c7 - 3111 * c5 * s * s + 543 * c3 * s * s * s * s - c * s * s * s * s * s * s);
  // Horner form in l²: for a point on the central meridian (l = 0) only the arc difference
  // remains.
  const double dy = (Arc(lat) - arc0) + l2 * (y2 + l2 * (y4 + l2 * (y6 + l2 * y8)));
  const double x1 = nu * c;
  const double x3 = nu / 6 * (c3 * (1 + h2) - c * s * s);
  const double x5 = nu / 120 *
                         (c5 * (5 + 14 * h2 + 13 * h4 + 4 * h6) - c3 * s * s * (18 + 58 * h2 + 64 * h4 + 24 * h6) +
                          c * s * s * s * s);
  const double x7 = nu / 5040 * (61 * c7 - 479 * c5 * s * s + 179 * c3 * s * s * s * s - c * s * s * s * s * s * s);
  // At the equator s = 0 and only the pure cosine parts remain, so x1 = ν and the higher terms
  // reduce to powers of ν·l.
  const double dx = l * (x1 + l2 * (x3 + l2 * (x5 + l2 * x7)));
  x = static_cast<double>(k0 * dx);
  y = static_cast<double>(k0 * dy);
}

bool TGIS_ProjectionTransverseMercator::Series::Inverse(double x, double y, double k0, double arc0,
                                                        double& dLon, double& lat) const {
  // m1 is the meridian arc of the footpoint counted from the equator, since arc0 is added back.
  const double m1 = y / k0 + arc0;
  // The footpoint latitude: the rectifying latitude turned into a latitude by
  // its series (good to about 1e-14 rad), then one correction by the meridian
  // radius, whose step is so small that the sine and cosine follow it to
  // first order.
  const double mu = m1 / a0;
  double phi = GisFootpoint(mu, f1, f2, f3, f4);
  double s = std::sin(phi), c = std::cos(phi);
  {
    // ρ, the meridian radius of curvature, turns the remaining arc error into a latitude
    // correction: one Newton step on Arc.
    const double w = 1 - e2 * s * s;
    const double rho = a * (1 - e2) / (w * std::sqrt(w));
    const double step = (m1 - Arc(phi, s, c)) / rho;
    phi += step;
    const double s1 = s + c * step;
    c -= s * step;
    s = s1;
  }
  // ν and ρ are recomputed at the corrected footpoint, and t = tan φ1 uses its first-order sine
  // and cosine.
  const double w = 1 - e2 * s * s;
  const double nu = a / std::sqrt(w);
  const double rho = a * (1 - e2) / (w * std::sqrt(w));
  const double t = s / c, t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
  const double h2 = ep2 * c * c, h4 = h2 * h2, h6 = h4 * h2, h8 = h4 * h4;
  // Eastings within 1e-4 of zero count as on the central meridian, so the longitude comes out
  // exactly 0 and the latitude is the footpoint's.
  double de = x;
  if (std::fabs(de) < 1e-4) de = 0;
  const double q = de / (nu * k0);  // dE/(ν·k0)
  const double q2 = q * q;
  // With q standing for E/(ν·k0), tr is the common factor t·ν/ρ of the even latitude series.
  const double tr = t * nu / rho;  // t/(ρ·ν)·ν²
  double phiOut =
      phi - tr * q2 / 2 * (1 - q2 / 12 * (5 + 3 * t2 + h2 - 4 * h4 - 9 * t2 * h2) +
                           q2 * q2 / 360 *
                               (61 + 90 * t2 + 46 * h2 + 45 * t4 - 252 * t2 * h2 - 3 * h4 + 100 * h6 - 66 * t2 * h4 -
                                90 * t4 * h2 + 88 * h8 + 225 * t4 * h4 + 84 * t2 * h6 - 192 * t2 * h8) -
                           q2 * q2 * q2 / 20160 * (1385 + 3633 * t2 + 4095 * t4 + 1575 * t6));
  // The longitude is q/cos φ1 times a polynomial in q²; near a pole cos φ1 is tiny and the clamp
  // below holds the result to ±π.
  double lon = q / c *
                    (1 - q2 / 6 * (1 + 2 * t2 + h2) +
                     q2 * q2 / 120 * (5 + 6 * h2 + 28 * t2 - 3 * h4 + 8 * t2 * h2 + 24 * t4 - 4 * h6 + 4 * t2 * h4 + 24 * t2 * h6) -
                     q2 * q2 * q2 / 5040 * (61 + 662 * t2 + 1320 * t4 + 720 * t6));
  // A NaN anywhere in the series fails the point; finite overshoots are clamped to the pole and to
  // ±π instead.
  if (std::isnan(phiOut) || std::isnan(lon)) return false;
  if (phiOut > kHalfPi) phiOut = kHalfPi;
  if (phiOut < -kHalfPi) phiOut = -kHalfPi;
  if (lon > kPi) lon = kPi;
  if (lon < -kPi) lon = -kPi;
  dLon = static_cast<double>(lon);
  lat = static_cast<double>(phiOut);
  return true;
}

// ---------------------------------------------------------------------------
// "TMR"

TGIS_ProjectionTransverseMercator::TGIS_ProjectionTransverseMercator() {
  // Out-of-range eastings and northings fail in Inverse instead of clamping.
  domain_.CheckProjected = false;
  // Prepare runs here so the object can be used at once with its default parameters.
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionTransverseMercator::Clone() const {
  return std::make_unique<TGIS_ProjectionTransverseMercator>(*this);
}

std::string TGIS_ProjectionTransverseMercator::GetCode() const { return "TMR"; }
std::string TGIS_ProjectionTransverseMercator::GetDescription() const { return "Transverse Mercator"; }

TGIS_ProjectionParameterSet TGIS_ProjectionTransverseMercator::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing |
         gisPrjScaleFactor;
}

void TGIS_ProjectionTransverseMercator::CheckParameters(TGIS_ProjectionParameters& p) {
  // Out-of-range values are clamped with a warning; the central meridian may lie up to 2π and is
  // passed to GisWrapCentralMeridian in Prepare.
  ClampParameter(p.OriginLatitude, -kHalfPi, kHalfPi, GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  ClampParameter(p.CentralMeridian, -kPi, kTwoPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  ClampParameter(p.ScaleFactor, 0.3, 3, GIS_RS_ERR_SCALEFACTOR_FIXED);
}

void TGIS_ProjectionTransverseMercator::Prepare() {
  // The base Prepare runs before the ellipsoid constants A, B, E2 and EP2 are read here.
  TGIS_ProjectionAbstract::Prepare();
  series_.Set(A, B, E2, EP2);
  // arc0_ is the meridian arc at the origin latitude; Forward subtracts it and Inverse adds it
  // back, so northings count from that latitude.
  arc0_ = series_.Arc(params_.OriginLatitude);
  GisWrapCentralMeridian(params_);
  // The ranges are those of the neutral projection (origin at the equator,
  // scale 1): a quarter meridian north and south, a quarter turn east and west.
  double x = 0, y = 0;
  // At φ = 90° every longitude term carries a factor cos φ = 0, so y is the plain quarter
  // meridian; at φ = 0 every northing term carries sin φ = 0, so x is the easting a quarter turn
  // from the meridian.
  series_.Forward(kHalfPi, kHalfPi, 1, 0, x, y);
  validRangeY_ = y;
  series_.Forward(kHalfPi, 0, 1, 0, x, y);
  validRangeX_ = x;
  // Both ranges must be positive and the origin arc finite, otherwise the parameters are refused
  // as not solvable.
  if (!(validRangeX_ > 0 && validRangeY_ > 0 && std::isfinite(arc0_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

TGIS_TransformFault TGIS_ProjectionTransverseMercator::Forward(TGIS_Point3& p) const {
  // Longitudes more than a quarter turn from the central meridian are taken
  // as a quarter turn; beyond 9° the series drifts from the true projection.
  double dLon = p.X;
  if (dLon > kHalfPi || dLon < -kHalfPi) {
    dLon = std::copysign(kHalfPi, dLon);
    NoteWarning(GIS_RS_ERR_LONGITUDE_FIXED);
  }
  if (std::fabs(dLon) > kDistortedLongitude) NoteWarning(GIS_RS_ERR_PRJ_DISTORTED);
  // Differences under 2e-10 rad are snapped to zero so points on the central meridian get an
  // easting of exactly 0.
  if (std::fabs(dLon) < 2e-10) dLon = 0;
  // Both inputs are passed by value, so the results can be written straight back into p.X and p.Y.
  series_.Forward(dLon, p.Y, params_.ScaleFactor, arc0_, p.X, p.Y);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionTransverseMercator::Inverse(TGIS_Point3& p) const {
  // The negated comparisons also reject NaN coordinates.
  if (!(std::fabs(p.X) <= validRangeX_)) return TGIS_TransformFault::Easting;
  // The footpoint must lie between the poles: the northing is counted from
  // the origin latitude, the range from the equator.
  if (!(std::fabs(p.Y / params_.ScaleFactor + static_cast<double>(arc0_)) <= validRangeY_ * (1 + 1e-12)))
    return TGIS_TransformFault::Northing;
  double dLon = 0, lat = 0;
  // A NaN out of the series becomes a Coordinate fault.
  if (!series_.Inverse(p.X, p.Y, params_.ScaleFactor, arc0_, dLon, lat)) return TGIS_TransformFault::Coordinate;
  if (std::fabs(dLon) > kDistortedLongitude) NoteWarning(GIS_RS_ERR_PRJ_DISTORTED);
  p.X = dLon;
  p.Y = lat;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "UTM"

TGIS_ProjectionUTM::TGIS_ProjectionUTM() {
  // Latitudes beyond ±84.5° and longitudes outside [-π, 2π] fail; the zone
  // and the hemisphere are worked out per point, so Forward sees the
  // longitude as it is and gives the false origin itself.
  domain_.LatitudeLimit = kUtmNorthLimit;
  domain_.Refuse = true;
  domain_.Normalise = false;
  domain_.CheckProjected = false;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionUTM::Clone() const {
  return std::make_unique<TGIS_ProjectionUTM>(*this);
}

std::string TGIS_ProjectionUTM::GetCode() const { return "UTM"; }
std::string TGIS_ProjectionUTM::GetDescription() const { return "Universal Transverse Mercator (UTM)"; }
TGIS_ProjectionParameterSet TGIS_ProjectionUTM::GetParameterMask() const { return gisPrjZone; }

void TGIS_ProjectionUTM::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  // Zone 0 is accepted, and Forward then takes the zone from the first point; the sign of a zone
  // gives its hemisphere, so ±1…±60 are the other valid values.
  if (params_.Zone < -60 || params_.Zone > 60) throw EGIS_Exception(GIS_RS_ERR_ZONE_INVALID, std::string(), params_.Zone);
  // Only the series is set; UTM passes arc0 = 0 everywhere, so northings count from the equator.
  series_.Set(A, B, E2, EP2);
}

int TGIS_ProjectionUTM::ZoneOf(double lon, double lat) {
  // Longitudes are first brought to [0, 2π), so the degree tests below see eastern longitudes as
  // 0…180 and western ones as 180…360.
  if (lon < 0) lon += kTwoPi;
  const double lonD = lon / kDegree;
  const double latD = lat / kDegree;
  // For example 10° E gives 10/6 + 31 = 32.67, zone 32; 350° (10° W) gives 58.33 − 29 = 29.33,
  // zone 29. The 5e-8 nudge keeps a point exactly on a zone boundary in the eastern zone despite
  // rounding.
  int z = lon < kPi ? static_cast<int>(lonD / 6 + 31 + 5e-8) : static_cast<int>(lonD / 6 - 29 + 5e-8);
  if (z > 60) z = 1;
  // The tests below override the regular zone inside fixed latitude and longitude boxes; their
  // ranges overlap by a degree and the later test wins, so 2.5° E at 60° N ends in zone 32.
  if (latD > 55 && latD < 64 && lonD > -1 && lonD < 3) z = 31;
  if (latD > 55 && latD < 64 && lonD > 2 && lonD < 12) z = 32;
  if (latD > 71 && lonD > -1 && lonD < 9) z = 31;
  if (latD > 71 && lonD > 8 && lonD < 21) z = 33;
  if (latD > 71 && lonD > 20 && lonD < 33) z = 35;
  if (latD > 71 && lonD > 32 && lonD < 42) z = 37;
  // The sign of the zone records the hemisphere; the equator itself counts as north.
  return lat >= 0 ? z : -z;
}

TGIS_TransformFault TGIS_ProjectionUTM::Forward(TGIS_Point3& p) const {
  int zone = params_.Zone;
  if (zone == 0) {
    // The zone of the first point is kept for every later one (and written
    // with the parameters). The object is never a const one: only Forward's
    // signature is.
    zone = ZoneOf(p.X, p.Y);
    const_cast<TGIS_ProjectionParameters&>(params_).Zone = zone;
  }
  const double cm = UtmCentralMeridian(zone);
  // Longitudes in (π, 2π] move to the negative side before the zone meridian is subtracted; the
  // difference is then wrapped and limited to a quarter turn.
  const double lon = p.X > kPi ? p.X - kTwoPi : p.X;
  double dLon = lon - cm;
  if (dLon > kPi) dLon -= kTwoPi;
  if (dLon < -kPi) dLon += kTwoPi;
  if (dLon > kHalfPi) dLon = kHalfPi;
  if (dLon < -kHalfPi) dLon = -kHalfPi;
  double x = 0, y = 0;
  series_.Forward(dLon, p.Y, kUtmScale, 0, x, y);
  x += kUtmFalseEasting;
  // The southern false northing follows the point's own latitude, not the sign of the zone.
  if (p.Y < 0) y += kUtmSouthFalseNorthing;
  // Results outside the easting band 100 000–900 000 or the northing band 0–10 000 000 fail; a
  // point 9° from the meridian at the equator lies over 1 000 km from it and is refused.
  if (!(x >= 100000 && x <= 900000 && y >= 0 && y <= 10000000)) return TGIS_TransformFault::Zone;
  p.X = x;
  p.Y = y;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionUTM::Inverse(TGIS_Point3& p) const {
  if (!(p.X >= 100000 && p.X <= 900000)) return TGIS_TransformFault::Easting;
  if (!(p.Y >= 0 && p.Y <= 10000000)) return TGIS_TransformFault::Northing;
  const int zone = params_.Zone;
  if (zone == 0) return TGIS_TransformFault::Zone;  // no zone, no meridian to count from
  const double cm = UtmCentralMeridian(zone);
  // Here the hemisphere comes from the sign of the zone, since the northing alone cannot tell.
  const double fn = zone < 0 ? kUtmSouthFalseNorthing : 0;
  double dLon = 0, lat = 0;
  if (!series_.Inverse(p.X - kUtmFalseEasting, p.Y - fn, kUtmScale, 0, dLon, lat))
    return TGIS_TransformFault::Coordinate;
  // Latitudes south of kUtmSouthLimit or north of kUtmNorthLimit are outside every zone and fail.
  if (!(lat >= kUtmSouthLimit && lat <= kUtmNorthLimit)) return TGIS_TransformFault::Zone;
  // cm + dLon can leave [-π, π] near zones 1 and 60; one turn brings it back.
  double lon = cm + dLon;
  if (lon > kPi) lon -= kTwoPi;
  if (lon < -kPi) lon += kTwoPi;
  p.X = lon;
  p.Y = lat;
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "HOT"

TGIS_ProjectionHotine::TGIS_ProjectionHotine() {
  domain_.CheckProjected = false;
  // A non-zero origin latitude is set before Prepare because PrepareConstants refuses the equator
  // and the poles.
  params_.OriginLatitude = kPi / 4;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionHotine::Clone() const {
  return std::make_unique<TGIS_ProjectionHotine>(*this);
}

std::string TGIS_ProjectionHotine::GetCode() const { return "HOT"; }
std::string TGIS_ProjectionHotine::GetDescription() const { return "Hotine Olique Mercator Azimuth Center"; }

TGIS_ProjectionParameterSet TGIS_ProjectionHotine::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing |
         gisPrjScaleFactor | gisPrjAzimuth;
}

void TGIS_ProjectionHotine::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.OriginLatitude, -kHalfPi, kHalfPi, GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  // Below -π is the same meridian as π.
  if (p.CentralMeridian < -kPi) {
    p.CentralMeridian = kPi;
    AddWarning(GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  } else if (p.CentralMeridian > kTwoPi) {
    p.CentralMeridian = kTwoPi;
    AddWarning(GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  }
}

double TGIS_ProjectionHotine::t(double lat) const {
  // tan(π/4 − φ/2) divided by ((1 − e sin φ)/(1 + e sin φ))^(e/2); it falls from very large near
  // the south pole through 1 at the equator to 0 at the north pole.
  const double es = E * std::sin(lat);
  return std::tan((kHalfPi - lat) / 2) / std::pow((1 - es) / (1 + es), E / 2);
}

bool TGIS_ProjectionHotine::LatitudeOf(double tValue, double& lat) const {
  // Starts from the spherical inverse of t and repeats the fixed-point step, whose correction
  // depends on φ only through e·sin φ.
  double phi = kHalfPi - 2 * std::atan(tValue);
  for (int k = 0; k < kHotineLatitudeSteps; ++k) {
    const double es = E * std::sin(phi);
    const double next = kHalfPi - 2 * std::atan(tValue * std::pow((1 - es) / (1 + es), E / 2));
    const double step = next - phi;
    phi = next;
    if (std::fabs(step) <= kHotineEpsilon) {
      lat = phi;
      return true;
    }
  }
  return false;
}

void TGIS_ProjectionHotine::PrepareConstants() {
  const double lat0 = params_.OriginLatitude;
  if (std::fabs(lat0) <= kHotineEpsilon || std::fabs(std::fabs(lat0) - kHalfPi) <= kHotineEpsilon)
    throw EGIS_Exception(GIS_RS_ERR_ORIGINLATITUDE_INVALID);
  // B, A and D follow from the origin latitude and the scale; A already includes k0, so every grid
  // distance later scales with it.
  const double s0 = std::sin(lat0), c0 = std::cos(lat0);
  const double k0 = params_.ScaleFactor;
  b_ = std::sqrt(1 + E2 * c0 * c0 * c0 * c0 / (1 - E2));
  a_ = A * b_ * k0 * std::sqrt(1 - E2) / (1 - E2 * s0 * s0);
  d_ = b_ * std::sqrt(1 - E2) / (c0 * std::sqrt(1 - E2 * s0 * s0));
  // Rounding can leave D² − 1 slightly negative when D is close to 1; the root is then taken as
  // zero instead of NaN.
  const double root = d_ * d_ - 1 > 0 ? std::sqrt(d_ * d_ - 1) : 0;
  // F takes the sign of the root from the origin's hemisphere, and E = F·t(φ0)^B fixes the
  // isometric scale at the origin.
  f_ = lat0 >= 0 ? d_ + root : d_ - root;
  e_ = f_ * std::pow(t(lat0), b_);
  if (!(std::isfinite(a_) && a_ != 0 && std::isfinite(e_) && e_ > 0)) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

void TGIS_ProjectionHotine::PrepareLine() {
  const double alpha = params_.Azimuth;
  // Caches the sines and cosines of γ0 and the azimuth α used by every Forward and Inverse call,
  // so gamma0_, a_, b_ and d_ must already be set.
  sinGamma0_ = std::sin(gamma0_);
  cosGamma0_ = std::cos(gamma0_);
  sinAlpha_ = std::sin(alpha);
  cosAlpha_ = std::cos(alpha);
  const double root = d_ * d_ - 1 > 0 ? std::sqrt(d_ * d_ - 1) : 0;
  // u0 is the distance along the centre line from the natural origin to the projection centre,
  // with the sign of the origin latitude.
  u0_ = a_ / b_ * std::atan(root / cosAlpha_);
  if (params_.OriginLatitude < 0) u0_ = -u0_;
}

void TGIS_ProjectionHotine::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  PrepareConstants();
  // γ0, the azimuth of the centre line at the natural origin, comes from sin α / D; lon0_, the
  // longitude of the natural origin, is then found from the central meridian.
  gamma0_ = ClampedAsin(std::sin(static_cast<double>(params_.Azimuth)) / d_);
  lon0_ = params_.CentralMeridian - ClampedAsin((f_ - 1 / f_) / 2 * std::tan(gamma0_)) / b_;
  PrepareLine();
}

TGIS_TransformFault TGIS_ProjectionHotine::Forward(TGIS_Point3& p) const {
  const double lat = p.Y;
  // p.X arrives relative to the central meridian; adding it back and subtracting lon0_ gives the
  // longitude from the natural origin, wrapped to [-π, π].
  const double dLon = Reduce(p.X + params_.CentralMeridian - lon0_);
  const double v = std::sin(b_ * dLon);
  double u, uu;
  // At a pole t is 0 or unbounded, so U and u take their limiting values directly.
  if (std::fabs(std::fabs(lat) - kHalfPi) <= kHotineEpsilon) {
    uu = lat > 0 ? sinGamma0_ : -sinGamma0_;
    u = a_ * lat / b_;
  } else {
    const double q = e_ / std::pow(t(lat), b_);
    const double s = (q - 1 / q) / 2;
    const double tt = (q + 1 / q) / 2;
    uu = (s * sinGamma0_ - v * cosGamma0_) / tt;
    // u = (A/B)·atan((S·cos γ0 + V·sin γ0)/C), half a turn further when C < 0;
    // through atan2 it stays continuous where C passes zero (the centre
    // itself lies there when the azimuth is 90°).
    const double c = std::cos(b_ * dLon);
    double angle = std::atan2(s * cosGamma0_ + v * sinGamma0_, c);
    // Angles below −π/2 move up a turn, so the result lies in [-π/2, 3π/2).
    if (angle < -kHalfPi) angle += kTwoPi;
    u = a_ / b_ * angle;
  }
  // U = ±1 would send the logarithm below to infinity, so such points are unsolvable.
  if (!(std::fabs(std::fabs(uu) - 1) > kHotineEpsilon)) return TGIS_TransformFault::NotSolvable;
  const double vv = a_ / b_ / 2 * std::log((1 - uu) / (1 + uu));
  // Subtracting u0 moves the origin of u to the projection centre before the rotation by α turns
  // (u, v) into easting and northing.
  u -= u0_;
  p.X = static_cast<double>(vv * cosAlpha_ + u * sinAlpha_);
  p.Y = static_cast<double>(u * cosAlpha_ - vv * sinAlpha_);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionHotine::Inverse(TGIS_Point3& p) const {
  const double x = p.X, y = p.Y;
  // Undoes Forward's rotation by α and adds u0 back, so u is again measured from the natural
  // origin.
  const double v = x * cosAlpha_ - y * sinAlpha_;
  const double u = y * cosAlpha_ + x * sinAlpha_ + u0_;
  const double q = std::exp(-b_ * v / a_);
  const double s = (q - 1 / q) / 2;
  const double tt = (q + 1 / q) / 2;
  const double vv = std::sin(b_ * u / a_);
  const double uu = (vv * cosGamma0_ + s * sinGamma0_) / tt;
  double lon, lat;
  // U = ±1 is a pole: the longitude is undefined there and lon0_ is reported.
  if (std::fabs(std::fabs(uu) - 1) <= kHotineEpsilon) {
    lon = lon0_;
    lat = uu >= 0 ? kHalfPi : -kHalfPi;
  } else {
    // t follows from U through E and the power 1/B; LatitudeOf then iterates to the latitude.
    const double tValue = std::pow(e_ / std::sqrt((1 + uu) / (1 - uu)), 1 / b_);
    if (!LatitudeOf(tValue, lat)) return TGIS_TransformFault::NotSolvable;
    lon = lon0_ - std::atan2(s * cosGamma0_ - vv * sinGamma0_, std::cos(b_ * u / a_)) / b_;
  }
  // The longitude is handed back relative to the central meridian, mirroring Forward.
  p.X = static_cast<double>(Reduce(lon - params_.CentralMeridian));
  p.Y = static_cast<double>(lat);
  return TGIS_TransformFault::None;
}

// ---------------------------------------------------------------------------
// "HT2"

TGIS_ProjectionHotine2::TGIS_ProjectionHotine2() : TGIS_ProjectionHotine(NoPrepare{}) {
  domain_.CheckProjected = false;
  params_.OriginLatitude = kPi / 4;
  // Defaults of ±1 rad give two distinct points off the equator, which Prepare needs.
  params_.LongitudeOfPoint1 = -1;
  params_.LatitudeOfPoint1 = -1;
  params_.LongitudeOfPoint2 = 1;
  params_.LatitudeOfPoint2 = 1;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionHotine2::Clone() const {
  return std::make_unique<TGIS_ProjectionHotine2>(*this);
}

std::string TGIS_ProjectionHotine2::GetCode() const { return "HT2"; }
std::string TGIS_ProjectionHotine2::GetDescription() const { return "Hotine Olique Mercator Two Point"; }

TGIS_ProjectionParameterSet TGIS_ProjectionHotine2::GetParameterMask() const {
  // The central meridian is in the mask but derived from the points.
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing |
         gisPrjScaleFactor | gisPrjPoint1 | gisPrjPoint2;
}

void TGIS_ProjectionHotine2::Prepare() {
  // Same steps as HOT, except that γ0 and lon0_ come from the two points and the azimuth and
  // central meridian are written back into the parameters.
  TGIS_ProjectionAbstract::Prepare();
  PrepareConstants();
  const double lon1 = params_.LongitudeOfPoint1, lat1 = params_.LatitudeOfPoint1;
  double lon2 = params_.LongitudeOfPoint2;
  const double lat2 = params_.LatitudeOfPoint2;
  // Two points on one parallel, or a first point on the equator or at a pole, leave the centre
  // line undefined.
  if (std::fabs(lat1 - lat2) <= kHotineEpsilon) throw EGIS_Exception(GIS_RS_ERR_LATITUDEPOINT12_INVALID);
  if (std::fabs(lat1) <= kHotineEpsilon || std::fabs(std::fabs(lat1) - kHalfPi) <= kHotineEpsilon)
    throw EGIS_Exception(GIS_RS_ERR_ORIGINLATITUDE_INVALID);
  // H and L are t^B at the two points; J and P combine them with E for the origin longitude below,
  // G for γ0.
  const double h = std::pow(t(lat1), b_);
  const double l = std::pow(t(lat2), b_);
  const double fp = e_ / h;
  const double g = (fp - 1 / fp) / 2;
  const double j = (e_ * e_ - l * h) / (e_ * e_ + l * h);
  const double pp = (l - h) / (l + h);
  // Points on both sides of the antimeridian: the second is taken a turn away.
  if (lon1 - lon2 < -kPi) lon2 -= kTwoPi;
  if (lon1 - lon2 > kPi) lon2 += kTwoPi;
  // The adjusted longitude is written back, so a later Prepare sees both points on one side; lon1
  // = 3 and lon2 = −3 differ by 6 > π, so lon2 becomes ≈ 3.283.
  params_.LongitudeOfPoint2 = static_cast<double>(lon2);
  lon0_ = (lon1 + lon2) / 2 - std::atan(j * std::tan(b_ * (lon1 - lon2) / 2) / pp) / b_;
  lon0_ = Reduce(lon0_);
  gamma0_ = std::atan(std::sin(b_ * Reduce(lon1 - lon0_)) / g);
  // The derived central meridian and azimuth overwrite any given values, and PrepareLine reads
  // params_.Azimuth, so these assignments must come before it.
  params_.CentralMeridian = static_cast<double>(lon0_);
  params_.Azimuth = static_cast<double>(ClampedAsin(d_ * std::sin(gamma0_)));
  if (!(std::isfinite(lon0_) && std::isfinite(gamma0_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  PrepareLine();
}

// ---------------------------------------------------------------------------
// "NZMG"

TGIS_ProjectionNZMG::TGIS_ProjectionNZMG() {
  domain_.CheckProjected = false;
  params_.FalseEasting = 2510000;
  params_.FalseNorthing = 6023150;
  params_.CentralMeridian = 173 * kDegree;
  params_.OriginLatitude = -41 * kDegree;
  SetDatum(GisDatumList().FindByCode("GEO"));
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionNZMG::Clone() const {
  return std::make_unique<TGIS_ProjectionNZMG>(*this);
}

std::string TGIS_ProjectionNZMG::GetCode() const { return "NZMG"; }
std::string TGIS_ProjectionNZMG::GetDescription() const { return "New Zealand Map Grid"; }

void TGIS_ProjectionNZMG::Prepare() {
  TGIS_ProjectionAbstract::Prepare();
  // a_ caches the semi-major axis, which scales both grid coordinates in Forward and divides them
  // in Inverse.
  a_ = static_cast<double>(A);
}

TGIS_TransformFault TGIS_ProjectionNZMG::Forward(TGIS_Point3& p) const {
  // Only the latitude is converted to these units; the longitude difference p.X enters the complex
  // polynomial in radians.
  const double dLat = (p.Y - params_.OriginLatitude) * kNzmgToUnits;
  double psi = kNzmgA[9];
  // Horner's scheme from the highest coefficient; the final multiplication by dLat supplies the
  // zero constant term.
  for (int k = 8; k >= 0; --k) psi = psi * dLat + kNzmgA[k];
  psi *= dLat;
  // The complex argument has ψ as real part and the longitude difference as imaginary part; the
  // result's real part becomes the northing and its imaginary part the easting, both scaled by the
  // semi-major axis.
  const TGIS_Complex zeta = GisComplexPolynomial({psi, p.X}, kNzmgB, 5);
  p.X = a_ * zeta.imag();
  p.Y = a_ * zeta.real();
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionNZMG::Inverse(TGIS_Point3& p) const {
  const TGIS_Complex w(p.Y / a_, p.X / a_);
  // Newton's method on the complex polynomial, starting from the scaled grid point itself;
  // convergence is judged by the sum of the absolute real and imaginary parts of the step.
  TGIS_Complex z = w;
  bool converged = false;
  for (int k = 0; k < kNzmgNewtonSteps; ++k) {
    TGIS_Complex value, derivative;
    GisComplexPolynomialDerivative(z, kNzmgB, 5, value, derivative);
    const TGIS_Complex step = (value - w) / derivative;
    z -= step;
    if (std::fabs(step.real()) + std::fabs(step.imag()) <= kNzmgNewtonTolerance) {
      converged = true;
      break;
    }
  }
  // After 21 steps without converging the point is refused.
  if (!converged) return TGIS_TransformFault::NotSolvable;
  const double psi = z.real();
  double sum = kNzmgC[8];
  // Horner's scheme again; ψ·sum is the latitude difference in the 10⁵ arc-second units, converted
  // back to radians below.
  for (int k = 7; k >= 0; --k) sum = sum * psi + kNzmgC[k];
  // The imaginary part is the longitude difference in radians, matching what Forward fed in.
  p.X = z.imag();
  p.Y = params_.OriginLatitude + psi * sum * kNzmgFromUnits;
  return TGIS_TransformFault::None;
}
