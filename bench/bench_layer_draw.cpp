// Timed driver: a vector layer of about a million vertices (the sids counties
// tiled in a grid) drawn into a 1920 x 1080 image by the layer's shape pass,
// against bare QPainter drawing the same polygons from the same vertices in
// the same run (each ring a polygon in the same pen and brush, the points
// mapped to pixels the same way). Prints both times (the median of several
// runs, taken in turn, in the thread's CPU time), their ratio (the goal is
// at most 1.05), the time of the pass alone (shapes not drawn), and the time
// of the shape pass followed by the label pass with every county labelled by
// its name, against the shape pass alone in the same runs (the goal is at
// most 1.5): once in the default label style (a halo around the text) and
// once with the text in the label's own colour (no halo), which shows what
// placing the labels costs apart from stroking halos (BENCH_NO_LABELS set
// skips both).
//
// The fourth argument splits every edge of the counties into that many (the
// points between lie on the edges): with 4, each county has about 100
// vertices, as detailed county outlines have, instead of about 25, and the
// label pass (label points on every vertex) weighs as it does on real maps;
// the vertices argument then sets the size (10,000,000 gives about 100,000
// shapes).
//
// BENCH_SAVE_IMAGES=prefix writes the last pictures of the shape pass and of
// the two labelled paints to prefix-shapes.png, prefix-labels.png and
// prefix-labels-no-halo.png (to compare builds pixel by pixel).
//
//   bench_layer_draw [runs] [vertices] [shapefile] [split]
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "bench_counties.h"
#include "layers/TestViewer.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr TColor kFill = 0x80C0E0;
constexpr TColor kOutline = 0x404040;

