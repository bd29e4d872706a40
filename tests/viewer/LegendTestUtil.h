#pragma once
// The legend under test: a shown legend bound to a map window that counts its
// repaints, in-memory vector layers of one kind, and the points a user clicks
// on (a row's body, its check box, its expand box).
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

#include "GisControlLegend.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "WndTestUtil.h"

namespace legend_test {

// A map window that counts the repaints it is asked for.
class CountingWnd : public TGIS_ViewerWnd {
 public:
  int Updates = 0;
  void Update() override {
    ++Updates;
    TGIS_ViewerWnd::Update();
  }
};

// A vector layer of one shape kind held in memory, with one shape covering
// (0, 0)-(100, 100) (a point at its centre).
inline TGIS_LayerVector* MemoryLayer(const std::string& name, TGIS_ShapeType type) {
  auto* layer = new TGIS_LayerVector();
  layer->SetName(name);
  layer->Caption = name;
  layer->UseConfig = false;
  layer->Setup();
  layer->SupportedTypes = GisShapeTypeBit(type);
  layer->IsOpened = true;
  TGIS_Shape* shape = layer->CreateShape(type);
  shape->Lock(2);
  shape->AddPart();
  if (type == gisShapeTypePoint) {
    shape->AddPoint(GisMakePoint(50, 50));
  } else {
    for (const TGIS_Point& p : {GisMakePoint(0, 0), GisMakePoint(0, 100), GisMakePoint(100, 100),
                                GisMakePoint(100, 0), GisMakePoint(0, 0)})
      shape->AddPoint(p);
  }
  shape->Unlock();
  layer->RecalcExtent();
  return layer;
}

class LegendFixture : public orvane_test::ClockedTest {
 protected:
  LegendFixture() {
    wnd.resize(300, 200);
    legend.resize(240, 400);
    legend.SetGIS_Viewer(&wnd);
  }

  // The layers A (bottom), B and C (top), polygons, shown on the map.
  void AddThree() {
    for (const char* name : {"A", "B", "C"}) wnd.Add(MemoryLayer(name, gisShapeTypePolygon));
    wnd.FullExtent();
    legend.Update();
  }

  void Show() {
    legend.show();
    // The test drives the idle check itself.
    legend.IdleTimer()->stop();
    orvane_test::Pump();
  }

  // The top of a row in the viewport.
  int RowTop(int index) const {
    int top = legend.ScrollOffset();
    for (int i = 0; i < index; ++i) top += legend.Row(i)->Height();
    return top;
  }
  QPoint Body(int index) const { return QPoint(80, RowTop(index) + legend.Row(index)->HeaderHeight / 2); }
  QPoint CheckBox(int index) const {
    return QPoint(18 + 8, RowTop(index) + (legend.Row(index)->HeaderHeight - 16) / 2 + 8);
  }
  QPoint ExpandBox(int index) const { return QPoint(9, RowTop(index) + 9); }

  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < legend.RowCount(); ++i) out.push_back(legend.Row(i)->Caption);
    return out;
  }
  std::vector<std::string> DrawingOrder() const {
    std::vector<std::string> out;
    for (TGIS_LayerAbstract* l : wnd.Layers()) out.push_back(l->Name());
    return out;
  }

  CountingWnd wnd;
  TGIS_ControlLegend legend;
};

}  // namespace legend_test
