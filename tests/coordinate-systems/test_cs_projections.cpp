// The projection framework (registry, prototypes and copies, warnings,
// unsolvable and refused parameter sets and datums, array calls, numeric
// helpers), the chain between two systems, the unprojected systems and the
// limits of Mercator. The numbers themselves are checked against PROJ in
// test_cs_vectors.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "cs_vector_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
// Mercator clamps larger latitudes to this limit; several tests project up to it.
constexpr double kLimit = 1.5664330036649108;  // 89.75°
// Non-finite values, used as inputs that must be refused or marked as failed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Only these five fields are set; the rest keep their default-constructed values.
void SetMercator(TGIS_ProjectionAbstract& p, double centralMeridian, double originLatitude, double falseEasting = 0,
                 double falseNorthing = 0, double scaleFactor = 1) {
  TGIS_ProjectionParameters parameters;
  parameters.CentralMeridian = centralMeridian;
  parameters.OriginLatitude = originLatitude;
  parameters.FalseEasting = falseEasting;
  parameters.FalseNorthing = falseNorthing;
  parameters.ScaleFactor = scaleFactor;
  p.SetParameters(parameters);
}

// Projects with height 0. Any exception from Project propagates to the caller, so tests can wrap
// this in ErrorOf.
TGIS_Point3 Project(TGIS_ProjectionAbstract& p, double lon, double lat) {
  TGIS_Point3 out;
  p.Project({lon, lat, 0}, out);
  return out;
}

using cs_vectors::CodeOf;
using cs_vectors::ErrorOf;

// Exact equality, because results of identical computations must match bit for bit; a NaN
// coordinate never compares equal.
bool Same(const TGIS_Point3& a, const TGIS_Point3& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }
// A point that failed in an array call has all three coordinates set to NaN.
bool Marked(const TGIS_Point3& p) { return std::isnan(p.X) && std::isnan(p.Y) && std::isnan(p.Z); }

const TGIS_Datum* DatumOf(const char* code) { return GisDatumList().FindByCode(code); }

// Datums on ellipsoids with which nothing can be projected: a zero axis, and
// an ellipsoid code that is not in the list.
const TGIS_Datum* ZeroAxisDatum() {
  // Registers into the process-wide lists, so the datum stays available to later tests.
  GisEllipsoidList().AddEllipsoid("ZERO_AXIS_TEST", "degenerate", 0, 298);
  return GisDatumList().AddDatum(gisDatumMethodMolodensky, "ZERO_AXIS_TEST", "degenerate", "ZERO_AXIS_TEST", 0, 0, 0,
                                 0, 0, 0, -90, 90, -180, 180);
}
const TGIS_Datum* MissingEllipsoidDatum() {
  // The ellipsoid code is not registered, so the datum names an ellipsoid that cannot be found.
  return GisDatumList().AddDatum(gisDatumMethodMolodensky, "MISSING_ELLIPSOID_TEST", "missing", "NONE_SUCH", 0, 0, 0,
                                 0, 0, 0, -90, 90, -180, 180);
}

// A projection that counts its objects, for the registry's ownership.
int gLiveProbes = 0;
// Construction and destruction move gLiveProbes, so a test can see exactly when a list frees an
// object. Forward and Inverse report no fault and change nothing.
class TProbeProjection : public TGIS_ProjectionAbstract {
 public:
  TProbeProjection() { ++gLiveProbes; }
  TProbeProjection(const TProbeProjection& other) : TGIS_ProjectionAbstract(other) { ++gLiveProbes; }
  ~TProbeProjection() override { --gLiveProbes; }
  // Clone uses the copy constructor, so copies are counted too.
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override { return std::make_unique<TProbeProjection>(*this); }
  std::string GetCode() const override { return "PRB"; }
  std::string GetDescription() const override { return "probe"; }

