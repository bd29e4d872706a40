// The ellipsoid and datum catalogue, geodetic <-> geocentric conversion and the
// datum shifts: lookups, the catalogue's rows, limits and failures, the array
// calls. The numbers of the conversions themselves are checked against PROJ
// in test_cs_vectors.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisResource.h"
#include "cs_vector_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Radians per degree (π/180). The catalogue rows below are written in degrees and compared after
// multiplying by this.
constexpr double kDegree = 0.017453292519943295;
// Radians per arc second. OGB-7's rotations are compared as their arc-second figures times this.
constexpr double kArcSecond = 1 / 206264.8062471;
// Latitude where a three-parameter shift stops using Molodensky's formulas and goes through
// geocentric coordinates instead. ThreeParametersSwitchToGeocentricBeyondTheLimit checks both
// sides of it, and the near-pole array case puts one point exactly on it.
constexpr double kLimit = 1.5664330036649108;  // 89.75°
// A coordinate that is not a number. The conversions report such a point as failed rather than
// computing with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the catalogue's datum for Code and records a test failure when the lookup finds nothing.
const TGIS_Datum& Datum(const char* code) {
  const TGIS_Datum* d = GisDatumList().FindByCode(code);
  EXPECT_NE(d, nullptr) << code;
  return *d;
}

