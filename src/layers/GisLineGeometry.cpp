#include "GisLineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "GisGDI.h"
#include "GisLayerViewer.h"
#include "GisShape.h"

namespace {

// A zero step along an axis is replaced by a tiny one pointing away from the
// lower border, so that points lying exactly on a border are treated the same
// whether the segment is axis-parallel or not.
constexpr double kTinyStep = 1e-30;

// Drawing surfaces here take any number of points per call; the bound only
// keeps one call from growing without limit.
constexpr std::int32_t kPointLimit = 1 << 27;

}  // namespace

void TGIS_ClipList::Prepare(std::int32_t partPoints) {
  Points.resize(static_cast<std::size_t>(std::max(partPoints, 0)) * 2);
  Count = 0;
}

void TGIS_ClipList::Add(const TGIS_Point& p) {
  if (static_cast<std::size_t>(Count) >= Points.size()) Points.resize(Points.size() * 2 + 4);
  Points[static_cast<std::size_t>(Count)] = p;
  ++Count;
}

void GisClipPartSegment(const TGIS_Point& p0, const TGIS_Point& p1, const TGIS_Extent& clip, TGIS_ClipList& out) {
  const double x0 = p0.X, y0 = p0.Y, x1 = p1.X, y1 = p1.Y;
  double dx = x1 - x0;
  if (dx == 0) dx = x0 > clip.XMin ? -kTinyStep : kTinyStep;
  double dy = y1 - y0;
  if (dy == 0) dy = y0 > clip.YMin ? -kTinyStep : kTinyStep;

  double xin, xout, yin, yout;
  if (dx > 0) {
    xin = clip.XMin;
    xout = clip.XMax;
  } else {
    xin = clip.XMax;
    xout = clip.XMin;
  }
  if (dy > 0) {
    yin = clip.YMin;
    yout = clip.YMax;
  } else {
    yin = clip.YMax;
    yout = clip.YMin;
  }

  const double txin = (xin - x0) / dx;
  const double tyin = (yin - y0) / dy;
  const double tin1 = std::min(txin, tyin);
  const double tin2 = std::max(txin, tyin);

  if (tin1 > 1) return;
  if (tin1 > 0) out.Add({xin, yin});

  if (tin2 > 1) return;
  const double txout = (xout - x0) / dx;
  const double tyout = (yout - y0) / dy;
  const double tout1 = std::min(txout, tyout);

  if (tin2 <= 0 && tout1 <= 0) return;

  if (tin2 > tout1) {
    // Passing outside a corner: the corner keeps the output on the border.
    if (txin > tyin)
      out.Add({xin, yout});
    else
      out.Add({xout, yin});
    return;
  }

  if (tin2 > 0) {
    if (txin > tyin)
      out.Add({xin, y0 + txin * dy});
    else
      out.Add({x0 + tyin * dx, yin});
  }
  if (tout1 < 1) {
    if (txout >= tyout)
      out.Add({x0 + tyout * dx, yout});
    else
      out.Add({xout, y0 + txout * dy});
  } else {
    out.Add({x1, y1});
  }
}

void GisClipPoints(const std::vector<TGIS_Point>& points, const TGIS_Extent& clip, TGIS_ClipList& out) {
  if (points.empty()) return;
  GisClipPartSegment(points[0], points[0], clip, out);
  for (std::size_t k = 1; k < points.size(); ++k) GisClipPartSegment(points[k - 1], points[k], clip, out);
}

void GisClipPart(TGIS_Shape& shape, std::int32_t part, const TGIS_Extent& clip, TGIS_ClipList& out) {
  const std::int32_t n = shape.GetPartSize(part);
  if (n <= 0) return;
  TGIS_Point prev = shape.GetPoint(part, 0);
  GisClipPartSegment(prev, prev, clip, out);
  for (std::int32_t k = 1; k < n; ++k) {
    const TGIS_Point p = shape.GetPoint(part, k);
    GisClipPartSegment(prev, p, clip, out);
    prev = p;
  }
}

std::int32_t GisPointLimit() { return kPointLimit; }

