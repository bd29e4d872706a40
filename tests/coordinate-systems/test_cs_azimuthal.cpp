// The orthographic ("ORT"), polar stereographic ("POL") and Van der Grinten
// ("GRI") projections: against the tables ort.txt, pol.txt and gri.txt made
// with PROJ's cct by make_vectors_azimuthal.sh, point by point and as arrays,
// and at the places where the formulas divide or iterate: poles, the centre
// of the map, the far side of the globe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "cs_vector_support.h"

namespace {

constexpr double kPi = std::numbers::pi;

using cs_vectors::BySetup;
using cs_vectors::CodeOf;
using cs_vectors::DatumOnEllipsoid;
using cs_vectors::Describe;
using cs_vectors::ErrorOf;
using cs_vectors::ExpectGeodetic;
using cs_vectors::ExpectProjected;
using cs_vectors::GroundDistance;
using cs_vectors::LoadTable;
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using cs_vectors::VectorTable;

// One table: its projection class, how many setup columns follow the
// direction, and how they become parameters.
struct Family {
  const char* table;
  std::function<std::unique_ptr<TGIS_ProjectionAbstract>()> make;
  std::size_t setupColumns;  // after the direction, the ellipsoid included
  std::function<TGIS_ProjectionParameters(const Row&)> parameters;
};

// "dir ell lat lon x0 y0" (ORT: latitude of the centre; POL: of true scale).
TGIS_ProjectionParameters WithLatitude(const Row& row) {
  TGIS_ProjectionParameters p;
  p.OriginLatitude = Rad(Num(row[2]));
  p.CentralMeridian = Rad(Num(row[3]));
  p.FalseEasting = Num(row[4]);
  p.FalseNorthing = Num(row[5]);
  return p;
}

// "dir ell lon x0 y0".
TGIS_ProjectionParameters WithoutLatitude(const Row& row) {
  TGIS_ProjectionParameters p;
  p.CentralMeridian = Rad(Num(row[2]));
  p.FalseEasting = Num(row[3]);
  p.FalseNorthing = Num(row[4]);
  return p;
}

const Family kFamilies[] = {
    {"ort.txt", [] { return std::make_unique<TGIS_ProjectionOrthographic>(); }, 5, WithLatitude},
    {"pol.txt", [] { return std::make_unique<TGIS_ProjectionPolarStereographic>(); }, 5, WithLatitude},
    {"gri.txt", [] { return std::make_unique<TGIS_ProjectionGrinten>(); }, 4, WithoutLatitude},
};

std::unique_ptr<TGIS_ProjectionAbstract> MakeFor(const Family& f, const Row& row) {
  auto p = f.make();
  p->SetDatum(DatumOnEllipsoid(row[1]));
  p->SetParameters(f.parameters(row));
  EXPECT_EQ(p->WarningCount, 0) << Describe(row);
  return p;
}

bool Fails(const Row& row) { return row[row.size() - 1] == "fail"; }

TGIS_ProjectionParameters Params(double lon0, double lat0, double fe = 0, double fn = 0) {
  TGIS_ProjectionParameters p;
  p.CentralMeridian = lon0;
  p.OriginLatitude = lat0;
  p.FalseEasting = fe;
  p.FalseNorthing = fn;
  return p;
}

// R of the sphere with the ellipsoid's area, as the projections take it.
double AuthalicRadiusWGS84() {
  const double a = 6378137.0, f = 1 / 298.257223563;
  const double e2 = 2 * f - f * f;
  return a * (1 - e2 / 6 - 17 * e2 * e2 / 360 - 67 * e2 * e2 * e2 / 3024);
}

}  // namespace

// ---------------------------------------------------------------------------
// Against PROJ

