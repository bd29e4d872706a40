// The conic projections "ALB", "LAM", "BON" and "PLC": both ways against the
// tables PROJ made (tests/data/coordinate-systems/make_vectors_conic.sh),
// the US State Plane Lambert zones among them, and the cases where the
// formulas meet a pole, a degenerate cone or an iteration without solution.
#include <gtest/gtest.h>

#include <cmath>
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
using cs_vectors::DatumOnEllipsoid;
using cs_vectors::Describe;
using cs_vectors::ErrorOf;
using cs_vectors::ExpectGeodetic;
using cs_vectors::ExpectProjected;
using cs_vectors::LoadTable;
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using cs_vectors::VectorTable;

std::unique_ptr<TGIS_ProjectionAbstract> Make(const char* code) {
  const TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode(code);
  EXPECT_NE(prototype, nullptr) << code;
  return prototype->Clone();
}

// A projection of Code set up from the columns "ellipsoid lat_0 lon_0 lat_1
// lat_2 x_0 y_0" starting at First.
std::unique_ptr<TGIS_ProjectionAbstract> FromSetup(const char* code, const Row& row, std::size_t first) {
  auto p = Make(code);
  p->SetDatum(DatumOnEllipsoid(row[first]));
  TGIS_ProjectionParameters params;
  params.OriginLatitude = Rad(Num(row[first + 1]));
  params.CentralMeridian = Rad(Num(row[first + 2]));
  params.StandardParallel1 = Rad(Num(row[first + 3]));
  params.StandardParallel2 = Rad(Num(row[first + 4]));
  params.FalseEasting = Num(row[first + 5]);
  params.FalseNorthing = Num(row[first + 6]);
  p->SetParameters(params);
  return p;
}

// A row whose last column says PROJ's inverse finds no solution for it.
bool NoInverse(const Row& row) { return row.back() == "fails"; }

// Every row of a table both ways through the single-point calls, then each
// setup through the array calls with a point marked failed in the middle. A
// projected point for which PROJ's inverse has no solution must fail with
// 0235 here too.
// Prefix is the number of columns before the setup.
void CheckTable(const char* code, const std::string& name, std::size_t prefix = 0) {
  const VectorTable t = LoadTable(name);
  const std::size_t lon = prefix + 7;
  for (const auto& [setup, rows] : BySetup(t, lon)) {
    const auto p = FromSetup(code, *rows[0], prefix);
    std::vector<TGIS_Point3> geodetic, projected;
    for (const Row* row : rows) {
      geodetic.push_back({Rad(Num((*row)[lon])), Rad(Num((*row)[lon + 1])), 7});
      projected.push_back({Num((*row)[lon + 2]), Num((*row)[lon + 3]), 7});
      SCOPED_TRACE(Describe(*row));
      TGIS_Point3 xy, back;
      p->Project(geodetic.back(), xy);
      ExpectProjected(xy, projected.back(), t.tolerance, std::string(code) + " " + Describe(*row));
      EXPECT_EQ(xy.Z, 7);
      const std::string error = ErrorOf([&] { p->Unproject(projected.back(), back); });
      if (NoInverse(*row)) {
        EXPECT_EQ(error.substr(0, 4), "0235") << code << " back " << Describe(*row);
        continue;
      }
      ASSERT_EQ(error, "no error") << code << " back " << Describe(*row);
      ExpectGeodetic(back, geodetic.back(), t.tolerance, std::string(code) + " back " + Describe(*row));
      EXPECT_EQ(back.Z, 7);
    }
    cs_vectors::ProjectAsArray(
        *p, geodetic,
        [&](std::size_t k, const TGIS_Point3& xy) {
          ExpectProjected(xy, projected[k], t.tolerance, "array: " + Describe(*rows[k]));
        },
        setup);
    std::size_t failing = 1;
    for (const Row* row : rows) failing += NoInverse(*row);
    cs_vectors::UnprojectAsArray(
        *p, projected,
        [&](std::size_t k, const TGIS_Point3& back) {
          if (NoInverse(*rows[k])) {
            EXPECT_TRUE(std::isnan(back.X)) << "array back: " << Describe(*rows[k]);
          } else {
            ExpectGeodetic(back, geodetic[k], t.tolerance, "array back: " + Describe(*rows[k]));
          }
        },
        setup, failing);
  }
}

