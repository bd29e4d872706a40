// The cylindrical projections besides Mercator ("CEA", "TCE", "EQC", "MIL",
// "CAS"): both ways against the tables of tests/data/coordinate-systems made
// by make_vectors_cylindrical.sh (PROJ, and for the ellipsoidal "TCE" values
// worked out from the textbook formulas), then the poles, the singular points
// and the range rules.
#include <gtest/gtest.h>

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
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using cs_vectors::VectorTable;

// A table whose way back, where not given, is held to the way there, and at
// the poles to the rest of the way back.
VectorTable LoadTable(const std::string& name) {
  VectorTable t = cs_vectors::LoadTable(name);
  if (t.toleranceBack == 0) t.toleranceBack = t.tolerance;
  if (t.toleranceBackAtPoles == 0) t.toleranceBackAtPoles = t.toleranceBack;
  return t;
}

// The catalogue has no sphere, and an entry added here would stay in the
// process's catalogue (whose size other tests check): for its lifetime the
// South American 1969 ellipsoid becomes the sphere of radius 6371000 m, and
// gets its own figures back after. A projection takes the figures at
// SetDatum, so each one is made while the object lives.
class SphereOnSA {
 public:
  SphereOnSA() { GisEllipsoidList().AddEllipsoid("SA", "South American 1969", 6371000.0L, 0); }
  ~SphereOnSA() { GisEllipsoidList().AddEllipsoid("SA", "South American 1969", 6378160.0L, 298.25L); }
  SphereOnSA(const SphereOnSA&) = delete;
  SphereOnSA& operator=(const SphereOnSA&) = delete;
};

// How a table's setup columns become a projection.
struct Setup {
  std::string code;
  std::size_t columns;  // setup columns, the ellipsoid first
  std::function<TGIS_ProjectionParameters(const Row&)> parameters;
};

std::unique_ptr<TGIS_ProjectionAbstract> Make(const Setup& s, const Row& row) {
  auto p = GisProjectionList().FindByCode(s.code)->Clone();
  p->SetDatum(DatumOnEllipsoid(row[0]));
  p->SetParameters(s.parameters(row));
  return p;
}

// Every row point by point both ways, then each setup's rows through the
// array calls with a marked point in the middle.
void CheckTable(const std::string& table, const Setup& s) {
  const VectorTable t = LoadTable(table);
  const std::size_t c = s.columns;
  const auto geodetic = [c](const Row& r) { return TGIS_Point3{Rad(Num(r[c])), Rad(Num(r[c + 1])), 7}; };
  const auto projected = [c](const Row& r) { return TGIS_Point3{Num(r[c + 2]), Num(r[c + 3]), 7}; };
  const auto backTolerance = [&](const Row& r) {
    return std::fabs(Num(r[c + 1])) == 90 ? t.toleranceBackAtPoles : t.toleranceBack;
  };
  for (const Row& row : t.rows) {
    auto p = Make(s, row);
    TGIS_Point3 xy;
    p->Project(geodetic(row), xy);
    ExpectProjected(xy, projected(row), t.tolerance, table + ": " + Describe(row));
    EXPECT_EQ(xy.Z, 7);
    TGIS_Point3 back;
    p->Unproject(projected(row), back);
    ExpectGeodetic(back, geodetic(row), backTolerance(row), table + " back: " + Describe(row));
    EXPECT_EQ(back.Z, 7);
  }
  for (const auto& [key, rows] : BySetup(t, c)) {
    auto p = Make(s, *rows[0]);
    std::vector<TGIS_Point3> fwd, inv;
    for (const Row* r : rows) {
      fwd.push_back(geodetic(*r));
      inv.push_back(projected(*r));
    }
    cs_vectors::ProjectAsArray(
        *p, fwd,
        [&](std::size_t k, const TGIS_Point3& xy) {
          ExpectProjected(xy, projected(*rows[k]), t.tolerance, "array: " + Describe(*rows[k]));
        },
        key);
    cs_vectors::UnprojectAsArray(
        *p, inv,
        [&](std::size_t k, const TGIS_Point3& back) {
          ExpectGeodetic(back, geodetic(*rows[k]), backTolerance(*rows[k]), "array back: " + Describe(*rows[k]));
        },
        key);
  }
}

