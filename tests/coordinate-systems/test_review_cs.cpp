// Conversions near the antimeridian: Mercator with a false origin, and a
// datum whose area runs past 180°. Expected coordinates are PROJ's (cct,
// Rel. 9.1.1).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

}  // namespace

// A false easting must not narrow the eastings the inverse accepts: a point
// projected near the antimeridian comes back where it was. (Central meridians
// east of Greenwich, where the map's corner lies half a turn west.)
TEST(CsReviewMercator, FalseOriginKeepsTheWholeWorldInvertible) {
  struct Case {
    const char* datum;
    double lat0Deg, lon0Deg, falseEasting, falseNorthing;
    double lonDeg, latDeg;
    double x, y;  // cct -d 9 +proj=merc +a +rf +lat_ts +lon_0 +x_0 +y_0
  };
  const Case cases[] = {
      {"WGE", 0, 6, 500000, 0, -176, 10, 20314869.361202698, 1111475.102852224},
      {"NAS-C", 45, 15, 1000000, 0, -166, -60, 15114000.023209030, -5923125.493528714},
  };
  for (const Case& c : cases) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(GisDatumList().FindByCode(c.datum));
    mer.SetParameters(0, c.lon0Deg * kDeg, c.lat0Deg * kDeg, c.falseEasting, c.falseNorthing, 0, 0, 1, 0, 0, 0, 0,
                      0, 0, 0);
    TGIS_Point3 xy, back;
    mer.Project({c.lonDeg * kDeg, c.latDeg * kDeg, 0}, xy);
    EXPECT_NEAR(xy.X, c.x, 1e-3) << c.datum;
    EXPECT_NEAR(xy.Y, c.y, 1e-3) << c.datum;

    mer.WarningText.clear();
    mer.Unproject({c.x, c.y, 0}, back);
    EXPECT_NEAR(back.X / kDeg, c.lonDeg, 1e-9) << c.datum;
    EXPECT_NEAR(back.Y / kDeg, c.latDeg, 1e-9) << c.datum;
    EXPECT_EQ(mer.WarningText, "") << c.datum;

    // The accepted ranges are centred on the false origin whatever its size.
    EXPECT_GE(mer.ValidRangeX, std::fabs(c.x - c.falseEasting)) << c.datum;
    EXPECT_GT(mer.ValidRangeY, 0) << c.datum;
  }
}

// The Aleutian datum's area runs from 169° to 199° east. Points east of the
// antimeridian in the usual form (-175°) are inside it, and what the shift to
// WGS 84 hands back can be shifted into the datum again.
TEST(CsReviewDatums, AreaPastTheAntimeridian) {
  const TGIS_Datum* aleutian = GisDatumList().FindByCode("NAR-E");
  ASSERT_NE(aleutian, nullptr);
  // cct +proj=molodensky, GRS 80 <-> WGS 84 with (-2, 0, 4) m, at -175°, 52°.
  TGIS_Point3 wgs, back;
  ASSERT_NO_THROW(aleutian->GeodeticToWGS84({-175 * kDeg, 52 * kDeg, 0}, wgs));
  EXPECT_NEAR(wgs.X / kDeg, -175.000002538, 1e-8);
  EXPECT_NEAR(wgs.Y / kDeg, 52.000008021, 1e-8);
  EXPECT_NEAR(wgs.Z, 4.378615401, 1e-3);
  ASSERT_NO_THROW(aleutian->GeodeticFromWGS84({-175 * kDeg, 52 * kDeg, 0}, back));
  EXPECT_NEAR(back.X / kDeg, -174.999997462, 1e-8);
  EXPECT_NEAR(back.Y / kDeg, 51.999991979, 1e-8);

  // The same place written past 180° gives the same result.
  TGIS_Point3 viaBox;
  aleutian->GeodeticToWGS84({185 * kDeg, 52 * kDeg, 0}, viaBox);
  EXPECT_NEAR(viaBox.X, wgs.X, 1e-12);
  ASSERT_NO_THROW(aleutian->GeodeticFromWGS84(viaBox, back));
  EXPECT_NEAR(back.X / kDeg, -175, 1e-8);

  // Still refused: west of the box's start and east of its end, both forms.
  for (double lon : {168.9, 199.1, -160.9}) {
    TGIS_Point3 out{9, 9, 9};
    EXPECT_THROW(aleutian->GeodeticToWGS84({lon * kDeg, 52 * kDeg, 0}, out), EGIS_Exception) << lon;
    EXPECT_EQ(out.X, 9) << lon;
  }
}
