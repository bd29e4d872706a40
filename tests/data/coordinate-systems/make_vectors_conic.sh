#!/bin/sh
# Regenerates the conic projection tables of this folder (albers.txt,
# lambert.txt, bonne.txt, polyconic.txt, lambert_state_plane.txt,
# polyconic_pole.txt) with PROJ's
# cct (proj-bin) and the State Plane definitions of proj-data (nad27, nad83).
# Run once after a change of the point grids below; the tables are committed
# and the tests read them without PROJ.
#
#   tests/data/coordinate-systems/make_vectors_conic.sh
#
# Every table states its tolerance, the PROJ operation that produced it and
# the PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf), never by PROJ's own names, so both
# sides work on the same figures. Each row is one forward result of PROJ; the
# tests convert it both ways (the geodetic point forward, the projected point
# back). Points whose projected coordinates lie beyond the range a projection
# accepts back are left out, and so are those PROJ refuses.
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh
NAD=${PROJ_DATA:-/usr/share/proj}

# Runs cct on the input lines of stdin (columns: prefix..., then lon lat h)
# and prints "prefix... lon lat X Y" per line; the rows PROJ refuses (its
# output is not a number) are dropped. $1 is the number of prefix columns, $2
# the half width of the accepted eastings and northings around the false
# origin (columns x_0 and y_0 are the last two of the prefix), the rest is the
# cct operation.
run() {
  n=$1
  range=$2
  shift 2
  tmp=$(mktemp)
  cat >"$tmp"
  cut -d' ' -f$((n + 1))- "$tmp" | cct -d 12 "$@" 2>/dev/null | records | awk '{print $1, $2}' >"$tmp.out"
  paste -d' ' "$tmp" "$tmp.out" |
    awk -v n="$n" -v r="$range" '
      $(n + 4) ~ /^-?[0-9.]+$/ && $(n + 5) ~ /^-?[0-9.]+$/ {
        dx = $(n + 4) - $(n - 1); dy = $(n + 5) - $n
        if (dx < 0) dx = -dx; if (dy < 0) dy = -dy
        if (dx <= r && dy <= r) {
          s = ""; for (i = 1; i <= n + 2; ++i) s = s $i " "
          print s $(n + 4), $(n + 5)
        }
      }'
  rm -f "$tmp" "$tmp.out"
}

# cct's output with one line per input point: a point it refuses (reported
# on two lines) becomes "fails".
records() {
  awk '/^# Record/ { print "fails"; skip = 1; next }
       skip && /^ *\(/ { skip = 0; next }
       { skip = 0; print }'
}

# The grid of one setup "ellipsoid lat_0 lon_0 lat_1 lat_2 x_0 y_0": every
# latitude of $2 with every longitude offset of $3 from lon_0.
grid() {
  $PY -c "
setup = '$1'
lon0 = float(setup.split()[2])
for lat in ($2):
    for d in ($3):
        lon = lon0 + d
        lon = lon - 360 if lon > 180 else lon + 360 if lon < -180 else lon
        print(setup, repr(round(lon, 9)), lat, 0)"
}

COLUMNS="ellipsoid lat_0_deg lon_0_deg lat_1_deg lat_2_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
CONE_LATS="-89.9, -80, -60, -30, -10, 0, 10, 30, 45, 60, 80, 89.9, 90"
CONE_LONS="-179.9, -120, -60, -5, 0, 5, 60, 120, 179.9"

# ---------------------------------------------------------------------------
# Albers equal-area conic: two parallels, one parallel, southern cones, an
# origin at the pole.
{
  header "Albers equal-area conic: cct +proj=aea <ellipsoid> +lat_0 +lon_0 +lat_1 +lat_2 +x_0 +y_0" 0.001 "$COLUMNS"
  for setup in "WE 45 0 40 50 0 0" "CC 23 -96 29.5 45.5 0 0" "IN 0 25 -24 -32 1000000 2000000" \
    "WE -90 150 -60 -75 500 -300" "CC 40 -171.5 35 35 0 0" "RF 90 -100 60 70 0 0"; do
    set -- $setup
    grid "$setup" "$CONE_LATS" "$CONE_LONS" |
      run 7 40000000 +proj=aea $(ell $1) +lat_0=$2 +lon_0=$3 +lat_1=$4 +lat_2=$5 +x_0=$6 +y_0=$7
  done
} >albers.txt

# ---------------------------------------------------------------------------
# Lambert conformal conic, the same kinds of cones. The pole on the far side
# of a cone has no image and is left out of the grid.
{
  header "Lambert conformal conic: cct +proj=lcc <ellipsoid> +lat_0 +lon_0 +lat_1 +lat_2 +x_0 +y_0" 0.001 "$COLUMNS"
  for setup in "WE 45 0 40 50 0 0" "CC 23 -96 33 45 0 0" "IN 0 25 -24 -32 1000000 2000000" \
    "WE -90 150 -60 -75 500 -300" "CC 40 -171.5 35 35 0 0" "RF 46.5 3 44 49 700000 6600000"; do
    set -- $setup
    case $4 in -*) lats="-90, -89.9, -80, -60, -30, -10, 0, 10, 30, 45, 60, 80" ;;
      *) lats="-80, -60, -30, -10, 0, 10, 30, 45, 60, 80, 89.9, 90" ;; esac
    grid "$setup" "$lats" "$CONE_LONS" |
      run 7 40000000 +proj=lcc $(ell $1) +lat_0=$2 +lon_0=$3 +lat_1=$4 +lat_2=$5 +x_0=$6 +y_0=$7
  done
} >lambert.txt

