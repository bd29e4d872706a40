// The projection framework (registry, prototypes and copies, warnings,
// unsolvable parameter sets, numeric helpers), the unprojected systems and the
// limits of Mercator. Mercator's numbers are checked against PROJ in
// test_cs_vectors.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLimit = 1.5664330036649108;  // 89.75°

void SetMercator(TGIS_ProjectionAbstract& p, double centralMeridian, double originLatitude, double falseEasting = 0,
                 double falseNorthing = 0, double scaleFactor = 1) {
  p.SetParameters(0, centralMeridian, originLatitude, falseEasting, falseNorthing, 0, 0, scaleFactor, 0, 0, 0, 0, 0,
                  0, 0);
}

TGIS_Point3 Project(TGIS_ProjectionAbstract& p, double lon, double lat) {
  TGIS_Point3 out;
  p.Project({lon, lat, 0}, out);
  return out;
}

// A projection that counts its objects, for the registry's ownership.
int gLiveProbes = 0;
class TProbeProjection : public TGIS_ProjectionAbstract {
 public:
  TProbeProjection() { ++gLiveProbes; }
  TProbeProjection(const TProbeProjection& other) : TGIS_ProjectionAbstract(other) { ++gLiveProbes; }
  ~TProbeProjection() override { --gLiveProbes; }
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override { return std::make_unique<TProbeProjection>(*this); }
  std::string GetCode() const override { return "PRB"; }
  std::string GetDescription() const override { return "probe"; }
  void Project(const TGIS_Point3& in, TGIS_Point3& out) override { out = in; }
  void Unproject(const TGIS_Point3& in, TGIS_Point3& out) override { out = in; }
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
    EXPECT_EQ(p->Datum, TGIS_DatumList::GetDefaultDatum()) << r.code;
    EXPECT_EQ(p->Ellipsoid, GetWGS84Ellipsoid()) << r.code;
  }
  EXPECT_EQ(GisProjectionList().FindByCode("mer"), GisProjectionList().FindByCode("MER"));
  EXPECT_EQ(GisProjectionList().FindByCode("XYZ"), nullptr);
  EXPECT_EQ(GisProjectionList().FindByCode(""), nullptr);
}

TEST(CsProjectionList, OwnsItsObjects) {
  {
    TGIS_ProjectionList list;
    list.AddProjection(std::make_unique<TProbeProjection>());
    list.AddProjection(std::make_unique<TGIS_ProjectionMercator>());
    EXPECT_EQ(gLiveProbes, 1);
    auto second = std::make_unique<TProbeProjection>();
    TGIS_ProjectionAbstract* kept = second.get();
    list.AddProjection(std::move(second));  // frees the first, keeps the place
    EXPECT_EQ(gLiveProbes, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindByCode("prb"), kept);
  }
  EXPECT_EQ(gLiveProbes, 0);
}

TEST(CsProjectionList, CopiesAreIndependentOfThePrototype) {
  TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode("MER");
  const double scale = prototype->ScaleFactor;
  auto mine = prototype->Clone();
  auto other = prototype->Clone();
  SetMercator(*mine, 0.3, 0.5, 1000, 2000);
  mine->SetDatum(GisDatumList().FindByCode("NAS-C"));

  EXPECT_EQ(mine->GetCode(), "MER");
  EXPECT_EQ(mine->CentralMeridian, 0.3);
  EXPECT_EQ(prototype->CentralMeridian, 0);
  EXPECT_EQ(prototype->ScaleFactor, scale);
  EXPECT_EQ(prototype->Datum->Code, "WGE");
  EXPECT_EQ(other->CentralMeridian, 0);
  EXPECT_EQ(other->Datum->Code, "WGE");

  // Different parameters give different coordinates for the same point.
  EXPECT_NE(Project(*mine, 0.5, 0.5).X, Project(*other, 0.5, 0.5).X);
}

// ---------------------------------------------------------------------------
// Framework

TEST(CsProjectionFramework, UnsolvableEllipsoidAndUnknownEllipsoid) {
  GisEllipsoidList().AddEllipsoid("ZERO_AXIS_TEST", "degenerate", 0, 298);
  GisDatumList().AddDatum(gisDatumMethodMolodensky, "ZERO_AXIS_TEST", "degenerate", "ZERO_AXIS_TEST", 0, 0, 0, 0, 0,
                          0, -90, 90, -180, 180);
  GisDatumList().AddDatum(gisDatumMethodMolodensky, "MISSING_ELLIPSOID_TEST", "missing", "NONE_SUCH", 0, 0, 0, 0, 0,
                          0, -90, 90, -180, 180);
  for (const char* code : {"GED", "GEC", "MER"}) {
    auto p = GisProjectionList().FindByCode(code)->Clone();
    try {
      p->SetDatum(GisDatumList().FindByCode("ZERO_AXIS_TEST"));
      ADD_FAILURE() << code << ": no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 23) << code << " " << e.what();
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "0235") << code;
    }
    auto q = GisProjectionList().FindByCode(code)->Clone();
    try {
      q->SetDatum(GisDatumList().FindByCode("MISSING_ELLIPSOID_TEST"));
      ADD_FAILURE() << code << ": no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "0200") << code;
    }
  }
}

TEST(CsProjectionFramework, SameDatumDoesNothing) {
  TGIS_ProjectionMercator mer;
  const double rangeX = mer.ValidRangeX;
  mer.SetDatum(TGIS_DatumList::GetDefaultDatum());
  EXPECT_EQ(mer.ValidRangeX, rangeX);
  mer.SetDatum(GisDatumList().FindByCode("NAS-C"));
  EXPECT_EQ(mer.Ellipsoid, GisEllipsoidList().FindByCode("CC"));
  EXPECT_NE(mer.ValidRangeX, rangeX);
}