TEST(CsAzimuthal, TablesPointByPoint) {
  for (const Family& f : kFamilies) {
    const VectorTable t = LoadTable(f.table);
    const std::size_t in = f.setupColumns + 1;
    for (const Row& row : t.rows) {
      auto p = MakeFor(f, row);
      if (row[0] == "fwd") {
        const TGIS_Point3 geodetic{Rad(Num(row[in])), Rad(Num(row[in + 1])), 7};
        TGIS_Point3 xy{-1, -1, -1};
        if (Fails(row)) {
          // Behind the globe: nothing on the map may stand for it.
          EXPECT_EQ(CodeOf(ErrorOf([&] { p->Project(geodetic, xy); })), "0210") << Describe(row);
          EXPECT_EQ(xy.X, -1) << Describe(row);
          continue;
        }
        p->Project(geodetic, xy);
        ExpectProjected(xy, {Num(row[in + 2]), Num(row[in + 3]), 0}, t.tolerance, Describe(row));
        EXPECT_EQ(xy.Z, 7);
      } else {
        ASSERT_FALSE(Fails(row)) << Describe(row);
        TGIS_Point3 back;
        p->Unproject({Num(row[in]), Num(row[in + 1]), 7}, back);
        ExpectGeodetic(back, {Rad(Num(row[in + 2])), Rad(Num(row[in + 3])), 0}, t.tolerance, Describe(row));
        EXPECT_EQ(p->WarningCount, 0) << Describe(row);
        EXPECT_EQ(back.Z, 7);
      }
    }
  }
}

TEST(CsAzimuthal, TablesAsArraysWithAMarkedPoint) {
  for (const Family& f : kFamilies) {
    const VectorTable t = LoadTable(f.table);
    const std::size_t in = f.setupColumns + 1;
    // The rows of one setup and direction, in table order.
    for (const auto& [setup, rows] : BySetup(t, f.setupColumns + 1)) {
      auto p = MakeFor(f, *rows[0]);
      const bool forward = (*rows[0])[0] == "fwd";
      std::vector<TGIS_Point3> points;
      std::size_t failing = 1;
      for (const Row* row : rows) {
        const double a = Num((*row)[in]), b = Num((*row)[in + 1]);
        points.push_back(forward ? TGIS_Point3{Rad(a), Rad(b), 0} : TGIS_Point3{a, b, 0});
        failing += Fails(*row);
      }
      cs_vectors::AsArray(
          points, [&](TGIS_PointArray a) { return forward ? p->ProjectArray(a) : p->UnprojectArray(a); },
          [&](std::size_t k, const TGIS_Point3& out) {
            const Row& row = *rows[k];
            if (Fails(row)) {
              EXPECT_TRUE(std::isnan(out.X)) << "array: " << Describe(row);
            } else if (forward) {
              ExpectProjected(out, {Num(row[in + 2]), Num(row[in + 3]), 0}, t.tolerance, "array: " + Describe(row));
            } else {
              ExpectGeodetic(out, {Rad(Num(row[in + 2])), Rad(Num(row[in + 3])), 0}, t.tolerance,
                             "array: " + Describe(row));
            }
          },
          setup, failing);
    }
  }
}