QColor QtColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::unique_ptr<TGIS_Bitmap> WhiteBitmap() {
  CanvasEnsureApplication();
  auto bitmap = std::make_unique<TGIS_Bitmap>();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  bitmap->Assign(image);
  return bitmap;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const long target = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000L;
  const std::string path = argc > 3 ? argv[3] : std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";
  const int split = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  CanvasEnsureApplication();

  // The counties as read, and the grid of copies about as wide as the image is.
  const TBenchCounties source = SplitBenchEdges(ReadBenchCounties(path), split);
  if (source.vertices == 0) {
    std::fprintf(stderr, "no vertices in %s\n", path.c_str());
    return 1;
  }
  const TBenchTiles tiles = BenchTilesFor(source, target, kWidth, kHeight);

  TGIS_LayerVector layer;
  layer.UseConfig = false;
  layer.Setup();
  layer.AddField("NAME", gisFieldTypeString, 40, 0);
  // The same rings for bare QPainter, in layer units.
  std::vector<std::vector<TGIS_Point>> rings;
  long vertices = 0;
  for (long t = 0; t < tiles.count; ++t) {
    const TGIS_Point d = tiles.Offset(t);
    for (const TBenchCounty& s : source.shapes) {
      TGIS_Shape* shape = layer.CreateShape(gisShapeTypePolygon);
      shape->Lock(2);
      for (const auto& part : s.parts) {
        shape->AddPart();
        std::vector<TGIS_Point> ring;
        for (const TGIS_Point& p : part) {
          const TGIS_Point q = GisMakePoint(p.X + d.X, p.Y + d.Y);
          shape->AddPoint(q);
          ring.push_back(q);
        }
        vertices += static_cast<long>(ring.size());
        rings.push_back(std::move(ring));
      }
      shape->Unlock();
      shape->SetField("NAME", Variant(s.name));
    }
  }
  layer.RecalcExtent();

  orvane_test::TestViewer viewer;
  viewer.Width = kWidth;
  viewer.Height = kHeight;
  viewer.AddLayer(&layer);
  viewer.ShowExtent(layer.Extent);

  TGIS_ParamsSectionVector* params = layer.GetParams();
  params->GetArea()->SetColor(kFill);
  params->GetArea()->SetPattern(bsSolid);
  params->GetArea()->SetOutlineColor(kOutline);
  params->GetArea()->SetOutlineWidth(-1);
  params->GetArea()->SetOutlineStyle(psSolid);
  params->GetLabel()->SetVisible(false);

  std::unique_ptr<TGIS_Bitmap> layerImage = WhiteBitmap();
  QImage bare(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

  const auto runLayer = [&](bool labels) {
    std::unique_ptr<TGIS_Bitmap> bitmap = WhiteBitmap();
    std::unique_ptr<TGIS_GDI> gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    viewer.Gdi = gdi.get();
    viewer.LabelsArea->Reset();
    const double t0 = CpuMs();
    layer.DrawShapesPass();
    if (labels) layer.DrawLabelsPass();
    const double t1 = CpuMs();
    viewer.Gdi = nullptr;
    gdi.reset();
    layerImage = std::move(bitmap);
    return t1 - t0;
  };
  const auto runBare = [&]() {
    bare.fill(Qt::white);
    const double t0 = CpuMs();
    QPainter painter(&bare);
    // The pen the drawing surface makes for a one-pixel outline: cosmetic,
    // flat ends.
    painter.setPen(QPen(QBrush(QtColor(kOutline)), 0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(QBrush(QtColor(kFill)));
    QPolygon polygon;
    for (const auto& ring : rings) {
      polygon.resize(static_cast<int>(ring.size()));
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const TPoint p = viewer.MapToScreen(ring[i]);
        polygon[static_cast<int>(i)] = QPoint(p.X, p.Y);
      }
      painter.drawPolygon(polygon, Qt::OddEvenFill);
    }
    painter.end();
    return CpuMs() - t0;
  };

  std::vector<double> layerMs, bareMs, labelMs;
  for (int r = 0; r < runs; ++r) {
    layerMs.push_back(runLayer(false));
    bareMs.push_back(runBare());
  }
  // The pass without the shapes' own drawing: what choosing sections and
  // searching costs.
  std::vector<double> loopMs;
  layer.ShapePaintEvent = [](IGIS_LayerViewer*, TGIS_Shape*) {};
  for (int r = 0; r < runs; ++r) loopMs.push_back(runLayer(false));
  layer.ShapePaintEvent = nullptr;
  runLayer(false);
  const char* savePrefix = std::getenv("BENCH_SAVE_IMAGES");
  const auto save = [&](const char* what) {
    if (savePrefix != nullptr) layerImage->Image().save(QString::fromStdString(std::string(savePrefix) + what), "PNG");
  };
  save("-shapes.png");
  long inkLayer = 0, inkBare = 0;
  for (int y = 0; y < kHeight; y += 4)
    for (int x = 0; x < kWidth; x += 4) {
      if (layerImage->Image().pixel(x, y) != qRgb(255, 255, 255)) ++inkLayer;
      if (bare.pixel(x, y) != qRgb(255, 255, 255)) ++inkBare;
    }
  // Labelled and unlabelled paints in turn, so that both see the same load.
  TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
  std::vector<double> plainMs, haloFreeMs, plainMs2;
  std::size_t placed = 0, placedHaloFree = 0;
  if (std::getenv("BENCH_NO_LABELS") == nullptr) {
    for (int r = 0; r < runs; ++r) {
      label->SetVisible(false);
      plainMs.push_back(runLayer(false));
      label->SetVisible(true);
      label->SetField("NAME");
      labelMs.push_back(runLayer(true));
      placed = viewer.LabelsArea->RectangleCount();
    }
    save("-labels.png");
    label->SetColor(label->Font.Color);
    for (int r = 0; r < runs; ++r) {
      label->SetVisible(false);
      plainMs2.push_back(runLayer(false));
      label->SetVisible(true);
      haloFreeMs.push_back(runLayer(true));
      placedHaloFree = viewer.LabelsArea->RectangleCount();
    }
    save("-labels-no-halo.png");
  } else {
    labelMs.push_back(0);
    plainMs.push_back(0);
    haloFreeMs.push_back(0);
    plainMs2.push_back(0);
  }

  const double lm = Median(layerMs);
  const double bm = Median(bareMs);
  std::printf("layer: %ld shapes, %ld vertices (%ld tiles of %zu counties), image %dx%d\n",
              static_cast<long>(layer.Shapes.size()), vertices, tiles.count, source.shapes.size(), kWidth, kHeight);
  std::printf("shape pass   %9.1f ms\n", lm);
  std::printf("bare QPainter %8.1f ms\n", bm);
  std::printf("ratio        %9.2f (goal <= 1.05)\n", bm > 0 ? lm / bm : 0.0);
  std::printf("layer loop   %9.1f ms (the pass with shapes not drawn)\n", Median(loopMs));
  const double pm = Median(plainMs), pm2 = Median(plainMs2);
  std::printf("with labels  %9.1f ms (%zu labels placed), without %.1f ms: ratio %.2f (goal <= 1.5)\n",
              Median(labelMs), placed, pm, pm > 0 ? Median(labelMs) / pm : 0.0);
  std::printf("no halo      %9.1f ms (%zu labels placed), without %.1f ms: ratio %.2f\n", Median(haloFreeMs),
              placedHaloFree, pm2, pm2 > 0 ? Median(haloFreeMs) / pm2 : 0.0);
  std::printf("inked sample pixels: layer %ld, bare %ld%s\n", inkLayer, inkBare,
              inkLayer == 0 ? " (the layer drew nothing: polygon drawing absent)" : "");
  return 0;
}