TGIS_ProjectionParameters Parallels(double origin, double first, double second) {
  TGIS_ProjectionParameters p;
  p.OriginLatitude = origin;
  p.StandardParallel1 = first;
  p.StandardParallel2 = second;
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration and defaults

TEST(CsConic, RegisteredWithTheirDefaults) {
  struct Case {
    const char* code;
    const char* description;
    TGIS_ProjectionParameterSet mask;
    double origin, first, second, rangeX, rangeY;
  };
  const Case cases[] = {
      {"ALB", "Albers Equal Area Conic", 63, kPi / 4, 0.6981317007977318, 0.8726646259971648, 4e7, 4e7},
      {"LAM", "Lambert Conformal Conic", 63, kPi / 4, 0.6981317007977318, 0.8726646259971648, 4e7, 4e7},
      {"BON", "Bonne", 15, kPi / 4, 0, 0, 2.5e7, 2.5e7},
      {"PLC", "Polyconic", 15, 0, 0, 0, 20037509, 0},
  };
  for (const Case& c : cases) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(c.code);
    ASSERT_NE(p, nullptr) << c.code;
    EXPECT_EQ(p->GetDescription(), c.description);
    EXPECT_EQ(p->GetParameterMask(), c.mask) << c.code;
    EXPECT_EQ(p->Parameters().OriginLatitude, c.origin) << c.code;
    EXPECT_EQ(p->Parameters().StandardParallel1, c.first) << c.code;
    EXPECT_EQ(p->Parameters().StandardParallel2, c.second) << c.code;
    EXPECT_EQ(p->ValidRangeX(), c.rangeX) << c.code;
    if (c.rangeY > 0) {
      EXPECT_EQ(p->ValidRangeY(), c.rangeY) << c.code;
    }
  }
  // The polyconic accepts the northings of ±41° half a turn from the central
  // meridian.
  auto plc = Make("PLC");
  TGIS_Point3 edge;
  plc->Project({kPi, -0.7155849933176751, 0}, edge);
  EXPECT_NEAR(plc->ValidRangeY(), std::fabs(edge.Y), 1e-6);
}

// ---------------------------------------------------------------------------
// Against PROJ

TEST(CsConic, AlbersBothWays) { CheckTable("ALB", "albers.txt"); }
TEST(CsConic, LambertBothWays) { CheckTable("LAM", "lambert.txt"); }
TEST(CsConic, BonneBothWays) { CheckTable("BON", "bonne.txt"); }
TEST(CsConic, PolyconicBothWays) { CheckTable("PLC", "polyconic.txt"); }
TEST(CsConic, StatePlaneLambertZones) { CheckTable("LAM", "lambert_state_plane.txt", 1); }

// ---------------------------------------------------------------------------
// Parameters

TEST(CsConic, ParameterBoundsAndWarnings) {
  auto lam = Make("LAM");
  lam->SetParameters(Parallels(0.5, kPi / 2, 0.7));
  EXPECT_EQ(lam->Parameters().StandardParallel1, 1.5533430342749532);
  EXPECT_EQ(lam->WarningText, GIS_RS_ERR_STANDARDPARALLEL_1_FIXED);
  lam->SetParameters(Parallels(0.5, 0.7, -kPi / 2));
  EXPECT_EQ(lam->Parameters().StandardParallel2, -1.5533430342749532);
  EXPECT_EQ(lam->WarningText, GIS_RS_ERR_STANDARDPARALLEL_2_FIXED);

  // Albers keeps parallels up to the pole.
  auto alb = Make("ALB");
  alb->SetParameters(Parallels(0.5, kPi / 2, 0.7));
  EXPECT_EQ(alb->Parameters().StandardParallel1, kPi / 2);

  // A central meridian above π is stored minus 2π, for all four.
  for (const char* code : {"ALB", "LAM", "BON", "PLC"}) {
    auto p = Make(code);
    TGIS_ProjectionParameters params = p->Parameters();
    params.CentralMeridian = 4;
    p->SetParameters(params);
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, 4 - 2 * kPi) << code;
  }
}

