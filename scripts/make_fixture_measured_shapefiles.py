#!/usr/bin/python3
"""Writes shapefiles whose records carry Z and M values, through GDAL.

Run by hand when a set must change, with Debian's python3-gdal:
    /usr/bin/python3 scripts/make_fixture_measured_shapefiles.py \
        tests/fixtures/shp-oracle tests/fixtures/shp-zm
The first folder holds the sets they are made from (storms_xyz_feature,
baltim, baltim_multi, sids); the attribute tables are copied as GDAL writes
them. Every Z and M value differs from its neighbours, so that a value kept
at the wrong vertex shows.

storms_measured.shp  PolyLineM (23): each storm track, M = the pressure (the
                     Z of storms_xyz_feature).
baltim_zm.shp        PointZ with M (11): Z = PRICE, M = NROOM + STATION / 1000.
baltim_multi_m.shp   MultiPointM (28): M = PRICE + STATION / 1000.
sids_zm.shp          PolygonZ with M (15): Z = the vertex's place in its
                     county (0, 1, 2, ... over all rings; a ring's closing
                     vertex repeats its first one's), M = the county's place
                     in the file + that place / 10000.
"""
import os
import sys

from osgeo import gdal, ogr

gdal.UseExceptions()


def copy_fields(src_layer, dst_layer):
    defn = src_layer.GetLayerDefn()
    for i in range(defn.GetFieldCount()):
        dst_layer.CreateField(defn.GetFieldDefn(i))


def write(src_path, dst_path, shpt, geometry_of):
    src = ogr.Open(src_path)
    src_layer = src.GetLayer()
    drv = ogr.GetDriverByName("ESRI Shapefile")
    if os.path.exists(dst_path):
        drv.DeleteDataSource(dst_path)
    dst = drv.CreateDataSource(dst_path)
    dst_layer = dst.CreateLayer(os.path.splitext(os.path.basename(dst_path))[0], options=["SHPT=" + shpt])
    copy_fields(src_layer, dst_layer)
    for index, feature in enumerate(src_layer):
        out = ogr.Feature(dst_layer.GetLayerDefn())
        for i in range(feature.GetFieldCount()):
            out.SetField(i, feature.GetField(i))
        out.SetGeometry(geometry_of(index, feature, feature.GetGeometryRef()))
        dst_layer.CreateFeature(out)
    dst = None
    src = None


def storms_measured(index, feature, g):
    line = ogr.Geometry(ogr.wkbLineStringM)
    for i in range(g.GetPointCount()):
        line.AddPointM(g.GetX(i), g.GetY(i), g.GetZ(i))
    return line


def baltim_zm(index, feature, g):
    p = ogr.Geometry(ogr.wkbPointZM)
    p.AddPointZM(g.GetX(), g.GetY(), feature.GetField("PRICE"),
                 feature.GetField("NROOM") + feature.GetField("STATION") / 1000.0)
    return p


def baltim_multi_m(index, feature, g):
    multi = ogr.Geometry(ogr.wkbMultiPointM)
    for k in range(g.GetGeometryCount()):
        q = g.GetGeometryRef(k)
        p = ogr.Geometry(ogr.wkbPointM)
        p.AddPointM(q.GetX(), q.GetY(), feature.GetField("PRICE") + feature.GetField("STATION") / 1000.0)
        multi.AddGeometry(p)
    return multi


def sids_zm(index, feature, g):
    polygons = [g] if g.GetGeometryType() == ogr.wkbPolygon else [g.GetGeometryRef(k) for k in
                                                                   range(g.GetGeometryCount())]
    out = ogr.Geometry(ogr.wkbMultiPolygonZM)
    place = 0
    for polygon in polygons:
        outp = ogr.Geometry(ogr.wkbPolygonZM)
        for r in range(polygon.GetGeometryCount()):
            ring = polygon.GetGeometryRef(r)
            outr = ogr.Geometry(ogr.wkbLinearRing)
            n = ring.GetPointCount()
            closed = n > 1 and ring.GetX(0) == ring.GetX(n - 1) and ring.GetY(0) == ring.GetY(n - 1)
            first = place
            for i in range(n):
                # The closing point repeats the first, its values too.
                at = first if closed and i == n - 1 else place
                outr.AddPointZM(ring.GetX(i), ring.GetY(i), float(at), index + at / 10000.0)
                place += 1
            outp.AddGeometry(outr)
        out.AddGeometry(outp)
    return out


def main():
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    write(os.path.join(src, "storms_xyz_feature.shp"), os.path.join(dst, "storms_measured.shp"), "ARCM",
          storms_measured)
    write(os.path.join(src, "baltim.shp"), os.path.join(dst, "baltim_zm.shp"), "POINTZM", baltim_zm)
    write(os.path.join(src, "baltim_multi.shp"), os.path.join(dst, "baltim_multi_m.shp"), "MULTIPOINTM",
          baltim_multi_m)
    write(os.path.join(src, "sids.shp"), os.path.join(dst, "sids_zm.shp"), "POLYGONZM", sids_zm)


if __name__ == "__main__":
    main()
