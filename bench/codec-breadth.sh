#!/usr/bin/env bash
# Reduced loads against full ones for the two formats whose reduced load skips
# most of the work: a camera RAW file (embedded preview vs. full development)
# and JPEG 2000 (lower resolution levels vs. all of them). Whole processes,
# timed side by side with hyperfine (warm cache, median); prints each figure
# and the ratios. Target: every reduced load at least 5x faster than its full
# load.
#
#   bench/codec-breadth.sh [BIN_DIR]   (BIN_DIR holds velaimage; default build-bench/bin)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-${VELA_BIN:-$root/build-bench/bin}}"
bin="$(cd "$bin" 2> /dev/null && pwd || echo "$bin")"  # absolute: the runs happen in a scratch folder
velaimage="$bin/velaimage"
[ -x "$velaimage" ] || { echo "codec-breadth: no velaimage in $bin (build it first)" >&2; exit 1; }
command -v hyperfine > /dev/null || { echo "codec-breadth: hyperfine missing (scripts/deps.sh --bench)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The samples: a 24-megapixel DNG (no Debian package writes DNG, so the tests'
# own writer makes it) and a 12-megapixel JPEG 2000 made by OpenJPEG.
echo "codec-breadth: making samples..." >&2
c++ -O2 -std=c++20 -I"$root/tests/codec/support" "$root/bench/breadth_make_dng.cpp" \
    "$root/tests/codec/support/dng_writer.cpp" -o make_dng $(pkg-config --cflags --libs libtiff-4 libturbojpeg)
./make_dng big.dng 6000 4000
/usr/bin/convert -size 4000x3000 plasma:fractal -depth 8 jp2src.ppm 2> /dev/null
opj_compress -i jp2src.ppm -o big.jp2 -r 20 > /dev/null

median() {  # hyperfine's CSV: command,mean,stddev,median,... -> median in ms
    awk -F, -v row="$2" 'NR == row + 1 { printf "%.1f", $4 * 1000 }' "$1"
}

run() {  # name, runs, then "label|command" pairs; the first pair is the full load
    local name="$1" runs="$2"
    shift 2
    local labels=() cmds=()
    for pair in "$@"; do
        labels+=("${pair%%|*}")
        cmds+=("${pair#*|}")
    done
    hyperfine --warmup 1 --runs "$runs" --style none --export-csv "$name.csv" "${cmds[@]}" > /dev/null
    local full; full=$(median "$name.csv" 1)
    printf '%-44s %10s ms\n' "${labels[0]}" "$full"
    for ((i = 1; i < ${#cmds[@]}; i++)); do
        local t; t=$(median "$name.csv" $((i + 1)))
        printf '%-44s %10s ms   %6.1fx faster than the full load\n' "${labels[$i]}" "$t" \
            "$(awk -v a="$full" -v b="$t" 'BEGIN { print a / b }')"
    done
}

echo "== camera RAW (6000x4000 DNG with a 3000x2000 JPEG preview)"
run raw 3 "full development|$velaimage decode big.dng out.ppm" \
    "reduced to 1920x1080 (preview)|$velaimage decode big.dng out.ppm --fit 1920x1080" \
    "reduced to 256x256 (preview)|$velaimage decode big.dng out.ppm --fit 256x256"
echo "== JPEG 2000 (4000x3000, 20:1)"
# 1920x1080 needs resolution level 1 (2000x1500) of this picture: OpenJPEG's
# own tool decoding just that level is printed as the floor.
run jp2 5 "full decode|$velaimage decode big.jp2 out.ppm" \
    "reduced to 1920x1080 (level 1)|$velaimage decode big.jp2 out.ppm --fit 1920x1080" \
    "reduced to 256x256 (level 3)|$velaimage decode big.jp2 out.ppm --fit 256x256" \
    "opj_decompress -r 1 (level 1 alone)|opj_decompress -i big.jp2 -o ref.ppm -r 1"