 protected:
  TGIS_TransformFault Forward(TGIS_Point3&) const override { return TGIS_TransformFault::None; }
  TGIS_TransformFault Inverse(TGIS_Point3&) const override { return TGIS_TransformFault::None; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Registry

TEST(CsProjectionList, RegisteredSystems) {
  struct Row {
    const char* code;
    const char* description;
    TGIS_ProjectionParameterSet mask;
  };
  // Each prototype must start on the default datum and the WGS 84 ellipsoid.
  const Row rows[] = {
      {"GED", "Geodetic (unprojected)", 0},
      {"GEC", "Geocentic (unprojected)", 0},
      {"MER", "Mercator", 15},
  };
  for (const Row& r : rows) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(r.code);
    ASSERT_NE(p, nullptr) << r.code;
    EXPECT_EQ(p->GetCode(), r.code);
    EXPECT_EQ(p->GetDescription(), r.description);
    EXPECT_EQ(p->GetParameterMask(), r.mask) << r.code;
    EXPECT_EQ(p->GetDatum(), TGIS_DatumList::GetDefaultDatum()) << r.code;
    EXPECT_EQ(p->GetEllipsoid(), GetWGS84Ellipsoid()) << r.code;
  }
  // Codes match regardless of case; an unknown or empty code gives nullptr.
  EXPECT_EQ(GisProjectionList().FindByCode("mer"), GisProjectionList().FindByCode("MER"));
  EXPECT_EQ(GisProjectionList().FindByCode("XYZ"), nullptr);
  EXPECT_EQ(GisProjectionList().FindByCode(""), nullptr);
}

TEST(CsProjectionList, OwnsItsObjects) {
  {
    // A local list, so the effect of destroying it at the end of the block can be observed.
    TGIS_ProjectionList list;
    list.AddProjection(std::make_unique<TProbeProjection>());
    list.AddProjection(std::make_unique<TGIS_ProjectionMercator>());
    EXPECT_EQ(gLiveProbes, 1);
    auto second = std::make_unique<TProbeProjection>();
    TGIS_ProjectionAbstract* kept = second.get();
    // A second PRB replaces the first. The old probe is destroyed, so the live count stays 1, the
    // list still holds 2 entries, and lookup finds the new probe.
    list.AddProjection(std::move(second));  // frees the first, keeps the place
    EXPECT_EQ(gLiveProbes, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindByCode("prb"), kept);
  }
  // Leaving the block destroyed every probe the list held.
  EXPECT_EQ(gLiveProbes, 0);
}

TEST(CsProjectionList, CopiesAreIndependentOfThePrototype) {
  TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode("MER");
  const double scale = prototype->Parameters().ScaleFactor;
  // Each Clone is a separate object, so changing one reaches neither the prototype nor the other
  // clone.
  auto mine = prototype->Clone();
  auto other = prototype->Clone();
  SetMercator(*mine, 0.3, 0.5, 1000, 2000);
  mine->SetDatum(GisDatumList().FindByCode("NAS-C"));

  EXPECT_EQ(mine->GetCode(), "MER");
  EXPECT_EQ(mine->Parameters().CentralMeridian, 0.3);
  EXPECT_EQ(prototype->Parameters().CentralMeridian, 0);
  EXPECT_EQ(prototype->Parameters().ScaleFactor, scale);
  EXPECT_EQ(prototype->GetDatum()->Code, "WGE");
  EXPECT_EQ(other->Parameters().CentralMeridian, 0);
  EXPECT_EQ(other->GetDatum()->Code, "WGE");

  // Different parameters give different coordinates for the same point.
  EXPECT_NE(Project(*mine, 0.5, 0.5).X, Project(*other, 0.5, 0.5).X);
}

// ---------------------------------------------------------------------------
// Framework

TEST(CsProjectionFramework, UnsolvableEllipsoidAndUnknownEllipsoid) {
  // Every projection type must refuse both datums: the zero-axis one with error number 23 and code
  // 0235, the missing-ellipsoid one with 0200.
  const TGIS_Datum* zeroAxis = ZeroAxisDatum();
  const TGIS_Datum* missing = MissingEllipsoidDatum();
  for (const char* code : {"GED", "GEC", "MER"}) {
    auto p = GisProjectionList().FindByCode(code)->Clone();
    try {
      p->SetDatum(zeroAxis);
      ADD_FAILURE() << code << ": no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 23) << code << " " << e.what();
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "0235") << code;
    }
    auto q = GisProjectionList().FindByCode(code)->Clone();
    try {
      q->SetDatum(missing);
      ADD_FAILURE() << code << ": no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "0200") << code;
    }
  }
}

TEST(CsProjectionFramework, SameDatumDoesNothing) {
  TGIS_ProjectionMercator mer;
  const double rangeX = mer.ValidRangeX();
  // Setting the datum already in use leaves the valid range as it was, while a datum on another
  // ellipsoid changes the ellipsoid and the range.
  mer.SetDatum(TGIS_DatumList::GetDefaultDatum());
  EXPECT_EQ(mer.ValidRangeX(), rangeX);
  mer.SetDatum(GisDatumList().FindByCode("NAS-C"));
  EXPECT_EQ(mer.GetEllipsoid(), GisEllipsoidList().FindByCode("CC"));
  EXPECT_NE(mer.ValidRangeX(), rangeX);
}

TEST(CsProjectionFramework, WarningsOfTheLatestOperation) {
  TGIS_ProjectionMercator mer;
  // Longitude 7 and latitude 2 are both out of range and clamped. The text lists latitude first,
  // joined to longitude by a carriage return.
  Project(mer, 7, 2);  // both clamped
  EXPECT_EQ(mer.WarningCount, 2);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED + "\r" + GIS_RS_ERR_LONGITUDE_FIXED);

  // WarningCount covers only the latest operation, while WarningText keeps the last non-empty
  // text.
  Project(mer, 0.5, 0.5);  // a clean operation keeps the text
  EXPECT_EQ(mer.WarningCount, 0);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED + "\r" + GIS_RS_ERR_LONGITUDE_FIXED);

  Project(mer, -4, 0);  // the next warning replaces them
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LONGITUDE_FIXED);
}

// GisComplexPolynomial evaluates Σ c[k]·z^(k+1) for k = 0..n, with no constant term; the
// derivative variant also returns Σ (k+1)·c[k]·z^k. For example, n = 0 and z = 0 give value 0 and
// derivative c[0].
TEST(CsProjectionFramework, ComplexPolynomialByHorner) {
  const TGIS_Complex c[] = {{0.5, -1}, {2, 0.25}, {-1.5, 3}, {0.125, 0.5}};
  for (const TGIS_Complex z : {TGIS_Complex(0.3, 0.7), TGIS_Complex(-1.2, 0.1), TGIS_Complex(0, 0)}) {
    for (int n = 0; n < 4; ++n) {
      TGIS_Complex direct = 0, slope = 0;
      for (int k = 0; k <= n; ++k) {
        direct += c[k] * std::pow(z, k + 1);
        slope += static_cast<double>(k + 1) * c[k] * (k == 0 ? TGIS_Complex(1) : std::pow(z, k));
      }
      EXPECT_LT(std::abs(GisComplexPolynomial(z, c, n) - direct), 1e-12) << n;
      TGIS_Complex value, derivative;
      GisComplexPolynomialDerivative(z, c, n, value, derivative);
      EXPECT_LT(std::abs(value - direct), 1e-12) << n;
      EXPECT_LT(std::abs(derivative - slope), 1e-12) << n;
    }
  }
  EXPECT_TRUE(GisIsNear(0.5, 1, 1.4));
  EXPECT_FALSE(GisIsNear(0.5, 1, 1.5));
  EXPECT_FALSE(GisIsNear(0.5, 1, 0.5));
}