namespace {

// The thinning over any source of map points (a callback, or an array read
// directly, which spares a call per point). MapAll(out) puts the pixels of
// all the points into out, as the viewer's MapToScreen gives them.
template <typename PointAt, typename MapAll>
std::int32_t ThinPoints(IGIS_LayerViewer& viewer, const PointAt& point, const MapAll& mapAll, std::int32_t count,
                        std::vector<TPoint>& buffer, std::int32_t start, std::int32_t threshold, std::int32_t limit) {
  if (count <= 0) return 0;
  start = std::max(start, 0);
  const std::size_t need = static_cast<std::size_t>(start) + static_cast<std::size_t>(count);
  if (buffer.size() < need) buffer.resize(need);
  // First and last are always kept, so a limit below 3 could never be met.
  limit = std::max(limit, 3);

  // Drawing thins with threshold 0 and parts below the limit: a point is
  // dropped only when it falls on the pixel of the last one kept, and the
  // part is never thinned again. The comparison of the two pixels gives the
  // same points as the distance test, at a fraction of its cost per point.
  // The points are converted in one go and then thinned in place (a point
  // kept never moves ahead of where it came from).
  if (threshold <= 0 && count < limit) {
    TPoint* out = buffer.data() + start;
    mapAll(out);
    if (count == 1 || threshold < 0) return count;
    TPoint last = out[0];
    std::int32_t kept = 1;
    for (std::int32_t i = 1; i < count - 1; ++i) {
      const TPoint s = out[i];
      if (s.X == last.X && s.Y == last.Y) continue;
      out[kept++] = s;
      last = s;
    }
    out[kept++] = out[count - 1];
    return kept;
  }

  // The first pass thins as it converts, straight into the buffer; only a
  // part that keeps the limit or more is thinned again, from its screen
  // points kept aside.
  std::int32_t kept = 0;
  TPoint last{};
  std::int64_t smallestKept = INT64_MAX;
  std::vector<TPoint> screen;
  const bool mayRepeat = count >= limit;
  if (mayRepeat) screen.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const TPoint s = viewer.MapToScreen(point(i));
    if (mayRepeat) screen[static_cast<std::size_t>(i)] = s;
    if (i != 0 && i != count - 1) {
      const std::int64_t d = std::llabs(static_cast<std::int64_t>(s.X) - last.X) +
                             std::llabs(static_cast<std::int64_t>(s.Y) - last.Y);
      if (d <= threshold) continue;
      smallestKept = std::min(smallestKept, d);
    }
    buffer[static_cast<std::size_t>(start + kept)] = s;
    ++kept;
    last = s;
  }
  if (kept < limit || smallestKept == INT64_MAX) return kept;

  // Raising the threshold one by one changes nothing until it reaches the
  // smallest distance that kept a point, so each pass jumps there: the result
  // is the same, and far-apart points (screen coordinates are clamped, so
  // distances reach 2^33) cannot make the loop run for ever or overflow.
  std::int64_t t = smallestKept;
  for (;;) {
    kept = 0;
    smallestKept = INT64_MAX;
    for (std::int32_t i = 0; i < count; ++i) {
      const TPoint& s = screen[static_cast<std::size_t>(i)];
      if (i != 0 && i != count - 1) {
        const std::int64_t d = std::llabs(static_cast<std::int64_t>(s.X) - last.X) +
                               std::llabs(static_cast<std::int64_t>(s.Y) - last.Y);
        if (d <= t) continue;
        smallestKept = std::min(smallestKept, d);
      }
      buffer[static_cast<std::size_t>(start + kept)] = s;
      ++kept;
      last = s;
    }
    if (kept < limit || smallestKept == INT64_MAX) return kept;
    t = smallestKept;
  }
}

}  // namespace

std::int32_t GisThinPoints(IGIS_LayerViewer& viewer, const std::function<TGIS_Point(std::int32_t)>& point,
                           std::int32_t count, std::vector<TPoint>& buffer, std::int32_t start,
                           std::int32_t threshold, std::int32_t limit) {
  const auto mapAll = [&](TPoint* out) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = viewer.MapToScreen(point(i));
  };
  return ThinPoints(viewer, point, mapAll, count, buffer, start, threshold, limit);
}

std::int32_t GisThinPoints(IGIS_LayerViewer& viewer, const TGIS_Point* points, std::int32_t count,
                           std::vector<TPoint>& buffer, std::int32_t start, std::int32_t threshold,
                           std::int32_t limit) {
  return ThinPoints(
      viewer, [points](std::int32_t i) -> const TGIS_Point& { return points[i]; },
      [&](TPoint* out) { viewer.MapToScreenPoints(points, count, out); }, count, buffer, start, threshold, limit);
}

std::int32_t GisThinPart(TGIS_Shape& shape, std::int32_t part, std::int32_t start, std::int32_t threshold,
                         std::int32_t limit) {
  IGIS_LayerViewer* viewer = shape.GetViewer();
  if (!viewer) return 0;
  // The viewer's map points, kept from part to part so that their room is
  // not allocated for each.
  std::vector<TGIS_Point>& points = viewer->MapPointsBuffer();
  shape.GetPartPoints(part, points);
  return GisThinPoints(*viewer, points.data(), static_cast<std::int32_t>(points.size()), viewer->ScreenPointsBuffer(),
                       start, threshold, limit);
}

TPoint GisPatternOrigin(double x, double y, std::int32_t w, std::int32_t h) {
  auto axis = [](double v, std::int32_t size) -> std::int32_t {
    if (size <= 0) return 0;
    const double r = v - std::trunc(v / size) * size;
    std::int32_t o = static_cast<std::int32_t>(std::nearbyint(r));
    if (v < 0) o -= size;
    return o;
  };
  return {axis(x, w), axis(y, h)};
}

void GisAlignPattern(TGIS_GDI& gdi, TGIS_Shape& shape, std::int32_t w, std::int32_t h) {
  IGIS_LayerViewer* viewer = shape.GetViewer();
  if (!viewer) return;
  const TGIS_Extent e = shape.GetVisibleExtent();
  double x = 0, y = 0;
  viewer->MapToScreenFloat({e.XMin, e.YMax}, x, y);
  const TPoint o = GisPatternOrigin(x, y, w, h);
  gdi.SetBrushOrigin(o.X, o.Y);
}
