#!/bin/sh
# Regenerates the test vector tables of this folder with PROJ's cct (proj-bin).
# Run once after a change of the point grids below; the tables are committed
# and the tests read them without PROJ.
#
#   tests/data/coordinate-systems/make_vectors.sh
#
# Every table states its tolerance, the PROJ pipeline that produced it and the
# PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf), never by PROJ's own names, so both
# sides work on the same figures.
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh

# da and df (target minus source) for the Molodensky step.
diffs() {
  $PY -c "
import sys
def af(s):
    p = dict(x.lstrip('+').split('=') for x in s.split())
    return float(p['a']), 1.0 / float(p['rf'])
a1, f1 = af('$1'); a2, f2 = af('$2')
print('+da=%.6f +df=%.17g' % (a2 - a1, f2 - f1))"
}

# Runs cct on the input lines of stdin (columns: prefix..., then the
# coordinates) and prints "prefix... input output" per line. $1 is the number
# of prefix columns, the rest is the cct operation.
run() {
  n=$1
  shift
  cct_paste "$n" '{print}' '{print $1, $2, $3}' 1- "$@"
}

# ---------------------------------------------------------------------------
# Geodetic <-> geocentric on three ellipsoids, poles and antimeridian included,
# heights from -1000 m to 100 km.
{
  header "Geodetic to geocentric coordinates: cct +proj=cart <ellipsoid>" 0.001 \
    "ellipsoid lon_deg lat_deg h_m X_m Y_m Z_m"
  echo "# tolerance back: 0.001 m (geocentric to geodetic: Bowring's formula in one step from the parametric latitude, within 0.1 mm of PROJ up to 100 km of height)"
  for e in WE CC IN; do
    $PY -c "
for lat in (-90, -89.999, -75, -45, -30, 0, 0.5, 30, 45, 67.5, 67.4, 67.6, 75, 89.75, 89.999, 90):
    for lon in (-180, -135, -90, -0.5, 0, 45, 90, 179.5, 180):
        for h in (-1000, 0, 1000, 100000):
            print('$e', lon, lat, h)" | run 1 +proj=cart $(ell $e)
  done
} >geodetic_geocentric.txt

