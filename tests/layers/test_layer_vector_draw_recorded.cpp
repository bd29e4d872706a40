// The counties of a real shapefile drawn and labelled exactly as recorded:
// the pixels of the shape pass (the whole map, and a window into it where
// counties are cut at its edges or lie outside it), and the rectangles,
// texts and pixels of the label pass (every county labelled where the label
// area lets it, once with the first free place of all nine, once again over
// the same paint). Drawing must stay the same whatever is done to make it
// faster; the recordings were taken from the drawing code before that work.
//
// To record again after an intended change of the drawing, run the test with
// ORVANE_RECORD_DRAWING=1: it writes the files under
// tests/fixtures/layers/drawn/ instead of comparing.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerSHP.h"
#include "GisParams.h"
#include "TestViewer.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_map_image_support.h"

namespace {

const std::string kDir = std::string(ORVANE_FIXTURES_DIR) + "/layers/drawn/";

bool Recording() { return std::getenv("ORVANE_RECORD_DRAWING") != nullptr; }

struct RecordedCounties : vtest::CountiesImage {
  void SetUp() override {
    CountiesImage::SetUp();
    TGIS_ParamsSectionVector* params = layer.GetParams();
    params->GetArea()->SetColor(0x80C0E0);
    params->GetArea()->SetPattern(bsSolid);
    params->GetArea()->SetOutlineColor(0x404040);
    params->GetArea()->SetOutlineWidth(-1);
    params->GetArea()->SetOutlineStyle(psSolid);
    params->GetLabel()->SetVisible(false);
  }

  // A window of a quarter of the map's width around its middle.
  void ShowWindow() {
    const TGIS_Extent e = layer.Extent;
    const double cx = (e.XMin + e.XMax) / 2, cy = (e.YMin + e.YMax) / 2;
    const double w = (e.XMax - e.XMin) / 8, h = (e.YMax - e.YMin) / 8;
    viewer.ShowExtent(GisMakeExtent(cx - w, cy - h, cx + w, cy + h));
  }
  void LabelEveryCounty() {
    TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
    label->SetVisible(true);
    label->SetField("NAME");
    label->Font.Name = "Liberation Sans";
  }
  void ExpectImage(const std::string& name) {
    const std::string path = kDir + name;
    // The surface lets go of the image before it is read.
    viewer.Gdi = nullptr;
    gdi.reset();
    const QImage drawn = bitmap->Image().convertToFormat(QImage::Format_RGB32);
    if (Recording()) {
      ASSERT_TRUE(drawn.save(QString::fromStdString(path), "PNG")) << path;
      return;
    }
    const QImage recorded = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(recorded.isNull()) << path;
    ASSERT_EQ(recorded.size(), drawn.size()) << name;
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (drawn.pixel(x, y) != recorded.pixel(x, y) && differing++ == 0) {
          firstX = x;
          firstY = y;
        }
    EXPECT_EQ(differing, 0) << name << ": first at " << firstX << ", " << firstY;
    if (differing != 0)
      drawn.save(QString::fromStdString(std::string(ORVANE_BINARY_DIR) + "/differs-" + name), "PNG");
  }
  // The label area as text: the rectangles in the order taken (all digits),
  // then the texts.
  std::string Placement() const {
    std::ostringstream out;
    const TGIS_LabelsArea& area = *viewer.LabelsArea;
    char line[160];
    for (std::size_t i = 0; i < area.RectangleCount(); ++i) {
      const TGIS_Extent& r = area.RectangleAt(i);
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", r.XMin, r.YMin, r.XMax, r.YMax);
      out << line;
    }
    for (const std::string& t : area.Texts()) out << t << '\n';
    return out.str();
  }
  void ExpectPlacement(const std::string& name) {
    const std::string path = kDir + name;
    const std::string now = Placement();
    if (Recording()) {
      std::ofstream(path, std::ios::binary) << now;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::ostringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(now, recorded.str()) << name;
  }
};

TEST_F(RecordedCounties, ShapesDrawTheRecordedPixels) {
  viewer.ShowExtent(layer.Extent);
  ASSERT_TRUE(layer.DrawShapesPass());
  ExpectImage("sids_shapes.png");

  // Counties cut by the window's edges, and most of them outside it.
  Fresh();
  ShowWindow();
  ASSERT_TRUE(layer.DrawShapesPass());
  ExpectImage("sids_shapes_window.png");
}

TEST_F(RecordedCounties, LabelsTakeTheRecordedPlacesAndPixels) {
  if (QFontInfo(QFont("Liberation Sans")).family() != "Liberation Sans")
    GTEST_SKIP() << "the font Liberation Sans is not installed";
  LabelEveryCounty();
  viewer.ShowExtent(layer.Extent);
  viewer.LabelsArea->Reset();
  ASSERT_TRUE(layer.DrawShapesPass());
  ASSERT_TRUE(layer.DrawLabelsPass());
  ExpectPlacement("sids_labels.txt");
  ExpectImage("sids_labels.png");

  // Every place in turn (the flowing label point too), a full paint that keeps labels inside the window,
  // and the same paint's labels asked for again: each finds its own place.
  Fresh();
  ShowWindow();
  viewer.FullPaint = true;
  layer.GetParams()->GetLabel()->SetPosition(0x3FF);
  viewer.LabelsArea->Reset();
  ASSERT_TRUE(layer.DrawShapesPass());
  ASSERT_TRUE(layer.DrawLabelsPass());
  const std::size_t once = viewer.LabelsArea->RectangleCount();
  ASSERT_TRUE(layer.DrawShapesPass());
  ASSERT_TRUE(layer.DrawLabelsPass());
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), once);
  ExpectPlacement("sids_labels_window.txt");
  ExpectImage("sids_labels_window.png");
}

}  // namespace