// Setup columns "ellipsoid lat lon x_0 y_0".
TGIS_ProjectionParameters LatLonFalse(const Row& r) {
  TGIS_ProjectionParameters p;
  p.OriginLatitude = Rad(Num(r[1]));
  p.CentralMeridian = Rad(Num(r[2]));
  p.FalseEasting = Num(r[3]);
  p.FalseNorthing = Num(r[4]);
  return p;
}

// "ellipsoid lat_0 lon_0 k_0 x_0 y_0".
TGIS_ProjectionParameters LatLonScaleFalse(const Row& r) {
  TGIS_ProjectionParameters p;
  p.OriginLatitude = Rad(Num(r[1]));
  p.CentralMeridian = Rad(Num(r[2]));
  p.ScaleFactor = Num(r[3]);
  p.FalseEasting = Num(r[4]);
  p.FalseNorthing = Num(r[5]);
  return p;
}

// "ellipsoid lon_0 x_0 y_0".
TGIS_ProjectionParameters LonFalse(const Row& r) {
  TGIS_ProjectionParameters p;
  p.CentralMeridian = Rad(Num(r[1]));
  p.FalseEasting = Num(r[2]);
  p.FalseNorthing = Num(r[3]);
  return p;
}

std::unique_ptr<TGIS_ProjectionAbstract> Fresh(const char* code) { return GisProjectionList().FindByCode(code)->Clone(); }

const char* const kCodes[] = {"CEA", "TCE", "EQC", "MIL", "CAS"};

}  // namespace

TEST(CsCylindrical, Registered) {
  struct Expect {
    const char* code;
    const char* description;
    TGIS_ProjectionParameterSet mask;
  };
  const Expect rows[] = {{"CAS", "Cassini", 15},
                         {"CEA", "Cylindrical Equal Area", 15},
                         {"TCE", "Transverse Cylindrical Equal Area", 143},
                         {"EQC", "Equidistant Cylindrical", 15},
                         {"MIL", "Miller Cylindrical", 13}};
  for (const Expect& r : rows) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(r.code);
    ASSERT_NE(p, nullptr) << r.code;
    EXPECT_EQ(p->GetCode(), r.code);
    EXPECT_EQ(p->GetDescription(), r.description);
    EXPECT_EQ(p->GetParameterMask(), r.mask);
    EXPECT_EQ(p->GetDatum(), TGIS_DatumList::GetDefaultDatum());
    EXPECT_TRUE(p->IsUsable());
  }
}

TEST(CsCylindrical, TablesBothWays) {
  const SphereOnSA sphere;
  CheckTable("cea.txt", {"CEA", 5, LatLonFalse});
  CheckTable("eqc.txt", {"EQC", 5, LatLonFalse});
  CheckTable("mil.txt", {"MIL", 4, LonFalse});
  CheckTable("cas.txt", {"CAS", 5, LatLonFalse});
  // On a sphere against PROJ, far hemisphere included; on the ellipsoid
  // against the values worked out from the textbook formulas.
  CheckTable("tce_sphere.txt", {"TCE", 6, LatLonScaleFalse});
  CheckTable("tce_ellipsoid.txt", {"TCE", 6, LatLonScaleFalse});
}

TEST(CsCylindrical, TransverseEqualAreaRoundTripOnTheEllipsoid) {
  // Every point of the globe has its own image: the far hemisphere must not
  // fold onto the near one, and the meridians 90° away must join their
  // neighbours.
  const std::pair<double, double> setups[] = {{0, 0}, {Rad(30), Rad(-96)}, {Rad(-20), Rad(150)}};
  for (const auto& [lat0, lon0] : setups) {
    auto p = Fresh("TCE");
    TGIS_ProjectionParameters par;
    par.OriginLatitude = lat0;
    par.CentralMeridian = lon0;
    par.ScaleFactor = 0.9996;
    par.FalseEasting = 500000;
    p->SetParameters(par);
    for (double lat = -89.5; lat <= 89.5; lat += 7.25) {
      for (double dl = -179.5; dl <= 179.5; dl += 6.5) {
        const TGIS_Point3 g{std::remainder(lon0 + Rad(dl), 2 * kPi), Rad(lat), 0};
        TGIS_Point3 xy, back;
        p->Project(g, xy);
        p->Unproject(xy, back);
        // Each way takes the latitude from the authalic one by a three-term
        // series, off by up to 1.6 mm.
        EXPECT_LE(GroundDistance(back, g), 0.0035) << lat << " " << dl;
      }
    }
    // Across the meridian 90° east of the central one, at 40° of latitude.
    TGIS_Point3 before, at, after;
    p->Project({lon0 + Rad(89.9999), Rad(40), 0}, before);
    p->Project({lon0 + kPi / 2, Rad(40), 0}, at);
    p->Project({lon0 + Rad(90.0001), Rad(40), 0}, after);
    EXPECT_NEAR(at.X, before.X, 1.0);
    EXPECT_NEAR(at.X, after.X, 1.0);
    EXPECT_NEAR(at.Y, before.Y, 20.0);
    EXPECT_NEAR(at.Y, after.Y, 20.0);
  }
}

