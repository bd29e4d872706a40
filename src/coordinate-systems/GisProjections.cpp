/*
 * Implements the shared machinery of map projections, a two-step transform chain between
 * coordinate systems, a registry of projections looked up by code, and series helpers for
 * individual projections. TGIS_ProjectionAbstract holds parameters, a datum and copied ellipsoid
 * constants. ProjectArray and UnprojectArray bound each point against the projection's domain,
 * apply the subclass's Forward or Inverse together with the central meridian and false origin,
 * mark failed points and report warnings once per call. RunChain composes unprojecting, datum
 * shifts through WGS 84 and projecting, and keeps the earliest step's first fault. The registry is
 * a vector kept sorted by case-insensitive code and filled during static initialisation.
 */
#include "GisProjections.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "Assert.h"
#include "GisResource.h"

namespace {

// Owns the single registry; RegisterProjections creates it on its first call, and every later call
// leaves it as it is.
std::unique_ptr<TGIS_ProjectionList> gProjections;

// ASCII-only: bytes outside 'a'..'z', including non-ASCII bytes, are returned unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive equality of codes, so "ged" and "GED" name the same entry.
bool SameCode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Case-insensitive ordering by unsigned byte value, with a proper prefix sorting first: "GE" <
// "ged" < "GEDX". The registry's lower_bound searches need this to be the same order in which
// AddProjection inserted.
bool CodeLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Warning bits of one call, in the order their texts are reported.
constexpr unsigned kWarnFirst = 1;   // latitude, or easting
// Bit k selects texts[k] in ReportWarnings (1u << k), so kWarnFirst maps to entry 0 of each table
// and kWarnSecond to entry 1.
constexpr unsigned kWarnSecond = 2;  // longitude, or northing
// The texts are looked up when reported: they can be replaced at run time.
const std::string* const kForwardWarnings[] = {&GIS_RS_ERR_LATITUDE_FIXED, &GIS_RS_ERR_LONGITUDE_FIXED};
const std::string* const kInverseWarnings[] = {&GIS_RS_ERR_EASTING_FIXED, &GIS_RS_ERR_NORTHING_FIXED};

// Keeps V within [Lo, Hi] (Lo <= Hi). A value outside is refused (false) when
// Refuse is set or it is NaN; otherwise it is moved to the nearer end and
// Warning is added to Warnings.
inline bool BoundOrRefuse(double& v, double lo, double hi, bool refuse, unsigned warning, unsigned& warnings) {
  // NaN fails both comparisons, so it falls through and is refused below even when clamping is
  // allowed. Example: v = 2, lo = -1.5, hi = 1.5, refuse false gives v = 1.5 and sets the warning
  // bit.
  if (v >= lo && v <= hi) [[likely]]
    return true;
  if (refuse || std::isnan(v)) return false;
  v = v < lo ? lo : hi;
  warnings |= warning;
  return true;
}

// A longitude (difference) within [−3π, 3π] brought once into [−π, π].
inline double WrapOnce(double lon) {
  // Shifts by at most one turn. Example: 4.0 becomes 4.0 - 2π ≈ -2.283. A value beyond ±3π stays
  // outside [−π, π].
  if (lon > kPi)
    lon -= kTwoPi;
  else if (lon < -kPi)
    lon += kTwoPi;
  return lon;
}

// Latitude and northing faults record the point's Y, and every other fault records its X. The
// point is marked and is not written back, so its input values stay in the array.
void FailPoint(TGIS_TransformResult& r, const TGIS_PointArray& points, std::size_t i, TGIS_TransformFault fault,
               const TGIS_Point3& in) {
  const bool second = fault == TGIS_TransformFault::Latitude || fault == TGIS_TransformFault::Northing;
  r.Fail(i, fault, second ? in.Y : in.X);
  points.Mark(i);
}

// A zone fault names the zone, not a coordinate.
TGIS_Point3 ZonePoint(std::int32_t zone) { return {static_cast<double>(zone), 0, 0}; }

// Checks only the parameters the projection's mask uses. Zone is not tested here. Point1 and
// Point2 need both their longitude and latitude to be finite.
bool AllFinite(const TGIS_ProjectionParameters& p, TGIS_ProjectionParameterSet mask) {
  const auto ok = [mask](TGIS_ProjectionParameterSet bit, std::initializer_list<double> values) {
    if (!(mask & bit)) return true;
    for (const double v : values)
      if (!std::isfinite(v)) return false;
    return true;
  };
  return ok(gisPrjCentralMeridian, {p.CentralMeridian}) && ok(gisPrjOriginLatitude, {p.OriginLatitude}) &&
         ok(gisPrjFalseEasting, {p.FalseEasting}) && ok(gisPrjFalseNorthing, {p.FalseNorthing}) &&
         ok(gisPrjStandardParallel1, {p.StandardParallel1}) && ok(gisPrjStandardParallel2, {p.StandardParallel2}) &&
         ok(gisPrjScaleFactor, {p.ScaleFactor}) && ok(gisPrjAzimuth, {p.Azimuth}) &&
         ok(gisPrjPoint1, {p.LongitudeOfPoint1, p.LatitudeOfPoint1}) &&
         ok(gisPrjPoint2, {p.LongitudeOfPoint2, p.LatitudeOfPoint2});
}

// The parameters of the mask from Source into Target.
void StoreMasked(const TGIS_ProjectionParameters& source, TGIS_ProjectionParameterSet mask,
                 TGIS_ProjectionParameters& target) {
  // Fields outside the mask keep whatever Target already held.
  if (mask & gisPrjCentralMeridian) target.CentralMeridian = source.CentralMeridian;
  if (mask & gisPrjOriginLatitude) target.OriginLatitude = source.OriginLatitude;
  if (mask & gisPrjFalseEasting) target.FalseEasting = source.FalseEasting;
  if (mask & gisPrjFalseNorthing) target.FalseNorthing = source.FalseNorthing;
  if (mask & gisPrjStandardParallel1) target.StandardParallel1 = source.StandardParallel1;
  if (mask & gisPrjStandardParallel2) target.StandardParallel2 = source.StandardParallel2;
  if (mask & gisPrjZone) target.Zone = source.Zone;
  if (mask & gisPrjScaleFactor) target.ScaleFactor = source.ScaleFactor;
  if (mask & gisPrjAzimuth) target.Azimuth = source.Azimuth;
  if (mask & gisPrjPoint1) {
    target.LongitudeOfPoint1 = source.LongitudeOfPoint1;
    target.LatitudeOfPoint1 = source.LatitudeOfPoint1;
  }
  if (mask & gisPrjPoint2) {
    target.LongitudeOfPoint2 = source.LongitudeOfPoint2;
    target.LatitudeOfPoint2 = source.LatitudeOfPoint2;
  }
}

}  // namespace

