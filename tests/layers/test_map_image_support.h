#pragma once
// The fixtures of the drawing tests: a layer in a headless viewer that draws on
// a 200 x 200 off-screen image showing the map square (0, 0)-(200, 200) at
// zoom 1, so that map (x, y) is pixel (x, 200 - y); and the counties of a real
// shapefile drawn on an image of 800 x 320.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GisGDI.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "TestViewer.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"

namespace vtest {

struct MapImage : ::testing::Test {
  orvane_test::TestViewer viewer;
  TGIS_LayerVector layer;
  std::unique_ptr<TGIS_Bitmap> bitmap = gdi_test::MakeBitmap(200, 200);
  std::unique_ptr<TGIS_GDI> gdi = TGIS_GDI::CreateOnBitmap(*bitmap);

  void SetUp() override {
    SetUpLayer(layer);
    viewer.Width = 200;
    viewer.Height = 200;
    viewer.AddLayer(&layer);
    viewer.ShowExtent(GisMakeExtent(0, 0, 200, 200));
    viewer.Gdi = gdi.get();
  }
  TColor Pixel(int x, int y) const { return gdi_test::At(*bitmap, x, y); }
  // A blank image (the surface lets go of the old one first).
  void Fresh() {
    viewer.Gdi = nullptr;
    gdi.reset();
    bitmap = gdi_test::MakeBitmap(200, 200);
    gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    viewer.Gdi = gdi.get();
  }
};

// The counties of sids.shp, opened in a headless viewer of 800 x 320 pixels
// that draws on an off-screen image of that size; what is shown is left to
// the test.
struct CountiesImage : ::testing::Test {
  orvane_test::TestViewer viewer;
  TGIS_LayerSHP layer;
  std::unique_ptr<TGIS_Bitmap> bitmap;
  std::unique_ptr<TGIS_GDI> gdi;

  void SetUp() override {
    viewer.Width = 800;
    viewer.Height = 320;
    Fresh();
    layer.UseConfig = false;
    layer.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp");
    viewer.AddLayer(&layer);
    layer.Open();
  }
  void TearDown() override { viewer.Gdi = nullptr; }
  TColor Pixel(int x, int y) const { return gdi_test::At(*bitmap, x, y); }
  // A blank image (the surface lets go of the old one first).
  void Fresh() {
    viewer.Gdi = nullptr;
    gdi.reset();
    bitmap = gdi_test::MakeBitmap(viewer.Width, viewer.Height);
    gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    viewer.Gdi = gdi.get();
  }
};

}  // namespace vtest
