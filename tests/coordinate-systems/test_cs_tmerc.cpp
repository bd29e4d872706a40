// The transverse Mercator family ("TMR", "UTM"), the Hotine oblique Mercator
// ("HOT", "HT2") and the New Zealand map grid ("NZMG"): against the tables of
// tests/data/coordinate-systems made with PROJ by make_vectors_tmerc.sh (both
// ways, point by point and as arrays), and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisIni.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "cs_vector_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
using cs_vectors::BySetup;
using cs_vectors::DatumOnEllipsoid;
using cs_vectors::Describe;
using cs_vectors::ExpectError;
using cs_vectors::ExpectGeodetic;
using cs_vectors::ExpectProjected;
using cs_vectors::GroundDistance;
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using Table = cs_vectors::VectorTable;
using cs_vectors::LoadTable;

// A projection set up from the leading columns of a row.
using Factory = std::function<std::unique_ptr<TGIS_ProjectionAbstract>(const Row&)>;

std::unique_ptr<TGIS_ProjectionAbstract> TransverseMercatorOf(const Row& r, std::size_t first) {
  auto p = std::make_unique<TGIS_ProjectionTransverseMercator>();
  p->SetDatum(DatumOnEllipsoid(r[first]));
  TGIS_ProjectionParameters q;
  q.CentralMeridian = Rad(Num(r[first + 1]));
  q.OriginLatitude = Rad(Num(r[first + 2]));
  q.ScaleFactor = Num(r[first + 3]);
  q.FalseEasting = Num(r[first + 4]);
  q.FalseNorthing = Num(r[first + 5]);
  p->SetParameters(q);
  return p;
}

std::unique_ptr<TGIS_ProjectionAbstract> HotineOf(const Row& r, std::size_t first) {
  auto p = std::make_unique<TGIS_ProjectionHotine>();
  p->SetDatum(DatumOnEllipsoid(r[first]));
  TGIS_ProjectionParameters q;
  q.CentralMeridian = Rad(Num(r[first + 1]));
  q.OriginLatitude = Rad(Num(r[first + 2]));
  q.Azimuth = Rad(Num(r[first + 3]));
  q.ScaleFactor = Num(r[first + 4]);
  q.FalseEasting = Num(r[first + 5]);
  q.FalseNorthing = Num(r[first + 6]);
  p->SetParameters(q);
  return p;
}