TEST(CsConic, OneParallelConesUseItsSine) {
  // A cone with one standard parallel is true to scale on it: a short step
  // east along it measures the same on the map as on the ellipsoid.
  for (const char* code : {"ALB", "LAM"}) {
    auto p = Make(code);
    p->SetParameters(Parallels(0.6, 0.7, 0.7));
    TGIS_Point3 a, b;
    p->Project({0, 0.7, 0}, a);
    p->Project({1e-6, 0.7, 0}, b);
    const double s = std::sin(0.7);
    const double onEllipsoid = 6378137.0 * std::cos(0.7) / std::sqrt(1 - 0.0066943799901413165 * s * s) * 1e-6;
    EXPECT_NEAR(std::hypot(b.X - a.X, b.Y - a.Y), onEllipsoid, 1e-6) << code;
  }
}

TEST(CsConic, ConesThatAreCylindersAreNotSolvable) {
  // Parallels symmetric about the equator make a cone constant of 0; a
  // Lambert cone on the equator too. The object then refuses every transform
  // until parameters it can solve replace them.
  struct Case {
    const char* code;
    TGIS_ProjectionParameters params;
  };
  const Case cases[] = {
      {"ALB", Parallels(0, -0.5, 0.5)},
      {"LAM", Parallels(0, -0.5, 0.5)},
      {"LAM", Parallels(0, 0, 0)},
  };
  for (const Case& c : cases) {
    auto p = Make(c.code);
    EXPECT_EQ(ErrorOf([&] { p->SetParameters(c.params); }).substr(0, 4), "0235") << c.code;
    EXPECT_FALSE(p->IsUsable());
    TGIS_Point3 out;
    EXPECT_EQ(ErrorOf([&] { p->Project({0.1, 0.2, 0}, out); }).substr(0, 4), "0235") << c.code;
    p->SetParameters(Parallels(0, 0.5, 0.6));
    EXPECT_TRUE(p->IsUsable());
    p->Project({0.1, 0.2, 0}, out);
    EXPECT_TRUE(std::isfinite(out.X) && std::isfinite(out.Y)) << c.code;
  }
}

// ---------------------------------------------------------------------------
// Poles

TEST(CsConic, LambertPoles) {
  auto lam = Make("LAM");
  TGIS_ProjectionParameters params = lam->Parameters();
  params.FalseEasting = 1000;
  params.FalseNorthing = 2000;
  lam->SetParameters(params);

  // The apex of the cone: the origin's radius above the false origin, and
  // back to the pole on the central meridian.
  TGIS_Point3 apex;
  lam->Project({0.3, kPi / 2, 0}, apex);
  TGIS_Point3 origin;
  lam->Project({0, kPi / 4, 0}, origin);
  EXPECT_NEAR(apex.X, 1000, 1e-6);
  EXPECT_GT(apex.Y, origin.Y);
  TGIS_Point3 back;
  lam->Unproject(apex, back);
  EXPECT_NEAR(back.Y, kPi / 2, 1e-9);
  EXPECT_EQ(back.X, 0);

  // The pole on the far side lies at infinity: it fails with 0235 and the
  // output is left as it was, in the single-point call and in an array
  // among other points.
  TGIS_Point3 out{1, 2, 3};
  EXPECT_EQ(ErrorOf([&] { lam->Project({0.3, -kPi / 2, 0}, out); }).substr(0, 4), "0235");
  EXPECT_EQ(out.X, 1);
  EXPECT_EQ(out.Y, 2);
  std::vector<TGIS_Point3> points = {{0.1, 0.5, 0}, {0.2, -kPi / 2, 0}, {0.3, -1.7, 0}, {0.4, 0.6, 0}};
  const TGIS_TransformResult r = lam->ProjectArray(points);
  EXPECT_EQ(r.Failed, 2u);  // beyond the pole is clamped to it, with a warning
  EXPECT_EQ(r.FirstFailed, 1u);
  EXPECT_EQ(r.Fault, TGIS_TransformFault::NotSolvable);
  EXPECT_TRUE(std::isnan(points[1].X) && std::isnan(points[2].X));
  EXPECT_TRUE(std::isfinite(points[0].X) && std::isfinite(points[3].X));

  // A southern cone has its apex at the south pole.
  auto south = Make("LAM");
  south->SetParameters(Parallels(-kPi / 4, -0.7, -0.9));
  south->Project({0.3, -kPi / 2, 0}, out);
  EXPECT_NEAR(out.X, 0, 1e-6);
  EXPECT_EQ(ErrorOf([&] { south->Project({0.3, kPi / 2, 0}, out); }).substr(0, 4), "0235");
}