// ---------------------------------------------------------------------------
// Refused datums and parameters: an object never computes from a state it
// refused, and stays refusing until a datum and parameters are accepted.

TEST(CsProjectionRefusal, RefusedDatumRefusesEveryTransformUntilAGoodOne) {
  // Each projection type is paired with each unusable datum.
  struct Case {
    const TGIS_Datum* datum;
    const char* error;
  };
  const Case cases[] = {{ZeroAxisDatum(), "0235"}, {MissingEllipsoidDatum(), "0200"}};
  for (const char* code : {"GED", "GEC", "MER"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(code) + " on " + c.datum->Code);
      auto p = GisProjectionList().FindByCode(code)->Clone();
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->SetDatum(c.datum); })), c.error);
      // The datum applied stays named, but nothing is computed from it ...
      EXPECT_EQ(p->GetDatum(), c.datum);
      EXPECT_FALSE(p->IsUsable());
      TGIS_Point3 out{9, 9, 9};
      // Every transform is refused with 0235 while the datum is unusable, and the output keeps its
      // earlier value.
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->Project({0.1, 0.2, 0}, out); })), "0235");
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->Unproject({1000, 2000, 0}, out); })), "0235");
      EXPECT_EQ(out.X, 9);
      std::vector<TGIS_Point3> points{{0.1, 0.2, 0}};
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->ProjectArray(points); })), "0235");
      // The array call fails before touching any point.
      EXPECT_EQ(points[0].X, 0.1);  // no point touched
      // ... neither after the same call again, nor after new parameters, nor in a copy.
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->SetDatum(c.datum); })), c.error);
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->SetParameters(p->Parameters()); })), c.error);
      // A clone carries the refusal with it.
      EXPECT_EQ(CodeOf(ErrorOf([&] { p->Clone()->Project({0.1, 0.2, 0}, out); })), "0235");

      // A good datum ends the refusal; the results are those of a fresh object.
      EXPECT_EQ(ErrorOf([&] { p->SetDatum(DatumOf("NAS-C")); }), "no error");
      EXPECT_TRUE(p->IsUsable());
      auto fresh = GisProjectionList().FindByCode(code)->Clone();
      fresh->SetDatum(DatumOf("NAS-C"));
      TGIS_Point3 mine, theirs;
      p->Project({0.1, 0.2, 0}, mine);
      fresh->Project({0.1, 0.2, 0}, theirs);
      // After recovery the object gives bit-identical results to a fresh one, so nothing from the
      // refused state remains.
      EXPECT_TRUE(Same(mine, theirs));
    }
  }
}