TEST(CsProjectionFramework, WarningsOfTheLatestOperation) {
  TGIS_ProjectionMercator mer;
  Project(mer, 7, 2);  // both clamped
  EXPECT_EQ(mer.WarningCount, 2);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED + "\r" + GIS_RS_ERR_LONGITUDE_FIXED);

  Project(mer, 0.5, 0.5);  // a clean operation keeps the text
  EXPECT_EQ(mer.WarningCount, 0);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED + "\r" + GIS_RS_ERR_LONGITUDE_FIXED);

  Project(mer, -4, 0);  // the next warning replaces them
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LONGITUDE_FIXED);
}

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
// Unprojected systems

TEST(CsUnprojected, GeodeticCopiesEvenOutOfRange) {
  TGIS_ProjectionGeodetic ged;
  ged.SetParameters(3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);  // ignored
  EXPECT_EQ(ged.CentralMeridian, 0);
  EXPECT_EQ(ged.Zone, 0);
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
  EXPECT_THROW(gec.Project({0, 1.6, 0}, xyz), EGIS_Exception);
}

// ---------------------------------------------------------------------------
// Mercator

TEST(CsMercator, LatitudesBeyondTheLimitAreClamped) {
  TGIS_ProjectionMercator mer;
  const double atLimit = Project(mer, 0.3, kLimit).Y;
  EXPECT_EQ(mer.WarningCount, 0);
  EXPECT_EQ(Project(mer, 0.3, kPi / 2).Y, atLimit);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_LATITUDE_FIXED);
  EXPECT_EQ(Project(mer, 0.3, -kPi / 2).Y, -atLimit);
  EXPECT_TRUE(std::isfinite(atLimit));
}

TEST(CsMercator, LongitudeHandling) {
  TGIS_ProjectionMercator mer;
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
  SetMercator(mer, 0, 0.5, 0, 0, 7.0);  // the scale factor passed is ignored
  EXPECT_DOUBLE_EQ(mer.ScaleFactor, std::cos(0.5) / std::sqrt(1 - e2 * std::sin(0.5) * std::sin(0.5)));
  SetMercator(mer, 0, 0);
  EXPECT_EQ(mer.ScaleFactor, 1.0);

  SetMercator(mer, 4, 0);
  EXPECT_DOUBLE_EQ(mer.CentralMeridian, 4 - 2 * kPi);

  struct Case {
    double centralMeridian, originLatitude;
    double storedMeridian, storedLatitude;
    std::string warning;
  };
  const Case cases[] = {
      {0, 1.6, 0, kLimit, GIS_RS_ERR_ORIGINLATITUDE_FIXED},
      {0, -1.6, 0, -kLimit, GIS_RS_ERR_ORIGINLATITUDE_FIXED},
      {-3.5, 0, -kPi, 0, GIS_RS_ERR_CENTRALMERIDIAN_FIXED},
      {7, 0, 0, 0, GIS_RS_ERR_CENTRALMERIDIAN_FIXED},  // 2π, stored as 0
  };
  for (const Case& c : cases) {
    SetMercator(mer, c.centralMeridian, c.originLatitude);
    EXPECT_NEAR(mer.CentralMeridian, c.storedMeridian, 1e-15) << c.centralMeridian;
    EXPECT_EQ(mer.OriginLatitude, c.storedLatitude) << c.originLatitude;
    EXPECT_EQ(mer.WarningText, c.warning);
    EXPECT_TRUE(std::isfinite(mer.ValidRangeX) && std::isfinite(mer.ValidRangeY));
  }
}

TEST(CsMercator, RoundTripUpToTheLimit) {
  for (const char* datum : {"WGE", "NAS-C"}) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(GisDatumList().FindByCode(datum));
    SetMercator(mer, -1.2, 0.6, 500000, -200000);
    for (double lat = -kLimit; lat <= kLimit; lat += kLimit / 20)
      for (double lon = -kPi; lon <= kPi; lon += kPi / 8) {
        TGIS_Point3 xy, back;
        mer.Project({lon, lat, 7}, xy);
        mer.Unproject(xy, back);
        EXPECT_NEAR(back.Y, lat, 1e-11) << datum << " " << lon << " " << lat;
        EXPECT_NEAR(std::remainder(back.X - lon, 2 * kPi), 0, 1e-11) << datum << " " << lon << " " << lat;
        EXPECT_EQ(back.Z, 7);
      }
  }
}

TEST(CsMercator, ValidRangesAndClampedInverse) {
  TGIS_ProjectionMercator mer;
  const double a = 6378137.0;
  EXPECT_NEAR(mer.ValidRangeX, 1.01 * a * kPi, 1e-6);
  EXPECT_NEAR(mer.ValidRangeY, 39430709, 1);

  TGIS_Point3 out;
  mer.Unproject({0, 5e7, 0}, out);
  EXPECT_NEAR(out.Y / kPi * 180, 89.7648, 1e-4);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_NORTHING_FIXED);
  mer.Unproject({-3e7, 0, 0}, out);
  EXPECT_EQ(mer.WarningText, GIS_RS_ERR_EASTING_FIXED);

  // With meridian -3 an easting near the west edge comes back within (-π, π].
  SetMercator(mer, -3, 0);
  mer.Unproject({mer.FalseEasting - mer.ValidRangeX + 1, 0, 0}, out);
  EXPECT_GT(out.X, -kPi);
  EXPECT_LE(out.X, kPi);
}
