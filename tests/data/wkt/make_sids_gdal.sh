#!/bin/sh
# GDAL's reading of the 100 counties of tests/fixtures/layers/sids.shp, one
# feature per line in record order, for the tests of the shapes' text and
# binary forms (tests/layers/test_shape_wkt_oracle.cpp):
#   sids_gdal.wkt      well-known text as GDAL writes it
#                      (ogr2ogr -f CSV -lco GEOMETRY=AS_WKT);
#   sids_gdal.wkb.hex  well-known binary in upper-case hex (ogr2ogr -f SQLite,
#                      whose table keeps each geometry as a WKB blob, read out
#                      with python3's sqlite3).
# Lines beginning with "#" name the GDAL that wrote them.
# Run from anywhere: sh tests/data/wkt/make_sids_gdal.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
shp="$here/../../fixtures/layers/sids.shp"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(ogr2ogr --version)

ogr2ogr -f CSV "$tmp/sids.csv" "$shp" -lco GEOMETRY=AS_WKT -select CNTY_ID
{
  echo "# $version"
  python3 - "$tmp/sids.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.DictReader(f):
        print(row['WKT'])
PY
} > "$here/sids_gdal.wkt"

ogr2ogr -f SQLite "$tmp/sids.sqlite" "$shp" -select CNTY_ID
{
  echo "# $version"
  python3 - "$tmp/sids.sqlite" <<'PY'
import sqlite3, sys
for (blob,) in sqlite3.connect(sys.argv[1]).execute('SELECT GEOMETRY FROM sids ORDER BY ogc_fid'):
    print(blob.hex().upper())
PY
} > "$here/sids_gdal.wkb.hex"
