#!/usr/bin/env bash
# Starts Orvane from the build folder.
set -euo pipefail
build_dir=${1:-build}
exec "$build_dir/bin/orvane"
