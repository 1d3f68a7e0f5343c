#!/usr/bin/env bash
# Measures the viewer the way other viewers are measured, side by side in one
# run: velaglance against feh under Xvfb (1920x1080x24, no window manager).
#
#  - first picture: process start until the picture's colours are on the screen
#    (a 6000x4000 photographic JPEG, quality 92, with a flat colour at its centre);
#  - next picture: key press until the next picture is on the screen (a folder of
#    five such pictures, each with another centre colour);
#  - peak memory of the process (VmHWM);
#  - listing a folder of 10,000 pictures against `find DIR -maxdepth 1 -type f | sort`.
# Every program runs RUNS times (default 5), interleaved; medians and ratios are printed.
#
#   bench/viewer.sh            (BUILD_DIR defaults to build-bench beside this folder)
#   RUNS=9 BUILD_DIR=/path/to/build bench/viewer.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"
runs="${RUNS:-5}"
probe_src="${PROBE_SRC:-$root/../shared/bench/viewer-probe.c}"
work="$build/bench-viewer"

"$root/scripts/deps.sh" --bench
for tool in Xvfb feh cjpeg gcc; do
  command -v "$tool" >/dev/null || { echo "viewer.sh: $tool is missing" >&2; exit 1; }
done
[ -f "$probe_src" ] || { echo "viewer.sh: viewer-probe.c not found at $probe_src (set PROBE_SRC)" >&2; exit 1; }

echo "== building ($build, the build type run.sh uses)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_BENCH=ON -DVELA_TESTS=OFF >/dev/null
ninja -C "$build" velaglance VelaImage listing_bench >/dev/null
gcc -O2 -Wall -o "$build/viewer-probe" "$probe_src" -lX11 /usr/lib/x86_64-linux-gnu/libXtst.so.6
mkdir -p "$work"

# ----- pictures ---------------------------------------------------------------
# A photograph-like picture: smooth shapes at several scales, colour casts and
# grain (so the JPEG holds as much detail as a camera's), and one flat rectangle
# of a given colour at the centre for the probe to look for.
cat >"$work/photo.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static uint32_t rng;
static uint32_t next(void) { rng ^= rng << 13; rng ^= rng >> 17; rng ^= rng << 5; return rng; }
typedef struct { int cw, ch, cell; float *v; } Grid;
static Grid grid(int w, int h, int cell) {
    Grid g = {w / cell + 2, h / cell + 2, cell, 0};
    g.v = malloc(sizeof(float) * g.cw * g.ch);
    for (int i = 0; i < g.cw * g.ch; i++) g.v[i] = (next() & 0xFFFF) / 65535.0f;
    return g;
}
static float sample(const Grid *g, int x, int y) {
    float fx = (float)x / g->cell, fy = (float)y / g->cell;
    int ix = (int)fx, iy = (int)fy;
    float tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx); ty = ty * ty * (3 - 2 * ty);
    const float *r0 = g->v + iy * g->cw + ix, *r1 = r0 + g->cw;
    float a = r0[0] + (r0[1] - r0[0]) * tx, b = r1[0] + (r1[1] - r1[0]) * tx;
    return a + (b - a) * ty;
}
int main(int argc, char **argv) {
    if (argc < 7) { fprintf(stderr, "usage: photo W H SEED R G B > out.ppm\n"); return 2; }
    int w = atoi(argv[1]), h = atoi(argv[2]);
    rng = 2463534242u ^ (uint32_t)atoi(argv[3]) * 2654435761u;
    int cr = atoi(argv[4]), cg = atoi(argv[5]), cb = atoi(argv[6]);
    static const int cells[4] = {900, 160, 24, 4};
    static const float weight[4] = {0.50f, 0.28f, 0.15f, 0.07f};
    Grid g[3][4];
    for (int c = 0; c < 3; c++) for (int o = 0; o < 4; o++) g[c][o] = grid(w, h, cells[o]);
    unsigned char *row = malloc((size_t)w * 3);
    printf("P6\n%d %d\n255\n", w, h);
    int fx0 = w / 2 - w / 13, fx1 = w / 2 + w / 13, fy0 = h / 2 - h / 13, fy1 = h / 2 + h / 13;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned char *p = row + 3 * x;
            if (x >= fx0 && x < fx1 && y >= fy0 && y < fy1) { p[0] = cr; p[1] = cg; p[2] = cb; continue; }
            float lum = 0;
            for (int o = 0; o < 4; o++) lum += weight[o] * sample(&g[0][o], x, y);
            for (int c = 0; c < 3; c++) {
                float tint = 0.5f * sample(&g[c][0], x + 37 * c, y) + 0.5f * sample(&g[c][1], x, y + 11 * c);
                float v = 255.0f * (0.15f + 0.7f * lum * (0.7f + 0.6f * tint));
                v += (float)((int)(next() % 21) - 10);
                p[c] = v < 0 ? 0 : v > 255 ? 255 : (unsigned char)v;
            }
        }
        fwrite(row, 1, (size_t)w * 3, stdout);
    }
    return 0;
}
EOF
gcc -O2 -o "$work/photo" "$work/photo.c"

