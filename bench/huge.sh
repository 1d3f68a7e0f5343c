#!/usr/bin/env bash
# Huge pictures in bounded memory: a 30000x20000 PNG (600 megapixels,
# compressible) and the same as a tiled and a striped TIFF, reduced to fit
# 1920x1080 by velaimage and by vipsthumbnail, side by side in one run:
# median wall time of RUNS runs and the peak resident memory (/usr/bin/time).
# Targets: velaimage within 1.0x vipsthumbnail's time, peak below 150 MB.
# The pictures take a few hundred MB in the work folder and are deleted after.
# Usage: bench/huge.sh [RUNS]   (default 3; VELAIMAGE=path skips the build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
runs="${1:-3}"
W=30000
H=20000

if [ -z "${VELAIMAGE:-}" ]; then
  build="$top/build-bench"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELA_TESTS=OFF -DVELA_APP=OFF \
        -DVELA_BENCH=OFF >/dev/null
  cmake --build "$build" --target velaimage >/dev/null
  VELAIMAGE="$build/bin/velaimage"
fi
work="${HUGE_WORK:-$top/build-bench/huge}"
mkdir -p "$work"
trap 'rm -f "$work"/huge.png "$work"/huge-*.tif "$work"/out-* "$work"/huge_make' EXIT

cc -O2 -o "$work/huge_make" "$here/huge_make.c" $(pkg-config --cflags --libs libpng)
echo "making the ${W}x${H} pictures..."
"$work/huge_make" "$work/huge.png" $W $H
vips tiffsave "$work/huge.png" "$work/huge-tiled.tif" --tile --tile-width 256 --tile-height 256 --compression deflate
vips tiffsave "$work/huge.png" "$work/huge-strips.tif" --compression deflate
ls -l "$work"/huge.png "$work"/huge-*.tif | awk '{print "  " $9 ": " $5 " bytes"}'

# "seconds peak_kib" of one run of the command.
measure() {
  local log="$work/out-time"
  /usr/bin/time -f "%e %M" -o "$log" "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan 0"; return; }
  cat "$log"
}
# Median time and largest peak over the runs.
median_of() {
  local times=() peak=0 t m
  for _ in $(seq "$runs"); do
    read -r t m < <(measure "$@")
    times+=("$t")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v p="$peak" '{a[NR]=$1} END {printf "%.2f %d\n", a[int((NR+1)/2)], p}'
}

printf '\n%-18s %12s %12s %12s %12s %8s\n' picture "vela s" "vela MB" "vips s" "vips MB" ratio
for f in huge.png huge-tiled.tif huge-strips.tif; do
  read -r vt vm < <(median_of "$VELAIMAGE" decode "$work/$f" "$work/out-vela.ppm" --fit 1920x1080)
  read -r pt pm < <(median_of vipsthumbnail --size 1920x1080 "$work/$f" -o "$work/out-vips.jpg")
  printf '%-18s %12s %12.1f %12s %12.1f %8.2f\n' "$f" "$vt" "$(echo "$vm/1024" | bc -l)" "$pt" \
    "$(echo "$pm/1024" | bc -l)" "$(echo "$vt/$pt" | bc -l)"
done
echo
echo "targets: ratio <= 1.00, velaimage peak <= 150 MB"
