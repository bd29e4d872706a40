#!/usr/bin/env python3
"""Copies the polygons of a shapefile in a grid of tiles into a new shapefile,
for a layer large enough that drawing it takes seconds.

    scripts/tile-counties.py [-n 63] [source.shp] output.shp

Each copy is shifted by the source's extent plus 2%, column by column, row by
row; the attribute table holds NAME (the source's NAME and the tile's place)
and TILE. Only polygon shapefiles (type 5) are read.
"""
import argparse
import os
import struct


def read_polygons(path):
    with open(path, "rb") as f:
        data = f.read()
    xmin, ymin, xmax, ymax = struct.unpack("<4d", data[36:68])
    shapes = []
    pos = 100
    while pos + 8 <= len(data):
        _, words = struct.unpack(">2i", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + words * 2]
        pos += 8 + words * 2
        if struct.unpack("<i", body[:4])[0] != 5:
            shapes.append(None)
            continue
        nparts, npoints = struct.unpack("<2i", body[36:44])
        parts = list(struct.unpack("<%di" % nparts, body[44:44 + 4 * nparts]))
        at = 44 + 4 * nparts
        points = list(struct.unpack("<%dd" % (2 * npoints), body[at:at + 16 * npoints]))
        shapes.append((parts, points))
    return (xmin, ymin, xmax, ymax), shapes


def read_names(dbf_path, count):
    names = [""] * count
    if not os.path.exists(dbf_path):
        return names
    with open(dbf_path, "rb") as f:
        data = f.read()
    records, header, length = struct.unpack("<IHH", data[4:12])
    fields = []
    at = 32
    offset = 1
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode("latin-1")
        width = data[at + 16]
        fields.append((name, offset, width))
        offset += width
        at += 32
    for name, start, width in fields:
        if name.upper() == "NAME":
            for i in range(min(records, count)):
                rec = header + i * length
                names[i] = data[rec + start:rec + start + width].decode("latin-1").strip()
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", type=int, default=63, help="tiles per row and per column (63)")
    parser.add_argument("paths", nargs="+", help="[source.shp] output.shp")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    source = args.paths[0] if len(args.paths) > 1 else os.path.join(here, "..", "samples", "sids.shp")
    output = args.paths[-1]
    (xmin, ymin, xmax, ymax), shapes = read_polygons(source)
    names = read_names(os.path.splitext(source)[0] + ".dbf", len(shapes))
    dx = (xmax - xmin) * 1.02
    dy = (ymax - ymin) * 1.02
    n = args.n
    base = os.path.splitext(output)[0]
    shp = open(base + ".shp", "wb")
    shx = open(base + ".shx", "wb")
    dbf = open(base + ".dbf", "wb")
    shp.write(b"\0" * 100)
    shx.write(b"\0" * 100)
    name_width = 40
    record_length = 1 + name_width + 8
    count = sum(1 for s in shapes if s is not None) * n * n
    dbf.write(struct.pack("<B3BIHH20x", 3, 126, 1, 1, count, 32 + 2 * 32 + 1, record_length))
    dbf.write(struct.pack("<11sc4xBB14x", b"NAME", b"C", name_width, 0))
    dbf.write(struct.pack("<11sc4xBB14x", b"TILE", b"N", 8, 0))
    dbf.write(b"\r")
    number = 0
    offset = 50
    for row in range(n):
        for col in range(n):
            ox = col * dx
            oy = row * dy
            for index, shape in enumerate(shapes):
                if shape is None:
                    continue
                parts, points = shape
                moved = [v + (ox if i % 2 == 0 else oy) for i, v in enumerate(points)]
                xs = moved[0::2]
                ys = moved[1::2]
                npoints = len(xs)
                body = struct.pack("<i4d2i", 5, min(xs), min(ys), max(xs), max(ys), len(parts), npoints)
                body += struct.pack("<%di" % len(parts), *parts)
                body += struct.pack("<%dd" % len(moved), *moved)
                number += 1
                shp.write(struct.pack(">2i", number, len(body) // 2))
                shp.write(body)
                shx.write(struct.pack(">2i", offset, len(body) // 2))
                offset += 4 + len(body) // 2
                label = ("%s %d/%d" % (names[index], col, row)).encode("latin-1")[:name_width]
                dbf.write(b" " + label.ljust(name_width) + ("%8d" % (row * n + col)).encode())
    dbf.write(b"\x1a")
    full = (xmin, ymin, xmin + (n - 1) * dx + (xmax - xmin), ymin + (n - 1) * dy + (ymax - ymin))
    for f, length in ((shp, offset), (shx, 50 + 4 * number)):
        f.seek(0)
        f.write(struct.pack(">7i", 9994, 0, 0, 0, 0, 0, length))
        f.write(struct.pack("<2i4d4d", 1000, 5, *full, 0, 0, 0, 0))
    for f in (shp, shx, dbf):
        f.close()
    print("%d polygons in %s" % (number, output))


if __name__ == "__main__":
    main()