# ---------------------------------------------------------------------------
# Three-parameter datums by the standard Molodensky formula, both ways, over
# each datum's area of use (edges included). "to" is datum -> WGS 84; "from"
# is WGS 84 -> datum, which the system computes by the same formula from the
# WGS 84 ellipsoid with the translations negated.
molo_datums="NAS-C:CC:-8:160:176:15:60:-135:-60
EUR-M:IN:-87:-98:-121:30:80:5:33
TOY-M:BR:-148:507:685:23:53:120:155
ADI-M:CD:-166:-15:204:-5:31:15:55
OGB-M:AA:375:-111:431:44:66:-14:7
AUA:AN:-133:-48:148:-46:-4:109:161
PUK:KA:28:-130:-95:36:89:-180:180
NAR-C:RF:0:0:0:15:60:-135:-60
GEO:IN:84:-22:209:-48:-33:165:180
AMA:CC:-115:118:426:-19:-9:-174:-165"
{
  header "Three-parameter datum shifts: cct +proj=molodensky <datum ellipsoid> +da +df +dx +dy +dz (standard formula); from WGS 84 the same with the WGS 84 ellipsoid and every difference negated" \
    0.001 "datum direction lon_deg lat_deg h_m lon_deg lat_deg h_m"
  echo "$molo_datums" | while IFS=: read code e dx dy dz la0 la1 lo0 lo1; do
    grid=$($PY -c "
la0, la1, lo0, lo1 = $la0, $la1, $lo0, $lo1
for i in range(5):
    for j in range(5):
        print(lo0 + (lo1 - lo0) * j / 4, la0 + (la1 - la0) * i / 4, (-500, 0, 250, 1000, 4000)[(i + j) % 5])")
    echo "$grid" | sed "s/^/$code to /" |
      run 2 +proj=molodensky $(ell $e) $(diffs "$(ell $e)" "$(ell WE)") +dx=$dx +dy=$dy +dz=$dz
    echo "$grid" | sed "s/^/$code from /" |
      run 2 +proj=molodensky $(ell WE) $(diffs "$(ell WE)" "$(ell $e)") +dx=$((-dx)) +dy=$((-dy)) +dz=$((-dz))
  done
} >molodensky.txt

# ---------------------------------------------------------------------------
# Datum shifts through geocentric coordinates: seven-parameter datums
# everywhere, three-parameter datums beyond 89.75° of latitude. Coordinate
# frame rotations, scale in parts per million. From WGS 84 the same step with
# every parameter negated (the system's mirror formula, not the exact inverse).
geo_datums="EUR-7:IN:-102:-102:-129:0.413:-0.184:0.385:2.4664
OGB-7:AA:446:-99:544:-0.945:-0.261:0.435:-20.8927
CH1903:BR:674.374:15.056:405.346:0:0:0:0
NAS-E:CC:-10:158:187:0:0:0:0
NAR-B:RF:0:0:0:0:0:0:0"
neg() { $PY -c "print(-($1))"; }
{
  header "Datum shifts through geocentric coordinates: cct +proj=pipeline +step +proj=cart <datum ellipsoid> +step +proj=helmert +x +y +z +rx +ry +rz +s +convention=coordinate_frame +step +inv +proj=cart <WGS 84>; from WGS 84 the reverse pipeline with every Helmert parameter negated. Tolerance: the small-angle Helmert step of both sides differs by the product of scale and rotation, below 0.7 mm" \
    0.001 "datum direction lon_deg lat_deg h_m lon_deg lat_deg h_m"
  echo "$geo_datums" | while IFS=: read code e x y z rx ry rz s; do
    case $code in
      NAS-E|NAR-B) pts="-150 89.76 0
-100 89.9 100
-60 90 0
-50 89.8 2000" ;;
      *) pts=$($PY -c "
for lat in (-89.9, -60, -30, 0, 30, 47, 52.5, 57, 60, 89.9):
    for lon in (-179.9, -3, 0, 8.5, 20, 179.9):
        print(lon, lat, (0, 350, 1200)[int(abs(lat + lon)) % 3])") ;;
    esac
    echo "$pts" | sed "s/^/$code to /" |
      run 2 +proj=pipeline +step +proj=cart $(ell $e) \
        +step +proj=helmert +x=$x +y=$y +z=$z +rx=$rx +ry=$ry +rz=$rz +s=$s +convention=coordinate_frame \
        +step +inv +proj=cart $(ell WE)
    echo "$pts" | sed "s/^/$code from /" |
      run 2 +proj=pipeline +step +proj=cart $(ell WE) \
        +step +proj=helmert +x=$(neg $x) +y=$(neg $y) +z=$(neg $z) +rx=$(neg $rx) +ry=$(neg $ry) +rz=$(neg $rz) \
        +s=$(neg $s) +convention=coordinate_frame \
        +step +inv +proj=cart $(ell $e)
  done
} >geocentric_shift.txt