// Starts on the default datum. The numeric ellipsoid constants are only filled in by Prepare,
// which subclasses call in their constructors.
TGIS_ProjectionAbstract::TGIS_ProjectionAbstract() {
  datum_ = TGIS_DatumList::GetDefaultDatum();
  ellipsoid_ = datum_->GetEllipsoid();
}

TGIS_ProjectionAbstract::~TGIS_ProjectionAbstract() = default;

// The ellipsoid is checked before anything is assigned, so a refused ellipsoid leaves the previous
// constants in place. Eccentricity2 must lie in [0, 1).
void TGIS_ProjectionAbstract::Prepare() {
  const TGIS_Ellipsoid* e = datum_->GetEllipsoid();
  if (!(e->SemiMajor > 0 && std::isfinite(e->SemiMajor) && e->Eccentricity2 >= 0 && e->Eccentricity2 < 1))
    throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  ellipsoid_ = e;
  A = e->SemiMajor;
  B = e->SemiMinor;
  A2 = e->SemiMajor2;
  B2 = e->SemiMinor2;
  E2 = e->Eccentricity2;
  E = e->Eccentricity;
  EP2 = e->SecondEccentricity2;
}

// Each parameter that is moved adds one warning. NaN passes both tests unchanged, but
// SetParameters refuses non-finite values before it gets here.
void TGIS_ProjectionAbstract::ClampParameter(double& value, double low, double high, const std::string& warning) {
  if (value < low) {
    value = low;
    AddWarning(warning);
  } else if (value > high) {
    value = high;
    AddWarning(warning);
  }
}