TEST(CsCylindrical, PolesAndEdgesGiveNumbersBothWays) {
  // The poles on every meridian, the antimeridian and points far off the map:
  // nothing fails, nothing divides by zero, the way back returns to the pole.
  for (const char* code : kCodes) {
    auto p = Fresh(code);
    TGIS_ProjectionParameters par;
    par.CentralMeridian = Rad(20);
    par.OriginLatitude = Rad(10);
    par.FalseEasting = 1000;
    par.FalseNorthing = -2000;
    p->SetParameters(par);
    for (double pole : {-kPi / 2, kPi / 2}) {
      for (double lon : {-kPi, Rad(-70), 0.0, Rad(20), Rad(110), kPi}) {
        TGIS_Point3 xy, back;
        ASSERT_EQ(ErrorOf([&] { p->Project({lon, pole, 0}, xy); }), "no error") << code;
        EXPECT_TRUE(std::isfinite(xy.X) && std::isfinite(xy.Y)) << code;
        ASSERT_EQ(ErrorOf([&] { p->Unproject(xy, back); }), "no error") << code;
        // Cassini's series hold near the central meridian only.
        if (std::string(code) != "CAS" || std::fabs(lon - Rad(20)) < Rad(5)) {
          EXPECT_NEAR(back.Y, pole, 1e-7) << code << " " << lon;
        }
      }
    }
    for (const TGIS_Point3 far : {TGIS_Point3{1e30, 1e30, 0}, TGIS_Point3{-1e30, -1e30, 0}, TGIS_Point3{1e30, 0, 0},
                                  TGIS_Point3{0, -1e30, 0}}) {
      TGIS_Point3 g;
      ASSERT_EQ(ErrorOf([&] { p->Unproject(far, g); }), "no error") << code;
      EXPECT_TRUE(g.X >= -kPi && g.X <= kPi) << code << " " << g.X;
      EXPECT_TRUE(g.Y >= -kPi / 2 && g.Y <= kPi / 2) << code << " " << g.Y;
      EXPECT_NE(p->WarningText, "") << code;
    }
  }
}

TEST(CsCylindrical, StandardParallelAtAPole) {
  // Equal area: the cylinder would have no width, so it is not solvable and
  // the object keeps what it had.
  auto cea = Fresh("CEA");
  TGIS_ProjectionParameters par;
  par.OriginLatitude = Rad(45);
  cea->SetParameters(par);
  TGIS_Point3 before;
  cea->Project({1, 0.5, 0}, before);
  for (double pole : {kPi / 2, -kPi / 2, 2.0}) {
    par.OriginLatitude = pole;
    EXPECT_EQ(CodeOf(ErrorOf([&] { cea->SetParameters(par); })), "0235") << pole;
    EXPECT_NEAR(cea->Parameters().OriginLatitude, Rad(45), 1e-15);
    TGIS_Point3 xy;
    EXPECT_EQ(CodeOf(ErrorOf([&] { cea->Project({1, 0.5, 0}, xy); })), "0235");
  }
  par.OriginLatitude = Rad(45);
  cea->SetParameters(par);
  TGIS_Point3 after;
  cea->Project({1, 0.5, 0}, after);
  EXPECT_EQ(after.X, before.X);
  EXPECT_EQ(after.Y, before.Y);
  // Equidistant: every point on the false easting, every easting on the
  // central meridian.
  auto eqc = Fresh("EQC");
  par = {};
  par.OriginLatitude = kPi / 2;
  par.CentralMeridian = Rad(10);
  par.FalseEasting = 300;
  eqc->SetParameters(par);
  TGIS_Point3 xy, g;
  eqc->Project({Rad(100), Rad(30), 0}, xy);
  EXPECT_EQ(xy.X, 300);
  eqc->Unproject({300, xy.Y, 0}, g);
  EXPECT_NEAR(g.X, Rad(10), 1e-15);
  EXPECT_NEAR(g.Y, Rad(30), 1e-12);
}

