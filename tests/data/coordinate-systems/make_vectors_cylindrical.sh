#!/bin/sh
# Regenerates the test vector tables of the cylindrical projections with
# PROJ's cct (proj-bin). Run once after a change of the point grids below; the
# tables are committed and the tests read them without PROJ.
#
#   tests/data/coordinate-systems/make_vectors_cylindrical.sh
#
# Every table states its tolerance, the PROJ pipeline that produced it and the
# PROJ version. Ellipsoids are passed to PROJ by their axis and inverse
# flattening from our catalogue (+a, +rf); where our formulas work on the
# sphere of the ellipsoid's area, PROJ is given that sphere (+R_A). The tests
# run every table both ways: geodetic to projected, and the projected values
# back to the geodetic ones.
set -eu
cd "$(dirname "$0")"
. ./vectors_common.sh

# Runs cct on the input lines of stdin (columns: prefix..., then the
# coordinates) and prints "prefix... lon lat X Y" per line. $1 is the number of
# prefix columns, the rest is the cct operation.
run() {
  n=$1
  shift
  cct_paste "$n" '{print}' '{print $1, $2}' "1-$((n + 2))" "$@"
}

# The world, poles and antimeridian included, for the setups of one code:
# prints "setup lon lat 0".
world() {
  $PY -c "
for lat in (-90, -89.999, -80, -45, -10, 0, 10, 33, 45, 60, 85, 89.999, 90):
    for lon in (-180, -171.887338539, -90, -3, 0, 3, 90, 179.999, 180, 270):
        print('$1', lon, lat, 0)"
}

# ---------------------------------------------------------------------------
{
  header "Cylindrical equal area: cct +proj=cea <ellipsoid> +lat_ts +lon_0 +x_0 +y_0" 0.001 \
    "ellipsoid lat_ts_deg lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  echo "# tolerance back: 0.0017 m (our inverse takes the latitude from the authalic one by the three-term series in e^2, e^4, e^6, which is off by up to 1.6 mm)"
  echo "# tolerance back at the poles: 0.25 m (at the pole the northing stops changing with the latitude: the last bit of a 64-bit northing moves the latitude by up to 2e-8 rad)"
  for setup in "WE 0 0 0 0" "WE 30 -96 500000 -1000000" "CC 45 3 0 0" "IN -60 150 1000 2000" "SP 20 0 0 0"; do
    set -- $setup
    world "$setup" | run 5 +proj=cea $(ell $1) +lat_ts=$2 +lon_0=$3 +x_0=$4 +y_0=$5
  done
} >cea.txt

# ---------------------------------------------------------------------------
# PROJ's transverse cylindrical equal area is spherical: the ellipsoidal form
# is checked by tce_ellipsoid.txt and by round trips in the tests.
{
  header "Transverse cylindrical equal area on a sphere: cct +proj=tcea +R=6371000 +lat_0 +lon_0 +k_0 +x_0 +y_0 (both hemispheres: the far one continues the northings beyond the poles)" 0.001 \
    "ellipsoid lat_0_deg lon_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for setup in "SP 0 0 1 0 0" "SP 30 -96 1 500000 -1000000" "SP -20 150 0.9996 1000 2000"; do
    set -- $setup
    world "$setup" | run 6 +proj=tcea $(ell $1) +lat_0=$2 +lon_0=$3 +k_0=$4 +x_0=$5 +y_0=$6
  done
} >tce_sphere.txt

# ---------------------------------------------------------------------------
{
  header "Equidistant cylindrical on the authalic sphere: cct +proj=eqc +R_A <ellipsoid> +lat_ts +lon_0 +x_0 +y_0" 0.001 \
    "ellipsoid lat_ts_deg lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for setup in "WE 0 0 0 0" "WE 60 -96 500000 -1000000" "CC -30 3 0 0" "IN 45 150 1000 2000"; do
    set -- $setup
    world "$setup" | run 5 +proj=eqc +R_A $(ell $1) +lat_ts=$2 +lon_0=$3 +x_0=$4 +y_0=$5
  done
} >eqc.txt

# ---------------------------------------------------------------------------
{
  header "Miller cylindrical on the authalic sphere: cct +proj=mill +R_A <ellipsoid> +lon_0 +x_0 +y_0" 0.001 \
    "ellipsoid lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  for setup in "WE 0 0 0" "WE -96 500000 -1000000" "CC 3 0 0" "IN 150 1000 2000"; do
    set -- $setup
    world "$setup" | run 4 +proj=mill +R_A $(ell $1) +lon_0=$2 +x_0=$3 +y_0=$4
  done
} >mil.txt

