#!/bin/sh
# Regenerates the test vector tables of the pseudocylindrical projections with
# PROJ's cct (proj-bin): robinson.txt, mollweide.txt, eckert4.txt,
# eckert6.txt, wagner4.txt, wagner7.txt, sinusoidal.txt. Run once after a
# change of the point grids below; the tables are committed and the tests
# read them without PROJ.
#
#   tests/data/coordinate-systems/make_vectors_pseudocylindrical.sh
#
# Every table states its tolerance, the PROJ pipeline that produced it and the
# PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf). The spherical maps are computed on
# the sphere of the ellipsoid's area (+R_A), Robinson on a sphere of the
# semi-major axis.
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh

# Runs cct on the input lines of stdin (columns: prefix..., then the
# coordinates) and prints "prefix... input output" per line. $1 is the number
# of prefix columns, the rest is the cct operation.
run() {
  n=$1
  shift
  cct_paste "$n" '{print}' '{print $1, $2, $3}' 1- "$@"
}

# The columns of every table.
COLUMNS="ellipsoid lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"

SETUPS="WE_0_0_0 WE_-96_500000_-1000000 CC_45_0_0 IN_170_1000_2000 WE_-179_0_0"

# The grid of one setup: the poles and points a hair from them, the
# antimeridian and the central meridian.
grid() {
  $PY -c "
for lat in $1:
    for lon in (-180, -179.999, -90, -3, 0, 3, 90, 179.999, 180):
        print('$2 $3 $4 $5', lon, lat, 0)"
}
LATS="(-90, -89.999999, -89.999, -80, -45, -10, 0, 10, 33, 60, 85, 89.9, 89.999, 89.999999, 90)"
NEAR_LATS="(-89.999, -89.99, -80, -45, -10, 0, 10, 33, 60, 85, 89.9, 89.99, 89.999)"
EC4_LATS="(-90, -89.999999, -89.9, -80, -45, -10, 0, 10, 33, 60, 85, 89.9, 89.999999, 90)"

# One table of a spherical projection: $1 file, $2 title, $3 tolerance, $4
# the PROJ projection, $5 the latitudes, $6 the tolerance of the way back and
# $7 the latitude up to which the way back is checked against PROJ's
# coordinates (nearer the poles the tests check it by round trip); lines of
# further comment on stdin.
table() {
  {
    header "$2: cct +proj=$4 <ellipsoid> +R_A +lon_0 +x_0 +y_0" "$3"
    echo "# tolerance back: $6 m"
    echo "# back up to latitude: $7"
    sed 's/^/# /'
    projection=$4
    lats=$5
    for setup in $SETUPS; do
      set -- $(echo "$setup" | tr _ ' ')
      grid "$lats" "$1" "$2" "$3" "$4" |
        run 4 +proj=$projection $(ell $1) +R_A +lon_0=$2 +x_0=$3 +y_0=$4 |
        awk '{print $1, $2, $3, $4, $5, $6, $8, $9}'
    done
  } >"$1"
}

table mollweide.txt "Mollweide" 0.001 moll "$NEAR_LATS" 0.001 90 <<'T'
PROJ iterates on the auxiliary angle to 1e-7 only, which leaves its
coordinates metres off within 0.0001 degree of the poles (84 m of easting at
the pole itself, which is a point): those latitudes are checked against
values worked out by hand in the tests.
T

table eckert4.txt "Eckert IV" 0.25 eck4 "$EC4_LATS" 1 80 <<'T'
Ours uses the constants rounded to 0.4222382 and 1.3265004 (PROJ carries
0.42223820031577 and 1.32650042817700): 2.1e-8 of the northing, up to
0.19 m at the poles, where the latitude back from PROJ's northing moves by
kilometres. PROJ stops its iteration after 6 steps, which leaves 89.999
degrees 197 m off (left out here). The round trip and hand-worked values in
the tests hold ours to 1 mm.
T

table eckert6.txt "Eckert VI" 0.001 eck6 "$LATS" 0.001 89.9 </dev/null

table wagner4.txt "Wagner IV" 100 wag4 "$LATS" 150 80 <<'T'
Ours uses the constants rounded to 0.8631, 1.56548 and 2.9604205062 (PROJ
derives them from 60 degrees: 0.863104..., 1.565481...): up to 97 m at the
edges of the map. The round trip and hand-worked values in the tests
hold ours to 1 mm.
T

table wagner7.txt "Wagner VII" 90 wag7 "$LATS" 150 80 <<'T'
Ours uses sin 65 degrees rounded to 0.90631 (PROJ: 0.906307787...): up to
82 m near the poles. PROJ has no inverse of Wagner VII; the way back is
checked from PROJ's coordinates here, and by round trip and hand-worked
values in the tests.
T

# Sinusoidal on the ellipsoid: the meridian distance by its series to e^6,
# the latitude back by the footpoint series and one Newton step on that
# series. PROJ sums the meridian distance further: up to 0.6 mm of
# northing, which the longitude back turns into up to 2.4 mm of easting at
# 80 degrees (by tan φ).
{
  header "Sinusoidal: cct +proj=sinu <ellipsoid> +lon_0 +x_0 +y_0" 0.001
  echo "# tolerance back: 0.003 m"
  echo "# back up to latitude: 90"
  for setup in $SETUPS; do
    set -- $(echo "$setup" | tr _ ' ')
    grid "$LATS" "$1" "$2" "$3" "$4" |
      run 4 +proj=sinu $(ell $1) +lon_0=$2 +x_0=$3 +y_0=$4 |
      awk '{print $1, $2, $3, $4, $5, $6, $8, $9}'
  done
} >sinusoidal.txt

# Robinson on a sphere of the semi-major axis. Ours draws the map at the
# parallel lengths times 0.9858 and the distances from the equator times π/2,
# 1.1615 times as large as PROJ's (factors 0.8487 and 1.3523): PROJ's
# coordinates are scaled by those ratios before the false origin is added.
# PROJ interpolates the same table by cubic polynomials of its own, ours by
# Stirling's second-order formula: the two agree on the table's latitudes
# (every fifth degree), which this table holds, and part by up to 7 km of
# easting between them and near the latitude limit of 89.75 degrees; the
# tests check those latitudes by values worked out by hand and round trips.
# PROJ's polynomials reproduce the table's values to 3e-8 only (0.9761000276
# for 0.9761 at 85 degrees): up to 0.45 m on the map, 1 m on the way back.
{
  header "Robinson: cct +proj=robin +R=<semi-major axis> +lon_0 +x_0=0 +y_0=0; X times 0.9858/0.8487 and Y times (pi/2)/1.3523, then x_0 and y_0 added" 0.5
  echo "# tolerance back: 1 m"
  echo "# back up to latitude: 90"
  for setup in $SETUPS; do
    set -- $(echo "$setup" | tr _ ' ')
    a=$(ell $1 | sed 's/+a=\([0-9.]*\).*/\1/')
    grid "(-85, -80, -45, -40, -10, -5, 0, 5, 10, 30, 60, 65, 85)" "$1" "$2" "$3" "$4" |
      run 4 +proj=robin +R=$a +lon_0=$2 |
      awk -v x0="$3" -v y0="$4" '{printf "%s %s %s %s %s %s %.6f %.6f\n", $1, $2, $3, $4, $5, $6, $8 * 0.9858 / 0.8487 + x0, $9 * 1.5707963267948966 / 1.3523 + y0}'
  done
} >robinson.txt
