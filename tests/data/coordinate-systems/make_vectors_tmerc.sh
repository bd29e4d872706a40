#!/bin/sh
# Regenerates the test vector tables of the transverse Mercator family (TMR,
# UTM, HOT, HT2, NZMG) with PROJ's cct (proj-bin). Run once after a change of
# the point grids below; the tables are committed and the tests read them
# without PROJ.
#
#   tests/data/coordinate-systems/make_vectors_tmerc.sh
#
# Every table states its tolerance, the PROJ operation that produced it and
# the PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf), never by PROJ's own names, so both
# sides work on the same figures.
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh

# Runs cct on the input lines of stdin (columns: prefix..., then lon lat) and
# prints "prefix... lon lat X Y" per line. $1 is the number of prefix columns,
# the rest is the cct operation.
run() {
  n=$1
  shift
  cct_paste "$n" '{print $1, $2, 0}' '{print $1, $2}' 1- "$@"
}

# Transverse Mercator setups: ellipsoid lon_0 lat_0 k_0 x_0 y_0.
TMR_SETUPS="WE 0 0 1 0 0
WE 9 0 0.9996 500000 0
AA -2 49 0.9996012717 400000 -100000
CC -87.5 30 0.99996 200000 0
IN 173 -41 0.9999 1600000 10000000"

# Points at LO..HI degrees from the central meridian (both sides).
tmr_points() {
  echo "$TMR_SETUPS" | while read -r e lon0 lat0 k x0 y0; do
    $PY -c "
for lat in (-89.9, -80, -52.5, -30, -10, 0, 0.001, 10, 30, 52.5, 64, 80, 89.9):
    for d in $1:
        lon = $lon0 + d
        if lon > 180: lon -= 360
        if lon < -180: lon += 360
        print('$e $lon0 $lat0 $k $x0 $y0', round(lon, 9), lat)" |
      run 6 +proj=tmerc $(ell "$e") +lon_0="$lon0" +lat_0="$lat0" +k_0="$k" +x_0="$x0" +y_0="$y0"
  done
}

{
  header "Transverse Mercator within 6 degrees of the central meridian: cct +proj=tmerc <ellipsoid> +lon_0 +lat_0 +k_0 +x_0 +y_0" 0.001 \
    "ellipsoid lon_0_deg lat_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  echo "# PROJ's tmerc is its exact (Poder/Engsager) algorithm; the series of Thomas agrees within 1 mm up to 6 degrees."
  tmr_points "(-6, -4.5, -3, -1, -0.25, 0, 0.5, 2, 3, 5, 6)"
} >tmerc.txt

{
  header "Transverse Mercator 7 and 9 degrees from the central meridian: cct +proj=tmerc <ellipsoid> +lon_0 +lat_0 +k_0 +x_0 +y_0" 0.02 \
    "ellipsoid lon_0_deg lat_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  echo "# Wider tolerance: the series of Thomas stops at the eighth power of the longitude difference and drifts from"
  echo "# PROJ's exact algorithm beyond about 6 degrees: up to 1.5 mm at 7 and 1.4 cm at 9 degrees (the inverse drifts faster)."
  tmr_points "(-9, -7, 7, 9)"
} >tmerc_9deg.txt

{
  header "Transverse Mercator 12 and 15 degrees from the central meridian: cct +proj=tmerc <ellipsoid> +lon_0 +lat_0 +k_0 +x_0 +y_0" 2 \
    "ellipsoid lon_0_deg lat_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  echo "# Wider tolerance: the series of Thomas drifts from PROJ's exact algorithm far from the central meridian:"
  echo "# up to 0.2 m at 12 and 1.6 m at 15 degrees (the inverse drifts faster than the forward)."
  tmr_points "(-15, -12, 12, 15)"
} >tmerc_15deg.txt

