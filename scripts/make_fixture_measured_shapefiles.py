#!/usr/bin/python3
"""Writes shapefiles whose records carry Z and M values, through GDAL.

Run by hand when a set must change, with Debian's python3-gdal:
    /usr/bin/python3 scripts/make_fixture_measured_shapefiles.py \
        tests/fixtures/shp-oracle tests/fixtures/shp-zm
The first folder holds the sets the first four are made from
(storms_xyz_feature, baltim, baltim_multi, sids); the attribute tables are
copied as GDAL writes them. Every Z and M value differs from its neighbours, so that a value kept
at the wrong vertex shows.

storms_measured.shp  PolyLineM (23): each storm track, M = the pressure (the
                     Z of storms_xyz_feature).
baltim_zm.shp        PointZ with M (11): Z = PRICE, M = NROOM + STATION / 1000.
baltim_multi_m.shp   MultiPointM (28): M = PRICE + STATION / 1000.
sids_zm.shp          PolygonZ with M (15): Z = the vertex's place in its
                     county (0, 1, 2, ... over all rings; a ring's closing
                     vertex has a place of its own, as a measure along the
                     ring's outline would), M = the county's place in the
                     file + that place / 10000.

Made from nothing, each to show a point whose X,Y repeats in its record
keep its own values when other points or parts go:
repeated_nodes_z.shp PolyLineZ (13) without M: record 1 of three parts, the
                     second and third starting at one X,Y (Z 22 and 23);
                     record 2 of two parts starting at one node (Z 32 and
                     33); record 3 a line that visits one X,Y twice (Z 11
                     and 13).
repeated_point_z.shp MultiPointZ (18) with M: one point given twice (Z 6 and
                     8, M 60 and 80) with another between them.
reversed_lines_zm.shp PolyLineZ (13) with M, lines to redraw from their
                     other end: record 1 six points, each X,Y once; record 2
                     six points visiting one X,Y twice (Z 2 and 5, M 20 and
                     50).
multipatch.shp       MultiPatch (31): a TIN of two triangles, a triangle fan
                     and a TIN whose Z goes below 0, each vertex with its own
                     Z; a shape kind the layer cannot show.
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
            for i in range(n):
                # The closing point repeats the first's X,Y, not its values.
                outr.AddPointZM(ring.GetX(i), ring.GetY(i), float(place), index + place / 10000.0)
                place += 1
            outp.AddGeometry(outr)
        out.AddGeometry(outp)
    return out


def write_wkt(dst_path, shpt, wkts):
    drv = ogr.GetDriverByName("ESRI Shapefile")
    if os.path.exists(dst_path):
        drv.DeleteDataSource(dst_path)
    dst = drv.CreateDataSource(dst_path)
    dst_layer = dst.CreateLayer(os.path.splitext(os.path.basename(dst_path))[0], options=["SHPT=" + shpt])
    dst_layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    for index, wkt in enumerate(wkts):
        out = ogr.Feature(dst_layer.GetLayerDefn())
        out.SetField("NAME", "shape %d" % (index + 1))
        out.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        dst_layer.CreateFeature(out)
    dst = None


REPEATED_NODES_Z = [
    "MULTILINESTRING Z ((0 0 20,1 0 21),(5 5 22,6 5 24),(5 5 23,5 6 25))",
    "MULTILINESTRING Z ((0 0 32,1 1 34),(0 0 33,-1 1 35))",
    "LINESTRING Z (0 0 10,1 0 11,1 1 12,1 0 13,2 0 14)",
]
REPEATED_POINT_Z = ["MULTIPOINT ZM ((0 0 6 60),(1 1 7 70),(0 0 8 80))"]
REVERSED_LINES_ZM = [
    "LINESTRING ZM (0 0 1 10,1 0 2 20,2 1 3 30,3 1 4 40,4 2 5 50,5 2 6 60)",
    "LINESTRING ZM (0 0 1 10,1 0 2 20,1 1 3 30,0 1 4 40,1 0 5 50,2 0 6 60)",
]
MULTIPATCH = [
    "TIN Z (((0 0 1,1 0 2,0 1 3,0 0 1)),((1 0 2,1 1 4,0 1 3,1 0 2)))",
    "POLYHEDRALSURFACE Z (((10 10 5,11 10 6,11 11 7,10 10 5)))",
    "TIN Z (((20 20 -1,21 20 8,20 21 9,20 20 -1)))",
]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    write(os.path.join(src, "storms_xyz_feature.shp"), os.path.join(dst, "storms_measured.shp"), "ARCM",
          storms_measured)
    write(os.path.join(src, "baltim.shp"), os.path.join(dst, "baltim_zm.shp"), "POINTZM", baltim_zm)
    write(os.path.join(src, "baltim_multi.shp"), os.path.join(dst, "baltim_multi_m.shp"), "MULTIPOINTM",
          baltim_multi_m)
    # A ring whose closing vertex has values of its own is closed in X and Y
    # only: GDAL writes it as it is, with a warning for each that is of no
    # interest here.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    write(os.path.join(src, "sids.shp"), os.path.join(dst, "sids_zm.shp"), "POLYGONZM", sids_zm)
    gdal.PopErrorHandler()
    write_wkt(os.path.join(dst, "repeated_nodes_z.shp"), "ARCZ", REPEATED_NODES_Z)
    write_wkt(os.path.join(dst, "repeated_point_z.shp"), "MULTIPOINTZM", REPEATED_POINT_Z)
    write_wkt(os.path.join(dst, "reversed_lines_zm.shp"), "ARCZM", REVERSED_LINES_ZM)
    write_wkt(os.path.join(dst, "multipatch.shp"), "MULTIPATCH", MULTIPATCH)


if __name__ == "__main__":
    main()