// Every row both ways through the single-point calls, then each setup's
// rows through the array calls with a marked point among them. The
// longitude, latitude, X and Y are the last four columns; Setup is the number
// of leading columns that make the projection.
void CheckBothWays(const Table& t, std::size_t setup, const Factory& make) {
  const auto geodeticOf = [](const Row& r) {
    return TGIS_Point3{Rad(Num(r[r.size() - 4])), Rad(Num(r[r.size() - 3])), 0};
  };
  const auto projectedOf = [](const Row& r) { return TGIS_Point3{Num(r[r.size() - 2]), Num(r[r.size() - 1]), 0}; };
  for (const Row& row : t.rows) {
    ASSERT_EQ(row.size(), setup + 4) << Describe(row);
    const TGIS_Point3 geodetic = geodeticOf(row);
    const TGIS_Point3 projected = projectedOf(row);
    auto p = make(row);
    TGIS_Point3 xy, back;
    ASSERT_NO_THROW(p->Project(geodetic, xy)) << Describe(row);
    ExpectProjected(xy, projected, t.tolerance, Describe(row));
    ASSERT_NO_THROW(p->Unproject(projected, back)) << Describe(row);
    ExpectGeodetic(back, geodetic, t.tolerance, Describe(row));
  }
  for (const auto& [key, rows] : BySetup(t, setup)) {
    auto p = make(*rows[0]);
    std::vector<TGIS_Point3> geodetic, projected;
    for (const Row* r : rows) {
      geodetic.push_back(geodeticOf(*r));
      projected.push_back(projectedOf(*r));
    }
    cs_vectors::ProjectAsArray(
        *p, geodetic,
        [&](std::size_t k, const TGIS_Point3& xy) {
          ExpectProjected(xy, projected[k], t.tolerance, "array: " + Describe(*rows[k]));
        },
        key);
    cs_vectors::UnprojectAsArray(
        *p, projected,
        [&](std::size_t k, const TGIS_Point3& back) {
          ExpectGeodetic(back, geodetic[k], t.tolerance, "array: " + Describe(*rows[k]));
        },
        key);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Against PROJ

TEST(CsTransverseMercator, AgainstProjWithinSixDegrees) {
  CheckBothWays(LoadTable("tmerc.txt"), 6, [](const Row& r) { return TransverseMercatorOf(r, 0); });
}

// Farther out the series drifts from PROJ's exact algorithm; the tables state
// how far.
TEST(CsTransverseMercator, AgainstProjFartherOutWithTheStatedDrift) {
  for (const char* name : {"tmerc_9deg.txt", "tmerc_15deg.txt"})
    CheckBothWays(LoadTable(name), 6, [](const Row& r) { return TransverseMercatorOf(r, 0); });
}

TEST(CsTransverseMercator, StatePlaneZonesAgainstProj) {
  const Table all = LoadTable("stateplane.txt");
  Table tmr, hot;
  tmr.tolerance = hot.tolerance = all.tolerance;
  for (const Row& row : all.rows) (row[0].rfind("TMR", 0) == 0 ? tmr : hot).rows.push_back(row);
  ASSERT_GT(tmr.rows.size(), 100u);
  ASSERT_GE(hot.rows.size(), 10u);
  CheckBothWays(tmr, 7, [](const Row& r) { return TransverseMercatorOf(r, 1); });
  CheckBothWays(hot, 8, [](const Row& r) { return HotineOf(r, 1); });
}

TEST(CsUTM, AgainstProj) {
  CheckBothWays(LoadTable("utm.txt"), 2, [](const Row& r) {
    auto p = std::make_unique<TGIS_ProjectionUTM>();
    p->SetDatum(DatumOnEllipsoid(r[0]));
    TGIS_ProjectionParameters q;
    q.Zone = static_cast<std::int32_t>(Num(r[1]));
    p->SetParameters(q);
    return p;
  });
}

TEST(CsNZMG, AgainstProj) {
  CheckBothWays(LoadTable("nzmg.txt"), 1, [](const Row& r) {
    auto p = std::make_unique<TGIS_ProjectionNZMG>();
    EXPECT_EQ(r[0], "IN");
    EXPECT_EQ(p->GetDatum(), GisDatumList().FindByCode("GEO"));
    return p;
  });
}

TEST(CsHotine, CentreAndAzimuthAgainstProj) {
  CheckBothWays(LoadTable("omerc.txt"), 7, [](const Row& r) { return HotineOf(r, 0); });
}

TEST(CsHotine, TwoPointsAgainstProj) {
  CheckBothWays(LoadTable("omerc_2p.txt"), 9, [](const Row& r) {
    auto p = std::make_unique<TGIS_ProjectionHotine2>();
    p->SetDatum(DatumOnEllipsoid(r[0]));
    TGIS_ProjectionParameters q;
    q.OriginLatitude = Rad(Num(r[1]));
    q.LongitudeOfPoint1 = Rad(Num(r[2]));
    q.LatitudeOfPoint1 = Rad(Num(r[3]));
    q.LongitudeOfPoint2 = Rad(Num(r[4]));
    q.LatitudeOfPoint2 = Rad(Num(r[5]));
    q.ScaleFactor = Num(r[6]);
    q.FalseEasting = Num(r[7]);
    q.FalseNorthing = Num(r[8]);
    p->SetParameters(q);
    return p;
  });
}

// ---------------------------------------------------------------------------
// Registration, defaults and ranges

TEST(CsTransverseMercator, FamilyIsRegistered) {
  struct Expect {
    const char* code;
    const char* description;
    TGIS_ProjectionParameterSet mask;
  };
  const Expect rows[] = {
      {"TMR", "Transverse Mercator", 143},
      {"UTM", "Universal Transverse Mercator (UTM)", 64},
      {"HOT", "Hotine Olique Mercator Azimuth Center", 655},
      {"HT2", "Hotine Olique Mercator Two Point", 3215},
      {"NZMG", "New Zealand Map Grid", 0},
  };
  for (const Expect& r : rows) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(r.code);
    ASSERT_NE(p, nullptr) << r.code;
    EXPECT_EQ(p->GetCode(), r.code);
    EXPECT_EQ(p->GetDescription(), r.description);
    EXPECT_EQ(p->GetParameterMask(), r.mask) << r.code;
    EXPECT_TRUE(p->IsUsable()) << r.code;
  }
}

TEST(CsTransverseMercator, QuadrantRangesAndOutOfRangeEastings) {
  TGIS_ProjectionTransverseMercator tmr;
  TGIS_Point3 pole;
  tmr.Project({kPi / 2, kPi / 2, 0}, pole);
  EXPECT_NEAR(pole.Y, 10001965.73, 0.01);
  EXPECT_NEAR(tmr.ValidRangeY(), 10001965.73, 0.01);
  EXPECT_NEAR(tmr.ValidRangeX(), 18577793.66, 0.01);

  // Out of range is an error here, not a clamp.
  TGIS_Point3 out;
  ExpectError("0215", [&] { tmr.Unproject({tmr.ValidRangeX() + 1, 0, 0}, out); });
  ExpectError("0216", [&] { tmr.Unproject({0, -tmr.ValidRangeY() - 1, 0}, out); });

  // The northing range runs from pole to pole whatever the origin latitude:
  // with the origin at 49° N a point at 60° S lies more than a quadrant south
  // of the false northing and still comes back.
  TGIS_ProjectionTransverseMercator north;
  TGIS_ProjectionParameters origin;
  origin.OriginLatitude = Rad(49);
  north.SetParameters(origin);
  TGIS_Point3 south, back;
  north.Project({Rad(1), Rad(-60), 0}, south);
  ASSERT_LT(south.Y, -north.ValidRangeY());
  north.Unproject(south, back);
  EXPECT_NEAR(back.Y, Rad(-60), 1e-9);
  north.Project({0, -kPi / 2, 0}, south);
  ExpectError("0216", [&] { north.Unproject({0, south.Y - 1, 0}, back); });

  // A longitude 100° from the central meridian is taken as 90°.
  TGIS_Point3 at100, at90;
  tmr.Project({Rad(100), Rad(20), 0}, at100);
  tmr.Project({Rad(90), Rad(20), 0}, at90);
  EXPECT_DOUBLE_EQ(at100.X, at90.X);
  EXPECT_DOUBLE_EQ(at100.Y, at90.Y);

  // The scale factor is kept within [0.3, 3] with a warning.
  TGIS_ProjectionParameters q;
  q.ScaleFactor = 5;
  tmr.SetParameters(q);
  EXPECT_EQ(tmr.Parameters().ScaleFactor, 3);
  EXPECT_EQ(tmr.WarningText.substr(0, 4), "0248");
}

TEST(CsTransverseMercator, WarnsForClampedAndDistantLongitudes) {
  // A longitude more than a quarter turn from the central meridian is taken
  // as a quarter turn (0241); one more than 9° from it is projected with the
  // series' distortion (0236). Each warning once per call, in that order.
  const std::string clamped = "0241 Longitude out of scope - corrected.";
  const std::string distorted = "0236 Result will be distorted for current parameters";
  TGIS_ProjectionTransverseMercator tmr;
  TGIS_ProjectionParameters params;
  params.CentralMeridian = Rad(-20);
  params.FalseEasting = 500000;
  tmr.SetParameters(params);
  struct Case {
    std::vector<double> lonDeg;
    std::string warnings;
  };
  const Case cases[] = {
      {{-20}, ""},
      {{-11.5, -28.9}, ""},
      {{-10}, distorted},
      {{-30, -35}, distorted},
      {{80}, clamped + "\r" + distorted},
      {{-25, 80, -125, -12}, clamped + "\r" + distorted},
  };
  for (const Case& c : cases) {
    std::vector<TGIS_Point3> points;
    for (const double lon : c.lonDeg) points.push_back({Rad(lon), Rad(35), 0});
    const TGIS_TransformResult r = tmr.ProjectArray(points);
    EXPECT_EQ(r.Failed, 0u);
    EXPECT_EQ(tmr.WarningText, c.warnings) << c.lonDeg.size() << " " << c.lonDeg[0];
    EXPECT_EQ(tmr.WarningCount, c.warnings.empty() ? 0 : 1 + std::count(c.warnings.begin(), c.warnings.end(), '\r'));
  }
  // The way back warns for a result more than 9° from the central meridian.
  TGIS_Point3 xy, back;
  tmr.Project({Rad(-8), Rad(35), 0}, xy);
  tmr.Unproject(xy, back);
  EXPECT_NEAR(back.X, Rad(-8), 1e-6);  // the series drifts this far out
  EXPECT_EQ(tmr.WarningText, distorted);
  EXPECT_EQ(tmr.WarningCount, 1);
  tmr.Project({Rad(-15), Rad(35), 0}, xy);
  tmr.Unproject(xy, back);
  EXPECT_EQ(tmr.WarningCount, 0);
}

// ---------------------------------------------------------------------------
// UTM

TEST(CsUTM, ZoneRules) {
  struct Case {
    double lon, lat;
    int zone;
  };
  const Case cases[] = {
      {9, 45, 32},   {6.5, 60, 32}, {7, 75, 31},    {10, 75, 33},   {-75, -33, -18}, {-177, 10, 1},
      {179, 10, 60}, {0, 1, 31},    {-0.5, -1, -30}, {1.5, 58, 31}, {25, 75, 35},    {35, 80, 37},
  };
  for (const Case& c : cases) EXPECT_EQ(TGIS_ProjectionUTM::ZoneOf(Rad(c.lon), Rad(c.lat)), c.zone) << c.lon << " " << c.lat;
}

TEST(CsUTM, ZoneZeroTakesTheFirstPointsZone) {
  TGIS_ProjectionUTM utm;
  TGIS_Point3 xy;
  utm.Project({Rad(9), Rad(45), 0}, xy);
  EXPECT_EQ(utm.Parameters().Zone, 32);
  EXPECT_NEAR(xy.X, 500000, 1e-6);
  utm.Project({Rad(11), Rad(45), 0}, xy);  // still zone 32: east of its meridian
  EXPECT_EQ(utm.Parameters().Zone, 32);
  EXPECT_GT(xy.X, 600000);

  TGIS_ProjectionUTM south;
  south.Project({Rad(-75), Rad(-33), 0}, xy);
  EXPECT_EQ(south.Parameters().Zone, -18);
  EXPECT_GT(xy.Y, 5000000);
}

TEST(CsUTM, ZoneParameterAndRanges) {
  TGIS_ProjectionUTM utm;
  TGIS_ProjectionParameters q;
  q.Zone = -17;
  utm.SetParameters(q);
  EXPECT_EQ(utm.Parameters().Zone, -17);
  for (const std::int32_t bad : {61, -61, INT_MIN}) {
    TGIS_ProjectionUTM fresh;
    q.Zone = bad;
    try {
      fresh.SetParameters(q);
      ADD_FAILURE() << bad;
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 4), "0225");
      EXPECT_EQ(e.Value, bad);
    }
  }

  q.Zone = 32;
  utm.SetParameters(q);
  TGIS_Point3 out;
  ExpectError("0210", [&] { utm.Project({Rad(9), Rad(85), 0}, out); });
  ExpectError("0211", [&] { utm.Project({Rad(400), Rad(45), 0}, out); });
  ExpectError("0215", [&] { utm.Unproject({99999, 5000000, 0}, out); });
  ExpectError("0216", [&] { utm.Unproject({500000, 10000001, 0}, out); });
  // Too far from the zone's meridian for the zone's box.
  try {
    utm.Project({Rad(9 + 60), Rad(10), 0}, out);
    ADD_FAILURE();
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "0225");
    EXPECT_EQ(e.Value, 32);
  }
}

