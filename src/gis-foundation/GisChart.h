#pragma once
// Chart glyphs: a small pie or bar chart of a few attribute values, drawn at a
// shape's label point.
//
// Values: [0] the minimum and [1] the maximum of the chart's scale, [2]
// onwards the chart values, of which at most 8 are drawn; a value of 8.5e307
// or more means no value (empty items are stored as 1.7e308). Chart value k
// is filled with colour k of GisChartColor, and an item that draws nothing
// still uses up its colour.
//
// The glyph is worked out first as plain geometry (GisChartGeometry), which
// DrawChart then draws on a surface.
#include <cstdint>
#include <span>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"

class TGIS_GDI;

// Pie 0, bar 1 (the values of TGIS_ChartStyle); other styles draw nothing.
constexpr std::uint8_t GIS_CHART_PIE = 0;
constexpr std::uint8_t GIS_CHART_BAR = 1;

// Items of 8.5e307 and more mean no value (the chart parameters store an
// empty item as GIS_CHART_NO_VALUE, which lies above).
constexpr double GIS_CHART_NO_VALUE_FROM = 8.5e307;
// Chart values drawn at most.
constexpr int GIS_CHART_MAX_VALUES = 8;

// The fill colour of chart value k (0 to 7): red, lime, blue, fuchsia, aqua,
// green, white, black (stored non-black).
TColor GisChartColor(int k);

// One pie slice: the pie's box, and the slice from the radial through
// (X1, Y1) counter-clockwise to the radial through (X2, Y2).
struct TGIS_ChartSlice {
  TColor Color = 0;
  TRect Box;
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
  std::int32_t X2 = 0;
  std::int32_t Y2 = 0;
};

// One bar: the corners (L, top), (L + w, top), (L + w, baseline), (L, baseline).
struct TGIS_ChartBar {
  TColor Color = 0;
  TPoint Corners[4];
};

struct TGIS_ChartGlyph {
  std::vector<TGIS_ChartSlice> Slices;
  // Bar charts: the baseline from (BaselineX1, Baseline) to (BaselineX2, Baseline).
  bool HasBaseline = false;
  std::int32_t BaselineX1 = 0;
  std::int32_t BaselineX2 = 0;
  std::int32_t Baseline = 0;
  // Bars are outlined with the black pen only when wider than 3 pixels.
  bool BarsOutlined = false;
  std::int32_t Gap = 0;
  std::int32_t BarWidth = 0;
  std::vector<TGIS_ChartBar> Bars;
};

// The glyph centred on (X, Y) with the given width and height in pixels.
TGIS_ChartGlyph GisChartGeometry(int x, int y, int size, std::uint8_t style, std::span<const double> values);

// Draws the glyph on the surface. Nothing with fewer than 3 values. Leaves the
// brush solid and the pen black (non-black), 1 pixel wide.
void DrawChart(TGIS_GDI* gdi, const TPoint& point, int size, std::uint8_t style, std::span<const double> values);