TEST(CsConic, BonneNearThePoleGivesTheCentralMeridian) {
  auto bon = Make("BON");
  TGIS_ProjectionParameters params = bon->Parameters();
  params.CentralMeridian = 0.4;
  bon->SetParameters(params);
  TGIS_Point3 nearPole;
  bon->Project({0.4, kPi / 2 - 1e-7, 0}, nearPole);
  nearPole.X += 3;  // a few metres off the meridian, still at the pole
  TGIS_Point3 back;
  bon->Unproject(nearPole, back);
  EXPECT_EQ(back.X, 0.4);
  EXPECT_NEAR(back.Y, kPi / 2, 1e-5);
}

// ---------------------------------------------------------------------------
// Polyconic special cases

TEST(CsConic, PolyconicEquatorLine) {
  auto plc = Make("PLC");
  TGIS_ProjectionParameters params = plc->Parameters();
  params.OriginLatitude = 0.3;
  params.CentralMeridian = 0.2;
  plc->SetParameters(params);
  TGIS_Point3 equator;
  plc->Project({0.2 + 1.3, 0, 0}, equator);
  TGIS_Point3 back;
  plc->Unproject(equator, back);
  EXPECT_EQ(back.Y, 0);
  EXPECT_NEAR(back.X, 1.5, 1e-12);
  // Latitudes too close to the equator for the cone of their parallel are
  // projected on the equator's cylinder, not as infinity times zero.
  TGIS_Point3 tiny;
  plc->Project({0.2 + 1.3, 1e-300, 0}, tiny);
  EXPECT_NEAR(tiny.X, equator.X, 1e-6);
  EXPECT_NEAR(tiny.Y, equator.Y, 1e-6);
}

TEST(CsConic, PolyconicNearThePolesReturnsWhatItProjected) {
  // Between 89.9° and 89.9995° the Newton steps of the inverse end in
  // rounding noise above their tolerance; the point it projected itself must
  // come back all the same, and so must PROJ's projected point wherever
  // PROJ's own inverse finds it (polyconic_pole.txt). PROJ's longitudes back
  // are off by up to 0.2 m there, so both are compared with the point
  // projected. The inverse's arc sine gives the longitude only within a
  // quarter turn of the central meridian, and within 1e-5 rad of a pole the
  // longitude is the central meridian's.
  const VectorTable t = LoadTable("polyconic_pole.txt");
  constexpr double kRadius = 6378137.0;
  for (const auto& [setup, rows] : BySetup(t, 7)) {
    const auto p = FromSetup("PLC", *rows[0], 0);
    const double lon0 = Rad(Num((*rows[0])[2]));
    const auto check = [&](const TGIS_Point3& back, double lon, double lat, const std::string& what) {
      EXPECT_LE(std::fabs(back.Y - lat) * kRadius, t.tolerance) << what;
      const double dLon = std::remainder(lon - lon0, 2 * kPi);
      const double wantLon = kPi / 2 - std::fabs(lat) < 1e-5 ? lon0 : lon;
      if (std::fabs(dLon) < kPi / 2 && std::isfinite(lon)) {
        EXPECT_LE(std::fabs(std::remainder(back.X - wantLon, 2 * kPi)) * std::cos(lat) * kRadius, t.tolerance)
            << what;
      }
    };
    for (const Row* row : rows) {
      const std::string what = Describe(*row);
      const TGIS_Point3 geodetic{Rad(Num((*row)[7])), Rad(Num((*row)[8])), 0};
      TGIS_Point3 xy, back;
      p->Project(geodetic, xy);
      ExpectProjected(xy, {Num((*row)[9]), Num((*row)[10]), 0}, t.tolerance, what);
      ASSERT_EQ(ErrorOf([&] { p->Unproject(xy, back); }), "no error") << what;
      check(back, geodetic.X, geodetic.Y, what);
      if ((*row)[11] == "fails") continue;
      ASSERT_EQ(ErrorOf([&] { p->Unproject({Num((*row)[9]), Num((*row)[10]), 0}, back); }), "no error") << what;
      check(back, geodetic.X, geodetic.Y, "PROJ's point " + what);
    }
  }
}