# ---------------------------------------------------------------------------
# WGS 72 -> WGS 84 as PROJ does it (EPSG:1238, a Helmert step through
# geocentric coordinates). The system uses the fixed DMA formula that
# approximates this transformation; see the tolerance.
{
  header "WGS 72 to WGS 84: cct +proj=pipeline +step +proj=cart +ellps=WGS72 +step +proj=helmert +z=4.5 +rz=0.554 +s=0.219 +convention=position_vector +step +inv +proj=cart +ellps=WGS84 (EPSG:1238); back with +inv. Tolerance: the system uses the fixed DMA formula for WGS 72, a first-order form of this Helmert step; the two differ by up to 3.0 cm in latitude at the equator" \
    0.035 "direction lon_deg lat_deg h_m lon_deg lat_deg h_m"
  grid=$($PY -c "
for lat in (-90, -60, -30, 0, 30, 60, 89.5, 90):
    for lon in (-180, -120, -60, 0, 60, 120, 179.9):
        print(lon, lat, (0, 500, 3000)[int(lat + lon) % 3])")
  echo "$grid" | sed "s/^/to /" |
    run 1 +proj=pipeline +step +proj=cart +ellps=WGS72 \
      +step +proj=helmert +z=4.5 +rz=0.554 +s=0.219 +convention=position_vector +step +inv +proj=cart +ellps=WGS84
  echo "$grid" | sed "s/^/from /" |
    run 1 -I +proj=pipeline +step +proj=cart +ellps=WGS72 \
      +step +proj=helmert +z=4.5 +rz=0.554 +s=0.219 +convention=position_vector +step +inv +proj=cart +ellps=WGS84
} >wgs72.txt

# ---------------------------------------------------------------------------
# Mercator on the ellipsoid with the latitude of true scale, central meridian
# and false origin, up to the latitude limit of 89.75° and across the
# antimeridian.
{
  header "Mercator: cct +proj=merc <ellipsoid> +lat_ts +lon_0 +x_0 +y_0" 0.001 \
    "ellipsoid lat_ts_deg lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for setup in "WE 0 0 0 0" "WE 33 -96 500000 -1000000" "CC 45 3 0 0" "WE -20 -171.887338539 1000 2000" \
    "IN 70 180 0 0" "WE 0 6 500000 0" "CC 45 15 1000000 0"; do
    set -- $setup
    $PY -c "
for lat in (-89.75, -80, -45, -10, 0, 10, 33, 45, 60, 85, 89.75):
    for lon in (-180, -171.887338539, -90, -3, 0, 3, 90, 179.999, 180, 270):
        print('$1 $2 $3 $4 $5', lon, lat, 0)" |
      run 5 +proj=merc $(ell $1) +lat_ts=$2 +lon_0=$3 +x_0=$4 +y_0=$5 |
      awk '{print $1, $2, $3, $4, $5, $6, $7, $9, $10}'
  done
} >mercator.txt

# ---------------------------------------------------------------------------
# A layer's points on a local datum, drawn in a Mercator viewer on WGS 84:
# geodetic coordinates of the datum shifted to WGS 84 (Molodensky for three
# parameters, through geocentric coordinates for seven) and projected. The
# seven-parameter setup is true to scale in the middle of its area, so that
# its map metres stay within 0.9 to 1.15 ground metres: the small-angle
# Helmert steps of both sides differ by up to 0.7 mm on the ground.
{
  header "Geodetic on a datum to Mercator on WGS 84: cct +proj=pipeline, the datum's step of molodensky.txt or geocentric_shift.txt, then +step +proj=merc +a=6378137 +rf=298.257223563 +lat_ts +lon_0 +x_0 +y_0" \
    0.001 "datum lat_ts_deg lon_0_deg x_0_m y_0_m lon_deg lat_deg h_m X_m Y_m"
  merc="+step +proj=merc $(ell WE)"
  $PY -c "
for i in range(6):
    for j in range(6):
        print('NAS-C 0 -96 500000 0', -134 + 14.8 * j, 16 + 8.6 * i, (0, 300, 1500)[(i + j) % 3])" |
    run 5 +proj=pipeline \
      +step +proj=molodensky $(ell CC) $(diffs "$(ell CC)" "$(ell WE)") +dx=-8 +dy=160 +dz=176 \
      $merc +lat_ts=0 +lon_0=-96 +x_0=500000 +y_0=0 |
    awk '{print $1, $2, $3, $4, $5, $6, $7, $8, $9, $10}'
  $PY -c "
for i in range(6):
    for j in range(6):
        print('OGB-7 55 -2 0 -1000', -8 + 2.5 * j, 50 + 2 * i, (0, 300, 1500)[(i + j) % 3])" |
    run 5 +proj=pipeline \
      +step +proj=cart $(ell AA) \
      +step +proj=helmert +x=446 +y=-99 +z=544 +rx=-0.945 +ry=-0.261 +rz=0.435 +s=-20.8927 \
      +convention=coordinate_frame +step +inv +proj=cart $(ell WE) \
      $merc +lat_ts=55 +lon_0=-2 +x_0=0 +y_0=-1000 |
    awk '{print $1, $2, $3, $4, $5, $6, $7, $8, $9, $10}'
} >chain.txt

# ---------------------------------------------------------------------------
# The same chain back, over the conterminous United States: Mercator on
# WGS 84 to geodetic on NAD 27 (the Mercator inverse, then the Molodensky step
# from WGS 84 of molodensky.txt, every difference negated). Both sides run the
# same formulas, so the tolerance is a micrometre.
{
  header "Mercator on WGS 84 to geodetic on a datum: cct +proj=pipeline +step +inv +proj=merc +a=6378137 +rf=298.257223563 +lat_ts +lon_0 +x_0 +y_0, then the datum's step from WGS 84 of molodensky.txt" \
    0.000001 "datum lat_ts_deg lon_0_deg x_0_m y_0_m X_m Y_m h_m lon_deg lat_deg h_m"
  $PY -c "
for i in range(8):
    for j in range(8):
        print('NAS-C 0 -96 500000 0', -3700000 + 1170000 * j, 1800000 + 900000 * i, (0, 300, 1500, -50)[(i + j) % 4])" |
    run 5 +proj=pipeline \
      +step +inv +proj=merc $(ell WE) +lat_ts=0 +lon_0=-96 +x_0=500000 +y_0=0 \
      +step +proj=molodensky $(ell WE) $(diffs "$(ell WE)" "$(ell CC)") +dx=8 +dy=-160 +dz=-176
} >chain_back.txt
