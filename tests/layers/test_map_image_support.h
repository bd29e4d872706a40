#pragma once
// The fixture of the drawing tests: a layer in a headless viewer that draws on
// a 200 x 200 off-screen image showing the map square (0, 0)-(200, 200) at
// zoom 1, so that map (x, y) is pixel (x, 200 - y).
#include <gtest/gtest.h>

#include <memory>

#include "GisGDI.h"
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

}  // namespace vtest
