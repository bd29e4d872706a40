#!/bin/sh
# Regenerates layer_viewer.txt: points and extents of a layer in geographic
# degrees shown in a Mercator viewer in metres, computed by PROJ. Run once
# after a change of the setups below; the table is committed and the tests
# read it without PROJ.
#
#   tests/data/layers/make_vectors_layers.sh
#
# Both sides use the same datum method and parameters:
#   WGE    WGS 84 itself: no shift.
#   EUR-7  seven parameters through geocentric coordinates: cs2cs +towgs84.
#          The catalogue turns the coordinate frame; +towgs84 turns the
#          position vector, so its rotations are given negated.
#   NAS-C  three parameters by the standard Molodensky formula, which cs2cs
#          does not offer: cct +proj=molodensky in a pipeline (from WGS 84 the
#          same formula from the WGS 84 ellipsoid with every difference negated).
# Ellipsoids by their axis and inverse flattening from our catalogue.
set -eu
cd "$(dirname "$0")"
. ../coordinate-systems/vectors_common.sh

OUT=layer_viewer.txt
WE_CRS="+proj=longlat $(ell WE) +towgs84=0,0,0 +no_defs"
EUR7_CRS="+proj=longlat $(ell IN) +towgs84=-102,-102,-129,-0.413,0.184,-0.385,2.4664 +no_defs"

merc() {  # lat_ts lon_0 x_0 y_0
  echo "+proj=merc $(ell WE) +lat_ts=$1 +lon_0=$2 +x_0=$3 +y_0=$4 +units=m +towgs84=0,0,0 +no_defs"
}

diffs() {
  $PY -c "
def af(s):
    p = dict(x.lstrip('+').split('=') for x in s.split())
    return float(p['a']), 1.0 / float(p['rf'])
a1, f1 = af('$1'); a2, f2 = af('$2')
print('+da=%.6f +df=%.17g' % (a2 - a1, f2 - f1))"
}

# Layer degrees -> viewer metres, "lon lat" lines on stdin, "X Y" lines out.
forward() {  # datum lat_ts lon_0 x_0 y_0
  d=$1
  shift
  case $d in
    WGE) cs2cs -f "%.12f" $WE_CRS +to $(merc "$@") | awk '{print $1, $2}' ;;
    EUR-7) cs2cs -f "%.12f" $EUR7_CRS +to $(merc "$@") | awk '{print $1, $2}' ;;
    NAS-C) awk '{print $1, $2, 0, 0}' | cct -d 12 +proj=pipeline \
      +step +proj=molodensky $(ell CC) $(diffs "$(ell CC)" "$(ell WE)") +dx=-8 +dy=160 +dz=176 \
      +step +proj=merc $(ell WE) +lat_ts=$1 +lon_0=$2 +x_0=$3 +y_0=$4 | awk '{print $1, $2}' ;;
  esac
}

# Viewer metres -> layer degrees.
inverse() {
  d=$1
  shift
  case $d in
    WGE) cs2cs -f "%.12f" $(merc "$@") +to $WE_CRS | awk '{print $1, $2}' ;;
    EUR-7) cs2cs -f "%.12f" $(merc "$@") +to $EUR7_CRS | awk '{print $1, $2}' ;;
    NAS-C) awk '{print $1, $2, 0, 0}' | cct -d 12 +proj=pipeline \
      +step +inv +proj=merc $(ell WE) +lat_ts=$1 +lon_0=$2 +x_0=$3 +y_0=$4 \
      +step +proj=molodensky $(ell WE) $(diffs "$(ell WE)" "$(ell CC)") +dx=8 +dy=-160 +dz=-176 |
      awk '{print $1, $2}' ;;
  esac
}

# The layer's sample points of an extent: the corners and edge midpoints (8),
# and with them 72 points along each edge (296), as the layer takes them.
samples() {  # n xmin ymin xmax ymax
  $PY -c "
n, x0, y0, x1, y1 = $1, $2, $3, $4, $5
xm, ym = (x0 + x1) / 2, (y0 + y1) / 2
pts = [(x0, y0), (xm, y0), (x1, y0), (x1, ym), (x1, y1), (xm, y1), (x0, y1), (x0, ym)]
if n > 8:
    w, h = x1 - x0, y1 - y0
    for k in range(72):
        x = x0 + k * w / 72
        y = y0 + k * h / 72
        pts += [(x, y0), (x, y1), (x0, y), (x1, y)]
for p in pts:
    print(repr(p[0]), repr(p[1]))"
}

box() {
  awk 'NR == 1 {a = $1; b = $2; c = $1; d = $2}
       {if ($1 < a) a = $1; if ($2 < b) b = $2; if ($1 > c) c = $1; if ($2 > d) d = $2}
       END {printf "%.9f %.9f %.9f %.9f\n", a, b, c, d}'
}

{
  header "A layer in decimal degrees on a datum shown in a Mercator viewer on WGS 84 in metres (cs2cs; cct for the Molodensky datum)" 0.001 \
    "to datum lat_ts lon_0 x_0 y_0 lon_deg lat_deg X_m Y_m | from datum lat_ts lon_0 x_0 y_0 X_m Y_m lon_deg lat_deg | extent datum lat_ts lon_0 x_0 y_0 samples xmin ymin xmax ymax Xmin Ymin Xmax Ymax"
  echo "# points of WGE and EUR-7 by cs2cs -f %.12f; of NAS-C by cct -d 12 (pipeline: molodensky, merc)"
  echo "# the degrees of the from rows are compared on the ground: a difference in longitude times cos(latitude), both times 111319.49 m per degree"
  for setup in "WGE 0 0 0 0" "WGE 33 -96 500000 -1000000" "EUR-7 0 0 0 0" "EUR-7 45 10 500000 200000" \
    "NAS-C 0 -96 500000 0"; do
    set -- $setup
    d=$1
    case $d in
      WGE) grid="(-179.5, -120, -60, -3, 0, 10, 45, 120, 179.5) (-85, -45, -10, 0, 30, 60, 85)"
        extents="-120 -60 150 75:-10 35 35 70" ;;
      EUR-7) grid="(-10, 0, 8.5, 20, 35) (35, 47, 52.5, 60, 70)"
        extents="-10 35 35 70:5.5 45.25 15.125 55.75" ;;
      NAS-C) grid="(-134, -119.2, -104.4, -89.6, -74.8, -61) (16, 24.6, 33.2, 41.8, 50.4, 59)"
        extents="-130 20 -65 55" ;;
    esac
    pts=$($PY -c "
lons, lats = $(echo "$grid" | sed 's/) (/), (/')
for lat in lats:
    for lon in lons:
        print(lon, lat)")
    tmp=$(mktemp)
    echo "$pts" >"$tmp"
    forward "$@" <"$tmp" >"$tmp.out"
    paste -d' ' "$tmp" "$tmp.out" | sed "s/^/to $setup /"
    # Back from the viewer's metres, rounded to the millimetre.
    awk '{printf "%.3f %.3f\n", $1, $2}' "$tmp.out" >"$tmp.in"
    inverse "$@" <"$tmp.in" >"$tmp.back"
    paste -d' ' "$tmp.in" "$tmp.back" | sed "s/^/from $setup /"
    rm -f "$tmp" "$tmp.out" "$tmp.in" "$tmp.back"
    echo "$extents" | tr ':' '\n' | while read x0 y0 x1 y1; do
      for n in 8 296; do
        b=$(samples $n $x0 $y0 $x1 $y1 | forward "$@" | box)
        echo "extent $setup $n $x0 $y0 $x1 $y1 $b"
      done
    done
  done
} >$OUT