TEST(CsProjectionRefusal, NonFiniteParametersAreRefusedAndNotStored) {
  struct Case {
    const char* what;
    double TGIS_ProjectionParameters::*field;
    double value;
  };
  // Each case puts one non-finite value into a field that Mercator uses.
  const Case cases[] = {
      {"NaN origin latitude", &TGIS_ProjectionParameters::OriginLatitude, kNaN},
      {"NaN central meridian", &TGIS_ProjectionParameters::CentralMeridian, kNaN},
      {"NaN false easting", &TGIS_ProjectionParameters::FalseEasting, kNaN},
      {"infinite false northing", &TGIS_ProjectionParameters::FalseNorthing, kInf},
      {"infinite false easting", &TGIS_ProjectionParameters::FalseEasting, -kInf},
      {"infinite central meridian", &TGIS_ProjectionParameters::CentralMeridian, kInf},
      {"infinite origin latitude", &TGIS_ProjectionParameters::OriginLatitude, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGIS_ProjectionMercator mer;
    SetMercator(mer, 0.25, 0.5, 1000, 2000);
    const TGIS_ProjectionParameters good = mer.Parameters();
    const TGIS_Point3 expected = Project(mer, 0.5, 0.6);

    TGIS_ProjectionParameters bad = good;
    bad.*c.field = c.value;
    EXPECT_EQ(CodeOf(ErrorOf([&] { mer.SetParameters(bad); })), "0235");
    // The refused value is not stored. The object keeps its old parameters but refuses to project.
    EXPECT_EQ(mer.Parameters().*c.field, good.*c.field);  // not stored
    EXPECT_EQ(CodeOf(ErrorOf([&] { Project(mer, 0.5, 0.6); })), "0235");
    EXPECT_EQ(CodeOf(ErrorOf([&] { mer.SetParameters(bad); })), "0235");
    // A good datum alone does not end a refusal of the parameters.
    mer.SetDatum(DatumOf("EUR-M"));
    mer.SetDatum(DatumOf("WGE"));
    EXPECT_FALSE(mer.IsUsable());

    // Good parameters end it, and nothing of the refused ones remains.
    EXPECT_EQ(ErrorOf([&] { mer.SetParameters(good); }), "no error");
    EXPECT_TRUE(Same(Project(mer, 0.5, 0.6), expected));
  }

  // Parameters outside the projection's mask are ignored, whatever they hold.
  TGIS_ProjectionMercator mer;
  TGIS_ProjectionParameters unused;
  unused.ScaleFactor = kNaN;
  unused.Azimuth = kInf;
  unused.StandardParallel1 = kNaN;
  EXPECT_EQ(ErrorOf([&] { mer.SetParameters(unused); }), "no error");
  EXPECT_TRUE(std::isfinite(mer.Parameters().ScaleFactor));
}

namespace {

// Mercator that cannot solve a false easting of 13.
class TFussyMercator : public TGIS_ProjectionMercator {
 protected:
  void Prepare() override {
    TGIS_ProjectionMercator::Prepare();
    // Thrown after the base preparation, so SetParameters meets an unsolvable set only for this
    // false easting.
    if (Parameters().FalseEasting == 13) throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  }
};

}  // namespace

TEST(CsProjectionRefusal, UnsolvableParametersAreRefusedAndNotStored) {
  TFussyMercator mer;
  SetMercator(mer, 4, 0.5, 1000, 2000);
  const TGIS_ProjectionParameters good = mer.Parameters();  // the meridian stored as 4 - 2π
  const TGIS_Point3 expected = Project(mer, 0.5, 0.6);
  TGIS_ProjectionParameters bad = good;
  bad.FalseEasting = 13;
  bad.CentralMeridian = 5;
  // The refusal repeats on a second attempt, and neither the false easting nor the meridian of the
  // refused set is stored.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(CodeOf(ErrorOf([&] { mer.SetParameters(bad); })), "0235");
    EXPECT_EQ(mer.Parameters().FalseEasting, 1000);
    EXPECT_EQ(mer.Parameters().CentralMeridian, good.CentralMeridian);
    EXPECT_EQ(CodeOf(ErrorOf([&] { Project(mer, 0.5, 0.6); })), "0235");
  }
  // A datum alone does not end it; good parameters do.
  mer.SetDatum(DatumOf("NAS-C"));
  EXPECT_FALSE(mer.IsUsable());
  mer.SetDatum(DatumOf("WGE"));
  mer.SetParameters(good);
  EXPECT_TRUE(Same(Project(mer, 0.5, 0.6), expected));
}

// ---------------------------------------------------------------------------
// Array calls

TEST(CsProjectionArrays, FailedPointInTheMiddleIsMarkedAndTheOthersAreRight) {
  struct Case {
    const char* code;
    bool forward;
    TGIS_Point3 bad;  // the point in the middle
    TGIS_TransformFault fault;
    double faultValue;
  };
  // For inverse cases the surrounding points are the projected ones. Each case names the fault and
  // the coordinate value that caused it, either NaN or an out-of-range value such as latitude 1.6
  // for GEC.
  const Case cases[] = {
      {"MER", true, {0.3, kNaN, 5}, TGIS_TransformFault::Latitude, kNaN},
      {"MER", true, {kNaN, 0.3, 5}, TGIS_TransformFault::Longitude, kNaN},
      {"MER", false, {kNaN, 1000, 5}, TGIS_TransformFault::Easting, kNaN},
      {"MER", false, {1000, kNaN, 5}, TGIS_TransformFault::Northing, kNaN},
      {"GEC", true, {0.3, 1.6, 5}, TGIS_TransformFault::Latitude, 1.6},
      {"GEC", true, {-3.2, 0.3, 5}, TGIS_TransformFault::Longitude, -3.2},
      {"GEC", false, {kNaN, 1000, 5}, TGIS_TransformFault::Coordinate, kNaN},
      {"GED", true, {kNaN, 0.3, 5}, TGIS_TransformFault::Longitude, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.forward ? " forward" : " inverse"));
    auto p = GisProjectionList().FindByCode(c.code)->Clone();
    p->SetDatum(DatumOf("NAS-C"));
    std::vector<TGIS_Point3> points;
    // Seven points along a diagonal: longitude from -1.7 and latitude from 0.2 in steps of 0.1,
    // heights from 0 to 60.
    for (int k = 0; k < 7; ++k) {
      const TGIS_Point3 geodetic{-1.7 + 0.1 * k, 0.2 + 0.1 * k, 10.0 * k};
      TGIS_Point3 projected;
      p->Project(geodetic, projected);
      points.push_back(c.forward ? geodetic : projected);
    }
    points[3] = c.bad;
    const std::vector<TGIS_Point3> input = points;

    // The result counts the failures and gives the index of the first one with the kind and value
    // of its fault. The failed point becomes NaN and processing continues past it.
    const TGIS_TransformResult r = c.forward ? p->ProjectArray(points) : p->UnprojectArray(points);
    EXPECT_EQ(r.Failed, 1u);
    EXPECT_EQ(r.FirstFailed, 3u);
    EXPECT_EQ(r.Fault, c.fault);
    EXPECT_TRUE(std::isnan(c.faultValue) ? std::isnan(r.FaultValue) : r.FaultValue == c.faultValue);
    EXPECT_TRUE(Marked(points[3]));
    // Every other point must equal a single-point call bit for bit.
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k == 3) continue;
      TGIS_Point3 one;
      if (c.forward)
        p->Project(input[k], one);
      else
        p->Unproject(input[k], one);
      EXPECT_TRUE(Same(points[k], one)) << k;
    }

    // A point marked by an earlier step stays marked and counts again.
    std::vector<TGIS_Point3> again = input;
    again[3] = points[3];
    const TGIS_TransformResult r2 = c.forward ? p->ProjectArray(again) : p->UnprojectArray(again);
    EXPECT_EQ(r2.Failed, 1u);
    EXPECT_EQ(r2.FirstFailed, 3u);
    EXPECT_TRUE(Marked(again[3]));
  }
}