// The central meridian may lie in [−π, 2π], so both signed and 0..2π forms pass. Example:
// OriginLatitude 2.0 becomes π/2 and adds the origin-latitude warning.
void TGIS_ProjectionAbstract::CheckParameters(TGIS_ProjectionParameters& p) {
  const TGIS_ProjectionParameterSet mask = GetParameterMask();
  constexpr double kHalfPi = std::numbers::pi / 2;
  if (mask & gisPrjOriginLatitude) ClampParameter(p.OriginLatitude, -kHalfPi, kHalfPi, GIS_RS_ERR_ORIGINLATITUDE_FIXED);
  if (mask & gisPrjCentralMeridian) ClampParameter(p.CentralMeridian, -kPi, kTwoPi, GIS_RS_ERR_CENTRALMERIDIAN_FIXED);
  if (mask & gisPrjStandardParallel1)
    ClampParameter(p.StandardParallel1, -kHalfPi, kHalfPi, GIS_RS_ERR_STANDARDPARALLEL_1_FIXED);
  if (mask & gisPrjStandardParallel2)
    ClampParameter(p.StandardParallel2, -kHalfPi, kHalfPi, GIS_RS_ERR_STANDARDPARALLEL_2_FIXED);
}

void TGIS_ProjectionAbstract::SetParameters(const TGIS_ProjectionParameters& parameters) {
  // Resetting the count makes the first clamp warning of this call replace any older warning text
  // (see AddWarning).
  WarningCount = 0;
  const TGIS_ProjectionParameterSet mask = GetParameterMask();
  // Non-finite input is refused before params_ is touched.
  if (!AllFinite(parameters, mask)) {
    parametersRefused_ = true;
    throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  }
  TGIS_ProjectionParameters checked = parameters;
  CheckParameters(checked);
  // Kept so that parameters Prepare cannot solve can be rolled back.
  const TGIS_ProjectionParameters previous = params_;
  StoreMasked(checked, mask, params_);
  try {
    Prepare();
  } catch (...) {
    // When the datum was refused earlier, the new parameters are stored anyway and the exception
    // still propagates.
    if (datumRefused_) {
      // The datum failed before, not necessarily these parameters: they wait
      // for a datum that Prepare accepts.
      parametersRefused_ = false;
    } else {
      // Parameters it cannot solve are not kept.
      params_ = previous;
      parametersRefused_ = true;
    }
    throw;
  }
  datumRefused_ = false;
  parametersRefused_ = false;
}

// A null datum marks the datum refused and throws, leaving datum_ as it was.
void TGIS_ProjectionAbstract::SetDatum(const TGIS_Datum* datum) {
  if (!datum) {
    datumRefused_ = true;
    throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  }
  // Setting the same datum again is a no-op unless it was refused, in which case Prepare is
  // retried.
  if (datum == datum_ && !datumRefused_) return;
  // datum_ is replaced before Prepare, so after a failure it points at the refused datum while the
  // constants still belong to the previous one.
  datum_ = datum;
  try {
    Prepare();
  } catch (...) {
    // Whatever stopped it, the constants are not those of the datum held.
    datumRefused_ = true;
    throw;
  }
  datumRefused_ = false;
}

