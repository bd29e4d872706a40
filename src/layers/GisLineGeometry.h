#pragma once
// Geometry shared by the drawing of arcs and polygons: clipping a part's
// point sequence against a rectangle, thinning a part to the screen points
// worth drawing, and aligning hatch and bitmap patterns to a shape so that
// they do not crawl when the map is panned.
#include <cstdint>
#include <functional>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"

class IGIS_LayerViewer;
class TGIS_GDI;
class TGIS_Shape;

// The points a clipping emits for one part. Prepare sizes it for a part and
// empties it; it grows further when a part emits more, because a segment
// starting beyond a corner of the rectangle can emit three points.
struct TGIS_ClipList {
  std::vector<TGIS_Point> Points;
  std::int32_t Count = 0;

  void Prepare(std::int32_t partPoints);
  void Add(const TGIS_Point& p);
  const TGIS_Point& operator[](std::int32_t index) const { return Points[static_cast<std::size_t>(index)]; }
};

// Liang-Barsky clipping of the segment P0-P1 against the rectangle. Besides
// the visible piece it emits the corners the line passes outside of, so that
// the output of a ring runs along the border where the ring is outside.
void GisClipPartSegment(const TGIS_Point& p0, const TGIS_Point& p1, const TGIS_Extent& clip, TGIS_ClipList& out);
// Clips a part: the degenerate segment P0-P0 (P0 when inside), then every
// segment in order, appending to Out (which the caller prepares).
void GisClipPoints(const std::vector<TGIS_Point>& points, const TGIS_Extent& clip, TGIS_ClipList& out);
// The same over a part of a shape as GetPoint returns it.
void GisClipPart(TGIS_Shape& shape, std::int32_t part, const TGIS_Extent& clip, TGIS_ClipList& out);

// The most screen points one part may draw in a single call to the surface.
std::int32_t GisPointLimit();

// Thins Count points (Point(i) gives the i-th, in map units) to screen
// points written into Buffer from index Start (the buffer grows when too
// small). The first and last point are kept; another point only when the
// Manhattan distance of its screen point from the last kept one exceeds the
// threshold. While the part keeps Limit points or more, the threshold is
// raised by 1 and the part thinned again. Returns the number of points kept.
std::int32_t GisThinPoints(IGIS_LayerViewer& viewer, const std::function<TGIS_Point(std::int32_t)>& point,
                           std::int32_t count, std::vector<TPoint>& buffer, std::int32_t start,
                           std::int32_t threshold, std::int32_t limit = GisPointLimit());
// The same over an array of Count points.
std::int32_t GisThinPoints(IGIS_LayerViewer& viewer, const TGIS_Point* points, std::int32_t count,
                           std::vector<TPoint>& buffer, std::int32_t start, std::int32_t threshold,
                           std::int32_t limit = GisPointLimit());
// The same over a part of a shape, into the viewer's screen-point buffer.
std::int32_t GisThinPart(TGIS_Shape& shape, std::int32_t part, std::int32_t start, std::int32_t threshold,
                         std::int32_t limit = GisPointLimit());

// The brush origin of a pattern W x H pixels for a shape whose visible
// extent's top-left corner is at screen position (X, Y): each coordinate
// modulo the pattern size, rounded to a pixel, less the size when negative.
TPoint GisPatternOrigin(double x, double y, std::int32_t w, std::int32_t h);
// Sets the surface's brush origin for the shape (hatches: 8 x 8; bitmaps:
// their size).
void GisAlignPattern(TGIS_GDI& gdi, TGIS_Shape& shape, std::int32_t w, std::int32_t h);
