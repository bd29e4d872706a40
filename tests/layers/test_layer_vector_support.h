#pragma once
// Small builders for the vector layer tests: layers in a headless viewer,
// polygons from rings, attribute values and the uids a search finds.
#include <algorithm>
#include <string>
#include <vector>

#include "GisLayerVector.h"
#include "TestViewer.h"

namespace vtest {

using Ring = std::vector<TGIS_Point>;

// A layer set up as a generic vector layer (all shape kinds, no config file).
inline void SetUpLayer(TGIS_LayerVector& layer) {
  layer.UseConfig = false;
  layer.Setup();
}

// A vector layer in a headless viewer that maps layer units to itself. The
// zoom is high, so the few pixels a shape's visible extent adds for its
// outline are far below any distance the tests use.
struct ViewedLayer {
  orvane_test::TestViewer viewer;
  TGIS_LayerVector layer;
  ViewedLayer() {
    viewer.Zoom = 1e7;
    SetUpLayer(layer);
    viewer.AddLayer(&layer);
  }
};

// Appends a polygon with the given rings (layer units) and returns it.
inline TGIS_Shape* AddPolygon(TGIS_LayerVector& layer, const std::vector<Ring>& rings) {
  TGIS_Shape* s = layer.CreateShape(gisShapeTypePolygon);
  if (s == nullptr) return nullptr;
  s->Lock(2);
  for (const Ring& r : rings) {
    s->AddPart();
    for (const TGIS_Point& p : r) s->AddPoint(p);
  }
  s->Unlock();
  return s;
}

inline Ring RectRing(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

inline TGIS_Shape* AddRect(TGIS_LayerVector& layer, double x0, double y0, double x1, double y1) {
  return AddPolygon(layer, {RectRing(x0, y0, x1, y1)});
}

inline TGIS_Shape* AddPoint(TGIS_LayerVector& layer, double x, double y) {
  TGIS_Shape* s = layer.CreateShape(gisShapeTypePoint);
  s->Lock(2);
  s->AddPoint(GisMakePoint(x, y));
  s->Unlock();
  return s;
}

// Sets the edited value of field Index (the list grows as needed).
inline void SetValue(TGIS_Shape* shape, int index, const Variant& value) {
  TGIS_VariantList& values = shape->EnsureEditedValues();
  while (values.Count() <= index) values.Add(Variant());
  values.SetValue(index, value);
}

// The uids a search finds, sorted.
inline std::vector<int> FindUids(TGIS_LayerVector& layer, const TGIS_Extent& extent, const std::string& query = "",
                                 bool skipDeleted = true) {
  std::vector<int> uids;
  for (TGIS_Shape* s = layer.FindFirst(extent, query, nullptr, "", skipDeleted); s != nullptr; s = layer.FindNext())
    uids.push_back(s->Uid());
  std::sort(uids.begin(), uids.end());
  return uids;
}

}  // namespace vtest