// The inverse used to count from a meridian 5e-8 rad (about 0.3 m) off the
// zone's, and to take 177° for zone 0.
TEST(CsUTM, InverseUsesTheExactMeridianAndRefusesZoneZero) {
  TGIS_ProjectionUTM utm;
  TGIS_ProjectionParameters q;
  q.Zone = 32;
  utm.SetParameters(q);
  TGIS_Point3 geo;
  utm.Unproject({500000, 5000000, 0}, geo);
  EXPECT_NEAR(geo.X, Rad(9), 1e-13);
  q.Zone = -1;
  utm.SetParameters(q);
  utm.Unproject({500000, 5000000, 0}, geo);
  EXPECT_NEAR(geo.X, Rad(-177), 1e-13);

  TGIS_ProjectionUTM noZone;
  try {
    noZone.Unproject({500000, 5000000, 0}, geo);
    ADD_FAILURE() << "zone 0 unprojected";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "0225");
    EXPECT_EQ(e.Value, 0);
  }
  EXPECT_EQ(noZone.Parameters().Zone, 0);
}

// ---------------------------------------------------------------------------
// NZMG

TEST(CsNZMG, OriginAndNonConvergence) {
  TGIS_ProjectionNZMG nz;
  TGIS_Point3 xy, geo;
  nz.Project({Rad(173), Rad(-41), 0}, xy);
  EXPECT_NEAR(xy.X, 2510000, 1e-6);
  EXPECT_NEAR(xy.Y, 6023150, 1e-6);
  nz.Unproject(xy, geo);
  EXPECT_NEAR(geo.X, Rad(173), 1e-12);
  EXPECT_NEAR(geo.Y, Rad(-41), 1e-12);
  // Parameters are fixed: the mask is empty.
  TGIS_ProjectionParameters q;
  q.FalseEasting = 1;
  nz.SetParameters(q);
  EXPECT_EQ(nz.Parameters().FalseEasting, 2510000);

  // Far beyond the grid the Newton steps do not converge: an error, not a
  // point at (0, 0) as before.
  ExpectError("0235", [&] { nz.Unproject({1e12, -1e12, 0}, geo); });
  std::vector<TGIS_Point3> points = {{2510000, 6023150, 0}, {1e12, -1e12, 0}};
  const TGIS_TransformResult r = nz.UnprojectArray(points);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(r.FirstFailed, 1u);
  EXPECT_EQ(r.Fault, TGIS_TransformFault::NotSolvable);
  EXPECT_TRUE(std::isnan(points[1].X));
}

