#!/usr/bin/env bash
# Speed and memory of the codec library on a 24-megapixel photo, whole
# processes side by side in one run (hyperfine, warm cache, median):
#   full decode to PPM       velaimage decode   vs  djpeg
#   reduced to 1920x1080     velaimage --fit    vs  djpeg -scale 1/2 and vipsthumbnail
#   peak memory of the reduced decode (/usr/bin/time %M)
# Targets: full within 1.10x djpeg; reduced within 1.2x djpeg -scale 1/2 and
# ahead of vipsthumbnail; reduced-decode peak memory below 40 MB.
# Usage: bench/codec.sh [RUNS]   (default 15)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
runs="${1:-15}"
"$top/scripts/deps.sh" --bench

build="$top/build-bench-codec"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELA_TESTS=OFF -DVELA_APP=OFF \
      -DVELA_BENCH=OFF >/dev/null
cmake --build "$build" --target velaimage >/dev/null
vela="$build/bin/velaimage"
work="$build/codec-bench"
mkdir -p "$work"
big="$work/big.jpg"

# A photographic 6000x4000 picture: a fractal plasma (large smooth shapes,
# colour everywhere) with fine grain on top, as a camera sensor gives; JPEG
# quality 92, 4:2:0. Made once and kept.
if [ ! -s "$big" ]; then
  echo "making the 6000x4000 test photo (once)..."
  /usr/bin/convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -filter Lanczos -resize 6000x4000\! \
     -attenuate 0.5 +noise Gaussian -depth 8 "$work/big.ppm"
  cjpeg -quality 92 -sample 2x2 -outfile "$big" "$work/big.ppm"
  rm -f "$work/big.ppm"
fi
echo "test photo: $(rdjpgcom -verbose "$big" | sed -n 's/^JPEG image is \(.*\)$/\1/p'), $(stat -c %s "$big") bytes"

csv="$work/times.csv"
hyperfine -N --warmup 3 --runs "$runs" --export-csv "$csv" --style basic \
  -n vela-full "$vela decode $big $work/vela-full.ppm" \
  -n djpeg-full "djpeg -outfile $work/djpeg-full.ppm $big" \
  -n vela-fit "$vela decode $big $work/vela-fit.ppm --fit 1920x1080" \
  -n djpeg-half "djpeg -scale 1/2 -outfile $work/djpeg-half.ppm $big" \
  -n vipsthumbnail "vipsthumbnail $big --size 1920x1080 -o $work/vips-fit.ppm" >/dev/null

median() { awk -F, -v n="$1" 'NR > 1 && $1 == n { printf "%.1f", $4 * 1000 }' "$csv"; }
full=$(median vela-full); djfull=$(median djpeg-full)
fit=$(median vela-fit); djhalf=$(median djpeg-half); vips=$(median vipsthumbnail)
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem=$(peak "$vela" decode "$big" "$work/vela-fit.ppm" --fit 1920x1080)
mem_dj=$(peak djpeg -scale 1/2 -outfile "$work/djpeg-half.ppm" "$big")
mem_vips=$(peak vipsthumbnail "$big" --size 1920x1080 -o "$work/vips-fit.ppm")
mem_full=$(peak "$vela" decode "$big" "$work/vela-full.ppm")

verdict() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo met || echo MISSED; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
r_full=$(ratio "$full" "$djfull"); r_half=$(ratio "$fit" "$djhalf"); r_vips=$(ratio "$fit" "$vips")
mem_mb=$(awk -v k="$mem" 'BEGIN { printf "%.1f", k / 1024 }')

echo
echo "median of $runs runs, whole processes, warm cache"
printf '  %-44s %8s ms\n' "velaimage decode (full, PPM)" "$full" "djpeg (full, PPM)" "$djfull" \
  "velaimage decode --fit 1920x1080" "$fit" "djpeg -scale 1/2" "$djhalf" \
  "vipsthumbnail --size 1920x1080" "$vips"
printf '  %-44s %8s KiB\n' "peak memory, velaimage --fit 1920x1080" "$mem" "peak memory, djpeg -scale 1/2" "$mem_dj" \
  "peak memory, vipsthumbnail" "$mem_vips" "peak memory, velaimage full decode" "$mem_full"
echo
echo "full decode vs djpeg:                $r_full  (target <= 1.10: $(verdict "$r_full" 1.10))"
echo "reduced decode vs djpeg -scale 1/2:  $r_half  (target <= 1.20: $(verdict "$r_half" 1.20))"
echo "reduced decode vs vipsthumbnail:     $r_vips  (target < 1.00: $(verdict "$r_vips" 0.999))"
echo "reduced decode peak memory:          $mem_mb MB (target < 40 MB: $(verdict "$mem_mb" 39.99))"

if [ -x "$here/codec-breadth.sh" ] || [ -f "$here/codec-breadth.sh" ]; then
  echo
  bash "$here/codec-breadth.sh"
fi