void TGIS_ProjectionAbstract::RequireUsable() const {
  if (!IsUsable()) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

// Texts are joined with '\r'. Example: "A" then "B" in one call give "A\rB" with a count of 2. An
// empty text clears the text so far, yet it still counts.
void TGIS_ProjectionAbstract::AddWarning(const std::string& text) {
  if (WarningCount == 0 || text.empty()) WarningText.clear();
  if (!WarningText.empty()) WarningText += '\r';
  WarningText += text;
  ++WarningCount;
}

// Adds the text for each bit set in Warnings, for bits 0 up to count - 1.
void TGIS_ProjectionAbstract::ReportWarnings(unsigned warnings, const std::string* const* texts, int count) {
  for (int k = 0; k < count; ++k)
    if (warnings & (1u << k)) NoteWarning(*texts[k]);
}

// Records a warning at most once per call. Identity is the address of the string while fewer than
// kNotedMax have been noted, and past that limit the text is compared against each '\r'-separated
// piece of WarningText.
void TGIS_ProjectionAbstract::NoteWarning(const std::string& text) const {
  auto* self = const_cast<TGIS_ProjectionAbstract*>(this);
  // A call begins with no warning recorded.
  if (self->WarningCount == 0) notedCount_ = 0;
  for (int k = 0; k < notedCount_; ++k)
    if (noted_[k] == &text) return;
  if (notedCount_ < kNotedMax) {
    noted_[notedCount_++] = &text;
  } else {
    // The texts of this call, each followed by '\r' but the last.
    const std::string& all = self->WarningText;
    // Walks the pieces up to and including the last one, which has no '\r' after it. Example:
    // "A\rB" compares "A" (at 0), then "B" (at 2), then at becomes 4 > 3 and the loop stops.
    for (std::size_t at = 0; at <= all.size();) {
      const std::size_t end = std::min(all.find('\r', at), all.size());
      if (all.compare(at, end - at, text) == 0) return;
      at = end + 1;
    }
  }
  self->AddWarning(text);
}

// Each point is processed on its own, so a failure marks that point and the loop goes on with the
// next. Warnings are collected as bits and reported once, after the loop.
TGIS_TransformResult TGIS_ProjectionAbstract::ProjectArray(TGIS_PointArray points) {
  RequireUsable();
  // A geocentric domain needs the Z values, unless the array is empty.
  ORV_ASSERT(!domain_.GeocentricZ || points.Z || points.Count == 0, "geocentric points need their Z");
  WarningCount = 0;
  TGIS_TransformResult r;
  unsigned warnings = 0;
  const TGIS_ProjectionDomain& d = domain_;
  const double lon0 = params_.CentralMeridian;
  const double fe = params_.FalseEasting;
  const double fn = params_.FalseNorthing;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    TGIS_Point3 p = in;
    // Latitude is checked first, so a point that is out of range on both axes with Refuse set is
    // reported as a latitude fault.
    if (!BoundOrRefuse(p.Y, -d.LatitudeLimit, d.LatitudeLimit, d.Refuse, kWarnFirst, warnings)) [[unlikely]] {
      FailPoint(r, points, i, TGIS_TransformFault::Latitude, in);
      continue;
    }
    if (!BoundOrRefuse(p.X, d.LongitudeMin, d.LongitudeMax, d.Refuse, kWarnSecond, warnings)) [[unlikely]] {
      FailPoint(r, points, i, TGIS_TransformFault::Longitude, in);
      continue;
    }
    // Longitudes above π are first taken to the signed form and then made relative to the central
    // meridian. Example: X = 3.5, lon0 = 1.0 gives 3.5 - 2π ≈ -2.783, then -3.783, which wraps to
    // ≈ 2.5.
    if (d.Normalise) p.X = WrapOnce((p.X > kPi ? p.X - kTwoPi : p.X) - lon0);
    if (const TGIS_TransformFault fault = Forward(p); fault != TGIS_TransformFault::None) [[unlikely]] {
      // A zone fault records the zone number rather than a coordinate.
      FailPoint(r, points, i, fault, fault == TGIS_TransformFault::Zone ? ZonePoint(params_.Zone) : in);
      continue;
    }
    // The false origin is added after Forward, so Forward works in coordinates relative to the
    // origin.
    p.X += fe;
    p.Y += fn;
    if (std::isnan(p.X) || std::isnan(p.Y)) [[unlikely]] {
      FailPoint(r, points, i, TGIS_TransformFault::Coordinate, in);
      continue;
    }
    points.Set(i, p);
  }
  if (warnings) {
    ReportWarnings(warnings, kForwardWarnings, 2);
  }
  return r;
}