// Every point a projection gives comes back to where it started, the
// places where the formulas divide (poles, central meridian, equator,
// antimeridian) included.
TEST(CsAzimuthal, RoundTripsAtPolesCentresAndEdges) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TGIS_ProjectionAbstract>()> make;
    TGIS_ProjectionParameters params;
    double latMin, latMax;  // the latitudes it shows
    bool snapsNearPoles = false;
    bool hemisphere = false;  // shows the half of the globe around its centre
    // Van der Grinten's closed-form inverse takes an arc cosine of a value
    // that nears ±1 at the poles and on the rim of the circle, where it keeps
    // only half the digits: up to 8 cm there.
    double tolerance = 1e-3;
  };
  const Case cases[] = {
      {"ORT equatorial", [] { return std::make_unique<TGIS_ProjectionOrthographic>(); }, Params(0.3, 0), -90, 90, false, true},
      {"ORT north", [] { return std::make_unique<TGIS_ProjectionOrthographic>(); }, Params(-2, kPi / 2), 0, 90, false, true},
      {"ORT south", [] { return std::make_unique<TGIS_ProjectionOrthographic>(); }, Params(1, -kPi / 2), -90, 0, false, true},
      {"POL north", [] { return std::make_unique<TGIS_ProjectionPolarStereographic>(); }, Params(0.5, kPi / 2, 1e5),
       0, 90},
      {"POL south", [] { return std::make_unique<TGIS_ProjectionPolarStereographic>(); },
       Params(-0.5, Rad(-71), 0, 1e5), -90, 0},
      {"GRI", [] { return std::make_unique<TGIS_ProjectionGrinten>(); }, Params(3, 0, 1000), -90, 90, true, false, 0.1},
  };
  const double lats[] = {-90, -89.99999, -89.999, -60, -1e-9, 0, 1e-9, 45, 89.999, 89.99999, 90};
  const double dLons[] = {-180, -179.99999, -90, -1e-9, 0, 1e-9, 30, 90, 179.99999, 180};
  for (const Case& c : cases) {
    auto p = c.make();
    p->SetParameters(c.params);
    for (const double lat : lats) {
      if (lat < c.latMin || lat > c.latMax) continue;
      // Within 1e-5 rad of a pole Van der Grinten puts every point on the
      // central meridian, up to 200 m from where it belongs.
      if (c.snapsNearPoles && std::fabs(lat) > 89.999 && std::fabs(lat) < 90) continue;
      for (const double dLon : dLons) {
        const TGIS_Point3 geodetic{std::remainder(c.params.CentralMeridian + Rad(dLon), 2 * kPi), Rad(lat), 0};
        const double lat0 = c.params.OriginLatitude;
        if (c.hemisphere &&
            std::sin(lat0) * std::sin(geodetic.Y) + std::cos(lat0) * std::cos(geodetic.Y) * std::cos(Rad(dLon)) < 0)
          continue;
        TGIS_Point3 xy, back;
        p->Project(geodetic, xy);
        ASSERT_TRUE(std::isfinite(xy.X) && std::isfinite(xy.Y)) << c.name << " " << lat << " " << dLon;
        p->Unproject(xy, back);
        EXPECT_LE(GroundDistance(back, geodetic), c.tolerance) << c.name << " " << lat << " " << dLon;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Orthographic

TEST(CsAzimuthal, OrthographicFarSideFailsWithoutStoppingTheCall) {
  TGIS_ProjectionOrthographic ort;
  ort.SetParameters(Params(Rad(10), Rad(50), 1000, 2000));
  // The point opposite the centre would land on the centre itself.
  const TGIS_Point3 antipode{Rad(-170), Rad(-50), 0};
  TGIS_Point3 out{};
  EXPECT_EQ(CodeOf(ErrorOf([&] { ort.Project(antipode, out); })), "0210");
  std::vector<TGIS_Point3> points = {{Rad(10), Rad(50), 0}, antipode, {Rad(10), Rad(-40), 0}, {Rad(100), Rad(0), 0}};
  const TGIS_TransformResult r = ort.ProjectArray(points);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(r.FirstFailed, 1u);
  EXPECT_EQ(r.Fault, TGIS_TransformFault::Latitude);
  EXPECT_NEAR(points[0].X, 1000, 1e-6);
  EXPECT_NEAR(points[0].Y, 2000, 1e-6);
  EXPECT_TRUE(std::isnan(points[1].X));
  // On the horizon, exactly a quarter turn from the centre, still shown.
  EXPECT_NEAR(points[2].Y, 2000 - AuthalicRadiusWGS84(), 1e-3);
  EXPECT_TRUE(std::isfinite(points[3].X));
}

TEST(CsAzimuthal, OrthographicCentreAndBeyondThePole) {
  TGIS_ProjectionOrthographic ort;
  ort.SetParameters(Params(Rad(-100), Rad(60), 500, -500));
  TGIS_Point3 g;
  ort.Unproject({500, -500, 3}, g);
  EXPECT_DOUBLE_EQ(g.X, Rad(-100));
  EXPECT_DOUBLE_EQ(g.Y, Rad(60));
  EXPECT_EQ(g.Z, 3);
  // Seen from 60°N, the meridian behind the pole is in view: its points come
  // back on it, not mirrored onto the central meridian.
  TGIS_Point3 xy;
  ort.Project({Rad(80), Rad(75), 0}, xy);
  ort.Unproject(xy, g);
  EXPECT_NEAR(g.X, Rad(80), 1e-9);
  EXPECT_NEAR(g.Y, Rad(75), 1e-9);
  // The rim and the corners of the accepted square give numbers.
  const double r = AuthalicRadiusWGS84();
  for (const TGIS_Point3 corner : {TGIS_Point3{500 + r, -500 + r, 0}, TGIS_Point3{500 - r, -500, 0},
                                   TGIS_Point3{500, -500 - r, 0}, TGIS_Point3{500 + 2 * r, -500 - 2 * r, 0}}) {
    ort.Unproject(corner, g);
    EXPECT_TRUE(std::isfinite(g.X) && std::isfinite(g.Y)) << corner.X << " " << corner.Y;
    EXPECT_LE(std::fabs(g.X), kPi);
  }
}

// ---------------------------------------------------------------------------
// Polar stereographic

TEST(CsAzimuthal, PolarDefaultsPolesAndTheOtherHemisphere) {
  TGIS_ProjectionPolarStereographic pol;
  EXPECT_EQ(pol.Parameters().OriginLatitude, kPi / 2);
  TGIS_Point3 xy;
  pol.Project({1.0, kPi / 2, 5}, xy);
  EXPECT_EQ(xy.X, 0);
  EXPECT_EQ(xy.Y, 0);
  EXPECT_EQ(xy.Z, 5);
  pol.Project({0, Rad(45), 0}, xy);
  EXPECT_NEAR(xy.X, 0, 1e-9);
  EXPECT_LT(xy.Y, 0);
  // The equator's circle bounds the accepted square.
  TGIS_Point3 equator;
  pol.Project({0, 0, 0}, equator);
  EXPECT_NEAR(pol.ValidRangeY(), -equator.Y + 0.01, 1e-6);
  EXPECT_EQ(pol.ValidRangeX(), pol.ValidRangeY());
  // South of the equator: the equator's point, with the warning.
  pol.Project({0.7, Rad(-30), 0}, xy);
  EXPECT_EQ(pol.WarningText, "0240 Latitude out of scope - corrected.");
  TGIS_Point3 onEquator;
  pol.Project({0.7, 0, 0}, onEquator);
  EXPECT_EQ(pol.WarningCount, 0);
  EXPECT_EQ(xy.X, onEquator.X);
  EXPECT_EQ(xy.Y, onEquator.Y);
  // Unproject of the false origin is the pole.
  TGIS_Point3 g;
  pol.Unproject({0, 0, 0}, g);
  EXPECT_EQ(g.Y, kPi / 2);
  EXPECT_EQ(g.X, 0);
}

TEST(CsAzimuthal, PolarSouthAspect) {
  TGIS_ProjectionPolarStereographic pol;
  pol.SetParameters(Params(Rad(40), Rad(-71), 100000, 0));
  EXPECT_EQ(pol.Parameters().OriginLatitude, Rad(-71));
  TGIS_Point3 xy, g;
  pol.Project({Rad(40), Rad(-60), 0}, xy);
  EXPECT_NEAR(xy.X, 100000, 1e-6);
  EXPECT_GT(xy.Y, 0);  // the central meridian points up from the south pole
  pol.Project({0, -kPi / 2, 0}, xy);
  EXPECT_EQ(xy.X, 100000);
  EXPECT_EQ(xy.Y, 0);
  pol.Unproject({100000, 0, 0}, g);
  EXPECT_EQ(g.Y, -kPi / 2);
  EXPECT_DOUBLE_EQ(g.X, Rad(40));
  pol.Project({Rad(40), Rad(10), 0}, xy);
  EXPECT_EQ(CodeOf(pol.WarningText), "0240");

  // The stored parameters, given to another object, keep the south aspect.
  TGIS_ProjectionPolarStereographic copy;
  copy.SetParameters(pol.Parameters());
  TGIS_Point3 a, b;
  pol.Project({Rad(-20), Rad(-75), 0}, a);
  copy.Project({Rad(-20), Rad(-75), 0}, b);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.Y, b.Y);
}

// On an ellipsoid this flat the latitude of the inverse never settles: the
// point fails with 0235 instead of holding up the call, and the points
// around it are converted. The ellipsoid goes into the global catalogue, so
// the case runs in a child process and leaves the catalogue as shipped.
namespace {

// Exits with 0 when the point fails as it should.
[[noreturn]] void UnprojectOnAFlatEllipsoid() {
  GisEllipsoidList().AddEllipsoid("FLAT_POL_TEST", "nearly a disc", 6378137, 1.01);
  const TGIS_Datum* flat = GisDatumList().AddDatum(gisDatumMethodMolodensky, "FLAT_POL_TEST", "flat", "FLAT_POL_TEST",
                                                   0, 0, 0, 0, 0, 0, -90, 90, -180, 180);
  TGIS_ProjectionPolarStereographic pol;
  pol.SetDatum(flat);
  TGIS_Point3 xy;
  pol.Project({0, Rad(30), 0}, xy);  // the forward has no iteration
  TGIS_Point3 g;
  const std::string error = ErrorOf([&] { pol.Unproject(xy, g); });
  std::vector<TGIS_Point3> points = {{0, 0, 0}, xy, {0, xy.Y, 0}};
  const TGIS_TransformResult r = pol.UnprojectArray(points);
  std::fprintf(stderr, "error=%s failed=%zu\n", error.c_str(), r.Failed);
  const bool ok = std::isfinite(xy.Y) && CodeOf(error) == "0235" && r.Failed == 2 &&
                  r.Fault == TGIS_TransformFault::NotSolvable && points[0].Y == kPi / 2 && std::isnan(points[1].Y);
  std::exit(ok ? 0 : 1);
}

}  // namespace

TEST(CsAzimuthal, PolarInverseThatNeverSettlesFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UnprojectOnAFlatEllipsoid(), ::testing::ExitedWithCode(0), "error=0235");
}

// ---------------------------------------------------------------------------
// Van der Grinten

TEST(CsAzimuthal, GrintenEquatorCentralMeridianAndSymmetry) {
  TGIS_ProjectionGrinten gri;
  gri.SetParameters(Params(Rad(20), 0, 1000, 0));
  const double piR = kPi * AuthalicRadiusWGS84();
  TGIS_Point3 xy;
  gri.Project({Rad(200), 0, 0}, xy);  // the antimeridian: either edge of the circle
  EXPECT_NEAR(std::fabs(xy.X - 1000), piR, 1e-6);
  EXPECT_EQ(xy.Y, 0);
  gri.Project({Rad(20), Rad(-35), 0}, xy);
  EXPECT_EQ(xy.X, 1000);
  gri.Project({Rad(20), kPi / 2, 0}, xy);
  EXPECT_NEAR(xy.Y, piR, 1e-6);  // tan(π/4) = 1
  for (const double dLon : {1e-12, 0.3, 2.0, 3.1}) {
    TGIS_Point3 east, west;
    gri.Project({Rad(20) + dLon, Rad(41), 0}, east);
    gri.Project({Rad(20) - dLon, Rad(41), 0}, west);
    EXPECT_NEAR(east.X - 1000, 1000 - west.X, 1e-6) << dLon;
    EXPECT_EQ(east.Y, west.Y) << dLon;
  }
  // The rim of the circle and beyond it give numbers.
  TGIS_Point3 g;
  for (const TGIS_Point3 edge : {TGIS_Point3{1000, piR, 0}, TGIS_Point3{1000 + piR, 0, 0},
                                 TGIS_Point3{1000 + piR, piR, 0}, TGIS_Point3{1000 - 3 * piR, -3 * piR, 0}}) {
    gri.Unproject(edge, g);
    EXPECT_TRUE(std::isfinite(g.X) && std::isfinite(g.Y)) << edge.X << " " << edge.Y;
    EXPECT_LE(std::fabs(g.X), kPi);
    EXPECT_LE(std::fabs(g.Y), kPi / 2);
  }
}

TEST(CsAzimuthal, GrintenNearTheCentreAgainstQuadPrecision) {
  // Near the centre of the map and along the equator the double-precision
  // formulas subtract nearly equal terms; the table holds Snyder's formulas
  // evaluated with 1500 digits (gri_centre.txt).
  const VectorTable t = LoadTable("gri_centre.txt");
  TGIS_ProjectionGrinten gri;
  std::vector<TGIS_Point3> points;
  for (const Row& row : t.rows) {
    const TGIS_Point3 in{Num(row[0]), Num(row[1]), 0};
    points.push_back(in);
    TGIS_Point3 xy;
    ASSERT_EQ(ErrorOf([&] { gri.Project(in, xy); }), "no error") << Describe(row);
    ExpectProjected(xy, {Num(row[2]), Num(row[3]), 0}, t.tolerance, Describe(row));
  }
  const TGIS_TransformResult r = gri.ProjectArray(points);
  EXPECT_EQ(r.Failed, 0u);
  for (std::size_t k = 0; k < points.size(); ++k)
    ExpectProjected(points[k], {Num(t.rows[k][2]), Num(t.rows[k][3]), 0}, t.tolerance, "array " + Describe(t.rows[k]));
}

TEST(CsAzimuthal, GrintenTinyLatitudesAreTheEquator) {
  // Within 1e-10 rad (0.6 mm) of the equator a point is on the equator; a
  // latitude or longitude difference down to the smallest double is a point
  // like any other.
  TGIS_ProjectionGrinten gri;
  const double r = AuthalicRadiusWGS84();
  struct Case {
    double lon, lat, x, y;
  };
  const Case cases[] = {
      {1e-200, 1e-200, 1e-200 * r, 0}, {1.0, 1e-200, r, 0},        {-2.0, -1e-10, -2 * r, 0},
      {3.0, 5e-324, 3 * r, 0},         {1e-200, 0, 1e-200 * r, 0}, {0, 1e-200, 0, 0},
  };
  for (const Case& c : cases) {
    TGIS_Point3 xy;
    ASSERT_EQ(ErrorOf([&] { gri.Project({c.lon, c.lat, 0}, xy); }), "no error") << c.lon << " " << c.lat;
    EXPECT_NEAR(xy.X, c.x, 1e-9 * std::fabs(c.x) + 1e-300) << c.lon << " " << c.lat;
    EXPECT_EQ(xy.Y, c.y) << c.lon << " " << c.lat;
  }
  // Just beyond the bound the formulas take over, continuing the equator.
  TGIS_Point3 above;
  gri.Project({1e-200, 2e-10, 0}, above);
  EXPECT_NEAR(above.Y, 2e-10 * r, 1e-9);
  EXPECT_GE(above.X, 0);
  EXPECT_LT(above.X, 1e-190);
}

// ---------------------------------------------------------------------------
// Registration and parameters

TEST(CsAzimuthal, RegisteredWithTheirDescriptionsAndMasks) {
  struct Case {
    const char* code;
    const char* description;
    TGIS_ProjectionParameterSet mask;
  };
  const Case cases[] = {{"ORT", "Orthographic", 15}, {"POL", "Polar Stereographic", 15}, {"GRI", "Van der Grinten", 13}};
  for (const Case& c : cases) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(c.code);
    ASSERT_NE(p, nullptr) << c.code;
    EXPECT_EQ(p->GetCode(), c.code);
    EXPECT_EQ(p->GetDescription(), c.description);
    EXPECT_EQ(p->GetParameterMask(), c.mask);
    EXPECT_EQ(p->GetDatum(), TGIS_DatumList::GetDefaultDatum());
    auto copy = p->Clone();
    EXPECT_EQ(copy->GetCode(), c.code);
  }
}

TEST(CsAzimuthal, ParameterBoundsAndCentralMeridianBeyondHalfATurn) {
  TGIS_ProjectionOrthographic ort;
  TGIS_ProjectionPolarStereographic pol;
  TGIS_ProjectionGrinten gri;
  for (TGIS_ProjectionAbstract* p : {static_cast<TGIS_ProjectionAbstract*>(&ort),
                                     static_cast<TGIS_ProjectionAbstract*>(&pol),
                                     static_cast<TGIS_ProjectionAbstract*>(&gri)}) {
    p->SetParameters(Params(4, 0.5));
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, 4 - 2 * kPi) << p->GetCode();
    EXPECT_EQ(p->WarningCount, 0) << p->GetCode();
    p->SetParameters(Params(7, 2));
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, 0) << p->GetCode();
    if (p->GetParameterMask() & gisPrjOriginLatitude) {
      EXPECT_EQ(p->Parameters().OriginLatitude, kPi / 2) << p->GetCode();
      EXPECT_EQ(p->WarningText, "0244 Origin lattitude out of scope - corrected.\r"
                                "0245 Standard meridian out of scope - corrected.");
    } else {
      EXPECT_EQ(p->WarningText, "0245 Standard meridian out of scope - corrected.");
    }
  }
}
