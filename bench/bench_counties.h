#pragma once
// The large layer of the drawing benches: the sids counties read once, then
// copied in a grid of tiles (2% apart) about as wide, in pixels, as the
// picture they are drawn into, until the copies hold the vertices asked for.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisShape.h"
#include "Variant.h"

struct TBenchCounty {
  std::vector<std::vector<TGIS_Point>> parts;
  std::string name;
};

struct TBenchCounties {
  std::vector<TBenchCounty> shapes;
  long vertices = 0;
  TGIS_Extent extent = GisEmptyExtent();
};

// Every shape of the shapefile with its rings and its NAME.
inline TBenchCounties ReadBenchCounties(const std::string& path) {
  TBenchCounties out;
  TGIS_LayerSHP shp;
  shp.UseConfig = false;
  shp.SetPath(path);
  shp.Open();
  for (TGIS_Shape* s = shp.FindFirst(GisWorldExtent()); s != nullptr; s = shp.FindNext()) {
    TBenchCounty county;
    for (std::int32_t p = 0; p < s->GetNumParts(); ++p) {
      std::vector<TGIS_Point> ring;
      for (std::int32_t i = 0; i < s->GetPartSize(p); ++i) ring.push_back(s->GetPoint(p, i));
      out.vertices += static_cast<long>(ring.size());
      county.parts.push_back(std::move(ring));
    }
    Variant name;
    s->GetField("NAME", name);
    county.name = name.IsEmpty() || name.IsNull() ? std::string() : name.ToString();
    out.extent = GisExtentUnion(out.extent, s->GetExtent());
    out.shapes.push_back(std::move(county));
  }
  return out;
}

// Where each copy goes: copy t is shifted by Offset(t).
struct TBenchTiles {
  long count = 0;
  long cols = 1;
  double width = 0;
  double height = 0;
  TGIS_Point Offset(long t) const {
    return GisMakePoint(static_cast<double>(t % cols) * width * 1.02, static_cast<double>(t / cols) * height * 1.02);
  }
};

// The grid of copies holding at least target vertices, shaped for a picture
// of pixelWidth x pixelHeight. Counties without vertices give no copies.
inline TBenchTiles BenchTilesFor(const TBenchCounties& counties, long target, int pixelWidth, int pixelHeight) {
  TBenchTiles tiles;
  if (counties.vertices == 0) return tiles;
  tiles.count = (target + counties.vertices - 1) / counties.vertices;
  tiles.width = counties.extent.XMax - counties.extent.XMin;
  tiles.height = counties.extent.YMax - counties.extent.YMin;
  tiles.cols = std::max(1L, std::lround(std::sqrt(static_cast<double>(tiles.count) * pixelWidth / pixelHeight *
                                                  tiles.height / tiles.width)));
  return tiles;
}

// The same counties with every edge split into `pieces` equal ones (the
// points between lie on the edge), so that each shape has as many times the
// vertices: detailed polygons with the same outlines and names.
inline TBenchCounties SplitBenchEdges(const TBenchCounties& counties, int pieces) {
  if (pieces <= 1) return counties;
  TBenchCounties out;
  out.extent = counties.extent;
  for (const TBenchCounty& c : counties.shapes) {
    TBenchCounty d;
    d.name = c.name;
    for (const auto& ring : c.parts) {
      std::vector<TGIS_Point> r;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        r.push_back(ring[i]);
        if (i + 1 == ring.size()) break;
        const TGIS_Point& a = ring[i];
        const TGIS_Point& b = ring[i + 1];
        for (int k = 1; k < pieces; ++k) {
          const double t = static_cast<double>(k) / pieces;
          r.push_back(GisMakePoint(a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t));
        }
      }
      out.vertices += static_cast<long>(r.size());
      d.parts.push_back(std::move(r));
    }
    out.shapes.push_back(std::move(d));
  }
  return out;
}