TGIS_TransformResult TGIS_ProjectionAbstract::UnprojectArray(TGIS_PointArray points) {
  RequireUsable();
  WarningCount = 0;
  TGIS_TransformResult r;
  unsigned warnings = 0;
  const TGIS_ProjectionDomain& d = domain_;
  const double lon0 = params_.CentralMeridian;
  const double fe = params_.FalseEasting;
  const double fn = params_.FalseNorthing;
  // Projected input is bounded around the false origin. Example: fe = 500000 and validRangeX_ =
  // 1000000 accept X in [−500000, 1500000].
  const double xMin = fe - validRangeX_, xMax = fe + validRangeX_;
  const double yMin = fn - validRangeY_, yMax = fn + validRangeY_;
  for (std::size_t i = 0; i < points.Count; ++i) {
    const TGIS_Point3 in = points.Get(i);
    TGIS_Point3 p = in;
    if (d.CheckProjected) {
      if (!BoundOrRefuse(p.X, xMin, xMax, d.Refuse, kWarnFirst, warnings)) [[unlikely]] {
        FailPoint(r, points, i, TGIS_TransformFault::Easting, in);
        continue;
      }
      if (!BoundOrRefuse(p.Y, yMin, yMax, d.Refuse, kWarnSecond, warnings)) [[unlikely]] {
        FailPoint(r, points, i, TGIS_TransformFault::Northing, in);
        continue;
      }
    } else if (std::isnan(p.X) || std::isnan(p.Y) || (d.GeocentricZ && std::isnan(p.Z))) [[unlikely]] {
      // Without range checks only NaN is refused, and the recorded value is NaN.
      FailPoint(r, points, i, TGIS_TransformFault::Coordinate, {kNaN, kNaN, kNaN});
      continue;
    }
    p.X -= fe;
    p.Y -= fn;
    if (const TGIS_TransformFault fault = Inverse(p); fault != TGIS_TransformFault::None) [[unlikely]] {
      FailPoint(r, points, i, fault, fault == TGIS_TransformFault::Zone ? ZonePoint(params_.Zone) : in);
      continue;
    }
    // The inverse order of ProjectArray: remove the false origin, run Inverse, then restore the
    // central meridian and wrap once.
    if (d.Normalise) p.X = WrapOnce(p.X + lon0);
    if (std::isnan(p.X) || std::isnan(p.Y)) [[unlikely]] {
      FailPoint(r, points, i, TGIS_TransformFault::Coordinate, in);
      continue;
    }
    points.Set(i, p);
  }
  if (warnings) {
    ReportWarnings(warnings, kInverseWarnings, 2);
  }
  return r;
}

