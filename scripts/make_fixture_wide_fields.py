#!/usr/bin/python3
"""Writes point shapefiles whose tables hold layouts other programs write
beyond what GDAL writes itself.

Run by hand when the sets must change, with Debian's python3-gdal:
    /usr/bin/python3 scripts/make_fixture_wide_fields.py tests/fixtures/dbf
GDAL 3.6 writes each set (three points); its table is then patched byte for
byte:

wide_text     NAME C(10); TXT C(254) widened to C(255) (one byte inserted
              after it in every record): b*254 + Z, "short", x*200.
wide_float    NAME C(10); R and Q written by GDAL as N(24,15), the type
              letter patched to F. R holds 1.2345678901234567E-05,
              -9.8765432109876543E+200 and 1.5; Q holds 1.5, -2 and 0.25
              (as GDAL wrote them).
long_record   NAME C(10); ID N(5,0); NOTE C(44) whose decimals byte is
              patched to 1 (a text field of 300 bytes for readers that take
              that byte as the width's high byte); 256 bytes of text are
              inserted after NOTE in every record and the record length
              becomes 316, while the widths add up to 60.
long_header   NAME C(10); VAL N(12,4); four blanks inserted after the
              descriptors' terminator, counted in the header length.
"""
import os
import sys

from osgeo import gdal, ogr

gdal.UseExceptions()


def write(path, fields, rows):
    drv = ogr.GetDriverByName("ESRI Shapefile")
    if os.path.exists(path):
        drv.DeleteDataSource(path)
    ds = drv.CreateDataSource(path)
    layer = ds.CreateLayer(os.path.splitext(os.path.basename(path))[0], geom_type=ogr.wkbPoint)
    for name, kind, width, precision in fields:
        d = ogr.FieldDefn(name, kind)
        d.SetWidth(width)
        if precision:
            d.SetPrecision(precision)
        layer.CreateField(d)
    for i, row in enumerate(rows):
        f = ogr.Feature(layer.GetLayerDefn())
        for k, v in enumerate(row):
            if v is not None:
                f.SetField(k, v)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (i + 1, 10 * (i + 1))))
        layer.CreateFeature(f)
    ds = None


class Table:
    """A table's bytes, split into header, records and the end-of-file byte."""

    def __init__(self, path):
        self.path = path
        data = open(path, "rb").read()
        self.count = int.from_bytes(data[4:8], "little")
        header_length = int.from_bytes(data[8:10], "little")
        record_length = int.from_bytes(data[10:12], "little")
        self.header = bytearray(data[:header_length])
        self.records = [bytearray(data[header_length + r * record_length:header_length + (r + 1) * record_length])
                        for r in range(self.count)]
        self.tail = data[header_length + self.count * record_length:]

    def field(self, name):
        """(descriptor offset, offset in the record, width) of a field."""
        offset = 1
        at = 32
        while self.header[at] != 0x0D:
            width = self.header[at + 16]
            if bytes(self.header[at:at + 11]).split(b"\0")[0].decode() == name:
                return at, offset, width
            offset += width
            at += 32
        raise KeyError(name)

    def set_text(self, record, name, text):
        _, offset, width = self.field(name)
        assert len(text) == width, (name, text)
        self.records[record - 1][offset:offset + width] = text

    def insert_after(self, name, texts):
        """Bytes after a field's own in every record (one text per record)."""
        _, offset, width = self.field(name)
        for record, text in zip(self.records, texts):
            record[offset + width:offset + width] = text

    def save(self):
        self.header[10:12] = len(self.records[0]).to_bytes(2, "little")
        self.header[8:10] = len(self.header).to_bytes(2, "little")
        open(self.path, "wb").write(bytes(self.header) + b"".join(bytes(r) for r in self.records) + self.tail)


def wide_text(folder):
    path = os.path.join(folder, "wide_text.shp")
    values = [b"b" * 254 + b"Z", b"short".ljust(255), b"x" * 200 + b" " * 55]
    write(path, [("NAME", ogr.OFTString, 10, 0), ("TXT", ogr.OFTString, 254, 0)],
          [("r%d" % (i + 1), v[:254].decode().rstrip()) for i, v in enumerate(values)])
    t = Table(path[:-4] + ".dbf")
    at, _, _ = t.field("TXT")
    t.insert_after("TXT", [b" "] * 3)
    t.header[at + 16] = 255
    for record, value in enumerate(values, 1):
        t.set_text(record, "TXT", value)
    t.save()


def wide_float(folder):
    path = os.path.join(folder, "wide_float.shp")
    write(path, [("NAME", ogr.OFTString, 10, 0), ("R", ogr.OFTReal, 24, 15), ("Q", ogr.OFTReal, 24, 15)],
          [("r1", 0.0, 1.5), ("r2", 0.0, -2.0), ("r3", 1.5, 0.25)])
    t = Table(path[:-4] + ".dbf")
    for name in ("R", "Q"):
        t.header[t.field(name)[0] + 11] = ord("F")
    t.set_text(1, "R", b"1.2345678901234567E-05".rjust(24))
    t.set_text(2, "R", b"-9.8765432109876543E+200".rjust(24))
    t.save()


def long_record(folder):
    path = os.path.join(folder, "long_record.shp")
    notes = [("note %d " % (i + 1)).encode() * 50 for i in range(3)]
    write(path, [("NAME", ogr.OFTString, 10, 0), ("ID", ogr.OFTInteger, 5, 0), ("NOTE", ogr.OFTString, 44, 0)],
          [("r%d" % (i + 1), i + 1, n[:44].decode()) for i, n in enumerate(notes)])
    t = Table(path[:-4] + ".dbf")
    at, _, _ = t.field("NOTE")
    t.insert_after("NOTE", [n[44:300] for n in notes])
    t.header[at + 17] = 1
    t.save()
    assert len(t.records[0]) == 316


def long_header(folder):
    path = os.path.join(folder, "long_header.shp")
    write(path, [("NAME", ogr.OFTString, 10, 0), ("VAL", ogr.OFTReal, 12, 4)],
          [("r1", 1.5), ("r2", -2.25), ("r3", 0.0)])
    t = Table(path[:-4] + ".dbf")
    t.header += b"    "
    t.save()


def main():
    folder = sys.argv[1]
    for make in (wide_text, wide_float, long_record, long_header):
        make(folder)


if __name__ == "__main__":
    main()
