#!/usr/bin/env bash
# Speed of the newer formats on a 24-megapixel photo, whole processes side by
# side in one run (hyperfine, warm cache, median):
#   full decode     velaimage decode (PPM)      vs  the format's own decoder
#   reduced decode  velaimage --fit 1920x1080   vs  velaimage's full decode
# for WebP (dwebp, PPM), AVIF (avifdec), HEIC (heif-convert) and JPEG XL
# (djxl, PPM). avifdec and heif-convert write PNG (zlib level 1 would still
# dominate) or Y4M; Y4M skips their conversion to RGB and is the cheaper
# output, so they are timed writing Y4M: a stricter yardstick than PNG.
# Target: full decode within 1.10x the format's own decoder; the reduced
# decode ahead of the full one where the format has a cheaper path (WebP's
# scaled decode, HEIF thumbnails).
# Usage: bench/modern.sh [RUNS]   (default 7)
#   VELA_BENCH_BUILD  build folder with bin/velaimage (default: a Release
#                     build in <top>/build-bench-codec, made here)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
runs="${1:-7}"

if [ -n "${VELA_BENCH_BUILD:-}" ]; then
  build="$VELA_BENCH_BUILD"
else
  "$top/scripts/deps.sh" --bench
  build="$top/build-bench-codec"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELA_TESTS=OFF -DVELA_APP=OFF \
        -DVELA_BENCH=OFF >/dev/null
  cmake --build "$build" --target velaimage >/dev/null
fi
vela="$build/bin/velaimage"
work="$build/modern-bench"
mkdir -p "$work"

# The photo of bench/codec.sh (a fractal plasma with sensor-like grain),
# 6000x4000, encoded once per format at a usual quality and kept.
src="$work/big.png"
if [ ! -s "$src" ]; then
  echo "making the 6000x4000 test photo (once)..."
  /usr/bin/convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -filter Lanczos -resize 6000x4000\! \
     -attenuate 0.5 +noise Gaussian -depth 8 PNG24:"$src"
fi
make_once() {  # file, command...
  local out="$1"; shift
  if [ ! -s "$out" ]; then echo "encoding $(basename "$out") (once)..."; "$@" >/dev/null 2>&1; fi
}
make_once "$work/big.webp" cwebp -q 85 -mt "$src" -o "$work/big.webp"
make_once "$work/big.avif" avifenc -s 8 -j all "$src" "$work/big.avif"
make_once "$work/big.heic" heif-enc -q 80 -t 320 "$src" -o "$work/big.heic"
make_once "$work/big.jxl" cjxl -d 1 -e 5 "$src" "$work/big.jxl"

csv="$work/times.csv"
args=()
add() { args+=(-n "$1" "$2"); }
for f in webp avif heic jxl; do
  add "vela-full-$f" "$vela decode $work/big.$f $work/vela-full-$f.ppm"
  add "vela-fit-$f" "$vela decode $work/big.$f $work/vela-fit-$f.ppm --fit 1920x1080"
done
add own-webp "dwebp -quiet $work/big.webp -ppm -o $work/own-webp.ppm"
add own-avif "avifdec -j all $work/big.avif $work/own-avif.y4m"
add own-heic "heif-convert $work/big.heic $work/own-heic.y4m"
add own-jxl "djxl $work/big.jxl $work/own-jxl.ppm"
hyperfine -N --warmup 1 --runs "$runs" --export-csv "$csv" --style basic "${args[@]}" >/dev/null 2>&1

median() { awk -F, -v n="$1" 'NR > 1 && $1 == n { printf "%.1f", $4 * 1000 }' "$csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo met || echo MISSED; }

echo
echo "6000x4000 photo, median of $runs runs, whole processes, warm cache (ms)"
printf '  %-6s %10s %10s %10s %14s %16s\n' format "own" "vela full" "vela fit" "full/own" "fit/full"
own_name() { case "$1" in webp) echo dwebp;; avif) echo avifdec;; heic) echo heif-convert;; jxl) echo djxl;; esac; }
for f in webp avif heic jxl; do
  own=$(median "own-$f"); full=$(median "vela-full-$f"); fit=$(median "vela-fit-$f")
  r=$(ratio "$full" "$own"); rf=$(ratio "$fit" "$full")
  printf '  %-6s %10s %10s %10s %6s %-7s %8s\n' "$f" "$own" "$full" "$fit" "$r" "($(verdict "$r" 1.10))" "$rf"
done
echo "  own: $(for f in webp avif heic jxl; do printf '%s=%s ' "$f" "$(own_name $f)"; done)"
echo "  full/own target <= 1.10; fit/full below 1 where the format has a reduced path (webp, heic with thumbnail)"
