#!/usr/bin/env bash
# The cost of colour management: a 6000x4000 photographic JPEG (quality 92)
# carrying a Display P3 profile, loaded reduced to 1920x1080 and at full size
# through `velaimage bench`, with the profile applied and without. Runs are
# interleaved; each figure is the median of its runs.
#
#   bench/colour.sh          (BUILD_DIR defaults to build-bench beside this folder; RUNS=5)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"
runs="${RUNS:-5}"
work="$build/bench-colour"
mkdir -p "$work"

echo "== building ($build)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_APP=ON -DVELA_BENCH=ON -DVELA_TESTS=OFF >/dev/null
ninja -C "$build" velaimage VelaImage >/dev/null

# The profile, made with the colour library itself.
cat >"$work/p3icc.c" <<'C'
#include <lcms2.h>
int main(int argc, char **argv) {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *c = cmsBuildParametricToneCurve(NULL, 4, p);
    cmsToneCurve *cs[3] = {c, c, c};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &prim, cs);
    return argc > 1 && cmsSaveProfileToFile(h, argv[1]) ? 0 : 1;
}
C
gcc -O2 -o "$work/p3icc" "$work/p3icc.c" -llcms2
"$work/p3icc" "$work/p3.icc"
pic="$work/p3-6000x4000.jpg"
if [ ! -s "$pic" ]; then
  echo "== drawing $pic" >&2
  convert -size 6000x4000 plasma:fractal -attenuate 0.3 +noise Gaussian -quality 92 -profile "$work/p3.icc" "$pic.tmp.jpg"
  mv "$pic.tmp.jpg" "$pic"
fi
identify -format "picture: %wx%h, profile bytes: %[profile:icc]\n" "$pic" 2>/dev/null | cut -c1-80 || true

vi="$build/bin/velaimage"
field() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p'; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
: >"$work/red-on"; : >"$work/red-off"; : >"$work/full-on"; : >"$work/full-off"
for r in $(seq 1 "$runs"); do
  echo "== run $r of $runs" >&2
  "$vi" bench "$pic" --fit 1920x1080 -n 5 | field >>"$work/red-on"
  "$vi" bench "$pic" --fit 1920x1080 -n 5 --no-colour | field >>"$work/red-off"
  "$vi" bench "$pic" -n 3 | field >>"$work/full-on"
  "$vi" bench "$pic" -n 3 --no-colour | field >>"$work/full-off"
done
ro=$(median <"$work/red-on"); rf=$(median <"$work/red-off"); fo=$(median <"$work/full-on"); ff=$(median <"$work/full-off")
echo
echo "colour management on a 6000x4000 JPEG with a Display P3 profile ($runs runs, medians)"
printf '%-24s %12s %12s %8s %8s\n' "load" "with (ms)" "without (ms)" "ratio" "target"
printf '%-24s %12s %12s %8s %8s\n' "reduced to 1920x1080" "$ro" "$rf" "$(awk -v a="$ro" -v b="$rf" 'BEGIN{printf "%.2f", a/b}')" "<=1.10"
printf '%-24s %12s %12s %8s %8s\n' "full size" "$fo" "$ff" "$(awk -v a="$fo" -v b="$ff" 'BEGIN{printf "%.2f", a/b}')" "-"