// ---------------------------------------------------------------------------
// Hotine

TEST(CsHotine, RefusedCentresAndPoints) {
  TGIS_ProjectionHotine hot;
  TGIS_ProjectionParameters q = hot.Parameters();
  EXPECT_DOUBLE_EQ(q.OriginLatitude, kPi / 4);
  for (const double lat : {0.0, kPi / 2, -kPi / 2}) {
    TGIS_ProjectionHotine h;
    TGIS_ProjectionParameters bad = h.Parameters();
    bad.OriginLatitude = lat;
    ExpectError("0220", [&] { h.SetParameters(bad); });
    EXPECT_DOUBLE_EQ(h.Parameters().OriginLatitude, kPi / 4);
  }

  TGIS_ProjectionHotine2 ht2;
  EXPECT_TRUE(ht2.IsUsable());
  TGIS_ProjectionParameters p2 = ht2.Parameters();
  p2.LatitudeOfPoint1 = p2.LatitudeOfPoint2 = 0.5;
  ExpectError("0223", [&] { ht2.SetParameters(p2); });
  TGIS_ProjectionHotine2 other;
  p2 = other.Parameters();
  p2.LatitudeOfPoint1 = 0;
  ExpectError("0220", [&] { other.SetParameters(p2); });
}

TEST(CsHotine, TwoPointsDeriveTheLineAndStraddleTheAntimeridian) {
  TGIS_ProjectionHotine2 ht2;
  TGIS_ProjectionParameters q = ht2.Parameters();
  q.OriginLatitude = Rad(60);
  q.LongitudeOfPoint1 = Rad(170);
  q.LatitudeOfPoint1 = Rad(55);
  q.LongitudeOfPoint2 = Rad(-170);
  q.LatitudeOfPoint2 = Rad(65);
  ht2.SetParameters(q);
  EXPECT_NEAR(ht2.Parameters().LongitudeOfPoint2, Rad(190), 1e-12);
  // Both points lie on the central line, which the grid shows at the azimuth.
  const double alpha = ht2.Parameters().Azimuth;
  for (const auto& [lon, lat] : {std::pair{170.0, 55.0}, std::pair{-170.0, 65.0}}) {
    TGIS_Point3 xy;
    ht2.Project({Rad(lon), Rad(lat), 0}, xy);
    EXPECT_NEAR(xy.X * std::cos(alpha) - xy.Y * std::sin(alpha), 0, 1e-3) << lon;
  }
}