TEST(CsProjectionArrays, SinglePointCallsRaiseTheErrorOfTheFailedPoint) {
  struct Case {
    const char* code;
    bool forward;
    TGIS_Point3 in;
    const char* error;  // the start of the message
  };
  // Each message starts with a code; for out-of-scope coordinates it also names the coordinate and
  // its value.
  const Case cases[] = {
      {"GEC", true, {0, 1.5708, 0}, "0210 Latitude 1.5708 out of scope"},
      {"GEC", true, {3.1416, 0, 0}, "0211 Longitude 3.1416 out of scope"},
      {"GEC", true, {0, kNaN, 0}, "0210"},
      {"GEC", false, {0, 0, kNaN}, "0217"},
      {"MER", true, {0.1, kNaN, 0}, "0210"},
      {"MER", true, {kNaN, 0.1, 0}, "0211"},
      {"MER", false, {kNaN, 0, 0}, "0215"},
      {"MER", false, {0, kNaN, 0}, "0216"},
      {"GED", true, {0, kNaN, 0}, "0210"},
  };
  for (const Case& c : cases) {
    auto p = GisProjectionList().FindByCode(c.code)->Clone();
    TGIS_Point3 out{9, 9, 9};
    const std::string message = ErrorOf([&] {
      if (c.forward)
        p->Project(c.in, out);
      else
        p->Unproject(c.in, out);
    });
    EXPECT_EQ(message.substr(0, std::string(c.error).size()), c.error) << c.code << " " << message;
    // A failed single-point call leaves the output untouched.
    EXPECT_EQ(out.X, 9) << c.code;  // untouched
  }
  // Out of range but a number: clamped with a warning, as ever.
  TGIS_ProjectionMercator mer;
  // An infinite latitude is a number, only out of range, so Mercator clamps it with a warning
  // instead of raising the latitude error that NaN gives.
  EXPECT_EQ(ErrorOf([&] { Project(mer, 0, kInf); }), "no error");
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED);
}

TEST(CsProjectionArrays, LayoutsWithAndWithoutHeights) {
  TGIS_ProjectionMercator mer;
  SetMercator(mer, -1.5, 0.5, 1000, 2000);
  const TGIS_Point3 a{-1.2, 0.7, 55}, b{-1.9, -0.4, 66};
  TGIS_Point3 pa, pb;
  mer.Project(a, pa);
  mer.Project(b, pb);

  // A shape's points: X, Y pairs.
  TGIS_Point pairs[] = {{a.X, a.Y}, {b.X, b.Y}};
  // X, Y pairs have no height; the results must equal single-point calls.
  EXPECT_TRUE(mer.ProjectArray(TGIS_PointArray(pairs, 2)).Ok());
  EXPECT_EQ(pairs[0].X, pa.X);
  EXPECT_EQ(pairs[1].Y, pb.Y);

  // Separate arrays, heights carried along.
  double x[] = {a.X, b.X}, y[] = {a.Y, b.Y}, z[] = {a.Z, b.Z};
  // Separate X, Y and Z arrays. Heights pass through unchanged, so z[1] stays 66.
  EXPECT_TRUE(mer.ProjectArray(TGIS_PointArray(x, y, z, 2)).Ok());
  EXPECT_EQ(x[1], pb.X);
  EXPECT_EQ(y[0], pa.Y);
  EXPECT_EQ(z[1], 66);
  // A failed point in separate arrays: all its coordinates marked.
  y[1] = kNaN;
  // Inverting a NaN northing fails that point and marks its X and Z as well, while the first point
  // still comes back to its latitude.
  EXPECT_EQ(mer.UnprojectArray(TGIS_PointArray(x, y, z, 2)).Failed, 1u);
  EXPECT_TRUE(std::isnan(x[1]) && std::isnan(z[1]));
  EXPECT_NEAR(y[0], a.Y, 1e-12);

  // No points at all.
  std::vector<TGIS_Point3> none;
  // Empty arrays succeed, even a null pointer with a count of 0.
  EXPECT_TRUE(mer.ProjectArray(none).Ok());
  EXPECT_TRUE(mer.UnprojectArray(TGIS_PointArray(static_cast<TGIS_Point*>(nullptr), 0)).Ok());

  // Geocentric coordinates have a Z of their own: an array without heights
  // is a programming error.
  TGIS_ProjectionGeocentric gec;
  // Geocentric output needs a Z array, so X, Y pairs without heights fail an assertion.
  EXPECT_THROW(gec.ProjectArray(TGIS_PointArray(pairs, 2)), EAssertionFailed);
}

