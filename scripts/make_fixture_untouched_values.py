#!/usr/bin/python3
"""Writes a point shapefile whose table holds the values a save once changed.

Run by hand when the set must change, with Debian's python3-gdal:
    /usr/bin/python3 scripts/make_fixture_untouched_values.py tests/fixtures/dbf
GDAL 3.6 writes the set (values_a_save_changed.shp/.shx/.dbf); the values no
tool of ours writes are then patched into the table byte for byte:

NAME  C(10)    r1 .. r5 (the field a test edits, in record 5)
VAL   N(12,4)  1.5, NULL (GDAL's asterisks), 0, blank, -2.25
FLAG  L(1)     T, F, ?, blank, X (written by GDAL as C(1); the type letter
               patched to L)
WHEN  D(8)     20230115, 20230231 (no such day), 20230117, NULL (GDAL's
               zeros), 20241231
BIG19 N(19,0)  1234567890123456789, 9007199254740993, -999999999999999999,
               NULL (asterisks), 12
FRAC5 N(5,0)   " 12.5", 8, 9, 10, 11
FRAC8 N(8,0)   "    12.5", 8, 9, 10, 11
RATIO F(19,11) 0.1, 1234567.12345678901, NULL (asterisks), -0.5, "abc"
               (written by GDAL as N(19,11); the type letter patched to F)
"""
import os
import sys

from osgeo import gdal, ogr

from make_fixture_wide_fields import write as write_points

gdal.UseExceptions()

ROWS = [
    ("r1", 1.5, "T", "2023/01/15", 1234567890123456789, 7, 7, 0.1),
    ("r2", None, "F", "2023/01/16", 9007199254740993, 8, 8, 1234567.12345678901),
    ("r3", 0.0, "?", "2023/01/17", -999999999999999999, 9, 9, None),
    ("r4", None, "Y", None, None, 10, 10, -0.5),
    ("r5", -2.25, "X", "2024/12/31", 12, 11, 11, 2.0),
]
# (record, field, text): values patched in after GDAL wrote the table.
PATCHES = [
    (2, "WHEN", b"20230231"),
    (4, "VAL", b" " * 12),
    (4, "FLAG", b" "),
    (1, "FRAC5", b" 12.5"),
    (1, "FRAC8", b"    12.5"),
    (5, "RATIO", b"abc".rjust(19)),
]
RETYPE = {"FLAG": b"L", "RATIO": b"F"}


FIELDS = [
    ("NAME", ogr.OFTString, 10, 0),
    ("VAL", ogr.OFTReal, 12, 4),
    ("FLAG", ogr.OFTString, 1, 0),
    ("WHEN", ogr.OFTDate, 0, 0),
    ("BIG19", ogr.OFTInteger64, 19, 0),
    ("FRAC5", ogr.OFTInteger, 5, 0),
    ("FRAC8", ogr.OFTInteger, 8, 0),
    ("RATIO", ogr.OFTReal, 19, 11),
]


def patch(dbf_path):
    data = bytearray(open(dbf_path, "rb").read())
    header_length = data[8] | (data[9] << 8)
    record_length = data[10] | (data[11] << 8)
    fields = {}
    offset = 1
    at = 32
    while data[at] != 0x0D:
        name = bytes(data[at:at + 11]).split(b"\0")[0].decode()
        width = data[at + 16]
        fields[name] = (at, offset, width)
        offset += width
        at += 32
    for name, letter in RETYPE.items():
        data[fields[name][0] + 11] = letter[0]
    for record, name, text in PATCHES:
        _, field_offset, width = fields[name]
        assert len(text) == width, (name, text)
        start = header_length + (record - 1) * record_length + field_offset
        data[start:start + width] = text
    open(dbf_path, "wb").write(data)


def main():
    folder = sys.argv[1]
    path = os.path.join(folder, "values_a_save_changed.shp")
    write_points(path, FIELDS, ROWS)
    patch(os.path.splitext(path)[0] + ".dbf")


main()