# UTM: zone (negative: south), then lon lat inside the zone's band.
{
  header "UTM: cct +proj=utm <ellipsoid> +zone [+south]" 0.001 "ellipsoid zone lon_deg lat_deg X_m Y_m"
  for spec in "WE 32" "WE -17" "WE 1" "WE 60" "WE -60" "WE 31" "IN 33" "CC 15" "RF -1"; do
    set -- $spec
    e=$1 z=$2
    az=${z#-}
    south=""
    [ "$z" -lt 0 ] && south="+south"
    $PY -c "
z = $az; south = $z < 0
cm = 6 * z - 183
for lat in ((-80, -60, -33, -10, -0.5) if south else (0, 0.5, 10, 33, 45, 60, 72, 84)):
    for d in (-3, -1.5, 0, 0.75, 2.9):
        lon = cm + d
        if lon > 180: lon -= 360
        if lon < -180: lon += 360
        print('$e $z', round(lon, 9), lat)" | run 2 +proj=utm $(ell "$e") +zone="$az" $south
  done
} >utm.txt

# New Zealand map grid on the International ellipsoid (the datum "GEO").
{
  header "New Zealand map grid: cct +proj=nzmg <ellipsoid>" 0.001 "ellipsoid lon_deg lat_deg X_m Y_m"
  echo "# PROJ sums the same published polynomial; its inverse stops its Newton steps at a looser bound, hence 1 mm."
  $PY -c "
for lat in (-34, -36.5, -39, -41, -43.5, -46, -47.5):
    for lon in (166, 168.5, 171, 173, 175, 177.5, 179):
        print('IN', lon, lat)" | run 1 +proj=nzmg $(ell IN)
} >nzmg.txt

# Hotine oblique Mercator by centre and azimuth: ellipsoid lonc lat_0 alpha k_0 x_0 y_0.
{
  header "Hotine oblique Mercator, centre and azimuth: cct +proj=omerc <ellipsoid> +lonc +lat_0 +alpha +k_0 +x_0 +y_0" 0.001 \
    "ellipsoid lonc_deg lat_0_deg alpha_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for spec in "WE 10 45 30 1 0 0" "RF -133.6666666667 57 -36.8698976458 0.9999 818676.7344 575097.6889" \
    "IN 115 4 53.3158204722 0.99984 0 0" "CC -86 -30 60 0.9996 1000000 2000000" "WE 20 -40 -15 1 500000 0"; do
    set -- $spec
    $PY -c "
lonc, lat0 = $2, $3
for dlat in (-8, -3, 0, 2.5, 7):
    for dlon in (-9, -4, 0, 1.5, 6):
        lat = lat0 + dlat
        if abs(lat) < 89:
            print('$spec', round(lonc + dlon, 10), lat)" |
      run 7 +proj=omerc $(ell "$1") +lonc="$2" +lat_0="$3" +alpha="$4" +k_0="$5" +x_0="$6" +y_0="$7"
  done
} >omerc.txt

# Hotine oblique Mercator through two points: ellipsoid lat_0 lon_1 lat_1 lon_2 lat_2 k_0 x_0 y_0.
{
  header "Hotine oblique Mercator, two points: cct +proj=omerc <ellipsoid> +lat_0 +lon_1 +lat_1 +lon_2 +lat_2 +k_0 +x_0 +y_0" 0.001 \
    "ellipsoid lat_0_deg lon_1_deg lat_1_deg lon_2_deg lat_2_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for spec in "WE 45 0 40 20 50 1 0 0" "IN 4 110 1 120 7 0.9996 500000 0" "CC -35 -70 -30 -60 -40 1 0 0" \
    "WE 60 170 55 -170 65 0.9999 0 1000000"; do
    set -- $spec
    $PY -c "
lon1, lat1, lon2, lat2 = $3, $4, $5, $6
if lon2 - lon1 > 180: lon2 -= 360
if lon1 - lon2 > 180: lon2 += 360
for f in (-0.25, 0, 0.3, 0.5, 0.8, 1, 1.2):
    lon = lon1 + f * (lon2 - lon1); lat = lat1 + f * (lat2 - lat1)
    for off in (-3, 0, 2):
        x = lon + off
        if x > 180: x -= 360
        if x < -180: x += 360
        print('$spec', round(x, 9), round(lat + off / 2, 9))" |
      run 9 +proj=omerc $(ell "$1") +lat_0="$2" +lon_1="$3" +lat_1="$4" +lon_2="$5" +lat_2="$6" +k_0="$7" +x_0="$8" +y_0="$9"
  done
} >omerc_2p.txt

# State Plane zones of PROJ's nad27 and nad83 files that are transverse or
# oblique Mercator: their parameters, and five points around each zone's
# origin. Columns as in tmerc.txt and omerc.txt, led by the system code.
if [ -r /usr/share/proj/nad83 ] && [ -r /usr/share/proj/nad27 ]; then
  {
    header "State Plane transverse and oblique Mercator zones of PROJ's nad27 and nad83 files: cct +proj=tmerc|omerc <ellipsoid> <zone parameters>" 0.001 \
      "code ellipsoid lon_0_deg lat_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m (TMR); code ellipsoid lonc_deg lat_0_deg alpha_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m (HOT)"
    echo "# nad27 zones on Clarke 1866 (CC), nad83 zones on GRS 80 (RF); the datums themselves are not part of the check."
    for file in nad27 nad83; do
      [ $file = nad27 ] && e=CC || e=RF
      $PY - /usr/share/proj/$file <<PYEOF | while read -r code rest; do
import re, sys
def deg(v):
    m = re.fullmatch(r"(-?)(\d+(?:\.\d*)?)(?:d(\d+(?:\.\d*)?)?(?:'(\d+(?:\.\d*)?))?)?", v)
    sign = -1 if m.group(1) else 1
    return sign * (float(m.group(2)) + float(m.group(3) or 0) / 60 + float(m.group(4) or 0) / 3600)
text = open(sys.argv[1]).read()
for code, body in re.findall(r"<(\d+)>([^<]*)<>", text):
    kv = dict(x.split("=", 1) for x in body.split() if "=" in x)
    k = kv.get("k", kv.get("k_0", "1"))
    if kv["proj"] == "tmerc":
        lon0, lat0 = deg(kv["lon_0"]), deg(kv["lat_0"])
        setup = "TMR %s %.12g %.12g %s %s %s" % (code, lon0, lat0, k, kv.get("x_0", "0"), kv.get("y_0", "0"))
        for dlon, dlat in ((0, 0), (-1.5, 0.5), (1, 2), (2, -0.75), (-0.5, 3.5)):
            print(setup, "%.12g %.12g" % (lon0 + dlon, lat0 + dlat))
    elif kv["proj"] == "omerc":
        lonc, lat0, alpha = deg(kv["lonc"]), deg(kv["lat_0"]), deg(kv["alpha"])
        setup = "HOT %s %.12g %.12g %.12g %s %s %s" % (code, lonc, lat0, alpha, k, kv.get("x_0", "0"), kv.get("y_0", "0"))
        for dlon, dlat in ((0, 0), (-4, -1), (3, 1.5), (6, -2), (-8, 2)):
            print(setup, "%.12g %.12g" % (lonc + dlon, lat0 + dlat))
PYEOF
        set -- $rest
        if [ "$code" = TMR ]; then
          echo "$1 $2 $3 $4 $5 $6 $7 $8" | run 6 +proj=tmerc $(ell $e) +lon_0="$2" +lat_0="$3" +k_0="$4" +x_0="$5" +y_0="$6" |
            sed "s/^/TMR-$file-$1 $e /" | cut -d' ' -f1,2,4-
        else
          echo "$1 $2 $3 $4 $5 $6 $7 $8 $9" | run 7 +proj=omerc $(ell $e) +lonc="$2" +lat_0="$3" +alpha="$4" +k_0="$5" +x_0="$6" +y_0="$7" |
            sed "s/^/HOT-$file-$1 $e /" | cut -d' ' -f1,2,4-
        fi
      done
    done
  } >stateplane.txt
fi