TEST(CsHotine, KeysRoundTrip) {
  for (const char* code : {"HOT", "HT2"}) {
    auto p = GisProjectionList().FindByCode(code)->Clone();
    TGIS_ProjectionParameters q = p->Parameters();
    q.OriginLatitude = 0.7;
    q.CentralMeridian = -1.2;
    q.Azimuth = 0.3;
    q.ScaleFactor = 0.9999;
    q.FalseEasting = 1234.5;
    q.LongitudeOfPoint1 = -0.9;
    q.LatitudeOfPoint1 = 0.6;
    q.LongitudeOfPoint2 = -0.7;
    q.LatitudeOfPoint2 = 0.8;
    p->SetParameters(q);
    auto ini = std::make_unique<TGIS_IniProject>(nullptr, "");
    ini->Content().LoadFromBuffer("[R0001GIS]\n");
    p->WriteParamsToIni(*ini);
    auto back = TGIS_ProjectionList::ReadFromIni(*ini);
    ASSERT_NE(back, nullptr) << code;
    const TGIS_ProjectionParameters& a = p->Parameters();
    const TGIS_ProjectionParameters& b = back->Parameters();
    EXPECT_EQ(a.OriginLatitude, b.OriginLatitude) << code;
    EXPECT_EQ(a.CentralMeridian, b.CentralMeridian) << code;
    EXPECT_EQ(a.Azimuth, b.Azimuth) << code;
    EXPECT_EQ(a.LongitudeOfPoint2, b.LongitudeOfPoint2) << code;
    TGIS_Point3 x1, x2;
    p->Project({-1.1, 0.75, 0}, x1);
    back->Project({-1.1, 0.75, 0}, x2);
    EXPECT_EQ(x1.X, x2.X) << code;
    EXPECT_EQ(x1.Y, x2.Y) << code;
  }
}

