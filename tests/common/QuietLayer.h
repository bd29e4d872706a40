#pragma once
// The base of test layers that draw nothing: every drawing step of the layer
// base is answered with nothing, so a test layer adds only what it checks.
#include "GisLayer.h"

namespace orvane_test {

class QuietLayer : public TGIS_LayerAbstract {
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

}  // namespace orvane_test
