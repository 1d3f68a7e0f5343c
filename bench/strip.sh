#!/usr/bin/env bash
# Builds and runs the strip benchmark (bench/strip/strip_bench.cpp).
#   bench/strip.sh                 (BUILD_DIR defaults to build-bench beside this folder)
#   RUNS=9 BUILD_DIR=/path/to/build bench/strip.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"
command -v vipsthumbnail >/dev/null || { echo "strip.sh: vipsthumbnail is missing (libvips-tools)" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_APP=ON -DVELA_BENCH=ON >/dev/null
ninja -C "$build" bench_strip VelaImage >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/bench_strip" "$build/bench-strip" "${RUNS:-5}"