// Points far off the central line, and coordinates far off the grid: each
// converts or fails with an error; nothing hangs or gives a number silently
// wrong. With the azimuth at 90° the meridian of the centre is where the
// cosine in u passes zero; a shortcut there used to put those points
// kilometres off.
TEST(CsHotine, FarPointsConvertOrFail) {
  TGIS_ProjectionHotine hot;
  TGIS_ProjectionParameters q = hot.Parameters();
  q.Azimuth = Rad(90);
  hot.SetParameters(q);
  std::vector<TGIS_Point3> points;
  for (double lon = -180; lon <= 180; lon += 15)
    for (double lat = -90; lat <= 90; lat += 15) points.push_back({Rad(lon), Rad(lat), 0});
  std::vector<TGIS_Point3> projected = points;
  hot.ProjectArray(projected);
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (std::isnan(projected[k].X)) continue;
    EXPECT_TRUE(std::isfinite(projected[k].X) && std::isfinite(projected[k].Y));
    TGIS_Point3 back;
    ASSERT_NO_THROW(hot.Unproject(projected[k], back));
    // Near the line (the centre is at 45° N on the meridian 0) the way back is exact.
    if (std::fabs(points[k].X) <= Rad(60) && points[k].Y >= 0 && points[k].Y <= Rad(75)) {
      EXPECT_LT(GroundDistance(back, points[k]), 1e-3) << k;
    }
  }
  std::vector<TGIS_Point3> far = {{1e15, 0, 0}, {0, 1e15, 0}, {-1e300, 1e300, 0}};
  const TGIS_TransformResult r = hot.UnprojectArray(far);
  for (const TGIS_Point3& p : far) EXPECT_TRUE(std::isnan(p.X) || std::fabs(p.Y) <= kPi / 2);
  if (r.Failed > 0) {
    EXPECT_EQ(r.Fault, TGIS_TransformFault::NotSolvable);
  }
  // A latitude the iteration cannot reach is an error, not a guess.
  TGIS_Point3 out;
  ExpectError("0235", [&] { hot.Unproject({-1e300, 1e300, 0}, out); });
}
