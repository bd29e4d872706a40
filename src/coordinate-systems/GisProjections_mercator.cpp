// "MER": Mercator on the ellipsoid (Snyder's forward formulas; the inverse by
// the series for the geodetic latitude from the conformal latitude, in powers
// of the third flattening n = f / (2 - f)).
#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Latitudes beyond ±89.75° are taken as ±89.75°: the northing grows without
// bound towards the pole.
constexpr double kLatitudeLimit = 1.5664330036649108;
// Up to this e² the term e·atanh(e·sin φ) is summed from its series; the
// eight terms then reach below 1e-18.
constexpr double kSeriesE2 = 0.01;

}  // namespace

TGIS_ProjectionMercator::TGIS_ProjectionMercator() {
  domain_.LatitudeLimit = kLatitudeLimit;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionMercator::Clone() const {
  return std::make_unique<TGIS_ProjectionMercator>(*this);
}

std::string TGIS_ProjectionMercator::GetCode() const { return "MER"; }
std::string TGIS_ProjectionMercator::GetDescription() const { return "Mercator"; }

TGIS_ProjectionParameterSet TGIS_ProjectionMercator::GetParameterMask() const {
  return gisPrjCentralMeridian | gisPrjOriginLatitude | gisPrjFalseEasting | gisPrjFalseNorthing;
}

void TGIS_ProjectionMercator::CheckParameters(TGIS_ProjectionParameters& p) {
  ClampParameter(p.OriginLatitude, -kLatitudeLimit, kLatitudeLimit, GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  ClampParameter(p.CentralMeridian, -kPi, 2 * kPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
}

void TGIS_ProjectionMercator::Prepare() {
  TGIS_ProjectionAbstract::Prepare();

  // Terms to n⁶ and sin 10χ: what is left out stays below 1e-15 rad (a few
  // nanometres) on every ellipsoid of the catalogue, where the series in e²
  // to e⁸ and sin 8χ was up to 2e-12 rad (12 µm) off.
  const long double f = GetEllipsoid()->Flattening;
  const long double n = f / (2 - f);
  const long double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  c2_ = static_cast<double>(2 * n - 2 * n2 / 3 - 2 * n3 + 116 * n4 / 45 + 26 * n5 / 45 - 2854 * n6 / 675);
  c4_ = static_cast<double>(7 * n2 / 3 - 8 * n3 / 5 - 227 * n4 / 45 + 2704 * n5 / 315 + 2323 * n6 / 945);
  c6_ = static_cast<double>(56 * n3 / 15 - 136 * n4 / 35 - 1262 * n5 / 105 + 73814 * n6 / 2835);
  c8_ = static_cast<double>(4279 * n4 / 630 - 332 * n5 / 35 - 399572 * n6 / 14175);
  c10_ = static_cast<double>(4174 * n5 / 315 - 144838 * n6 / 6237);
  e_ = static_cast<double>(E);
  series_ = E2 <= kSeriesE2;
  // e·atanh(e·s) = Σ e^(2k+2)·s^(2k+1)/(2k+1).
  long double power = E2;
  for (int k = 0; k < 8; ++k) {
    atanhSeries_[k] = static_cast<double>(power / (2 * k + 1));
    power *= E2;
  }

  GisWrapCentralMeridian(params_);

  const long double sinLat0 = std::sin(static_cast<long double>(params_.OriginLatitude));
  params_.ScaleFactor = static_cast<double>(std::cos(static_cast<long double>(params_.OriginLatitude)) /
                                            std::sqrt(1 - E2 * sinLat0 * sinLat0));
  aK0_ = static_cast<double>(A * params_.ScaleFactor);
  if (!(aK0_ > 0 && std::isfinite(aK0_))) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);

  // The corner of the map: half a turn from the central meridian, at the
  // latitude limit. The ranges are half widths around the false origin.
  TGIS_Point3 corner{kPi, kLatitudeLimit, 0};
  Forward(corner);
  validRangeX_ = std::fabs(corner.X) * 1.01;
  validRangeY_ = corner.Y * 1.01;
}

TGIS_TransformFault TGIS_ProjectionMercator::Forward(TGIS_Point3& p) const {
  // y = a·k0·(atanh(sin φ) - e·atanh(e·sin φ)), the first term as
  // ln((1 + |sin φ|) / cos φ), which keeps its precision near the poles.
  const double s = std::sin(p.Y);
  const double c = std::cos(p.Y);
  const double isometric = std::copysign(std::log((1 + std::fabs(s)) / c), s);
  double eccentric;
  if (series_) {
    const double s2 = s * s;
    double sum = atanhSeries_[7];
    for (int k = 6; k >= 0; --k) sum = sum * s2 + atanhSeries_[k];
    eccentric = sum * s;
  } else {
    eccentric = e_ * std::atanh(e_ * s);
  }
  p.Y = aK0_ * (isometric - eccentric);
  p.X = aK0_ * p.X;
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionMercator::Inverse(TGIS_Point3& p) const {
  const double t = std::exp(-p.Y / aK0_);
  const double chi = kPi / 2 - 2 * std::atan(t);  // the conformal latitude
  // sin χ and cos χ follow from t itself; sin 2χ .. sin 10χ by the
  // multiple-angle recurrence.
  const double t2 = t * t;
  const double sinChi = (1 - t2) / (1 + t2);
  const double cosChi = 2 * t / (1 + t2);
  const double s2 = 2 * sinChi * cosChi, c2 = cosChi * cosChi - sinChi * sinChi;
  const double s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
  const double s6 = s4 * c2 + c4 * s2;
  const double s8 = 2 * s4 * c4;
  const double s10 = s8 * c2 + (c4 * c4 - s4 * s4) * s2;
  p.Y = chi + c2_ * s2 + c4_ * s4 + c6_ * s6 + c8_ * s8 + c10_ * s10;
  p.X = p.X / aK0_;
  return TGIS_TransformFault::None;
}