// Runs F, expecting EGIS_Exception with a message that starts with Code.
template <class F>
std::string ExpectGisError(const char* code, F f) {
  // Only EGIS_Exception is caught here, so an exception of any other type passes through to gtest,
  // which reports it as a failure of the running test.
  try {
    f();
  } catch (const EGIS_Exception& e) {
    // Only the first four characters, the numeric code, are compared. The rest of the message
    // carries the offending value and is returned so the caller can search it.
    EXPECT_EQ(std::string(e.what()).substr(0, 4), code) << e.what();
    return e.what();
  }
  // Reached only when F returns without throwing.
  ADD_FAILURE() << "no exception " << code;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// The catalogue

TEST(CsCatalogue, HoldsTheListedEllipsoidsAndDatums) {
  // Counts of the built-in lists. AddingKeepsObjectsAndCachedPositions and the tests after it add
  // entries to these same process-wide lists, so the counts match only while no earlier test has
  // added to them.
  EXPECT_EQ(GisEllipsoidList().Count(), 23);
  EXPECT_EQ(GisDatumList().Count(), 227);  // all codes distinct, also ignoring case

  // Tally of datums by shift method. The method value is used directly as an index, so the
  // ASSERT_LT below must stop a value of 4 or more before the increment.
  int byMethod[4] = {};
  for (int i = 0; i < GisDatumList().Count(); ++i) {
    const TGIS_Datum* d = GisDatumList().GetByIndex(i);
    ASSERT_LT(d->Method, 4);
    ++byMethod[d->Method];
    // GetEllipsoid throws 0200 for an ellipsoid code the list lacks (see
    // UnknownEllipsoidFailsWhenUsed). This checks that every built-in datum names an ellipsoid
    // that is present.
    EXPECT_NO_THROW(d->GetEllipsoid()) << d->Code;
    if (d->Method == gisDatumMethodMolodensky) {
      EXPECT_EQ(d->Scale, 1.0) << d->Code;
    }
  }
  // The four tallies must add up to the 227 datums counted above: 1 + 1 + 222 + 3.
  EXPECT_EQ(byMethod[0], 1);
  EXPECT_EQ(byMethod[1], 1);
  EXPECT_EQ(byMethod[2], 222);
  EXPECT_EQ(byMethod[3], 3);
  for (const char* code : {"BM", "ED"}) EXPECT_NE(GisEllipsoidList().FindByCode(code), nullptr) << code;
}

TEST(CsCatalogue, CodesIgnoreLetterCase) {
  // Lookups ignore letter case in both lists. Pointer equality shows that the lowercase and
  // mixed-case codes reach the very same catalogue objects as the uppercase ones.
  EXPECT_EQ(GisDatumList().FindByCode("wge"), TGIS_DatumList::GetDefaultDatum());
  EXPECT_EQ(GisDatumList().FindByCode("Nas-c"), GisDatumList().FindByCode("NAS-C"));
  EXPECT_EQ(GisEllipsoidList().FindByCode("we"), GetWGS84Ellipsoid());
  EXPECT_EQ(GisEllipsoidList().FindByCode("wd"), GetWGS72Ellipsoid());
  // An unknown code gives a null pointer rather than throwing, and so does an empty code.
  EXPECT_EQ(GisDatumList().FindByCode("XYZ"), nullptr);
  EXPECT_EQ(GisDatumList().FindByCode(""), nullptr);
  EXPECT_EQ(TGIS_DatumList::GetDefaultDatum()->Code, "WGE");
}

TEST(CsCatalogue, WGS84EllipsoidDerivedValues) {
  // These figures follow from a = 6378137 and inverse flattening 298.257223563. SemiMinor is a(1 −
  // f), Eccentricity2 is f(2 − f) and SecondEccentricity2 is e²/(1 − e²). The values are long
  // double and are cast for EXPECT_NEAR.
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  EXPECT_NEAR(static_cast<double>(we->SemiMinor), 6356752.3142452, 1e-7);
  EXPECT_NEAR(static_cast<double>(we->Eccentricity2), 0.0066943799901413, 1e-16);
  EXPECT_NEAR(static_cast<double>(we->SecondEccentricity2), 0.0067394967422764, 1e-16);
  EXPECT_NEAR(static_cast<double>(we->Flattening), 1 / 298.257223563, 1e-18);
  EXPECT_NEAR(static_cast<double>(we->SemiMajor2), 6378137.0 * 6378137.0, 1e-3);
}

TEST(CsCatalogue, RowsKeepTheirUnits) {
  // Expected catalogue figures. The shifts in metres are compared exactly, while the validity
  // bounds are written in degrees because the catalogue stores them in radians and each is
  // multiplied by kDegree before comparing.
  struct Row {
    const char* code;
    int method;
    const char* ellipsoid;
    double dx, dy, dz, sx;
    double latMin, latMax, lonMin, lonMax;  // degrees
  };
  const Row rows[] = {
      {"ADI-M", 2, "CD", -166, -15, 204, 5, -5, 31, 15, 55},
      {"AMA", 2, "CC", -115, 118, 426, 25, -19, -9, -174, -165},
      {"EUR-M", 2, "IN", -87, -98, -121, 3, 30, 80, 5, 33},
      {"GEO", 2, "IN", 84, -22, 209, 5, -48, -33, 165, 180},
      {"NAS-C", 2, "CC", -8, 160, 176, 5, 15, 60, -135, -60},
      {"NAR-C", 2, "RF", 0, 0, 0, 2, 15, 60, -135, -60},
      {"OGB-M", 2, "AA", 375, -111, 431, 10, 44, 66, -14, 7},
      {"PUK", 2, "KA", 28, -130, -95, -1, 36, 89, -180, 180},
      {"TOY-M", 2, "BR", -148, 507, 685, 20, 23, 53, 120, 155},
      {"IND-P", 2, "EA", 283, 682, 231, -1, 17, 44, 55, 81},
  };
  for (const Row& r : rows) {
    const TGIS_Datum& d = Datum(r.code);
    EXPECT_EQ(d.Method, r.method) << r.code;
    EXPECT_EQ(d.Ellipsoid, r.ellipsoid) << r.code;
    EXPECT_EQ(d.DeltaX, r.dx) << r.code;
    EXPECT_EQ(d.DeltaY, r.dy) << r.code;
    EXPECT_EQ(d.DeltaZ, r.dz) << r.code;
    EXPECT_EQ(d.SigmaX, r.sx) << r.code;
    EXPECT_DOUBLE_EQ(d.Validity.YMin, r.latMin * kDegree) << r.code;
    EXPECT_DOUBLE_EQ(d.Validity.YMax, r.latMax * kDegree) << r.code;
    EXPECT_DOUBLE_EQ(d.Validity.XMin, r.lonMin * kDegree) << r.code;
    EXPECT_DOUBLE_EQ(d.Validity.XMax, r.lonMax * kDegree) << r.code;
  }

  // OGB-7 is the seven-parameter case. Its rotations are stored in radians converted from arc
  // seconds, its Scale is stored as the raw figure and compared exactly, and its validity box
  // covers the whole world.
  const TGIS_Datum& ogb7 = Datum("OGB-7");
  EXPECT_EQ(ogb7.Method, gisDatumMethodHelmert);
  EXPECT_EQ(ogb7.DeltaX, 446);
  EXPECT_DOUBLE_EQ(ogb7.RotationX, -0.945 * kArcSecond);
  EXPECT_DOUBLE_EQ(ogb7.RotationZ, 0.435 * kArcSecond);
  EXPECT_EQ(ogb7.Scale, -2.08927e-5);
  EXPECT_EQ(ogb7.Validity.XMin, -kPi);
  EXPECT_EQ(ogb7.Validity.YMax, kPi / 2);
  // Scale is kept as stored for each datum, including 0 for CH1903 and exactly 1.0 for WGD.
  EXPECT_EQ(Datum("EUR-7").Scale, 2.4664e-6);
  EXPECT_EQ(Datum("CH1903").Scale, 0);
  EXPECT_EQ(Datum("WGD").Scale, 1.0);
}

TEST(CsCatalogue, AddingKeepsObjectsAndCachedPositions) {
  // Nothing in this test removes the entries it adds, so both lists stay larger for every test
  // that follows.
  TGIS_EllipsoidList& list = GisEllipsoidList();
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  const int before = list.Count();
  // Codes sorting before "WD" and "WE" move them in the list.
  TGIS_Ellipsoid* added = list.AddEllipsoid("A_CACHE_TEST", "first", 6000000, 300);
  list.AddEllipsoid("B_CACHE_TEST", "second", 6000000, 0);
  EXPECT_EQ(list.Count(), before + 2);
  // A pointer taken before the additions stays valid. Entries that sort ahead of WE and WD do not
  // move or replace those objects, and the WGS 84 and WGS 72 getters still find the right codes.
  EXPECT_EQ(GetWGS84Ellipsoid(), we);
  EXPECT_EQ(GetWGS84Ellipsoid()->Code, "WE");
  EXPECT_EQ(GetWGS72Ellipsoid()->Code, "WD");

  // A present code takes the new values in the same object.
  TGIS_Ellipsoid* again = list.AddEllipsoid("a_cache_test", "replaced", 6100000, 298);
  // Matching ignores case here too. Lowercase a_cache_test finds the A_CACHE_TEST entry and
  // overwrites it in place, so the count does not grow.
  EXPECT_EQ(again, added);
  EXPECT_EQ(list.Count(), before + 2);
  EXPECT_EQ(added->Description, "replaced");
  EXPECT_EQ(added->SemiMajor, 6100000);

  // An inverse flattening of 0 is a sphere.
  const TGIS_Ellipsoid* sphere = list.FindByCode("B_CACHE_TEST");
  // With inverse flattening 0, flattening and squared eccentricity come out exactly 0 and the
  // semi-minor axis equals the semi-major axis.
  EXPECT_EQ(sphere->Flattening, 0);
  EXPECT_EQ(sphere->SemiMinor, sphere->SemiMajor);
  EXPECT_EQ(sphere->Eccentricity2, 0);

  TGIS_DatumList& datums = GisDatumList();
  const TGIS_Datum* wge = TGIS_DatumList::GetDefaultDatum();
  // Adding a datum must change neither the object GetDefaultDatum returns nor the method stored
  // for WGD.
  TGIS_Datum* d = datums.AddDatum(gisDatumMethodMolodensky, "A_CACHE_TEST", "test", "WE", 1, 2, 3, 4, 5, 6, -10, 10,
                                  -20, 20);
  EXPECT_EQ(TGIS_DatumList::GetDefaultDatum(), wge);
  EXPECT_EQ(GisDatumList().FindByCode("WGD")->Method, gisDatumMethodWGS72);
  // Re-adding an existing code returns the same object with its fields overwritten. Here only
  // DeltaX is given and the remaining arguments take their defaults.
  EXPECT_EQ(datums.AddDatum(gisDatumMethodMolodensky, "A_CACHE_TEST", "again", "WE", 7), d);
  EXPECT_EQ(d->DeltaX, 7);
  EXPECT_EQ(d->Description, "again");
}

TEST(CsCatalogue, UnknownEllipsoidFailsWhenUsed) {
  // The list accepts a datum whose ellipsoid code it lacks. The error appears only when the
  // ellipsoid is needed.
  const TGIS_Datum* d = GisDatumList().AddDatum(gisDatumMethodMolodensky, "NO_ELLIPSOID_TEST", "test", "QQ", 1, 1, 1,
                                                1, 1, 1, -90, 90, -180, 180);
  ASSERT_NE(d, nullptr);
  // The 0200 message quotes the missing code, so the caller can search it for "QQ".
  const std::string msg = ExpectGisError("0200", [&] { d->GetEllipsoid(); });
  EXPECT_NE(msg.find("\"QQ\""), std::string::npos) << msg;
  TGIS_Point3 out;
  // A shift fails the same way, since it must resolve the ellipsoid before converting.
  ExpectGisError("0200", [&] { d->GeodeticToWGS84({0.1, 0.1, 0}, out); });
}

// ---------------------------------------------------------------------------
// Geodetic <-> geocentric

TEST(CsGeocentric, RangeOfGeodeticInput) {
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  TGIS_Point3 out{1, 2, 3};
  // X is longitude and Y latitude, in radians. 1.5708 is just past π/2 and fails with 0210, and
  // the message quotes the value.
  const std::string msg = ExpectGisError("0210", [&] { we->GeodeticToGeocentric({0, 1.5708, 0}, out); });
  EXPECT_NE(msg.find("1.5708"), std::string::npos) << msg;
  // 3.1416 is just past π and fails with the longitude code 0211. A NaN latitude is refused by the
  // latitude check with 0210.
  ExpectGisError("0211", [&] { we->GeodeticToGeocentric({3.1416, 0, 0}, out); });
  ExpectGisError("0210", [&] { we->GeodeticToGeocentric({0, std::nan(""), 0}, out); });
  EXPECT_EQ(out.X, 1);  // untouched by the failures

  // Exactly ±π and ±π/2 are inside the range. At a pole Z is ±SemiMinor (6356752.314245 m)
  // whatever the longitude.
  we->GeodeticToGeocentric({kPi, kPi / 2, 0}, out);
  EXPECT_NEAR(out.Z, 6356752.314245, 1e-6);
  we->GeodeticToGeocentric({-kPi, -kPi / 2, 0}, out);
  EXPECT_NEAR(out.Z, -6356752.314245, 1e-6);
}

TEST(CsGeocentric, PointsOnTheAxis) {
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  // These cases have no or very little distance from the polar axis. The centre itself comes back
  // as the north pole with height −b.
  const double b = static_cast<double>(we->SemiMinor);
  struct Case {
    TGIS_Point3 in;
    double lon, lat, h, hTolerance;
  };
  // The two points 5 m along ±Y from the centre lie on the equator at longitude ±π/2, with height
  // 5 − a, far below the surface.
  const Case cases[] = {
      {{0, 0, 0}, 0, kPi / 2, -b, 0},  // the centre
      {{0, 0, 6356752.314245}, 0, kPi / 2, 0, 1e-3},
      {{0, 0, -6356852.314245}, 0, -kPi / 2, 100, 1e-3},
      {{0, 5, 0}, kPi / 2, 0, 5 - 6378137.0, 1e-3},
      {{0, -5, 0}, -kPi / 2, 0, 5 - 6378137.0, 1e-3},
  };
  for (const Case& c : cases) {
    TGIS_Point3 out;
    we->GeocentricToGeodetic(c.in, out);
    // Longitude is compared exactly, so these cases must give precisely 0 or the same double as
    // kPi / 2.
    EXPECT_EQ(out.X, c.lon) << c.in.X << " " << c.in.Y << " " << c.in.Z;
    EXPECT_NEAR(out.Y, c.lat, 1e-12) << c.in.Z;
    // The centre's tolerance is 0, so its height must be exactly −b.
    EXPECT_NEAR(out.Z, c.h, c.hTolerance) << c.in.Z;
  }
}

TEST(CsGeocentric, PointsWhoseSquaresLeaveTheDoubleRange) {
  // Coordinates of 1e-200 or 1e200 square to 0 or infinity; the point is
  // still a point (geocentric_extremes.txt, evaluated with mpmath). Only a
  // coordinate that is not a number fails.
  const cs_vectors::VectorTable t = cs_vectors::LoadTable("geocentric_extremes.txt");
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  for (const auto& row : t.rows) {
    const TGIS_Point3 in{cs_vectors::Num(row[0]), cs_vectors::Num(row[1]), cs_vectors::Num(row[2])};
    TGIS_Point3 out;
    ASSERT_EQ(cs_vectors::ErrorOf([&] { we->GeocentricToGeodetic(in, out); }), "no error")
        << cs_vectors::Describe(row);
    // Height must match to 1 mm or to one part in 10^12 of its size, whichever is larger. Near
    // 1e200 a millimetre is below what a double can resolve.
    const double h = cs_vectors::Num(row[5]);
    EXPECT_NEAR(out.X, cs_vectors::Num(row[3]), t.tolerance) << cs_vectors::Describe(row);
    EXPECT_NEAR(out.Y, cs_vectors::Num(row[4]), t.tolerance) << cs_vectors::Describe(row);
    EXPECT_NEAR(out.Z, h, std::max(1e-3, 1e-12 * std::fabs(h))) << cs_vectors::Describe(row);
  }
  TGIS_Point3 out;
  // A single NaN coordinate fails with 0217 even when the other two are extremes the conversion
  // otherwise handles.
  ExpectGisError("0217", [&] { we->GeocentricToGeodetic({1e200, kNaN, 1e-200}, out); });
}

TEST(CsGeocentric, RoundTripWithinOneCentimetre) {
  for (const char* code : {"WE", "CC", "KA"}) {
    const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(code);
    // Latitudes run every 2.5° from pole to pole, both poles included, with heights from below sea
    // level up to 100 km, on three ellipsoids.
    for (double latDeg = -90; latDeg <= 90; latDeg += 2.5)
      for (double h : {-1000.0, 0.0, 8848.0, 35000.0, 100000.0}) {
        const TGIS_Point3 p{0.7, latDeg / 180 * kPi, h};
        TGIS_Point3 xyz, back;
        e->GeodeticToGeocentric(p, xyz);
        e->GeocentricToGeodetic(xyz, back);
        // Angular errors become metres through the radius a + h. For longitude the error is also
        // scaled by cos(latitude), so at the poles the longitude error counts for nothing.
        const double r = static_cast<double>(e->SemiMajor) + h;
        EXPECT_LT(std::fabs(back.Y - p.Y) * r, 0.01) << code << " " << latDeg << " " << h;
        EXPECT_LT(std::fabs(back.X - p.X) * r * std::cos(p.Y), 0.01) << code << " " << latDeg << " " << h;
        EXPECT_LT(std::fabs(back.Z - p.Z), 0.01) << code << " " << latDeg << " " << h;
      }
  }
}

// ---------------------------------------------------------------------------
// Datum shifts

TEST(CsShifts, WGS84ReturnsEveryPointUnchanged) {
  // The default datum passes points straight through in all four directions, without the range
  // checks other conversions apply.
  const TGIS_Datum* wge = TGIS_DatumList::GetDefaultDatum();
  const TGIS_Point3 p{7.5, -3.0, 12};  // beyond ±π and ±π/2
  TGIS_Point3 out;
  wge->GeodeticToWGS84(p, out);
  EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
  wge->GeodeticFromWGS84(p, out);
  EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
  wge->GeocentricToWGS84(p, out);
  EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
  wge->GeocentricFromWGS84(p, out);
  EXPECT_TRUE(out.X == p.X && out.Y == p.Y && out.Z == p.Z);
}

TEST(CsShifts, WGS72AtTheOrigin) {
  const TGIS_Datum& wgd = Datum("WGD");
  TGIS_Point3 out;
  // Method WGS72 shifts even at the origin: a small change east and north in radians, and a height
  // change of −0.6 m.
  wgd.GeodeticToWGS84({0, 0, 0}, out);
  EXPECT_NEAR(out.X, 2.685867793346782e-6, 1e-20);
  EXPECT_NEAR(out.Y, 7.0554e-7, 1e-11);
  EXPECT_NEAR(out.Z, -0.6, 1e-12);

  TGIS_Point3 back;
  wgd.GeodeticFromWGS84({0, 0, 0}, back);
  // The reverse shift is the negation, to within 1e-20 rad in longitude.
  EXPECT_NEAR(back.X, -out.X, 1e-20);
  EXPECT_NEAR(back.Y, -out.Y, 1e-12);  // the semi-major axes differ by 2 m
  EXPECT_NEAR(back.Z, 0.6, 1e-12);
}

TEST(CsShifts, ValidityBoxEdgesPassAndOutsideFails) {
  // A validity box includes its edges. A point 1e-6 rad outside on any side fails with 0230 in
  // both directions and leaves Out at its sentinel 9.
  const TGIS_Datum& nas = Datum("NAS-C");
  const TGIS_Extent& v = nas.Validity;
  TGIS_Point3 out;
  for (const TGIS_Point3& edge : {TGIS_Point3{v.XMin, v.YMin, 0}, TGIS_Point3{v.XMax, v.YMax, 0}}) {
    EXPECT_NO_THROW(nas.GeodeticToWGS84(edge, out));
    EXPECT_NO_THROW(nas.GeodeticFromWGS84(edge, out));
  }
  const TGIS_Point3 outside[] = {{v.XMin - 1e-6, 0.5, 0}, {v.XMax + 1e-6, 0.5, 0},
                                 {-1.8, v.YMin - 1e-6, 0}, {-1.8, v.YMax + 1e-6, 0}};
  for (const TGIS_Point3& p : outside) {
    out = {9, 9, 9};
    ExpectGisError("0230", [&] { nas.GeodeticToWGS84(p, out); });
    ExpectGisError("0230", [&] { nas.GeodeticFromWGS84(p, out); });
    EXPECT_EQ(out.X, 9);
  }
  // WGS 72 is checked too, against the whole world.
  ExpectGisError("0230", [&] { Datum("WGD").GeodeticToWGS84({4, 0, 0}, out); });
}

TEST(CsShifts, ThreeParametersSwitchToGeocentricBeyondTheLimit) {
  const TGIS_Datum& nas = Datum("NAS-E");  // valid up to the pole
  const TGIS_Ellipsoid* own = nas.GetEllipsoid();
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();

  const TGIS_Point3 atLimit{-1.8, kLimit, 100};
  TGIS_Point3 out, expected;
  // At exactly kLimit the datum's result equals a direct MolodenskyShift with its three
  // translations, bit for bit.
  nas.GeodeticToWGS84(atLimit, out);
  MolodenskyShift(atLimit, *own, *we, nas.DeltaX, nas.DeltaY, nas.DeltaZ, expected);
  EXPECT_EQ(out.X, expected.X);
  EXPECT_EQ(out.Y, expected.Y);

  // At 89.76°, just past the limit, the result must match the geocentric path exactly. That path
  // converts on the datum's own ellipsoid, adds the three translations, then converts back on WGS
  // 84.
  const TGIS_Point3 beyond{-1.8, 89.76 * kDegree, 100};
  TGIS_Point3 c, c84;
  own->GeodeticToGeocentric(beyond, c);
  c84 = {c.X + nas.DeltaX, c.Y + nas.DeltaY, c.Z + nas.DeltaZ};
  we->GeocentricToGeodetic(c84, expected);
  nas.GeodeticToWGS84(beyond, out);
  EXPECT_EQ(out.X, expected.X);
  EXPECT_EQ(out.Y, expected.Y);
  EXPECT_EQ(out.Z, expected.Z);
}

TEST(CsShifts, SevenParametersActEverywhere) {
  // In Britain the rotations and scale of OGB-7 move a point by tens of metres
  // against its translations alone.
  const TGIS_Datum& ogb = Datum("OGB-7");
  const TGIS_Point3 london{-0.1276 * kDegree, 51.5072 * kDegree, 45};
  TGIS_Point3 full, translationsOnly;
  ogb.GeodeticToWGS84(london, full);
  MolodenskyShift(london, *ogb.GetEllipsoid(), *GetWGS84Ellipsoid(), ogb.DeltaX, ogb.DeltaY, ogb.DeltaZ,
                  translationsOnly);
  // Radian differences become ground metres through the WGS 84 semi-major axis, with longitude
  // scaled by cos(latitude).
  const double north = (full.Y - translationsOnly.Y) * 6378137.0;
  const double east = (full.X - translationsOnly.X) * 6378137.0 * std::cos(london.Y);
  EXPECT_GT(std::hypot(north, east), 10.0);

  // And the way back returns to the start within the accuracy of the formulas.
  TGIS_Point3 back;
  ogb.GeodeticFromWGS84(full, back);
  EXPECT_LT(std::fabs(back.Y - london.Y) * 6378137.0, 0.02);
  // Here the longitude difference is not scaled by cos(latitude), so this 2 cm check is stricter
  // than a ground distance.
  EXPECT_LT(std::fabs(back.X - london.X) * 6378137.0, 0.02);
}

TEST(CsShifts, LongitudesComeBackWithinHalfATurn) {
  // A shift that crosses the antimeridian: the result stays in (-π, π], so the
  // next conversion accepts it.
  const TGIS_Ellipsoid* cc = GisEllipsoidList().FindByCode("CC");
  const TGIS_Ellipsoid* in = GisEllipsoidList().FindByCode("IN");
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  struct Case {
    const TGIS_Ellipsoid* source;
    double lon, dx, dy, dz;
    bool east;  // crosses going east
  };
  // 3.1415926 is just short of π. The IN shift pushes the point east across the antimeridian,
  // where it must come back just above −π; the CC shift pushes it west, where it must come back
  // just below π.
  const Case cases[] = {
      {in, 3.1415926, 84, -22, 209, true},   // pushed past π
      {cc, -3.1415926, -8, 160, 176, false},  // pushed below -π
  };
  for (const Case& c : cases) {
    TGIS_Point3 out;
    MolodenskyShift({c.lon, -0.7, 0}, *c.source, *we, c.dx, c.dy, c.dz, out);
    EXPECT_GT(out.X, -kPi) << c.lon;
    EXPECT_LE(out.X, kPi) << c.lon;
    // The result must be strictly inside ±π yet larger than 3.1415 in size, so it has been wrapped
    // to the other side rather than clamped to an edge.
    EXPECT_LT(std::fabs(out.X), kPi) << c.lon;
    EXPECT_GT(std::fabs(out.X), 3.1415) << c.lon;
    EXPECT_EQ(out.X < 0, c.east) << c.lon;
    TGIS_Point3 xyz;
    // The wrapped value must pass GeodeticToGeocentric, which refuses longitudes beyond ±π.
    EXPECT_NO_THROW(we->GeodeticToGeocentric(out, xyz));
  }

  // Through a datum: GEO (New Zealand) reaches 180° east.
  const TGIS_Datum& geo = Datum("GEO");
  TGIS_Point3 out;
  // At GEO's eastern box edge, 180° east, the shifted longitude lands just above −π.
  geo.GeodeticToWGS84({geo.Validity.XMax, -40 * kDegree, 0}, out);
  EXPECT_GT(out.X, -kPi);
  EXPECT_LT(out.X, -3.1415);
}

// The Aleutian datum's area runs from 169° to 199° east. Points east of the
// antimeridian in the usual form (-175°) are inside it, and what the shift to
// WGS 84 hands back can be shifted into the datum again.
TEST(CsShifts, AreaPastTheAntimeridian) {
  const TGIS_Datum* aleutian = GisDatumList().FindByCode("NAR-E");
  ASSERT_NE(aleutian, nullptr);
  // cct +proj=molodensky, GRS 80 <-> WGS 84 with (-2, 0, 4) m, at -175°, 52° (PROJ Rel. 9.1.1).
  TGIS_Point3 wgs, back;
  ASSERT_NO_THROW(aleutian->GeodeticToWGS84({-175 * kDegree, 52 * kDegree, 0}, wgs));
  EXPECT_NEAR(wgs.X / kDegree, -175.000002538, 1e-8);
  EXPECT_NEAR(wgs.Y / kDegree, 52.000008021, 1e-8);
  EXPECT_NEAR(wgs.Z, 4.378615401, 1e-3);
  ASSERT_NO_THROW(aleutian->GeodeticFromWGS84({-175 * kDegree, 52 * kDegree, 0}, back));
  EXPECT_NEAR(back.X / kDegree, -174.999997462, 1e-8);
  EXPECT_NEAR(back.Y / kDegree, 51.999991979, 1e-8);

  // The same place written past 180° gives the same result.
  TGIS_Point3 viaBox;
  // 185° and −175° are the same meridian. The result matches the −175° case to 1e-12 rad, and the
  // way back gives −175°.
  aleutian->GeodeticToWGS84({185 * kDegree, 52 * kDegree, 0}, viaBox);
  EXPECT_NEAR(viaBox.X, wgs.X, 1e-12);
  ASSERT_NO_THROW(aleutian->GeodeticFromWGS84(viaBox, back));
  EXPECT_NEAR(back.X / kDegree, -175, 1e-8);

  // Still refused: west of the box's start and east of its end, both forms.
  for (double lon : {168.9, 199.1, -160.9}) {
    TGIS_Point3 out{9, 9, 9};
    EXPECT_THROW(aleutian->GeodeticToWGS84({lon * kDegree, 52 * kDegree, 0}, out), EGIS_Exception) << lon;
    EXPECT_EQ(out.X, 9) << lon;
  }
}

// ---------------------------------------------------------------------------
// Array calls

namespace {

using ArrayCall = std::function<TGIS_TransformResult(TGIS_PointArray)>;
using PointCall = std::function<void(const TGIS_Point3&, TGIS_Point3&)>;

// A point an array call could not convert has all three coordinates set to NaN.
bool Marked(const TGIS_Point3& p) { return std::isnan(p.X) && std::isnan(p.Y) && std::isnan(p.Z); }

}  // namespace

TEST(CsShiftArrays, FailedPointInTheMiddleIsMarkedAndTheOthersAreRight) {
  const TGIS_Datum& nas = Datum("NAS-C");
  const TGIS_Datum& ogb7 = Datum("OGB-7");
  const TGIS_Datum& nasE = Datum("NAS-E");  // up to the pole: both paths
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  const TGIS_Ellipsoid* cc = GisEllipsoidList().FindByCode("CC");
  struct Case {
    const char* what;
    ArrayCall array;
    PointCall single;
    std::vector<TGIS_Point3> points;
    TGIS_Point3 bad;
    TGIS_TransformFault fault;
    const char* error;
  };
  // Each case has five good points, and its bad point is inserted at index 2 below.
  const std::vector<TGIS_Point3> northAmerica = {{-1.8, 0.5, 10}, {-2.0, 0.7, 0}, {-1.3, 0.9, 500},
                                                 {-1.6, 0.6, 100}, {-1.2, 1.0, 7}};
  // These latitudes lie on both sides of kLimit, so one array call takes both the Molodensky and
  // the geocentric path.
  const std::vector<TGIS_Point3> nearPole = {{-1.8, 1.5, 10}, {-2.0, 1.568, 0}, {-1.3, 1.5664330036649108, 5},
                                             {-1.6, 1.57, 100}, {-1.2, 1.5, 7}};
  const std::vector<TGIS_Point3> britain = {{-0.05, 0.9, 10}, {-0.02, 0.92, 0}, {0.01, 0.95, 500},
                                            {-0.1, 0.88, 100}, {0.02, 0.93, 7}};
  std::vector<TGIS_Point3> geocentric;
  // Geocentric inputs for the geocentric cases, built from the British points on WGS 84.
  for (const TGIS_Point3& p : britain) {
    TGIS_Point3 xyz;
    we->GeodeticToGeocentric(p, xyz);
    geocentric.push_back(xyz);
  }
  const Case cases[] = {
      {"three parameters to WGS 84", [&](TGIS_PointArray a) { return nas.GeodeticToWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { nas.GeodeticToWGS84(i, o); }, northAmerica,
       {0.5, 0.5, 0}, TGIS_TransformFault::OutsideDatum, "0230"},
      {"three parameters from WGS 84", [&](TGIS_PointArray a) { return nas.GeodeticFromWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { nas.GeodeticFromWGS84(i, o); }, northAmerica,
       {-1.5, kNaN, 0}, TGIS_TransformFault::OutsideDatum, "0230"},
      {"three parameters near the pole", [&](TGIS_PointArray a) { return nasE.GeodeticToWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { nasE.GeodeticToWGS84(i, o); }, nearPole,
       {-1.5, 1.6, 0}, TGIS_TransformFault::OutsideDatum, "0230"},
      {"seven parameters to WGS 84", [&](TGIS_PointArray a) { return ogb7.GeodeticToWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { ogb7.GeodeticToWGS84(i, o); }, britain,
       {kNaN, 0.9, 0}, TGIS_TransformFault::OutsideDatum, "0230"},
      {"seven parameters, geocentric", [&](TGIS_PointArray a) { return ogb7.GeocentricFromWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { ogb7.GeocentricFromWGS84(i, o); }, geocentric,
       {kNaN, 0, 0}, TGIS_TransformFault::Coordinate, "0217"},
      {"WGS 72, geocentric", [&](TGIS_PointArray a) { return Datum("WGD").GeocentricToWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { Datum("WGD").GeocentricToWGS84(i, o); }, geocentric,
       {0, kNaN, 0}, TGIS_TransformFault::Coordinate, "0217"},
      {"geodetic to geocentric", [&](TGIS_PointArray a) { return cc->GeodeticToGeocentric(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { cc->GeodeticToGeocentric(i, o); }, northAmerica,
       {0.5, 1.6, 0}, TGIS_TransformFault::Latitude, "0210 Latitude 1.6 out"},
      {"geocentric to geodetic", [&](TGIS_PointArray a) { return we->GeocentricToGeodetic(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { we->GeocentricToGeodetic(i, o); }, geocentric,
       {1, 2, kNaN}, TGIS_TransformFault::Coordinate, "0217 Coordinate \"NAN\" invalid"},
      {"Molodensky", [&](TGIS_PointArray a) { return MolodenskyShift(a, *cc, *we, -8, 160, 176); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { MolodenskyShift(i, *cc, *we, -8, 160, 176, o); }, northAmerica,
       {kNaN, 0.5, 0}, TGIS_TransformFault::Longitude, "0211"},
      {"WGS 84 itself", [&](TGIS_PointArray a) { return Datum("WGE").GeodeticToWGS84(a); },
       [&](const TGIS_Point3& i, TGIS_Point3& o) { Datum("WGE").GeodeticToWGS84(i, o); }, northAmerica,
       {0.5, kNaN, 0}, TGIS_TransformFault::Latitude, "0210"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TGIS_Point3> points = c.points;
    // The bad point becomes element 2, with good points before and after it. This shows that one
    // failure neither stops the loop nor disturbs its neighbours.
    points.insert(points.begin() + 2, c.bad);
    const std::vector<TGIS_Point3> input = points;
    // The result reports how many points failed, the index of the first failure and the kind of
    // fault.
    const TGIS_TransformResult r = c.array(points);
    EXPECT_EQ(r.Failed, 1u);
    EXPECT_EQ(r.FirstFailed, 2u);
    EXPECT_EQ(r.Fault, c.fault);
    EXPECT_TRUE(Marked(points[2]));
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k == 2) continue;
      TGIS_Point3 one;
      c.single(input[k], one);
      // Exact equality: the array and the single-point call must give identical numbers for every
      // good point.
      EXPECT_TRUE(points[k].X == one.X && points[k].Y == one.Y && points[k].Z == one.Z) << k;
      // Catches a call that hands the input back unconverted. The check is skipped for the cases
      // whose fault is Latitude and for WGS 84 itself.
      EXPECT_FALSE(one.X == input[k].X && one.Y == input[k].Y && c.fault != TGIS_TransformFault::Latitude &&
                   std::string(c.what) != "WGS 84 itself")
          << k << ": not converted";
    }
    TGIS_Point3 out{9, 9, 9};
    // The bad point alone through the single call must raise the case's code. The expected text
    // must be a prefix of the message, and Out must stay untouched.
    const std::string message = ExpectGisError(std::string(c.error).substr(0, 4).c_str(), [&] { c.single(c.bad, out); });
    EXPECT_EQ(message.substr(0, std::string(c.error).size()), c.error);
    EXPECT_EQ(out.X, 9);
  }
}

TEST(CsShiftArrays, EmptyArraysAndMethodsThatShiftNothing) {
  std::vector<TGIS_Point3> none;
  // Empty arrays report no failure.
  EXPECT_TRUE(Datum("NAS-C").GeodeticToWGS84(none).Ok());
  EXPECT_TRUE(GetWGS84Ellipsoid()->GeocentricToGeodetic(none).Ok());

  // A method beyond the four known ones leaves points as they are, and the
  // single-point calls leave Out untouched; marked points stay marked.
  const TGIS_Datum* odd = GisDatumList().AddDatum(4, "ODD_METHOD_TEST", "test", "WE");
  std::vector<TGIS_Point3> points{{0.1, 0.2, 3}, {kNaN, 0.2, 3}};
  // Only the NaN point counts as failed, and the other point keeps its values unchanged.
  const TGIS_TransformResult r = odd->GeodeticToWGS84(points);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(points[0].X, 0.1);
  EXPECT_TRUE(Marked(points[1]));
  // The geocentric direction still counts the marked point as failed.
  EXPECT_EQ(odd->GeocentricFromWGS84(points).Failed, 1u);
  TGIS_Point3 out{9, 9, 9};
  odd->GeodeticFromWGS84({0.1, 0.2, 3}, out);
  odd->GeocentricToWGS84({0.1, 0.2, 3}, out);
  EXPECT_EQ(out.X, 9);
}

TEST(CsShiftArrays, UnknownEllipsoidRaisesBeforeAnyPointIsTouched) {
  const TGIS_Datum* d = GisDatumList().AddDatum(gisDatumMethodMolodensky, "NO_ELLIPSOID_ARRAY", "test", "QQ", 1, 1, 1,
                                                1, 1, 1, -90, 90, -180, 180);
  std::vector<TGIS_Point3> points{{0.1, 0.1, 0}, {0.2, 0.2, 0}};
  // The ellipsoid lookup fails with 0200 before the loop starts, so neither point is changed.
  ExpectGisError("0200", [&] { d->GeodeticToWGS84(points); });
  EXPECT_EQ(points[0].X, 0.1);
  EXPECT_EQ(points[1].Y, 0.2);
}