# Centre colours, one per picture: far from each other and from the grainy greys around them.
colours=("200,30,160" "20,190,60" "240,200,20" "30,90,230" "240,110,20")
mkdir -p "$work/folder"
for i in 0 1 2 3 4; do
  out="$work/folder/p$((i + 1)).jpg"
  if [ ! -s "$out" ]; then
    echo "== drawing $out" >&2
    IFS=, read -r r g b <<<"${colours[$i]}"
    "$work/photo" 6000 4000 $((i + 1)) "$r" "$g" "$b" | cjpeg -quality 92 -optimize >"$out.tmp"
    mv "$out.tmp" "$out"
  fi
done
single="$work/folder/p1.jpg"

# 10,000 picture names for the listing (empty files: only names are read).
list="$work/list10k"
if [ "$(find "$list" -maxdepth 1 -type f 2>/dev/null | wc -l)" != 10000 ]; then
  rm -rf "$list"; mkdir -p "$list"
  (cd "$list" && for i in $(seq 1 2500); do
     : >"IMG_$i.JPG"; : >"DSC$(printf %05d "$i").jpg"; : >"photo ($i).png"; : >"scan-$i-b.tif"
   done)
fi

# ----- the X server -----------------------------------------------------------
disp=":$((90 + RANDOM % 100))"
Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do xdpyinfo -display "$disp" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY="$disp"

# The viewer keeps its settings and its single-instance socket in folders of its own here,
# so every run starts from the same defaults.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
vela="$build/bin/velaglance"
feh_cmd=(feh --scale-down --image-bg black)

probe() {  # probe OUTFILE ARGS...  -> appends the probe's line
  local out=$1; shift
  rm -rf "$XDG_CONFIG_HOME"
  "$build/viewer-probe" --timeout-ms 20000 "$@" >>"$out" 2>/dev/null || echo "failed" >>"$out"
}

expects=()
for c in "${colours[@]}"; do expects+=(--expect "$c"); done
files=("$work/folder/p1.jpg" "$work/folder/p2.jpg" "$work/folder/p3.jpg" "$work/folder/p4.jpg" "$work/folder/p5.jpg")
res="$work/results"; rm -rf "$res"; mkdir -p "$res"
for r in $(seq 1 "$runs"); do
  echo "== run $r of $runs" >&2
  probe "$res/vela-first" --expect "${colours[0]}" -- "$vela" "$single"
  probe "$res/feh-first" --expect "${colours[0]}" -- "${feh_cmd[@]}" "$single"
  probe "$res/vela-next" --hold-ms 1500 --key space "${expects[@]}" -- "$vela" "${files[0]}"
  probe "$res/feh-next" --hold-ms 1500 --key space "${expects[@]}" -- "${feh_cmd[@]}" "${files[@]}"
done

# ----- listing ----------------------------------------------------------------
listing=$("$build/bin/listing_bench" "$list" 11)
find_ms=()
for _ in $(seq 11); do
  t0=$(date +%s%N); find "$list" -maxdepth 1 -type f | sort >/dev/null; t1=$(date +%s%N)
  find_ms+=("$(( (t1 - t0) / 1000 ))")
done

# ----- report -----------------------------------------------------------------
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
field() { grep -o "$2=[^ ]*" "$1" | cut -d= -f2; }
first_vela=$(field "$res/vela-first" shown_ms | median)
first_feh=$(field "$res/feh-first" shown_ms | median)
next_vela=$(field "$res/vela-next" next_ms | tr ',' '\n' | grep -v '^-' | median)
next_feh=$(field "$res/feh-next" next_ms | tr ',' '\n' | grep -v '^-' | median)
mem_vela=$(cat <(field "$res/vela-first" vmhwm_kb) <(field "$res/vela-next" vmhwm_kb) | median)
mem_feh=$(cat <(field "$res/feh-first" vmhwm_kb) <(field "$res/feh-next" vmhwm_kb) | median)
list_ms=$(sed -n 's/.*median_ms=\([^ ]*\).*/\1/p' <<<"$listing")
find_med=$(printf '%s\n' "${find_ms[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }')
fails=$(cat "$res"/* | grep -c failed || true)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
echo
echo "viewer benchmark: $runs runs each, interleaved, Xvfb 1920x1080x24 without a window manager"
echo "picture: 6000x4000 photographic JPEG, quality 92 ($(du -h "$single" | cut -f1)); folder of five"
printf '%-28s %12s %12s %8s %8s\n' "measure" "velaglance" "feh" "ratio" "target"
printf '%-28s %12s %12s %8s %8s\n' "first picture (ms, median)" "$first_vela" "$first_feh" "$(ratio "$first_vela" "$first_feh")" "<=0.75"
printf '%-28s %12s %12s %8s %8s\n' "next picture (ms, median)" "$next_vela" "$next_feh" "$(ratio "$next_vela" "$next_feh")" "<=0.60"
printf '%-28s %12s %12s %8s %8s\n' "peak memory (MB, median)" "$(awk -v k="$mem_vela" 'BEGIN{printf "%.1f", k/1024}')" "$(awk -v k="$mem_feh" 'BEGIN{printf "%.1f", k/1024}')" "$(ratio "$mem_vela" "$mem_feh")" "<=1.00"
printf '%-28s %12s %12s %8s %8s\n' "list 10,000 files (ms)" "$list_ms" "$find_med" "$(ratio "$list_ms" "$find_med")" "<=3.00"
echo "(listing: velaglance's folder list in process, natural order, fresh each time; reference: find | sort as a pipeline)"
[ "$fails" = 0 ] || echo "warning: $fails probe runs failed (see $res)"
echo "raw probe lines: $res"
