#!/usr/bin/env bash
# Huge pictures in bounded memory: a 30000x20000 PNG (600 megapixels,
# compressible), the same as a tiled and a striped TIFF and as a binary PPM
# (1.8 GB, read from the file as it is reduced), reduced to fit
# 1920x1080 by velaimage and by vipsthumbnail, side by side in one run:
# median wall time of RUNS runs and the peak resident memory (/usr/bin/time).
# Targets: velaimage within 1.0x vipsthumbnail's time, peak below 150 MB.
# The pictures take about 2.5 GB in the work folder and are deleted after.
# Usage: bench/huge.sh [RUNS]   (default 3; VELAIMAGE=path skips the build,
# HUGE_WORK=dir sets the work folder)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
runs="${1:-3}"
W=30000
H=20000

if [ -z "${VELAIMAGE:-}" ]; then
  build="$top/build-bench-codec"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELA_TESTS=OFF -DVELA_APP=OFF \
        -DVELA_BENCH=OFF >/dev/null
  cmake --build "$build" --target velaimage >/dev/null
  VELAIMAGE="$build/bin/velaimage"
fi
work="${HUGE_WORK:-$top/build-bench/huge}"
mkdir -p "$work"
# HUGE_KEEP=1 keeps the pictures for the next run.
[ "${HUGE_KEEP:-0}" = 1 ] || trap 'rm -f "$work"/huge.png "$work"/huge-*.tif "$work"/huge.ppm "$work"/out-* "$work"/huge_make' EXIT

if [ ! -s "$work/huge.png" ] || [ ! -s "$work/huge-tiled.tif" ] || [ ! -s "$work/huge-strips.tif" ] ||
   [ ! -s "$work/huge.ppm" ]; then
  cc -O2 -o "$work/huge_make" "$here/huge_make.c" $(pkg-config --cflags --libs libpng)
  echo "making the ${W}x${H} pictures..."
  "$work/huge_make" "$work/huge.png" $W $H
  vips tiffsave "$work/huge.png" "$work/huge-tiled.tif" --tile --tile-width 256 --tile-height 256 --compression deflate
  vips tiffsave "$work/huge.png" "$work/huge-strips.tif" --compression deflate
  vips ppmsave "$work/huge.png" "$work/huge.ppm"
fi
ls -l "$work"/huge.png "$work"/huge-*.tif "$work"/huge.ppm | awk '{print "  " $9 ": " $5 " bytes"}'

# "wall_s cpu_s peak_kib" of one run of the command (cpu = user + system:
# on a shared machine the wall time says more about the neighbours).
measure() {
  local log="$work/out-time"
  /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan nan 0"; return; }
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$log"
}
# Median wall and cpu time and largest peak over the runs.
median_of() {
  local walls=() cpus=() peak=0 t c m
  for _ in $(seq "$runs"); do
    read -r t c m < <(measure "$@")
    walls+=("$t")
    cpus+=("$c")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  local wm cm
  wm=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  cm=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$wm $cm $peak"
}

printf '\n%-16s %8s %8s %8s | %8s %8s %8s | %6s %6s\n' picture "vela s" "cpu s" "MB" "vips s" "cpu s" "MB" "wall x" "cpu x"
for f in huge.png huge-tiled.tif huge-strips.tif huge.ppm; do
  read -r vt vc vm < <(median_of "$VELAIMAGE" decode "$work/$f" "$work/out-vela.ppm" --fit 1920x1080)
  read -r pt pc pm < <(median_of vipsthumbnail --size 1920x1080 "$work/$f" -o "$work/out-vips.jpg")
  printf '%-16s %8s %8s %8.1f | %8s %8s %8.1f | %6.2f %6.2f\n' "$f" "$vt" "$vc" "$(echo "$vm/1024" | bc -l)" \
    "$pt" "$pc" "$(echo "$pm/1024" | bc -l)" "$(echo "$vt/$pt" | bc -l)" "$(echo "$vc/$pc" | bc -l)"
done
echo
echo "targets: wall x <= 1.00, velaimage peak <= 150 MB"
