/*
 * Builds a small pie or bar chart as plain geometry and then paints it through the GDI surface.
 * DrawChart passes the values to GisChartGeometry, which drops the two scale entries and caps the
 * chart items at the colour table's length. PieGeometry or BarGeometry then fills a
 * TGIS_ChartGlyph with slices or bars. DrawChart sets a solid brush and a one-pixel pen, then
 * issues one Pie call per slice, or a baseline and one polygon per bar. Item k takes colour k
 * whether or not the items before it drew.
 */
#include "GisDefs.h"
#include "GisChart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "GisGDI.h"

namespace {

// Written as hex with red in the low byte, so 0x0000FF is red and 0xFF0000 is blue; the table is
// indexed by chart item.
constexpr TColor kColors[GIS_CHART_MAX_VALUES] = {
    0x0000FF,  // red
    0x00FF00,  // lime
    0xFF0000,  // blue
    0xFF00FF,  // fuchsia
    0xFFFF00,  // aqua
    0x008000,  // green
    0xFFFFFF,  // white
    0x010101,  // black, kept non-black
};

// The values come from attribute data: an absurd one must not turn into an
// undefined conversion.
std::int32_t Round(double v) { return GisRoundClamped(v); }

// Only positive values below the no-value mark count for a pie; zero, negatives and empty items
// add nothing to the total and draw nothing.
bool Drawable(double v) { return v > 0 && v < GIS_CHART_NO_VALUE_FROM; }

void PieGeometry(int x, int y, int size, std::span<const double> chart, TGIS_ChartGlyph& g) {
  double total = 0;
  for (double v : chart)
    if (Drawable(v)) total += v;
  // With nothing drawable there are no slices, and this return also keeps the division by total
  // from dividing by zero.
  if (total == 0) return;

  const int half = size / 2;
  const TRect box{x - half, y - half, x + half, y + half};
  // Gives a point at distance size from the centre along angle a, which is twice the pie's radius;
  // only its direction from the centre matters to a slice.
  auto radial = [&](double a) {
    return TPoint{Round(x + static_cast<double>(Round(size * std::cos(a)))),
                  Round(y + static_cast<double>(Round(size * std::sin(a))))};
  };
  double angle = -std::numbers::pi / 2;  // straight up; angles grow clockwise on the screen
  const TPoint first = radial(angle);
  TPoint previous = first;
  // last is the index of the last item, drawable or not; when that item draws nothing, the final
  // drawn slice ends on its own rounded angle.
  const int last = static_cast<int>(chart.size()) - 1;
  for (int k = 0; k <= last; ++k) {
    const double v = chart[static_cast<std::size_t>(k)];
    if (!Drawable(v)) continue;
    const double share = v / total;
    const double end = angle + share * 2 * std::numbers::pi;
    // The last slice closes the pie exactly.
    const TPoint p = k == last ? first : radial(end);
    // A slice whose rounded end equals its start is skipped without advancing the angle, so its
    // share passes to the following slices. A share of 0.5 or more is kept anyway, since a single
    // item of share 1 ends exactly where it starts and must still draw the whole disc.
    if (p.X != previous.X || p.Y != previous.Y || share >= 0.5) {
      g.Slices.push_back({kColors[k], box, p.X, p.Y, previous.X, previous.Y});
      angle = end;
      previous = p;
    }
  }
}

void BarGeometry(int x, int y, int size, double minimum, double maximum, std::span<const double> chart,
                 TGIS_ChartGlyph& g) {
  int n = 0;
  for (double v : chart) {
    // Scale widening counts items whose magnitude is below the no-value mark. A positive value
    // above the maximum raises it, and a value at or under zero below the minimum lowers it.
    if (!(std::fabs(v) < GIS_CHART_NO_VALUE_FROM)) continue;
    if (v > 0 && v > maximum) maximum = v;
    if (v <= 0 && v < minimum) minimum = v;
    ++n;
  }
  // The range spans the part below zero and the part above it; for example, min -50 and max 50
  // give 100.
  const double range = std::fabs(minimum) + maximum;
  if (range == 0 || n == 0) return;

  const int half = size / 2;
  // For size 40 and 2 items, Gap = round(40 / 2 / 5) = 4 and BarWidth = round(20 - 4) = 16, so
  // each bar's slot is 20 pixels.
  g.Gap = Round(static_cast<double>(size) / n / 5);
  g.BarWidth = Round(static_cast<double>(size) / n - g.Gap);
  const int left = x - half;
  // The baseline is the box bottom raised by the negative part of the scale. For size 40, min 0
  // gives y + 20, and min -50 with range 100 gives y + 20 - 20 = y.
  g.Baseline = Round(static_cast<double>(y) + half + Round(minimum / range * size));
  g.HasBaseline = true;
  g.BaselineX1 = x - half - g.Gap;
  g.BaselineX2 = x + half + g.Gap;
  g.BarsOutlined = g.BarWidth > 3;

  int j = 0;
  for (std::size_t k = 0; k < chart.size(); ++k) {
    const double v = chart[k];
    if (!(v < GIS_CHART_NO_VALUE_FROM)) continue;
    // Bars rise from the baseline by v / range of size, and a negative v puts the top below the
    // baseline; for v 50, range 100 and size 40, top = baseline - 20.
    const std::int32_t top = Round(static_cast<double>(g.Baseline) - Round(v / range * size));
    // j counts the bars placed, so the horizontal slot advances only for drawn items while the
    // colour follows item index k.
    const std::int32_t l = Round(static_cast<double>(left) + static_cast<double>(j) * (g.BarWidth + g.Gap));
    const std::int32_t r = Round(static_cast<double>(l) + g.BarWidth);
    g.Bars.push_back({kColors[k], {{l, top}, {r, top}, {r, g.Baseline}, {l, g.Baseline}}});
    ++j;
  }
}

}  // namespace