# ---------------------------------------------------------------------------
# Bonne: the standard parallel is lat_0 of the setup (PROJ's +lat_1); on the
# equator it is the sinusoidal projection (PROJ's +proj=sinu). lat_1 and lat_2
# are unused (0).
{
  header "Bonne: cct +proj=bonne <ellipsoid> +lat_1=<lat_0> +lon_0 +x_0 +y_0 (+proj=sinu for lat_0 = 0). Tolerance: the meridian distance is summed from its series to e^6 (Snyder), PROJ's from a longer one; over 15000 km of meridian they differ by up to 1.4 mm" \
    0.002 "$COLUMNS"
  for setup in "WE 45 0 0 0 0 0" "CC 30 -96 0 0 500000 -100000" "IN -40 20 0 0 0 0" \
    "WE 0 -60 0 0 0 0" "WE 89 10 0 0 0 0"; do
    set -- $setup
    # PROJ refuses a Bonne parallel on the equator: its limit there is the
    # sinusoidal projection.
    op="+proj=bonne +lat_1=$2"
    [ "$2" = 0 ] && op="+proj=sinu"
    grid "$setup" "-89.9, -80, -60, -30, -10, 0, 10, 30, 45, 60, 80, 89.9" "-150, -90, -30, -5, 0, 5, 30, 90, 150" |
      run 7 25000000 $op $(ell $1) +lon_0=$3 +x_0=$6 +y_0=$7
  done
} >bonne.txt

# ---------------------------------------------------------------------------
# American polyconic, within 90 degrees of the central meridian.
tmpgrid=$(mktemp)
{
  header "Polyconic: cct +proj=poly <ellipsoid> +lat_0 +lon_0 +x_0 +y_0; the last column tells whether cct -I finds the point again. Tolerance: the meridian distance is summed from its series to e^6 (Snyder), PROJ's from a longer one; over 15000 km of meridian they differ by up to 1.4 mm" \
    0.002 "$COLUMNS inverse"
  for setup in "WE 0 0 0 0 0 0" "CC 30 -96 0 0 500000 -100000" "IN -40 20 0 0 0 0" "WE 15 170 0 0 0 0"; do
    set -- $setup
    grid "$setup" "-80, -60, -30, -10, -0.5, 0, 0.5, 10, 30, 45, 60, 80" "-90, -60, -30, -5, 0, 5, 30, 60, 90" |
      run 7 15000000 +proj=poly $(ell $1) +lat_0=$2 +lon_0=$3 +x_0=$6 +y_0=$7 >"$tmpgrid"
    # Whether PROJ's inverse finds the point again: far from the central
    # meridian its Newton iteration finds no solution, or one beyond the
    # poles (which is none).
    cut -d' ' -f10,11 "$tmpgrid" | sed 's/$/ 0/' |
      cct -d 12 -I +proj=poly $(ell $1) +lat_0=$2 +lon_0=$3 +x_0=$6 +y_0=$7 2>/dev/null | records |
      awk '{print ($2 ~ /^-?[0-9.]+$/ && $2 >= -90 && $2 <= 90) ? "ok" : "fails"}' >"$tmpgrid.inv"
    paste -d' ' "$tmpgrid" "$tmpgrid.inv"
  done
  rm -f "$tmpgrid" "$tmpgrid.inv"
} >polyconic.txt

