// Arcs of a real line layer measured against GDAL (SpatiaLite SQL through
// ogrinfo): the length of every line, and the centroid as the point half way
// along it.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "GisShape.h"
#include "test_layer_shp_support.h"
#include "common/Shell.h"

namespace {

// Runs the command through the shell with both output streams discarded, and is true only when the
// shell's exit status is zero, so a tool that is not installed reads as false.
bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

using orvane_test::RunCommand;

using orvane_test::Quote;

// The values of one real column of an ogrinfo SQL result, in feature order.
std::vector<double> Column(const std::string& out, const std::string& name) {
  std::vector<double> values;
  std::istringstream in(out);
  std::string line;
  const std::string key = name + " (Real) = ";
  while (std::getline(in, line)) {
    // The key includes the column's type and " = ", so a line mentioning the name in another way
    // is passed over.
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + key.size());
    double v = 0;
    // from_chars stops at the first character that is not part of the number, so any trailing text
    // is ignored; a value that does not parse still pushes 0, which keeps the columns lined up by
    // feature.
    std::from_chars(text.data(), text.data() + text.size(), v);
    values.push_back(v);
  }
  return values;
}

TEST(ShapeArcOracle, LengthAndHalfWayPointOfEveryLineAgreeWithGdal) {
  // Skips the test rather than failing it where GDAL's command line tool is missing.
  if (!Succeeds("command -v ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  const std::string path = shplayer_test::FixturePath("storms2d.shp");
  // ST_Line_Interpolate_Point at fraction 0.5 gives the point half way along each line, which is
  // what GetCentroid is compared with below.
  const std::string out = RunCommand(
      "ogrinfo -ro -q -dialect SQLite -sql " +
      Quote("SELECT ST_Length(geometry) AS len, ST_X(ST_Line_Interpolate_Point(geometry, 0.5)) AS cx, "
            "ST_Y(ST_Line_Interpolate_Point(geometry, 0.5)) AS cy FROM storms2d") +
      " " + Quote(path));
  const std::vector<double> len = Column(out, "len");
  const std::vector<double> cx = Column(out, "cx");
  const std::vector<double> cy = Column(out, "cy");
  // The fixture holds 71 lines; on a mismatch the start of the ogrinfo output is printed, which
  // shows an SQL error in place of a bare count.
  ASSERT_EQ(len.size(), 71u) << out.substr(0, 400);
  ASSERT_EQ(cx.size(), len.size());
  ASSERT_EQ(cy.size(), len.size());

  auto layer = shplayer_test::OpenLayer(path);
  std::vector<int> uids = shplayer_test::Uids(*layer);
  // The GDAL values are paired with shapes by index, so the uids must come in the same order as
  // the features ogrinfo reported.
  ASSERT_EQ(uids.size(), len.size());
  double total = 0;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    TGIS_Shape* shape = layer->GetShape(uids[i]);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->ShapeType(), gisShapeTypeArc);
    const double length = shape->Length();
    EXPECT_NEAR(length, len[i], 1e-9 * std::max(1.0, len[i])) << "line " << uids[i];
    double parts = 0;
    // The lengths of the parts must add up to the whole length, whatever number of parts the line
    // has.
    for (int part = 0; part < shape->GetNumParts(); ++part) parts += shape->PartLength(part);
    EXPECT_NEAR(parts, length, 1e-9 * std::max(1.0, length)) << "line " << uids[i];
    const TGIS_Point c = shape->GetCentroid();
    // One scale for both coordinates, taken from the larger of them: for a GDAL point (-97.5,
    // 30.2) either coordinate may differ by about 9.75e-8.
    const double scale = std::max({1.0, std::fabs(cx[i]), std::fabs(cy[i])});
    EXPECT_NEAR(c.X, cx[i], 1e-9 * scale) << "line " << uids[i];
    EXPECT_NEAR(c.Y, cy[i], 1e-9 * scale) << "line " << uids[i];
    total += length;
  }
  // All lengths being zero would let every comparison above pass, so the sum must be positive.
  EXPECT_GT(total, 0);
}

}  // namespace
