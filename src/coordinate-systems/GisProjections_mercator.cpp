// "MER": Mercator on the ellipsoid (Snyder's forward formulas; the inverse by
// his series for the geodetic latitude from the conformal latitude).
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

  const long double e4 = E2 * E2;
  const long double e6 = e4 * E2;
  const long double e8 = e6 * E2;
  c2_ = static_cast<double>(E2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360);
  c4_ = static_cast<double>(7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520);
  c6_ = static_cast<double>(7 * e6 / 120 + 81 * e8 / 1120);
  c8_ = static_cast<double>(4279 * e8 / 161280);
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
  // sin χ and cos χ follow from t itself; sin 2χ .. sin 8χ by the
  // multiple-angle recurrence.
  const double t2 = t * t;
  const double sinChi = (1 - t2) / (1 + t2);
  const double cosChi = 2 * t / (1 + t2);
  const double s2 = 2 * sinChi * cosChi, c2 = cosChi * cosChi - sinChi * sinChi;
  const double s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
  const double s6 = s4 * c2 + c4 * s2;
  const double s8 = 2 * s4 * c4;
  p.Y = chi + c2_ * s2 + c4_ * s4 + c6_ * s6 + c8_ * s8;
  p.X = p.X / aK0_;
  return TGIS_TransformFault::None;
}