# ---------------------------------------------------------------------------
# Every Lambert zone of the US State Plane definitions (NAD 27 on Clarke
# 1866, NAD 83 on GRS 80), four points in and around each zone. The three
# Michigan zones of NAD 27 rest on an ellipsoid of their own, not in our
# catalogue, and are left out.
{
  header "US State Plane Lambert zones of proj-data's nad27 and nad83 files: cct +proj=lcc <ellipsoid of the datum> with the zone's +lat_0 +lon_0 +lat_1 +lat_2 +x_0 +y_0" \
    0.001 "zone $COLUMNS"
  for file in nad27 nad83; do
    $PY - "$NAD/$file" "$file" <<'PYEOF'
import re, sys
path, name = sys.argv[1], sys.argv[2]
text = open(path).read()
def deg(v):
    m = re.fullmatch(r"(-?)(\d+(?:\.\d+)?)(?:d(\d+(?:\.\d+)?)(?:'(\d+(?:\.\d+)?)\"?)?)?", v)
    sign = -1 if m.group(1) else 1
    return sign * (float(m.group(2)) + float(m.group(3) or 0) / 60 + float(m.group(4) or 0) / 3600)
for zone, body in re.findall(r"<(\d+)>(.*?)<>", text, re.S):
    p = dict(kv.split("=", 1) for kv in body.split() if "=" in kv)
    if p.get("proj") != "lcc":
        continue
    ellipsoid = {"NAD27": "CC", "NAD83": "RF"}.get(p.get("datum"))
    if ellipsoid is None:
        continue
    lat0, lon0, lat1, lat2 = (deg(p[k]) for k in ("lat_0", "lon_0", "lat_1", "lat_2"))
    x0, y0 = float(p["x_0"]), float(p["y_0"])
    setup = "%s:%s %s %r %r %r %r %r %r" % (name, zone, ellipsoid, lat0, lon0, lat1, lat2, x0, y0)
    mid = (lat1 + lat2) / 2
    for lon, lat in ((lon0, lat1), (lon0 - 1.5, lat2), (lon0 + 1.5, mid), (lon0 + 0.7, lat0 + 0.2)):
        print(setup, repr(round(lon, 9)), repr(round(lat, 9)), 0)
PYEOF
  done | while read zone e lat0 lon0 lat1 lat2 x0 y0 lon lat h; do
    echo "$zone $e $lat0 $lon0 $lat1 $lat2 $x0 $y0 $lon $lat $h" |
      run 8 40000000 +proj=lcc $(ell $e) +lat_0=$lat0 +lon_0=$lon0 +lat_1=$lat1 +lat_2=$lat2 +x_0=$x0 +y_0=$y0
  done
} >lambert_state_plane.txt

# ---------------------------------------------------------------------------
# Polyconic close to the poles: every longitude at eight latitudes between
# 89.9° and 89.9995°, forward with cct and back with cct -I from cct's own
# projected point (the last two columns).
{
  header "Polyconic near the poles: cct +proj=poly <ellipsoid> +lat_0 +lon_0 +x_0 +y_0, then cct -I of its projected point (lon_back lat_back). Tolerance: as polyconic.txt" \
    0.002 "$COLUMNS lon_back_deg lat_back_deg"
  for setup in "WE 0 0 0 0 0 0" "CC 30 -96 0 0 500000 -100000"; do
    set -- $setup
    grid "$setup" "89.9, 89.95, 89.98, 89.99, 89.995, 89.998, 89.999, 89.9995" \
      "$($PY -c "print(', '.join(str(d) for d in range(-180, 181, 10)))")" |
      run 7 15000000 +proj=poly $(ell $1) +lat_0=$2 +lon_0=$3 +x_0=$6 +y_0=$7 >"$tmpgrid"
    cut -d' ' -f10,11 "$tmpgrid" | sed 's/$/ 0/' |
      cct -d 12 -I +proj=poly $(ell $1) +lat_0=$2 +lon_0=$3 +x_0=$6 +y_0=$7 2>/dev/null | records |
      awk '{print $1, $2}' >"$tmpgrid.inv"
    paste -d' ' "$tmpgrid" "$tmpgrid.inv"
  done
  rm -f "$tmpgrid" "$tmpgrid.inv"
} >polyconic_pole.txt
