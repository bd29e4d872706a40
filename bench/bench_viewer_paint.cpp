// Timed driver: a map window of 1024 x 768 on the off-screen platform showing
// a vector layer of about a million vertices (the sids counties tiled in a
// grid, as the layer drawing bench makes them). Times, as the median of
// several runs in wall-clock time:
//   - the full paint at the full extent;
//   - the full paint of the map zoomed in by 1.25 (the first full paint of
//     the runs that follow; the window then has room to pan);
//   - a pan of 100 pixels: the window's pixels move and only the uncovered
//     strip is painted (the incremental paint, in which the layer takes part);
//   - the full paint that completes it (the 300 ms timer's);
//   - a zoom in by 2 and its full paint.
// Prints each and the ratio incremental / full (the goal is at most 0.25).
// Then the full paint with every county labelled by its name against the same
// paint unlabelled, in turn, at the full extent and zoomed in by 4 (the goal
// is at most 1.5 for both); BENCH_NO_LABELS set skips it. The fourth argument
// splits every edge of the counties into that many (4 gives detailed counties
// of about 100 vertices, as real county outlines have).
//
//   bench_viewer_paint [runs] [vertices] [shapefile] [split]
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "bench_counties.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisViewerWnd.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The counties of the shapefile tiled in a grid of about the window's
// shape until the layer holds the vertices asked for.
TGIS_LayerVector* MakeLayer(const std::string& path, long target, int split, long& vertices) {
  const TBenchCounties source = SplitBenchEdges(ReadBenchCounties(path), split);
  vertices = 0;
  if (source.vertices == 0) return nullptr;
  const TBenchTiles tiles = BenchTilesFor(source, target, kWidth, kHeight);

  auto* layer = new TGIS_LayerVector;
  layer->UseConfig = false;
  layer->SetName("counties");
  layer->Setup();
  layer->AddField("NAME", gisFieldTypeString, 40, 0);
  for (long t = 0; t < tiles.count; ++t) {
    const TGIS_Point d = tiles.Offset(t);
    for (const TBenchCounty& county : source.shapes) {
      TGIS_Shape* shape = layer->CreateShape(gisShapeTypePolygon);
      shape->Lock(2);
      for (const auto& part : county.parts) {
        shape->AddPart();
        for (const TGIS_Point& p : part) shape->AddPoint(GisMakePoint(p.X + d.X, p.Y + d.Y));
        vertices += static_cast<long>(part.size());
      }
      shape->Unlock();
      shape->SetField("NAME", Variant(county.name));
    }
  }
  layer->RecalcExtent();
  return layer;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const long target = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000L;
  const std::string path = argc > 3 ? argv[3] : std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The timer's quiet period is counted on a clock the driver moves.
  auto clock = std::make_shared<FixedClock>(LocalDateTime{2026, 1, 1, 12, 0, 0, 4});
  clock->Advance(1000000);
  SetClock(clock);

  long vertices = 0;
  const int split = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  TGIS_LayerVector* layer = MakeLayer(path, target, split, vertices);
  if (layer == nullptr) {
    std::fprintf(stderr, "no vertices in %s\n", path.c_str());
    return 1;
  }

  TGIS_ViewerWnd wnd;
  wnd.SetBorderStyle(bsNone);
  wnd.SetScrollBars(ssNone);
  wnd.SetBigExtentMargin(0);
  wnd.resize(kWidth, kHeight);
  // The layer takes part in incremental paints: the strip shows its shapes
  // at once (a layer without it leaves the strip to the full paint).
  layer->IncrementalPaint = true;
  wnd.Add(layer);
  TGIS_ParamsSectionVector* params = layer->GetParams();
  params->GetArea()->SetColor(0x80C0E0);
  params->GetArea()->SetPattern(bsSolid);
  params->GetArea()->SetOutlineColor(0x404040);
  params->GetArea()->SetOutlineWidth(-1);
  params->GetArea()->SetOutlineStyle(psSolid);
  params->GetLabel()->SetVisible(false);
  wnd.show();
  QApplication::processEvents();
  wnd.FullExtent();
  const double fullZoom = wnd.GetZoom();

  // Runs the paints the window has pending and returns how long they took.
  const auto pending = [] {
    const double t0 = NowMs();
    QApplication::processEvents();
    return NowMs() - t0;
  };

  std::vector<double> extentMs, firstMs, panMs, afterMs, zoomMs;
  long panIncremental = 0, panFull = 0;
  for (int r = 0; r < runs; ++r) {
    wnd.FullExtent();
    wnd.InvalidateAll();
    wnd.Update();
    extentMs.push_back(pending());

    wnd.SetZoom(fullZoom * 1.25);
    wnd.InvalidateAll();
    wnd.Update();
    firstMs.push_back(pending());

    // Alternate directions so the pan never runs into the map's edge.
    std::int32_t dx = r % 2 == 0 ? 100 : -100;
    std::int32_t dy = 0;
    const auto fullBefore = wnd.FullPaintCount();
    const auto incrementalBefore = wnd.IncrementalPaintCount();
    double t0 = NowMs();
    wnd.ScrollWindowBy(dx, dy);
    QApplication::processEvents();
    panMs.push_back(NowMs() - t0);
    panIncremental += wnd.IncrementalPaintCount() - incrementalBefore;
    panFull += wnd.FullPaintCount() - fullBefore;
    if (std::abs(dx) != 100) std::fprintf(stderr, "the pan was shortened to %d pixels\n", dx);

    clock->Advance(300);
    t0 = NowMs();
    wnd.IncrementalTimer();
    afterMs.push_back(NowMs() - t0);

    wnd.SetZoom(wnd.GetZoom() * 2);
    zoomMs.push_back(pending());
  }

  const double first = Median(firstMs);
  const double pan = Median(panMs);
  std::printf("map window %d x %d, %ld vertices, %d runs (median, wall-clock ms)\n", kWidth, kHeight, vertices, runs);
  std::printf("full paint at the full extent       %9.2f\n", Median(extentMs));
  std::printf("first full paint (zoom 1.25)        %9.2f\n", first);
  std::printf("pan of 100 pixels (incremental)     %9.2f   (%ld incremental and %ld full paints in %d pans)\n", pan,
              panIncremental, panFull, runs);
  std::printf("full paint after the pan            %9.2f\n", Median(afterMs));
  std::printf("zoom in by 2 (full paint)           %9.2f\n", Median(zoomMs));
  std::printf("ratio incremental / full            %9.3f   (goal: at most 0.25)\n", pan / first);
  if (std::getenv("BENCH_NO_LABELS") == nullptr) {
    TGIS_ParamsLabel* label = params->GetLabel();
    label->SetField("NAME");
    for (const double zoomBy : {1.0, 4.0}) {
      std::vector<double> plainMs, labelMs;
      for (int r = 0; r < runs; ++r) {
        for (const bool labels : {false, true}) {
          label->SetVisible(labels);
          wnd.FullExtent();
          if (zoomBy != 1.0) wnd.SetZoom(fullZoom * zoomBy);
          QApplication::processEvents();
          wnd.InvalidateAll();
          wnd.Update();
          (labels ? labelMs : plainMs).push_back(pending());
        }
      }
      const double pm = Median(plainMs), lm = Median(labelMs);
      // The ratio of each pair of paints, run one after the other.
      std::vector<double> pairs;
      for (std::size_t i = 0; i < plainMs.size(); ++i)
        if (plainMs[i] > 0) pairs.push_back(labelMs[i] / plainMs[i]);
      std::sort(pairs.begin(), pairs.end());
      std::printf("full paint %s: labelled %9.2f, unlabelled %9.2f: ratio %.2f [%.2f, %.2f] (goal <= 1.5)\n",
                  zoomBy == 1.0 ? "at the full extent" : "zoomed in by 4   ", lm, pm, pm > 0 ? lm / pm : 0.0,
                  pairs.empty() ? 0.0 : pairs.front(), pairs.empty() ? 0.0 : pairs.back());
    }
    label->SetVisible(false);
  }
  SetClock(nullptr);
  return 0;
}
