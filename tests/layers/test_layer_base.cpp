#include <gtest/gtest.h>

#include "GisLayer.h"
#include "TestViewer.h"

namespace {

// The drawing slots as no-ops, so that the base can be tested on its own.
class PlainLayer : public TGIS_LayerAbstract {
 public:
  void Paint() override {}
  void Draw() override {}
  void DrawEdited() override {}
  void PaintLabels() override {}
  void PaintCharts() override {}
  void DrawLabels() override {}
  void DrawCharts() override {}
  void RevertAll() override {}
};

TEST(LayerBase, LeavesItsViewerWhenDestroyed) {
  orvane_test::TestViewer viewer;
  {
    PlainLayer layer;
    viewer.AddLayer(&layer);
    EXPECT_EQ(viewer.LayerCount(), 1);
  }
  EXPECT_EQ(viewer.LayerCount(), 0);
}

}  // namespace
