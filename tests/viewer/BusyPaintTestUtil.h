#pragma once
// What the tests of long paints share: a clock that runs on by itself, so
// that a paint of a few dozen shapes lasts long enough to poll; a label that
// counts its paints; and a layer of tiled, named squares to label.
#include <cstdint>
#include <memory>
#include <string>

#include "Clock.h"
#include "GisLayerSHP.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "common/CountingLabel.h"
#include "common/TempDir.h"

namespace orvane_test {

// Every reading is a tenth of a second later than the one before.
class RunningClock : public Clock {
 public:
  std::uint64_t TickMs() const override { return ticks_ += 100; }

 private:
  mutable std::uint64_t ticks_ = 1000000;
};

// Tiled unit squares, each named after its place, written by the shapefile
// layer as "tiles.shp" in dir.
inline std::string WriteTiledSquares(const TempDir& dir, int columns, int rows) {
  const std::string path = dir / "tiles.shp";
  TGIS_ViewerWnd map;
  auto built = std::make_unique<TGIS_LayerSHP>();
  built->Build(path, GisMakeExtent(0, 0, columns, rows), gisShapeTypePolygon);
  built->SetPath(path);
  map.Add(built.get());
  TGIS_LayerSHP* layer = built.release();
  layer->AddField("NAME", gisFieldTypeString, 12, 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      TGIS_Shape* shape = layer->CreateShape(gisShapeTypePolygon);
      shape->Lock(2);
      shape->AddPart();
      shape->AddPoint(GisMakePoint(x, y));
      shape->AddPoint(GisMakePoint(x, y + 0.9));
      shape->AddPoint(GisMakePoint(x + 0.9, y + 0.9));
      shape->AddPoint(GisMakePoint(x + 0.9, y));
      shape->AddPoint(GisMakePoint(x, y));
      shape->Unlock();
      shape->SetField("NAME", Variant("T" + std::to_string(x) + "_" + std::to_string(y)));
    }
  }
  layer->SaveData();
  map.Close();
  return path;
}

}  // namespace orvane_test