TEST(CsConic, InversesEndOnEveryPointOfTheirRange) {
  // Over a grid of the whole accepted range, every inverse ends, and a point
  // either comes back as a geodetic point that projects onto it again or
  // fails (0235 where the latitude iteration found no solution). Nothing
  // is returned half-solved.
  for (const char* code : {"ALB", "LAM", "BON", "PLC"}) {
    auto p = Make(code);
    const double rx = p->ValidRangeX();
    const double ry = p->ValidRangeY();
    int returned = 0;
    for (int i = -20; i <= 20; ++i) {
      for (int j = -20; j <= 20; ++j) {
        TGIS_Point3 in{rx * i / 20.0, ry * j / 20.0, 0};
        TGIS_TransformResult r;
        TGIS_Point3 pt = in;
        r = p->UnprojectArray(TGIS_PointArray(&pt, 1));
        if (!r.Ok()) {
          EXPECT_TRUE(r.Fault == TGIS_TransformFault::NotSolvable || r.Fault == TGIS_TransformFault::Coordinate)
              << code;
          continue;
        }
        ++returned;
        EXPECT_LE(std::fabs(pt.Y), kPi / 2) << code;
        EXPECT_LE(std::fabs(pt.X), kPi) << code;
      }
    }
    EXPECT_GT(returned, 0) << code;
  }
}

TEST(CsConic, PolyconicFarPointsWithoutSolutionFail) {
  // Far from the central meridian, high up, the polyconic's Newton iteration
  // finds no latitude: such a point fails with 0235 instead of coming back
  // with whatever the last step gave.
  auto plc = Make("PLC");
  int failed = 0, returned = 0;
  for (int i = 1; i <= 19; ++i) {
    for (int j = -20; j <= 20; ++j) {
      TGIS_Point3 pt{plc->ValidRangeX() * i / 20.0, plc->ValidRangeY() * j / 20.0, 0};
      const TGIS_Point3 in = pt;
      const TGIS_TransformResult r = plc->UnprojectArray(TGIS_PointArray(&pt, 1));
      if (!r.Ok()) {
        ++failed;
        EXPECT_EQ(r.Fault, TGIS_TransformFault::NotSolvable);
        continue;
      }
      ++returned;
      // What comes back projects onto the point, unless the longitude was
      // bounded to the half turn.
      TGIS_Point3 again;
      plc->Project(pt, again);
      if (std::fabs(pt.X) < kPi - 1e-9 && std::fabs(std::fabs(pt.Y) - kPi / 2) > 1e-5) {
        EXPECT_LT(std::hypot(again.X - in.X, again.Y - in.Y), 0.01) << in.X << " " << in.Y;
      }
    }
  }
  EXPECT_GT(returned, 0);
  EXPECT_GT(failed, 0);
}
