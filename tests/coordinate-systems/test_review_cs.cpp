// Faults found on review: conversions near the antimeridian with a false
// origin. Expected coordinates are PROJ's (cct +proj=merc, Rel. 9.1.1).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "GisProjections.h"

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