# ---------------------------------------------------------------------------
# Cassini is meant for a band of a few degrees around the central meridian;
# the points stay within 4° of it.
{
  header "Cassini: cct +proj=cass <ellipsoid> +lat_0 +lon_0 +x_0 +y_0 (points within 4 degrees of the central meridian). Tolerance: our meridian distance is the series to e^6, up to 1.2 mm from PROJ's at 80 degrees of latitude" 0.002 \
    "ellipsoid lat_0_deg lon_0_deg x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  echo "# tolerance back: 0.06 m (our inverse is the textbook series in D = x/N1 cut after D^5, off by up to 1 cm at 3 degrees and 6 cm at 4 degrees from the central meridian; PROJ's inverse goes further)"
  for setup in "WE 0 0 0 0" "WE 10.4416666667 -61.3333333333 430000 325000" "CC 45 3 0 0" "IN -30 150 1000 2000" \
    "WE 50 180 0 0"; do
    set -- $setup
    $PY -c "
for lat in (-90, -89.99, -80, -45, -10, 0, 10, 33, 45, 60, 85, 89.99, 90):
    for dlon in (-4, -2.5, -0.5, 0, 0.001, 1, 3, 4):
        lon = $3 + dlon
        if lon > 180: lon -= 360
        print('$setup', round(lon, 10), lat, 0)" |
      run 5 +proj=cass $(ell $1) +lat_0=$2 +lon_0=$3 +x_0=$4 +y_0=$5
  done
} >cas.txt

# ---------------------------------------------------------------------------
# The ellipsoidal transverse cylindrical equal area, which PROJ lacks: the
# values are worked out in Python, term by term from the textbook formulas
# (Snyder, USGS Professional Paper 1395, pp. 80-81: q, the authalic series of
# the latitude, the meridian distance), on the hemisphere around the central
# meridian where the textbook's single-argument arc tangent holds.
{
  echo "# Transverse cylindrical equal area on the ellipsoid: worked out in Python from Snyder's formulas (USGS PP 1395, pp. 80-81) with the textbook quotients as written; points within 90 degrees of the central meridian. No PROJ."
  echo "# source: python3, generated by make_vectors_cylindrical.sh"
  echo "# tolerance: 0.001 m"
  echo "# tolerance back: 0.0035 m (both ways go through the three-term series of the latitude from the authalic one, each off by up to 1.6 mm)"
  echo "# columns: ellipsoid lat_0_deg lon_0_deg k_0 x_0_m y_0_m lon_deg lat_deg X_m Y_m"
  $PY -c "
import math
ells = {'WE': (6378137, 298.257223563), 'CC': (6378206.4, 294.9786982), 'IN': (6378388, 297)}
def setup(code, lat0, lon0, k0, x0, y0):
    a, rf = ells[code]
    f = 1 / rf
    e2 = 2 * f - f * f
    e = math.sqrt(e2)
    def q(p):
        s = math.sin(p)
        return (1 - e2) * (s / (1 - e2 * s * s) - 1 / (2 * e) * math.log((1 - e * s) / (1 + e * s)))
    qp = q(math.pi / 2)
    A2 = e2 / 3 + 31 * e2**2 / 180 + 517 * e2**3 / 5040
    A4 = 23 * e2**2 / 360 + 251 * e2**3 / 3780
    A6 = 761 * e2**3 / 45360
    c0 = 1 - e2 / 4 - 3 * e2**2 / 64 - 5 * e2**3 / 256
    c2 = 3 * e2 / 8 + 3 * e2**2 / 32 + 45 * e2**3 / 1024
    c4 = 15 * e2**2 / 256 + 45 * e2**3 / 1024
    c6 = 35 * e2**3 / 3072
    M = lambda p: a * (c0 * p - c2 * math.sin(2 * p) + c4 * math.sin(4 * p) - c6 * math.sin(6 * p))
    M0 = M(math.radians(lat0))
    for lat in (-89, -60, -33.3, -5, 0, 5, 30, 47.5, 75, 89):
        for dl in (-85, -45, -10, -1, 0, 1, 10, 45, 85):
            lon = lon0 + dl
            if lon > 180: lon -= 360
            if lon < -180: lon += 360
            phi = math.radians(lat)
            lam = math.radians(dl)
            beta = math.asin(q(phi) / qp)
            betac = math.atan(math.tan(beta) / math.cos(lam))
            phic = betac + A2 * math.sin(2 * betac) + A4 * math.sin(4 * betac) + A6 * math.sin(6 * betac)
            x = a * math.cos(beta) * math.cos(phic) * math.sin(lam) / (k0 * math.cos(betac) * math.sqrt(1 - e2 * math.sin(phic)**2)) + x0
            y = k0 * (M(phic) - M0) + y0
            print(code, lat0, lon0, k0, x0, y0, repr(round(lon, 10)), lat, '%.6f %.6f' % (x, y))
for s in (('WE', 0, 0, 1, 0, 0), ('CC', 30, -96, 1, 500000, -1000000), ('IN', -20, 150, 0.9996, 1000, 2000)):
    setup(*s)"
} >tce_ellipsoid.txt