TEST(CsProjectionArrays, EachWarningOncePerCall) {
  TGIS_ProjectionMercator mer;
  std::vector<TGIS_Point3> points;
  // Odd k give longitude 7 and k not divisible by 3 give latitude 2. Many points are clamped, yet
  // each warning is recorded once, so the count is 2.
  for (int k = 0; k < 50; ++k) points.push_back({k % 2 ? 7.0 : 0.1, k % 3 ? 2.0 : 0.1, 0});
  mer.ProjectArray(points);
  EXPECT_EQ(mer.WarningCount, 2);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED + "\r" + GIS_RS_ERR_LONGITUDE_FIXED);

  // Every point lies far outside both the easting and the northing range for the inverse; the text
  // lists easting before northing.
  for (TGIS_Point3& p : points) p = {-1e9, 1e9, 0};
  mer.UnprojectArray(points);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_EASTING_FIXED + "\r" + GIS_RS_ERR_NORTHING_FIXED);

  // A call without warnings keeps the text of the last one that had some.
  mer.ProjectArray(TGIS_PointArray(points.data(), 0));
  EXPECT_EQ(mer.WarningCount, 0);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_EASTING_FIXED + "\r" + GIS_RS_ERR_NORTHING_FIXED);
}

// ---------------------------------------------------------------------------
// From one coordinate system to another

TEST(CsCoordinateChain, StepsOfALayerDrawnInAViewer) {
  // A layer in geodetic coordinates on NAD 27, a viewer in Mercator on WGS 84.
  TGIS_ProjectionGeodetic layer;
  // The chain unprojects from the layer, shifts from the layer datum to WGS 84, then from WGS 84
  // to the viewer datum, and projects for the viewer, as the loop below repeats step by step.
  layer.SetDatum(DatumOf("NAS-C"));
  TGIS_ProjectionMercator viewer;
  SetMercator(viewer, -96 * kDeg, 0, 500000, 0);
  TGIS_CoordinateChain chain(&layer, &viewer);

  std::vector<TGIS_Point3> points;
  for (int k = 0; k < 9; ++k) points.push_back({(-120 + 5.0 * k) * kDeg, (25 + 3.0 * k) * kDeg, 100.0 * k});
  points[4] = {-30 * kDeg, 40 * kDeg, 0};  // outside the area of NAD 27
  const std::vector<TGIS_Point3> input = points;

  // Point 4 fails with OutsideDatum and is marked, while the other points convert.
  const TGIS_TransformResult r = chain.Forward(points);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(r.FirstFailed, 4u);
  EXPECT_EQ(r.Fault, TGIS_TransformFault::OutsideDatum);
  EXPECT_TRUE(Marked(points[4]));
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k == 4) continue;
    // The same steps one by one.
    TGIS_Point3 v;
    layer.Unproject(input[k], v);
    layer.GetDatum()->GeodeticToWGS84(v, v);
    viewer.GetDatum()->GeodeticFromWGS84(v, v);
    viewer.Project(v, v);
    EXPECT_TRUE(Same(points[k], v)) << k;

    // And back, within the accuracy of the Molodensky shifts.
    TGIS_Point3 back;
    chain.Backward(points[k], back);
    EXPECT_NEAR(back.X, input[k].X, 1e-9) << k;
    EXPECT_NEAR(back.Y, input[k].Y, 1e-9) << k;
  }
  TGIS_Point3 out{9, 9, 9};
  // The single-point Forward raises 0230 for that point and leaves the output alone.
  EXPECT_EQ(CodeOf(ErrorOf([&] { chain.Forward(input[4], out); })), "0230");
  EXPECT_EQ(out.X, 9);

  // No projection on a side: geodetic on WGS 84 there.
  TGIS_CoordinateChain toViewer(nullptr, &viewer);
  TGIS_Point3 direct, chained;
  viewer.Project(input[0], direct);
  toViewer.Forward(input[0], chained);
  EXPECT_TRUE(Same(direct, chained));

  // A refusing system on either side: nothing is converted.
  const TGIS_ProjectionParameters good = viewer.Parameters();
  TGIS_ProjectionParameters bad = good;
  bad.FalseEasting = kNaN;
  // The refused parameters leave the viewer unusable, so both chain directions throw 0235 without
  // changing any point.
  EXPECT_THROW(viewer.SetParameters(bad), EGIS_Exception);
  std::vector<TGIS_Point3> untouched = input;
  EXPECT_EQ(CodeOf(ErrorOf([&] { chain.Forward(untouched); })), "0235");
  EXPECT_EQ(untouched[0].X, input[0].X);
  EXPECT_EQ(CodeOf(ErrorOf([&] { chain.Backward(untouched); })), "0235");
}

// ---------------------------------------------------------------------------
// Unprojected systems

