#pragma once
// A viewer with its protected state reachable from tests, and a layer of a
// fixed extent (already open, its extent in viewer coordinates given) that
// counts its own destruction.
#include <string>

#include "GisLayer.h"
#include "GisViewer.h"
#include "common/QuietLayer.h"

class ExposedViewer : public TGIS_Viewer {
 public:
  using TGIS_Viewer::SetDrawingShift;
  void SetOutputModes(TGIS_ViewerOutputMode mode, TGIS_ViewerOutputMode previous) {
    outputMode_ = mode;
    previousOutputMode_ = previous;
  }
  void SetDeviceSize(std::int32_t width, std::int32_t height) {
    deviceWidth_ = width;
    deviceHeight_ = height;
  }
  void SetPainting(bool on) { paintNesting_ = on ? 1 : 0; }
  void SetPaintExtent(const TGIS_Extent& e) { paintExtent_ = e; }
  void SetIncrementalUnderWay(bool on) { incrementalPaintUnderWay_ = on; }
};

class FixedLayer : public orvane_test::QuietLayer {
 public:
  FixedLayer(const std::string& name, const TGIS_Extent& extent, int* destroyed = nullptr)
      : extent_(extent), destroyed_(destroyed) {
    if (!name.empty()) SetName(name);
    SetPath("/maps/" + (name.empty() ? std::string("unnamed") : name) + ".shp");
    UseConfig = false;
    IsOpened = true;
  }
  ~FixedLayer() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

  void SetFixedExtent(const TGIS_Extent& e) { extent_ = e; }
  TGIS_Extent GetProjectedExtent() override {
    ProjectedExtent = extent_;
    return extent_;
  }

 private:
  TGIS_Extent extent_;
  int* destroyed_;
};
