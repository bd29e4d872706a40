// Drawing through TGIS_GDI against bare QPainter: 100,000 filled and outlined
// polygons of 50 vertices into a 1920 x 1080 image, in one style and in a
// style that changes per polygon. The wrapper should add under 10%: compare
// the times of each GisGdi benchmark with its BareQPainter twin.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include <vector>

#include "Canvas.h"
#include "GisGDI.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPolygons = 100000;
constexpr int kVertices = 50;

// Star-shaped polygons of random radii scattered over the image.
const std::vector<TPoint>& Polygons() {
  static const std::vector<TPoint> points = [] {
    std::mt19937 random(20240607);
    std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), size(6, 40), jitter(0.6, 1.0);
    std::vector<TPoint> all;
    all.reserve(static_cast<std::size_t>(kPolygons) * kVertices);
    for (int p = 0; p < kPolygons; ++p) {
      const double x = cx(random), y = cy(random), r = size(random);
      for (int v = 0; v < kVertices; ++v) {
        const double a = 2 * M_PI * v / kVertices;
        const double k = r * jitter(random);
        all.push_back(TPoint{static_cast<std::int32_t>(std::lrint(x + k * std::cos(a))),
                             static_cast<std::int32_t>(std::lrint(y + k * std::sin(a)))});
      }
    }
    return all;
  }();
  return points;
}

constexpr TColor kColors[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x008000, 0x808080, 0x010101};

QColor QtColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void BareQPainter(benchmark::State& state, bool varying) {
  CanvasEnsureApplication();
  const auto& points = Polygons();
  std::vector<QPoint> q(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) q[i] = QPoint(points[i].X, points[i].Y);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QtColor(0x010101), 0));
    painter.setBrush(QBrush(QtColor(0x00FF00)));
    for (int p = 0; p < kPolygons; ++p) {
      if (varying) {
        painter.setPen(QPen(QtColor(kColors[p % 8]), 0));
        painter.setBrush(QBrush(QtColor(kColors[(p + 3) % 8])));
      }
      painter.drawPolygon(&q[static_cast<std::size_t>(p) * kVertices], kVertices, Qt::OddEvenFill);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kPolygons);
}

void GisGdi(benchmark::State& state, bool varying) {
  CanvasEnsureApplication();
  const auto& points = Polygons();
  TGIS_Bitmap bitmap;
  bitmap.Assign(QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied));
  for (auto _ : state) {
    bitmap.Image().fill(Qt::white);
    auto gdi = TGIS_GDI::CreateOnBitmap(bitmap);
    gdi->Pen().SetColor(0x010101);
    gdi->PrepareBrush(0x00FF00, nullptr, bsSolid);
    for (int p = 0; p < kPolygons; ++p) {
      if (varying) {
        gdi->Pen().SetColor(kColors[p % 8]);
        gdi->PrepareBrush(kColors[(p + 3) % 8], nullptr, bsSolid);
      }
      gdi->Polygon(&points[static_cast<std::size_t>(p) * kVertices], kVertices);
    }
    gdi.reset();
    benchmark::DoNotOptimize(bitmap.Image().constBits());
  }
  state.SetItemsProcessed(state.iterations() * kPolygons);
}

void BM_Polygons_OneStyle_BareQPainter(benchmark::State& state) { BareQPainter(state, false); }
void BM_Polygons_OneStyle_GisGdi(benchmark::State& state) { GisGdi(state, false); }
void BM_Polygons_StylePerShape_BareQPainter(benchmark::State& state) { BareQPainter(state, true); }
void BM_Polygons_StylePerShape_GisGdi(benchmark::State& state) { GisGdi(state, true); }

}  // namespace

BENCHMARK(BM_Polygons_OneStyle_BareQPainter)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Polygons_OneStyle_GisGdi)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Polygons_StylePerShape_BareQPainter)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Polygons_StylePerShape_GisGdi)->Unit(benchmark::kMillisecond)->MinTime(3);