TEST(CsUnprojected, GeodeticCopiesEvenOutOfRange) {
  TGIS_ProjectionGeodetic ged;
  // GED ignores every parameter, Zone included.
  ged.SetParameters({3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // ignored
  EXPECT_EQ(ged.Parameters().CentralMeridian, 0);
  EXPECT_EQ(ged.Parameters().Zone, 0);
  // Points are copied unchanged in both directions, even longitude 9 and latitude -4.
  for (const TGIS_Point3& p : {TGIS_Point3{9, -4, 5}, TGIS_Point3{0.1, 0.2, -3}}) {
    TGIS_Point3 out;
    ged.Project(p, out);
    EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
    ged.Unproject(p, out);
    EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
  }
}

TEST(CsUnprojected, GeocentricOnTheDatumEllipsoid) {
  TGIS_ProjectionGeocentric gec;
  // The PUK datum lies on the KA ellipsoid, so projecting must match that ellipsoid's
  // geodetic-to-geocentric conversion exactly.
  gec.SetDatum(GisDatumList().FindByCode("PUK"));
  TGIS_Point3 xyz, back;
  gec.Project({0.5, 0.9, 150}, xyz);
  TGIS_Point3 expected;
  GisEllipsoidList().FindByCode("KA")->GeodeticToGeocentric({0.5, 0.9, 150}, expected);
  EXPECT_EQ(xyz.X, expected.X);
  EXPECT_EQ(xyz.Z, expected.Z);
  gec.Unproject(xyz, back);
  EXPECT_NEAR(back.Y, 0.9, 1e-9);
  EXPECT_NEAR(back.Z, 150, 0.01);
  // Latitude 1.6 exceeds π/2 and is refused.
  EXPECT_THROW(gec.Project({0, 1.6, 0}, xyz), EGIS_Exception);
}

// ---------------------------------------------------------------------------
// Mercator

TEST(CsMercator, LatitudesBeyondTheLimitAreClamped) {
  TGIS_ProjectionMercator mer;
  // At the limit no warning is raised. Beyond it, up to the pole, latitude is clamped to the limit
  // with a warning, symmetrically in the south.
  const double atLimit = Project(mer, 0.3, kLimit).Y;
  EXPECT_EQ(mer.WarningCount, 0);
  EXPECT_EQ(Project(mer, 0.3, kPi / 2).Y, atLimit);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED);
  EXPECT_EQ(Project(mer, 0.3, -kPi / 2).Y, -atLimit);
  EXPECT_TRUE(std::isfinite(atLimit));
}

TEST(CsMercator, LongitudeHandling) {
  TGIS_ProjectionMercator mer;
  // Longitude 3π/2 wraps by 2π to -π/2. Longitude 7 is clamped to 2π, which projects like 0.
  EXPECT_DOUBLE_EQ(Project(mer, 3 * kPi / 2, 0.2).X, Project(mer, -kPi / 2, 0.2).X);
  EXPECT_NEAR(Project(mer, 7, 0.2).X, Project(mer, 0, 0.2).X, 1e-6);  // 7 is clamped to 2π
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LONGITUDE_FIXED);

  // Seen from meridian 3, longitude -3 lies just east of the antimeridian.
  SetMercator(mer, 3, 0);
  const double a = 6378137.0;
  EXPECT_NEAR(Project(mer, -3, 0).X, a * (-6 + 2 * kPi), 1e-6);
}

TEST(CsMercator, ParametersAndTheirLimits) {
  TGIS_ProjectionMercator mer;
  const double e2 = static_cast<double>(GetWGS84Ellipsoid()->Eccentricity2);
  // The scale factor is derived from the origin latitude as k0 = cos φ0 / √(1 − e²·sin²φ0), so an
  // origin latitude of 0 gives exactly 1.
  SetMercator(mer, 0, 0.5, 0, 0, 7.0);  // the scale factor passed is ignored
  EXPECT_DOUBLE_EQ(mer.Parameters().ScaleFactor, std::cos(0.5) / std::sqrt(1 - e2 * std::sin(0.5) * std::sin(0.5)));
  SetMercator(mer, 0, 0);
  EXPECT_EQ(mer.Parameters().ScaleFactor, 1.0);

  // A meridian of 4 is stored wrapped, as 4 − 2π ≈ −2.283.
  SetMercator(mer, 4, 0);
  EXPECT_DOUBLE_EQ(mer.Parameters().CentralMeridian, 4 - 2 * kPi);

  struct Case {
    double centralMeridian, originLatitude;
    double storedMeridian, storedLatitude;
    std::string warning;
  };
  // Origin latitude ±1.6 is clamped to ±kLimit, and meridian −3.5, below −π, is clamped to −π.
  // Meridian 7 is clamped to 2π and then stored as 0. Each clamp sets its own warning.
  const Case cases[] = {
      {0, 1.6, 0, kLimit, GIS_RS_ERR_ORIGINLATITUDE_FIXED},
      {0, -1.6, 0, -kLimit, GIS_RS_ERR_ORIGINLATITUDE_FIXED},
      {-3.5, 0, -kPi, 0, GIS_RS_ERR_CENTRALMERIDIAN_FIXED},
      {7, 0, 0, 0, GIS_RS_ERR_CENTRALMERIDIAN_FIXED},  // 2π, stored as 0
  };
  for (const Case& c : cases) {
    SetMercator(mer, c.centralMeridian, c.originLatitude);
    EXPECT_NEAR(mer.Parameters().CentralMeridian, c.storedMeridian, 1e-15) << c.centralMeridian;
    EXPECT_EQ(mer.Parameters().OriginLatitude, c.storedLatitude) << c.originLatitude;
    EXPECT_EQ(mer.WarningText, c.warning);
    // The valid ranges stay finite after each clamped parameter set.
    EXPECT_TRUE(std::isfinite(mer.ValidRangeX()) && std::isfinite(mer.ValidRangeY()));
  }
}

TEST(CsMercator, RoundTripUpToTheLimit) {
  for (const char* datum : {"WGE", "NAS-C"}) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(GisDatumList().FindByCode(datum));
    SetMercator(mer, -1.2, 0.6, 500000, -200000);
    // Latitude steps of kLimit/20 and longitude steps of π/8 cover both ends, −π and π included.
    for (double lat = -kLimit; lat <= kLimit; lat += kLimit / 20)
      for (double lon = -kPi; lon <= kPi; lon += kPi / 8) {
        TGIS_Point3 xy, back;
        mer.Project({lon, lat, 7}, xy);
        mer.Unproject(xy, back);
        EXPECT_NEAR(back.Y, lat, 1e-11) << datum << " " << lon << " " << lat;
        // −π and π are the same meridian, so longitude is compared modulo 2π.
        EXPECT_NEAR(std::remainder(back.X - lon, 2 * kPi), 0, 1e-11) << datum << " " << lon << " " << lat;
        EXPECT_EQ(back.Z, 7);
      }
  }
}

