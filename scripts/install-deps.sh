#!/usr/bin/env bash
# Installs, with apt-get, the packages the build and the tests need that this
# machine lacks. dpkg is asked first, once for all of them, so a second run
# does no network work and takes a fraction of a second.
#   --desktop-fonts  also installs the fonts a desktop or GIS workstation
#                    commonly has (CI uses it, so the suite keeps passing
#                    whatever fonts a machine has)
set -euo pipefail

packages=(
  # compiler and build tools
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libcurl4-openssl-dev libzip-dev libfreexl-dev libwmf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # a sanitizer build of the test suite in CI
  clang
  # peers the benchmarks run side by side with our code, in the same program
  libproj-dev libshp-dev
  # fonts for drawing tests and the user interface
  fonts-liberation fonts-dejavu-core
  # tools we did not write that the tests read our files with
  gdal-bin proj-bin shapelib python3 python3-dbfread python3-gdal libdbd-xbase-perl icu-devtools
  sqlite3 libsqlite3-dev
  # worksheets made in the tests, and archives listed and made by hand
  python3-openpyxl python3-xlwt zip unzip
  # access lists set and read by hand on the files a save replaces
  acl
  # a comma-decimal locale, to show that number text never follows the process locale
  locales
  # a real X server for looking at the windows (screenshots), the tools to take them, and
  # keys and clicks sent to a window (scripts/busy-paint-look.sh), and a window manager
  # that keeps a window on top as a desktop does (scripts/save-refused-look.sh)
  xvfb xauth x11-apps imagemagick xdotool openbox
)

if [[ "${1:-}" == "--desktop-fonts" ]]; then
  # a fallback face whose cmap and glyphs disagree, the PostScript base 35,
  # a monospace face and a TrueType symbol font
  packages+=(fonts-droid-fallback fonts-urw-base35 fonts-noto-mono fonts-opensymbol)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

# One question to dpkg for all of them (one per package takes half a
# minute); a package it has never heard of is missing as one it removed.
declare -A installed=()
while read -r name want ok state; do
  if [[ "$want $ok $state" == "install ok installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
