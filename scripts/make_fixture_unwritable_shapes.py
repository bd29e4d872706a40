#!/usr/bin/python3
"""Writes the shapefiles of the export tests' fixtures, through GDAL.

Run by hand when a set must change, with Debian's python3-gdal:
    /usr/bin/python3 scripts/make_fixture_unwritable_shapes.py tests/fixtures/export-layer

multipatch_tins.shp   MultiPatch (31), as GDAL writes a TIN: three patches of
                      two triangles each near (-80, 35), field NAME; no
                      record of it is a shape this program reads or writes.
null_among_points.shp Point (1): five records, the second and the fourth
                      null shapes (a feature without geometry), field NAME.
multipoint_among_points.shp
                      Point (1) in its header, as GDAL writes it, with its
                      second record rewritten as a MultiPoint (8) of one
                      point, which the format does not allow in a point file
                      but readers take record by record; field NAME.
"""
import os
import struct
import sys

from osgeo import gdal, ogr

gdal.UseExceptions()


def create(folder, name, geom_type):
    drv = ogr.GetDriverByName("ESRI Shapefile")
    path = os.path.join(folder, name + ".shp")
    if os.path.exists(path):
        drv.DeleteDataSource(path)
    ds = drv.CreateDataSource(path)
    layer = ds.CreateLayer(name, geom_type=geom_type)
    field = ogr.FieldDefn("NAME", ogr.OFTString)
    field.SetWidth(12)
    layer.CreateField(field)
    return ds, layer


def add(layer, name, wkt):
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("NAME", name)
    if wkt is not None:
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
    layer.CreateFeature(feature)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    ds, layer = create(folder, "multipatch_tins", ogr.wkbTINZ)
    for i in range(3):
        x = -80 + i
        add(layer, "patch%d" % (i + 1),
            "TIN Z (((%d 35 1,%d 35 2,%d 36 3,%d 35 1)),((%d 35 2,%d 36 4,%d 36 3,%d 35 2)))"
            % (x, x + 1, x, x, x + 1, x + 1, x, x + 1))
    ds = None

    ds, layer = create(folder, "null_among_points", ogr.wkbPoint)
    for i, wkt in enumerate(["POINT (-79 35)", None, "POINT (-78 35.5)", None, "POINT (-77 36)"]):
        add(layer, "rec%d" % (i + 1), wkt)
    ds = None

    ds, layer = create(folder, "multipoint_among_points", ogr.wkbPoint)
    points = [(-79, 35), (-78, 35.5), (-77, 36)]
    for i, (x, y) in enumerate(points):
        add(layer, "rec%d" % (i + 1), "POINT (%g %g)" % (x, y))
    ds = None
    rewrite_second_as_multipoint(os.path.join(folder, "multipoint_among_points"), points)


def rewrite_second_as_multipoint(base, points):
    """The main and index files again, record 2 a MultiPoint of its point."""
    with open(base + ".shp", "rb") as f:
        header = bytearray(f.read(100))
    records = []
    for n, (x, y) in enumerate(points, start=1):
        if n == 2:
            content = struct.pack("<i4di2d", 8, x, y, x, y, 1, x, y)
        else:
            content = struct.pack("<i2d", 1, x, y)
        records.append(struct.pack(">2i", n, len(content) // 2) + content)
    size = 100 + sum(len(r) for r in records)
    struct.pack_into(">i", header, 24, size // 2)
    index = bytearray(header)
    struct.pack_into(">i", index, 24, (100 + 8 * len(records)) // 2)
    with open(base + ".shp", "wb") as f:
        f.write(header)
        for r in records:
            f.write(r)
    with open(base + ".shx", "wb") as f:
        f.write(index)
        offset = 100
        for r in records:
            f.write(struct.pack(">2i", offset // 2, (len(r) - 8) // 2))
            offset += len(r)


if __name__ == "__main__":
    main(sys.argv[1])
