#!/usr/bin/python3
# Writes the seeds of the fuzz targets whose inputs come from outside the
# program (answers, archives, workbooks, text) or from the test fixtures,
# into fuzz/corpus/<target>/. The seeds of the files the program writes
# itself come from make_fuzz_seeds (see README.md). Run from the repository:
#   /usr/bin/python3 fuzz/make_corpus.py
import io
import os
import struct
import zipfile

import openpyxl
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")


def seed(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fixture(path):
    with open(os.path.join(FIXTURES, path), "rb") as f:
        return f.read()


# The geocoding service's answers.
seed("fuzz_geocode", "found", "200,8,38.1,-77.2")
seed("fuzz_geocode", "found_crlf", "200,6,38.895110,-77.036370\r\n")
seed("fuzz_geocode", "not_found", "620,0,0,0")
seed("fuzz_geocode", "off_the_globe", "200,8,1e300,5")
seed("fuzz_geocode", "address", "1600  Pennsylvania Ave NW, Washington, DC 20500 & #4 100%+")


# Downloaded archives: plain members, folders, and the members the unpacking
# refuses (leaving the folder, absolute, links, backslashes, devices).
def archive(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, mode, compress in members:
            info = zipfile.ZipInfo(name, date_time=(2010, 5, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            z.writestr(info, data)
    return out.getvalue()


seed("fuzz_unzip", "shapefile.zip", archive([
    ("tl_2009_51510_tract00/", b"", 0o040755, False),
    ("tl_2009_51510_tract00/tl.shp", b"\x00\x00\x27\x0a" + b"\x00" * 96, 0o100644, True),
    ("tl_2009_51510_tract00/tl.dbf", b"\x03" + b"\x00" * 40, 0o100644, False),
    ("readme.txt", b"census boundaries\n" * 4, 0o100644, True),
]))
seed("fuzz_unzip", "escaping.zip", archive([
    ("../outside.txt", b"up", 0o100644, False),
    ("/absolute.txt", b"abs", 0o100644, False),
    ("C:drive.txt", b"c", 0o100644, False),
    ("dir\\back.txt", b"b", 0o100644, False),
    ("a/../../up2.txt", b"u", 0o100644, False),
    ("ok.txt", b"fine", 0o100644, False),
]))
seed("fuzz_unzip", "links.zip", archive([
    ("link", b"/etc/passwd", 0o120777, False),
    ("dirlink", b"..", 0o120777, False),
    ("dirlink/through.txt", b"x", 0o100644, False),
    ("fifo", b"", 0o010644, False),
    ("link/after.txt", b"x", 0o100644, False),
]))
seed("fuzz_unzip", "file_then_folder.zip", archive([
    ("same", b"file", 0o100644, False),
    ("same/inner.txt", b"x", 0o100644, False),
]))


# Workbooks: an .xlsx from openpyxl, one zipped by hand with the parts
# openpyxl does not write, and .xls files from xlwt (the .xls target puts the
# compound file signature in front of its input, so the seeds go without it).
book = openpyxl.Workbook()
sheet = book.active
sheet.append(["GEO_ID", "GEO_NAME", "HC01_EST_VC01", "HC01_MOE_VC01", "FLAG"])
sheet.append(["Id", "Geography", "Total; Estimate", "Total; Margin of Error", "Flag"])
sheet.append(["1400000US72011950100", "Añasco, \"PR\"", 1234, 0.5, True])
sheet["D7"] = "far"
out = io.BytesIO()
book.save(out)
seed("fuzz_xlsx", "openpyxl.xlsx", out.getvalue())

rels = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
out = io.BytesIO()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", rels + '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", rels + '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/sheets/../deep/s.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="ss.xml"/></Relationships>')
    z.writestr("xl/ss.xml", '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>plain</t></si><si><r><t>Baya</t></r><r><t>món</t></r><rPh><t>P</t></rPh></si></sst>')
    z.writestr("xl/deep/s.xml", '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2"><c r="B2" t="s"><v>1</v></c><c t="inlineStr"><is><t>in</t></is></c><c r="E2" t="str"><v>f</v></c><c r="F2" t="e"><v>#N/A</v></c></row><row><c t="s"><v>0</v></c><c r="C3" t="b"><v>0</v></c><c r="D3"><v>1.5E-3</v></c></row></sheetData></worksheet>')
seed("fuzz_xlsx", "hand_made.xlsx", out.getvalue())

seed("fuzz_xls", "census_two_headers", fixture("workbook/census_two_headers.xls")[8:])
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("small")
for r, row in enumerate([["GEO_ID", "N"], ["x", 1.5], ["Añasco", -17]]):
    for c, value in enumerate(row):
        sheet.write(r, c, value)
out = io.BytesIO()
book.save(out)
seed("fuzz_xls", "small", out.getvalue()[8:])


# The older targets.
seed("fuzz_cgm", "triangle.cgm", fixture("pickers/triangle.cgm"))
seed("fuzz_cgm", "no_metafile_begin.cgm", fixture("pickers/no_metafile_begin.cgm"))
seed("fuzz_dbf", "deleted_rows.dbf", fixture("dbf/deleted_rows.dbf"))
seed("fuzz_dbf", "gdal_nulls_and_dates.dbf", fixture("dbf/gdal_nulls_and_dates.dbf"))
seed("fuzz_shp", "typed_points.shp", fixture("shp-oracle/typed_points.shp"))
seed("fuzz_shp", "baltim.shp", fixture("shp/baltim.shp"))
# A record's content, after its 8-byte header: a point and a polygon.
for name, kind, path in (("point", 0, "shp/baltim.shp"), ("polygon", 3, "shp/columbus.shp")):
    data = fixture(path)
    length = struct.unpack(">i", data[104:108])[0] * 2
    seed("fuzz_shape_record", name, bytes([kind]) + data[108:108 + length])
seed("fuzz_ini", "sids.gpr", fixture("projects/sids.gpr"))
tiger = [fixture("tiger/amherst_0501." + ext) for ext in ("rt1", "rt2", "rtc", "rtz")]
seed("fuzz_tiger", "amherst", b"\x1e".join(tiger))
seed("fuzz_delimited", "census_rows", b"\x00" + "ANASCO,12,123456789012,3.5,1.25,04/01/00,T,note,\"Añasco, PR\"\n\"B\",-7,,,,,F,,x\n".encode("cp1252"))
seed("fuzz_delimited", "sdf_from_file", b"\xd3F" + b"NAME      00012000000000012   3.500\r\n")
seed("fuzz_expression", "strings", "UPPER(TRIM(NAME))+STR(AGE,6,2)")
seed("fuzz_expression", "dates", "IIF(AGE > 3 .AND. .NOT. DELETED(), DTOC(BORN), SUBSTR(NAME, 2, 3))")
seed("fuzz_sqlquery", "compare", "AREA > 0.1 AND NAME LIKE 'A%'")
seed("fuzz_sqlquery", "in_list", "(gis_uid IN (1, 2, 3) OR NOT (TEXT = 'x')) AND gis_selected = FALSE")
seed("fuzz_wkt", "point", "POINT (1 2)")
seed("fuzz_wkt", "multipolygon", "MULTIPOLYGON (((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1)))")
seed("fuzz_wkt", "wkb_point", struct.pack("<BIdd", 1, 1, -77.2, 38.1))
# Coordinates: a mode byte (projection index, or 0x80 and projection keys),
# then ellipsoid, datum and projection parameters and points as doubles.
seed("fuzz_coordinates", "keys", b"\x80Projection.Code=TMR\nProjection.CentralMeridian=-1.3\nProjection.FalseEasting=500000\nProjection.ScaleFactor=0.9996\nProjection.Datum=NAD83\n")
params = struct.pack("<dd", 6378137.0, 298.257223563) + b"\x00" + struct.pack("<10d", *([0.0] * 10)) + b"\x01"
params += struct.pack("<4d", -1.5, 0.6, 500000.0, 0.0) + b"\x00"
params += struct.pack("<6d", -1.35, 0.66, 10.0, 0.1, 0.7, 0.0)
seed("fuzz_coordinates", "points", b"\x05" + params)