// An index outside 0 to 7 gives 0.
TColor GisChartColor(int k) { return k >= 0 && k < GIS_CHART_MAX_VALUES ? kColors[k] : 0; }

TGIS_ChartGlyph GisChartGeometry(int x, int y, int size, std::uint8_t style, std::span<const double> values) {
  TGIS_ChartGlyph g;
  // Fewer than three entries leave no chart item after the minimum and maximum, so the empty glyph
  // is returned.
  if (values.size() < 3) return g;
  const auto chart = values.subspan(2, std::min<std::size_t>(values.size() - 2, GIS_CHART_MAX_VALUES));
  if (style == GIS_CHART_PIE)
    PieGeometry(x, y, size, chart, g);
  else if (style == GIS_CHART_BAR)
    BarGeometry(x, y, size, values[0], values[1], chart, g);
  return g;
}

void DrawChart(TGIS_GDI* gdi, const TPoint& point, int size, std::uint8_t style, std::span<const double> values) {
  if (!gdi || values.size() < 3) return;
  // Unknown styles return before the pen and brush are touched.
  if (style != GIS_CHART_PIE && style != GIS_CHART_BAR) return;
  const TGIS_ChartGlyph g = GisChartGeometry(point.X, point.Y, size, style, values);

  gdi->Brush().SetStyle(bsSolid);
  // The outline is black stored as 1 in each channel, the same value as the colour table's last
  // entry.
  gdi->Pen().SetColor(0x010101);
  gdi->Pen().SetWidth(1);
  gdi->Pen().SetStyle(psSolid);

  for (const TGIS_ChartSlice& s : g.Slices) {
    gdi->Brush().SetColor(s.Color);
    gdi->Pie(s.Box.Left, s.Box.Top, s.Box.Right, s.Box.Bottom, s.X1, s.Y1, s.X2, s.Y2);
  }

  if (g.HasBaseline) {
    const TPoint line[2] = {{g.BaselineX1, g.Baseline}, {g.BaselineX2, g.Baseline}};
    gdi->Polyline(line, 2);
    // Bars 3 pixels wide or less are filled with a clear pen, so only the fill shows.
    gdi->Pen().SetStyle(g.BarsOutlined ? psSolid : psClear);
    for (const TGIS_ChartBar& b : g.Bars) {
      gdi->Brush().SetColor(b.Color);
      gdi->Polygon(b.Corners, 4);
    }
  }
}