TEST(CsMercator, NorthingOnAnyEllipsoid) {
  // The closed form a·(asinh(tan φ) - e·atanh(e·sin φ)), on a sphere, on
  // WGS 84 and on a strongly flattened file ellipsoid, up to the limit.
  GisEllipsoidList().AddEllipsoid("FLAT_TEST", "f = 0.1", 6000000, 10);
  // A fourth argument of 10 matches the "f = 0.1" description, and 0 gives a sphere. On the sphere
  // e is 0, so the formula reduces to a·asinh(tan φ).
  GisEllipsoidList().AddEllipsoid("SPHERE_TEST", "sphere", 6371000, 0);
  for (const char* ellipsoid : {"SPHERE_TEST", "WE", "FLAT_TEST"}) {
    // Each ellipsoid gets a zero-shift datum so Mercator can be set on it. The origin latitude
    // stays 0, so the scale is 1 and there is no false origin.
    const TGIS_Datum* datum = GisDatumList().AddDatum(gisDatumMethodMolodensky, std::string(ellipsoid) + "_DATUM",
                                                      "test", ellipsoid, 0, 0, 0, 0, 0, 0, -90, 90, -180, 180);
    const TGIS_Ellipsoid* e = datum->GetEllipsoid();
    const double a = static_cast<double>(e->SemiMajor);
    const double ecc = static_cast<double>(e->Eccentricity);
    TGIS_ProjectionMercator mer;
    mer.SetDatum(datum);
    for (double lat = -kLimit; lat <= kLimit; lat += kLimit / 16) {
      const double expected = a * (std::asinh(std::tan(lat)) - ecc * std::atanh(ecc * std::sin(lat)));
      EXPECT_NEAR(Project(mer, 0.3, lat).Y, expected, 1e-6) << ellipsoid << " " << lat;
    }
  }
}

TEST(CsMercator, ValidRangesAndClampedInverse) {
  TGIS_ProjectionMercator mer;
  const double a = 6378137.0;
  // The easting range is 1.01 times half the equator, and the northing range about 39,430,709 m.
  EXPECT_NEAR(mer.ValidRangeX(), 1.01 * a * kPi, 1e-6);
  EXPECT_NEAR(mer.ValidRangeY(), 39430709, 1);

  TGIS_Point3 out;
  // Northing 5e7 lies beyond the range and is clamped, giving about 89.7648°.
  mer.Unproject({0, 5e7, 0}, out);
  EXPECT_NEAR(out.Y / kPi * 180, 89.7648, 1e-4);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_NORTHING_FIXED);
  mer.Unproject({-3e7, 0, 0}, out);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_EASTING_FIXED);

  // With meridian -3 an easting near the west edge comes back within (-π, π].
  SetMercator(mer, -3, 0);
  // With meridian −3, an easting 1 m inside the west edge still comes back as a longitude within
  // (−π, π].
  mer.Unproject({mer.Parameters().FalseEasting - mer.ValidRangeX() + 1, 0, 0}, out);
  EXPECT_GT(out.X, -kPi);
  EXPECT_LE(out.X, kPi);
}

// A false easting must not narrow the eastings the inverse accepts: a point
// projected near the antimeridian comes back where it was. (Central meridians
// east of Greenwich, where the map's corner lies half a turn west.)
TEST(CsMercator, FalseOriginKeepsTheWholeWorldInvertible) {
  struct Case {
    const char* datum;
    double lat0Deg, lon0Deg, falseEasting, falseNorthing;
    double lonDeg, latDeg;
    double x, y;  // PROJ: cct -d 9 +proj=merc +a +rf +lat_ts +lon_0 +x_0 +y_0 (Rel. 9.1.1)
  };
  const Case cases[] = {
      {"WGE", 0, 6, 500000, 0, -176, 10, 20314869.361202698, 1111475.102852224},
      {"NAS-C", 45, 15, 1000000, 0, -166, -60, 15114000.023209030, -5923125.493528714},
  };
  for (const Case& c : cases) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(DatumOf(c.datum));
    SetMercator(mer, c.lon0Deg * kDeg, c.lat0Deg * kDeg, c.falseEasting, c.falseNorthing);
    TGIS_Point3 xy, back;
    mer.Project({c.lonDeg * kDeg, c.latDeg * kDeg, 0}, xy);
    EXPECT_NEAR(xy.X, c.x, 1e-3) << c.datum;
    EXPECT_NEAR(xy.Y, c.y, 1e-3) << c.datum;

    // Cleared so that the check below sees only warnings from this inverse.
    mer.WarningText.clear();
    mer.Unproject({c.x, c.y, 0}, back);
    EXPECT_NEAR(back.X / kDeg, c.lonDeg, 1e-9) << c.datum;
    EXPECT_NEAR(back.Y / kDeg, c.latDeg, 1e-9) << c.datum;
    EXPECT_EQ(mer.WarningText, "") << c.datum;

    // The accepted ranges are centred on the false origin whatever its size.
    EXPECT_GE(mer.ValidRangeX(), std::fabs(c.x - c.falseEasting)) << c.datum;
    EXPECT_GT(mer.ValidRangeY(), 0) << c.datum;
  }
}