TEST(CsCylindrical, TransverseScaleFactorZeroIsNotSolvable) {
  auto tce = Fresh("TCE");
  TGIS_ProjectionParameters par;
  par.ScaleFactor = 0;
  EXPECT_EQ(CodeOf(ErrorOf([&] { tce->SetParameters(par); })), "0235");
  EXPECT_EQ(tce->Parameters().ScaleFactor, 1);
  TGIS_Point3 xy;
  EXPECT_EQ(CodeOf(ErrorOf([&] { tce->Project({0.1, 0.2, 0}, xy); })), "0235");
  par.ScaleFactor = 0.5;
  tce->SetParameters(par);
  EXPECT_EQ(ErrorOf([&] { tce->Project({0.1, 0.2, 0}, xy); }), "no error");
}

TEST(CsCylindrical, EdgeCases) {
  // Equidistant with its standard parallel at 60°: a radian of longitude
  // spans half of what a radian of latitude does.
  {
    auto eqc = Fresh("EQC");
    TGIS_ProjectionParameters par;
    par.OriginLatitude = Rad(60);
    eqc->SetParameters(par);
    TGIS_Point3 east, north;
    eqc->Project({1, 0, 0}, east);
    eqc->Project({0, 1, 0}, north);
    EXPECT_NEAR(east.X, north.Y / 2, 1e-6);
  }
  // Equal area: a northing beyond the pole's gives the pole, with 0242.
  {
    auto cea = Fresh("CEA");
    TGIS_Point3 g;
    cea->Unproject({0, 9e6, 0}, g);
    EXPECT_EQ(g.Y, kPi / 2);
    EXPECT_EQ(cea->WarningText, "0242 Northing out of scope - corrected.");
    cea->Unproject({0, -9e6, 0}, g);
    EXPECT_EQ(g.Y, -kPi / 2);
  }
  // Miller: 20,000 km north of the false northing is the map's top edge,
  // the pole, with one warning.
  {
    auto mil = Fresh("MIL");
    TGIS_ProjectionParameters par;
    par.FalseNorthing = 1000;
    mil->SetParameters(par);
    TGIS_Point3 g;
    mil->Unproject({0, 1000 + 2e7, 0}, g);
    EXPECT_NEAR(g.Y, kPi / 2, 1e-12);
    EXPECT_EQ(mil->WarningText, "0242 Northing out of scope - corrected.");
    EXPECT_NEAR(mil->ValidRangeY(), 14675058, 300);
  }
  // Transverse equal area: the north pole lies a meridian quadrant north.
  {
    auto tce = Fresh("TCE");
    TGIS_Point3 xy;
    tce->Project({Rad(33), kPi / 2, 0}, xy);
    EXPECT_NEAR(xy.Y, 10001965.7293, 0.01);
    EXPECT_NEAR(xy.X, 0, 1e-6);
  }
  // Cassini: 5° east of the central meridian warns and keeps the value.
  {
    auto cas = Fresh("CAS");
    TGIS_ProjectionParameters par;
    par.CentralMeridian = Rad(-3);
    cas->SetParameters(par);
    TGIS_Point3 xy, g;
    cas->Project({Rad(2), Rad(45), 0}, xy);
    cas->WarningText.clear();
    cas->Unproject(xy, g);
    EXPECT_NEAR(g.X, Rad(2), 1e-8);
    EXPECT_EQ(cas->WarningText, "0241 Longitude out of scope - corrected.");
    // Three points out there in one call: one warning.
    std::vector<TGIS_Point3> three(3, xy);
    cas->UnprojectArray(three);
    EXPECT_EQ(cas->WarningCount, 1);
    cas->Project({Rad(0), Rad(45), 0}, xy);
    cas->Unproject(xy, g);
    EXPECT_EQ(cas->WarningCount, 0);
  }
  // A central meridian of 4 rad is stored as the same meridian west.
  for (const char* code : kCodes) {
    auto p = Fresh(code);
    TGIS_ProjectionParameters par;
    par.CentralMeridian = 4;
    p->SetParameters(par);
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, 4 - 2 * kPi) << code;
  }
}