// If RaiseFirst throws, out is left unchanged.
void TGIS_ProjectionAbstract::Project(const TGIS_Point3& in, TGIS_Point3& out) {
  TGIS_Point3 p = in;
  ProjectArray(TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

void TGIS_ProjectionAbstract::Unproject(const TGIS_Point3& in, TGIS_Point3& out) {
  TGIS_Point3 p = in;
  UnprojectArray(TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

// ---------------------------------------------------------------------------
// The chain

namespace {

// Keeps the first failure of the earliest step that had one.
void TakeStep(TGIS_TransformResult& chain, const TGIS_TransformResult& step) {
  // Fault None means no earlier step has failed, so only the first failing step sets the chain's
  // fault.
  if (step.Failed == 0 || chain.Fault != TGIS_TransformFault::None) return;
  chain.FirstFailed = step.FirstFailed;
  chain.Fault = step.Fault;
  chain.FaultValue = step.FaultValue;
}

// Failed is recounted from the marks, so a point that failed in several steps counts once.
void CountMarked(TGIS_TransformResult& r, const TGIS_PointArray& points) {
  r.Failed = 0;
  for (std::size_t i = 0; i < points.Count; ++i)
    if (points.IsMarked(i)) ++r.Failed;
}

// A null side is allowed and stands for points already in that system.
void RequireUsable(const TGIS_ProjectionAbstract* p) {
  if (p && !p->IsUsable()) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
}

}  // namespace

namespace {

// From one system to another: off the first projection onto WGS 84, then
// into the second projection's datum and onto it. A missing side is a
// system the points are already in.
TGIS_TransformResult RunChain(TGIS_ProjectionAbstract* from, TGIS_ProjectionAbstract* to,
                              TGIS_PointArray points) {
  // Both sides are checked before any point is changed.
  RequireUsable(from);
  RequireUsable(to);
  TGIS_TransformResult r;
  if (from) {
    TakeStep(r, from->UnprojectArray(points));
    TakeStep(r, from->GetDatum()->GeodeticToWGS84(points));
  }
  if (to) {
    TakeStep(r, to->GetDatum()->GeodeticFromWGS84(points));
    TakeStep(r, to->ProjectArray(points));
  }
  CountMarked(r, points);
  return r;
}

void RunChainOnePoint(TGIS_ProjectionAbstract* from, TGIS_ProjectionAbstract* to,
                      const TGIS_Point3& in, TGIS_Point3& out) {
  TGIS_Point3 p = in;
  RunChain(from, to, TGIS_PointArray(&p, 1)).RaiseFirst();
  out = p;
}

}  // namespace

// Backward runs the same chain with the two sides swapped.
TGIS_TransformResult TGIS_CoordinateChain::Forward(TGIS_PointArray points) {
  return RunChain(source_, target_, points);
}

TGIS_TransformResult TGIS_CoordinateChain::Backward(TGIS_PointArray points) {
  return RunChain(target_, source_, points);
}

void TGIS_CoordinateChain::Forward(const TGIS_Point3& in, TGIS_Point3& out) {
  RunChainOnePoint(source_, target_, in, out);
}

void TGIS_CoordinateChain::Backward(const TGIS_Point3& in, TGIS_Point3& out) {
  RunChainOnePoint(target_, source_, in, out);
}

// ---------------------------------------------------------------------------
// The registry

TGIS_ProjectionList::TGIS_ProjectionList() = default;

// Destroys the projections from the end of the vector towards its start.
TGIS_ProjectionList::~TGIS_ProjectionList() {
  while (!items_.empty()) items_.pop_back();
}

// A null projection is ignored. A code already present, in any letter case, replaces the held
// projection, and otherwise the new one is inserted where the case-insensitive order keeps the
// vector sorted.
void TGIS_ProjectionList::AddProjection(std::unique_ptr<TGIS_ProjectionAbstract> projection) {
  if (!projection) return;
  const std::string code = projection->GetCode();
  const auto it = std::lower_bound(items_.begin(), items_.end(), code, [](const auto& item, const std::string& c) {
    return CodeLess(item->GetCode(), c);
  });
  if (it != items_.end() && SameCode((*it)->GetCode(), code))
    *it = std::move(projection);
  else
    items_.insert(it, std::move(projection));
}

// Case-insensitive lookup by binary search. Returns nullptr when no code matches, and the registry
// keeps ownership of what it returns.
TGIS_ProjectionAbstract* TGIS_ProjectionList::FindByCode(std::string_view code) const {
  const auto it = std::lower_bound(items_.begin(), items_.end(), code, [](const auto& item, std::string_view c) {
    return CodeLess(item->GetCode(), c);
  });
  if (it != items_.end() && SameCode((*it)->GetCode(), code)) return it->get();
  return nullptr;
}

// An index outside [0, Count()) yields nullptr instead of failing.
TGIS_ProjectionAbstract* TGIS_ProjectionList::GetByIndex(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

void RegisterProjections() {
  // The datum tables are built on every call, before the check that skips rebuilding the registry.
  BuildDatumTables();
  if (gProjections) return;
  gProjections = std::make_unique<TGIS_ProjectionList>();
  TGIS_ProjectionList& list = *gProjections;
  // In the order of the published list of systems (the registry itself is
  // sorted by code).
  list.AddProjection(std::make_unique<TGIS_ProjectionGeodetic>());
  list.AddProjection(std::make_unique<TGIS_ProjectionGeocentric>());
  list.AddProjection(std::make_unique<TGIS_ProjectionAlbers>());
  list.AddProjection(std::make_unique<TGIS_ProjectionMercator>());
  list.AddProjection(std::make_unique<TGIS_ProjectionRobinson>());
  list.AddProjection(std::make_unique<TGIS_ProjectionBonne>());
  list.AddProjection(std::make_unique<TGIS_ProjectionCassini>());
  list.AddProjection(std::make_unique<TGIS_ProjectionCEA>());
  list.AddProjection(std::make_unique<TGIS_ProjectionTCEA>());
  list.AddProjection(std::make_unique<TGIS_ProjectionEQC>());
  list.AddProjection(std::make_unique<TGIS_ProjectionMillerCyl>());
  list.AddProjection(std::make_unique<TGIS_ProjectionMollweide>());
  list.AddProjection(std::make_unique<TGIS_ProjectionEckert4>());
  list.AddProjection(std::make_unique<TGIS_ProjectionEckert6>());
  list.AddProjection(std::make_unique<TGIS_ProjectionWagner4>());
  list.AddProjection(std::make_unique<TGIS_ProjectionWagner7>());
  list.AddProjection(std::make_unique<TGIS_ProjectionGrinten>());
  list.AddProjection(std::make_unique<TGIS_ProjectionLambert>());
  list.AddProjection(std::make_unique<TGIS_ProjectionOrthographic>());
  list.AddProjection(std::make_unique<TGIS_ProjectionPolarStereographic>());
  list.AddProjection(std::make_unique<TGIS_ProjectionPolyconic>());
  list.AddProjection(std::make_unique<TGIS_ProjectionSinusoid>());
  list.AddProjection(std::make_unique<TGIS_ProjectionTransverseMercator>());
  list.AddProjection(std::make_unique<TGIS_ProjectionUTM>());
  list.AddProjection(std::make_unique<TGIS_ProjectionHotine>());
  list.AddProjection(std::make_unique<TGIS_ProjectionHotine2>());
  list.AddProjection(std::make_unique<TGIS_ProjectionNZMG>());
}

// Builds the registry on demand if it is requested before static initialisation has run.
TGIS_ProjectionList& GisProjectionList() {
  if (!gProjections) RegisterProjections();
  return *gProjections;
}

namespace {
// Every system is registered from start-up on.
const bool kRegistered = (RegisterProjections(), true);
}  // namespace

// ---------------------------------------------------------------------------
// Numeric helpers

bool GisIsNear(double tolerance, double centre, double value) {
  // Open interval: with tolerance 0.1 and centre 1, the value 1.05 is near but 1.1 is not.
  return centre - tolerance < value && value < centre + tolerance;
}

// Horner's rule on n + 1 coefficients, returning z·(c0 + c1·z + … + cn·zⁿ). Example: c0 = 2, c1 =
// 3, n = 1, z = 1 gives w = 5 and a result of 5.
TGIS_Complex GisComplexPolynomial(TGIS_Complex z, const TGIS_Complex* coefficients, int n) {
  TGIS_Complex w = coefficients[n];
  for (int k = n - 1; k >= 0; --k) w = w * z + coefficients[k];
  return w * z;
}

void GisComplexPolynomialDerivative(TGIS_Complex z, const TGIS_Complex* coefficients, int n, TGIS_Complex& value,
                                    TGIS_Complex& derivative) {
  // value = w(z)·z with w = c0 + c1·z + ... + cn·z^n, so value' = w + z·w'.
  TGIS_Complex w = coefficients[n];
  TGIS_Complex dw = 0;
  // dw is built by Horner's rule in the same pass, one step behind w. Example: c0 = 2, c1 = 3, z =
  // 1 gives value 5 and derivative 5 + 3 = 8, matching 2 + 6z.
  for (int k = n - 1; k >= 0; --k) {
    dw = dw * z + w;
    w = w * z + coefficients[k];
  }
  value = w * z;
  derivative = w + z * dw;
}

// ---------------------------------------------------------------------------
// "GED": the identity, for every value.

TGIS_ProjectionGeodetic::TGIS_ProjectionGeodetic() {
  // Infinite bounds let every non-NaN coordinate through unchanged, while a NaN latitude is still
  // refused by BoundOrRefuse.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  domain_.LatitudeLimit = kInfinity;
  domain_.LongitudeMin = -kInfinity;
  domain_.LongitudeMax = kInfinity;
  domain_.CheckProjected = false;
  domain_.Normalise = false;
  // Loads the ellipsoid constants of the default datum.
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionGeodetic::Clone() const {
  return std::make_unique<TGIS_ProjectionGeodetic>(*this);
}

std::string TGIS_ProjectionGeodetic::GetCode() const { return "GED"; }
std::string TGIS_ProjectionGeodetic::GetDescription() const { return "Geodetic (unprojected)"; }

TGIS_TransformFault TGIS_ProjectionGeodetic::Forward(TGIS_Point3&) const { return TGIS_TransformFault::None; }
TGIS_TransformFault TGIS_ProjectionGeodetic::Inverse(TGIS_Point3&) const { return TGIS_TransformFault::None; }

// ---------------------------------------------------------------------------
// "GEC": geocentric coordinates on the datum's ellipsoid; geodetic
// coordinates out of range fail instead of being clamped.

TGIS_ProjectionGeocentric::TGIS_ProjectionGeocentric() {
  // Refuse makes out-of-range geodetic input fail instead of being clamped. GeocentricZ requires Z
  // on projection and has a NaN Z refused on unprojection.
  domain_.LongitudeMax = kPi;
  domain_.Refuse = true;
  domain_.CheckProjected = false;
  domain_.Normalise = false;
  domain_.GeocentricZ = true;
  Prepare();
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionGeocentric::Clone() const {
  return std::make_unique<TGIS_ProjectionGeocentric>(*this);
}

std::string TGIS_ProjectionGeocentric::GetCode() const { return "GEC"; }
std::string TGIS_ProjectionGeocentric::GetDescription() const { return "Geocentic (unprojected)"; }

// The ellipsoid converts the point in place. ProjectArray then adds the false origin.
TGIS_TransformFault TGIS_ProjectionGeocentric::Forward(TGIS_Point3& p) const {
  GetEllipsoid()->ToGeocentric(p);
  return TGIS_TransformFault::None;
}

TGIS_TransformFault TGIS_ProjectionGeocentric::Inverse(TGIS_Point3& p) const {
  GetEllipsoid()->ToGeodetic(p);
  return TGIS_TransformFault::None;
}

// Takes the (π, 2π] form accepted by CheckParameters to the signed one. Example: 4.0 becomes ≈
// -2.283.
void GisWrapCentralMeridian(TGIS_ProjectionParameters& p) {
  if (p.CentralMeridian > kPi) p.CentralMeridian -= kTwoPi;
}

// Series for the authalic radius in powers of e². With e2 = 0 it returns a.
long double GisAuthalicRadius(long double a, long double e2) {
  const long double e4 = e2 * e2;
  return a * (1 - e2 / 6 - 17 * e4 / 360 - 67 * e4 * e2 / 3024);
}

// Coefficients of the meridian-arc series in e². With e2 = 0 they are c0 = 1 and c2 = c4 = c6 = 0.
void GisMeridianSeries(long double e2, double& c0, double& c2, double& c4, double& c6) {
  const long double e4 = e2 * e2, e6 = e4 * e2;
  c0 = static_cast<double>(1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256);
  c2 = static_cast<double>(3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024);
  c4 = static_cast<double>(15 * e4 / 256 + 45 * e6 / 1024);
  c6 = static_cast<double>(35 * e6 / 3072);
}

void GisFootpointSeries(long double e2, double& j1, double& j2, double& j3, double& j4) {
  // e1 is formed from √(1 − e²). With e2 = 0, e1 = 0 and all four coefficients are zero.
  const long double root = std::sqrt(1 - e2);
  const long double e1 = (1 - root) / (1 + root);
  const long double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
  j1 = static_cast<double>(3 * e1 / 2 - 27 * e1_3 / 32);
  j2 = static_cast<double>(21 * e1_2 / 16 - 55 * e1_4 / 32);
  j3 = static_cast<double>(151 * e1_3 / 96);
  j4 = static_cast<double>(1097 * e1_4 / 512);
}

// Clenshaw summation of k[0]·sin 2θ + k[1]·sin 4θ + k[2]·sin 6θ + k[3]·sin 8θ from sin θ and cos θ
// alone. twoCos2 is 2·cos 2θ, and the final factor is sin 2θ. Example: k = {1, 0, 0, 0} returns
// sin 2θ.
double GisSumOfSines(const double (&k)[4], double sinTheta, double cosTheta) {
  const double twoCos2 = 2 * (cosTheta - sinTheta) * (cosTheta + sinTheta);
  double b1 = 0, b2 = 0;
  for (int i = 3; i >= 0; --i) {
    const double next = k[i] + twoCos2 * b1 - b2;
    b2 = b1;
    b1 = next;
  }
  return b1 * 2 * sinTheta * cosTheta;
}

double GisMeridianDistance(double a, double phi, double c0, double c2, double c4, double c6) {
  // Gives a·(c0·φ − c2·sin 2φ + c4·sin 4φ − c6·sin 6φ), which is zero at φ = 0.
  const double k[4] = {-c2, c4, -c6, 0};
  return a * (c0 * phi + GisSumOfSines(k, std::sin(phi), std::cos(phi)));
}

double GisFootpoint(double mu, double j1, double j2, double j3, double j4) {
  // Gives μ + j1·sin 2μ + j2·sin 4μ + j3·sin 6μ + j4·sin 8μ.
  const double k[4] = {j1, j2, j3, j4};
  return mu + GisSumOfSines(k, std::sin(mu), std::cos(mu));
}
