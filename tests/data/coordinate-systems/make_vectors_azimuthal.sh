#!/bin/sh
# Regenerates the test vector tables of the orthographic, polar stereographic
# and Van der Grinten projections (ort.txt, pol.txt, gri.txt) with PROJ's cct
# (proj-bin). Run once after a change of the point grids below; the tables are
# committed and the tests read them without PROJ.
#
#   tests/data/coordinate-systems/make_vectors_azimuthal.sh
#
# Every table states its tolerance, the PROJ operation that produced it and
# the PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf). The orthographic and Van der
# Grinten projections compute on the sphere of the ellipsoid's area, which
# PROJ's +R_A gives with the same series.
#
# Rows: direction ("fwd": lon_deg lat_deg -> X_m Y_m; "inv": X_m Y_m ->
# lon_deg lat_deg), the setup, the input, then the output, or "fail fail"
# where PROJ refuses the point (the orthographic far side of the globe).
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh

# Runs cct on the input lines of stdin (columns: prefix..., then two
# coordinates) and prints "prefix... input output" per line; a point PROJ
# refuses gives "fail fail". $1 is the number of prefix columns, the rest is
# the cct operation.
run() {
  n=$1
  shift
  cct_paste "$n" '{print $1, $2, 0, 0}' '/^#/ {print "fail fail"; next} /^ \(/ {next} {print $1, $2}' 1- "$@" 2>/dev/null
}

# A central meridian as the projections store it (beyond 180° less a turn),
# so that PROJ puts a point on the antimeridian on the same side.
wrap() { $PY -c "print(($1 - 360) if $1 > 180 else $1)"; }

# ---------------------------------------------------------------------------
# Orthographic: equatorial, polar and oblique views, false origin, a central
# meridian beyond 180°; the far side of the globe fails. The inverse grid
# covers the disc, points seen beyond the pole of an oblique view included.
{
  header "Orthographic on the authalic sphere: cct +proj=ortho <ellipsoid> +R_A +lat_0 +lon_0 +x_0 +y_0" 0.001 \
    "direction ellipsoid lat_0_deg lon_0_deg x_0_m y_0_m in1 in2 out1 out2"
  for setup in "WE 0 0 0 0" "WE 90 0 0 0" "WE -90 30 0 0" "WE 52 -1.5 400000 -100000" \
    "CC -33 151 0 0" "IN 70 -120 1000 2000"; do
    set -- $setup
    $PY -c "
for lat in (-90, -75, -45, -10, 0, 10, 33, 45, 60, 85, 90):
    for lon in (-180, -135, -90, -60, -3, 0, 3, 60, 90, 135, 179.999):
        if abs(lon) == 180 and $3 != 0: continue  # either edge of the map
        print('fwd $1 $2 $3 $4 $5', round((($3 + lon + 180) % 360) - 180, 9), lat)" |
      run 6 +proj=ortho $(ell $1) +R_A +lat_0=$2 +lon_0=$(wrap $3) +x_0=$4 +y_0=$5
    $PY -c "
import math
for k in range(9):
    for j in range(9):
        x, y = -6300000 + 1575000 * j, -6300000 + 1575000 * k
        if math.hypot(x, y) < 6350000:
            print('inv $1 $2 $3 $4 $5', $4 + x, $5 + y)" |
      run 6 -I +proj=ortho $(ell $1) +R_A +lat_0=$2 +lon_0=$(wrap $3) +x_0=$4 +y_0=$5
  done
} >ort.txt

# ---------------------------------------------------------------------------
# Polar stereographic on the ellipsoid: both poles, true scale at the pole,
# at a latitude and at the equator, false origin, a central meridian beyond
# 180°. The latitude of true scale is passed to PROJ with the pole it
# selects.
{
  header "Polar stereographic on the ellipsoid: cct +proj=stere <ellipsoid> +lat_0=±90 (the sign of the latitude of true scale) +lat_ts +lon_0 +x_0 +y_0" \
    0.001 "direction ellipsoid lat_ts_deg lon_0_deg x_0_m y_0_m in1 in2 out1 out2"
  for setup in "WE 90 0 0 0" "WE -90 0 0 0" "WE 70 -45 2000000 2000000" "WE -71 0 0 0" \
    "CC 60 200 0 0" "IN -45 100 100000 -50000" "WE 0 10 0 0"; do
    set -- $setup
    pole=$($PY -c "print(-90 if $2 < 0 else 90)")
    $PY -c "
s = -1 if $2 < 0 else 1
for lat in (0, 0.5, 10, 30, 45, 60, 71, 80, 89, 89.999, 90):
    for lon in (-180, -135, -90, -45, -1, 0, 1, 45, 90, 135, 179.999):
        if abs(lon) == 180 and $3 != 0: continue
        print('fwd $1 $2 $3 $4 $5', round((($3 + lon + 180) % 360) - 180, 9), s * lat)" |
      run 6 +proj=stere $(ell $1) +lat_0=$pole +lat_ts=$2 +lon_0=$(wrap $3) +x_0=$4 +y_0=$5
    # The inverse grid fills the square around the equator's circle, the
    # range the projection accepts.
    eq=$(echo "$3 0 0 0" | cct -d 3 +proj=stere $(ell $1) +lat_0=$pole +lat_ts=$2 +lon_0=$(wrap $3) | awk '{print $2}')
    $PY -c "
r = abs($eq) * 0.999
for k in range(9):
    for j in range(9):
        print('inv $1 $2 $3 $4 $5', round($4 - r + r / 4 * j, 3), round($5 - r + r / 4 * k, 3))" |
      run 6 -I +proj=stere $(ell $1) +lat_0=$pole +lat_ts=$2 +lon_0=$(wrap $3) +x_0=$4 +y_0=$5
  done
} >pol.txt

# ---------------------------------------------------------------------------
# Van der Grinten on the authalic sphere: the whole globe (the poles exactly,
# not within 1e-5 rad of them, where both sides put the point on the central
# meridian at different distances), the equator, the antimeridian, false
# origin, a central meridian beyond 180°. The inverse grid covers the circle.
{
  header "Van der Grinten on the authalic sphere: cct +proj=vandg <ellipsoid> +R_A +lon_0 +x_0 +y_0" 0.001 \
    "direction ellipsoid lon_0_deg x_0_m y_0_m in1 in2 out1 out2"
  for setup in "WE 0 0 0" "WE -96 1000 0" "CC 200 0 -5000" "IN 12.5 500000 500000"; do
    set -- $setup
    $PY -c "
for lat in (-90, -89, -75, -45, -10, 0, 10, 33, 45, 60, 85, 90):
    for lon in (-180, -135, -90, -60, -3, 0, 3, 60, 90, 135, 179.999, 180):
        if abs(lon) == 180 and $2 != 0: continue  # either edge of the map
        print('fwd $1 $2 $3 $4', round((($2 + lon + 180) % 360) - 180, 9), lat)" |
      run 5 +proj=vandg $(ell $1) +R_A +lon_0=$(wrap $2) +x_0=$3 +y_0=$4
    $PY -c "
import math
r = 20015000
for k in range(11):
    for j in range(11):
        x, y = -r + 0.2 * r * j, -r + 0.2 * r * k
        if math.hypot(x, y) < 0.999 * r:
            print('inv $1 $2 $3 $4', $3 + x, $4 + y)" |
      run 5 -I +proj=vandg $(ell $1) +R_A +lon_0=$(wrap $2) +x_0=$3 +y_0=$4
  done
} >gri.txt
