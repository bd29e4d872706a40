// The viewer's labels area and shared drawing buffers as the layers reach
// them through IGIS_LayerViewer.
#include <gtest/gtest.h>

#include "GisLabelsArea.h"
#include "ViewerTestUtil.h"

namespace {

TEST(ViewerLabels, TheViewerOwnsOneLabelsAreaMadeWithIt) {
  ExposedViewer v;
  IGIS_LayerViewer& lv = v;
  TGIS_LabelsArea* area = lv.GetLabelsArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Viewer(), &lv);
  EXPECT_EQ(area->RectangleCount(), 0u);
  EXPECT_TRUE(area->Texts().empty());
  EXPECT_EQ(lv.GetLabelsArea(), area);  // the same area for every layer
}

// Labels taken at one zoom would block labels at another: zooming and Update
// empty the area, as does the reset made before a full paint.
TEST(ViewerLabels, ZoomUpdateAndResetEmptyTheArea) {
  auto fill = [](TGIS_Viewer& v) {
    v.GetLabelsArea()->AddText("Elm St");
    ASSERT_TRUE(v.GetLabelsArea()->Allocate(GisMakeExtent(10, 10, 20, 20)));
  };
  auto empty = [](TGIS_Viewer& v) {
    return v.GetLabelsArea()->RectangleCount() == 0 && !v.GetLabelsArea()->IsDuplicate("ELM ST");
  };

  ExposedViewer v;
  v.SetClientSize(200, 100);
  v.Add(new FixedLayer("roads", GisMakeExtent(0, 0, 100, 50)));

  fill(v);
  v.SetZoom(3);
  EXPECT_TRUE(empty(v));

  fill(v);
  v.Update();
  EXPECT_TRUE(empty(v));

  fill(v);
  v.ResetLabelsArea();
  EXPECT_TRUE(empty(v));
}

// During a full paint that is not incremental the area keeps labels inside
// what the paint shows; the viewer tells it which kind of paint is under way.
TEST(ViewerLabels, IncrementalPaintLetsLabelsReachPastTheVisibleExtent) {
  ExposedViewer v;
  v.SetClientSize(100, 100);
  v.Add(new FixedLayer("roads", GisMakeExtent(0, 0, 100, 100)));
  v.SetFullPaint(true);
  v.SetPainting(true);
  v.SetPaintExtent(GisMakeExtent(0, 0, 100, 100));
  const TGIS_Extent visible = v.GetVisibleExtent();
  const TGIS_Extent past = GisMakeExtent(visible.XMax - 5, 10, visible.XMax + 5, 20);

  v.SetIncrementalUnderWay(false);
  EXPECT_FALSE(v.IsIncrementalPaintUnderWay());
  EXPECT_FALSE(v.GetLabelsArea()->Allocate(past));
  v.SetIncrementalUnderWay(true);
  EXPECT_TRUE(v.IsIncrementalPaintUnderWay());
  EXPECT_TRUE(v.GetLabelsArea()->Allocate(past));
  v.SetPainting(false);
}

TEST(ViewerLabels, DrawingBuffersAreTheViewersOwn) {
  ExposedViewer v;
  IGIS_LayerViewer& lv = v;
  lv.ScreenPointsBuffer().assign(3, TPoint{1, 2});
  lv.PartSizesBuffer().assign(2, 7);
  lv.PartFlagsBuffer().assign(2, 1);
  EXPECT_EQ(v.ScreenPoints.size(), 3u);
  EXPECT_EQ(&lv.GetScreenPoints(), &lv.ScreenPointsBuffer());
  EXPECT_EQ(&v.PartSizes, &lv.PartSizesBuffer());
  EXPECT_EQ(&v.PartFlags, &lv.PartFlagsBuffer());
  EXPECT_EQ(&v.MapPoints, &lv.MapPointsBuffer());
  EXPECT_EQ(v.PartSizes[1], 7);
}

}  // namespace
