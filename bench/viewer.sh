#!/usr/bin/env bash
# Measures the viewer the way other viewers are measured, side by side in one
# run: velaglance against feh and qimgv under Xvfb (1920x1080x24, no window
# manager). The viewer runs twice: with its window over the whole screen, as the
# peers fill it, and in its default window.
#
#  - first picture: process start until the picture's colours are on the screen
#    (a 6000x4000 photographic JPEG, quality 92, with a flat colour at its centre);
#  - next picture: key press until the next picture is on the screen (a folder of
#    five such pictures, each with another centre colour);
#  - fast browsing: 20 presses of the next-picture key 60 ms apart through a folder
#    of 21 such pictures, from the first press until the 21st is on the screen;
#  - full resolution: the actual-size key on a fitted picture until the picture is
#    on the screen at 1:1, beside djpeg's full decode of the same file;
#  - peak memory of the process (VmHWM);
#  - listing a folder of 10,000 pictures against `find DIR -maxdepth 1 -type f | sort`.
# Every program runs RUNS times (default 9), interleaved; medians, 90th percentiles
# and the median of the per-run ratios are printed.
#
#   bench/viewer.sh            (BUILD_DIR defaults to build-bench beside this folder)
#   RUNS=15 BUILD_DIR=/path/to/build bench/viewer.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"
runs="${RUNS:-9}"
probe_src="${PROBE_SRC:-$root/../shared/bench/viewer-probe.c}"
work="$build/bench-viewer"

"$root/scripts/deps.sh" --bench
for tool in Xvfb feh qimgv cjpeg djpeg gcc; do
  command -v "$tool" >/dev/null || { echo "viewer.sh: $tool is missing" >&2; exit 1; }
done
[ -f "$probe_src" ] || { echo "viewer.sh: viewer-probe.c not found at $probe_src (set PROBE_SRC)" >&2; exit 1; }

echo "== building ($build, the build type run.sh uses)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_APP=ON -DVELA_BENCH=ON -DVELA_TESTS=OFF >/dev/null
ninja -C "$build" velaglance VelaImage listing_bench >/dev/null
gcc -O2 -Wall -o "$build/viewer-probe" "$probe_src" -lX11 /usr/lib/x86_64-linux-gnu/libXtst.so.6
gcc -O2 -Wall -o "$build/keyburst" "$here/keyburst.c" -lX11 /usr/lib/x86_64-linux-gnu/libXtst.so.6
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
    if (argc < 7) { fprintf(stderr, "usage: photo W H SEED R G B [stripes] > out.ppm\n"); return 2; }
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
    /* "stripes": rows one pixel high, alternately dark and light, over a wide middle
       region (in place of the flat colour). Any reduced view shows them as mid grey,
       only the picture at 1:1 shows one pixel that is dark or light. */
    int stripes = argc >= 8, sx0 = w * 2 / 15, sx1 = w * 8 / 15, sy0 = h / 10, sy1 = h * 11 / 20;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned char *p = row + 3 * x;
            if (!stripes && x >= fx0 && x < fx1 && y >= fy0 && y < fy1) { p[0] = cr; p[1] = cg; p[2] = cb; continue; }
            if (stripes && x >= sx0 && x < sx1 && y >= sy0 && y < sy1) { p[0] = p[1] = p[2] = (y & 1) ? 230 : 25; continue; }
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

# Fast browsing: 21 pictures, each centre colour a step round the hue circle.
burst_colours=()
for i in $(seq 0 20); do
  burst_colours+=("$(awk -v i="$i" 'BEGIN { h = (i * 360 / 21 + 7) % 360; x = (h % 60) / 60; s = int(h / 60);
    hi = 235; lo = 25; up = lo + (hi - lo) * x; dn = hi - (hi - lo) * x;
    if (s == 0) printf "%d,%d,%d", hi, up, lo; else if (s == 1) printf "%d,%d,%d", dn, hi, lo;
    else if (s == 2) printf "%d,%d,%d", lo, hi, up; else if (s == 3) printf "%d,%d,%d", lo, dn, hi;
    else if (s == 4) printf "%d,%d,%d", up, lo, hi; else printf "%d,%d,%d", hi, lo, dn }')")
done
mkdir -p "$work/burst"
burst_files=()
for i in $(seq 0 20); do
  out="$work/burst/b$(printf %02d $((i + 1))).jpg"
  burst_files+=("$out")
  if [ ! -s "$out" ]; then
    echo "== drawing $out" >&2
    IFS=, read -r r g b <<<"${burst_colours[$i]}"
    "$work/photo" 6000 4000 $((i + 40)) "$r" "$g" "$b" | cjpeg -quality 92 -optimize >"$out.tmp"
    mv "$out.tmp" "$out"
  fi
done

# Full resolution: one-pixel stripes of dark and light over the middle of the
# picture (x 800..3200, y 400..2200 of 6000x4000). The fitted view, and any
# enlarged reduced picture shown while the full decode runs, show them as mid
# grey; one screen pixel at the window's centre is dark or light only when the
# picture is on the screen at 1:1, wherever the view is anchored.
fullpic="$work/fullres.jpg"
if [ ! -s "$fullpic" ]; then
  echo "== drawing $fullpic" >&2
  "$work/photo" 6000 4000 99 0 0 0 stripes | cjpeg -quality 92 -optimize >"$fullpic.tmp"
  mv "$fullpic.tmp" "$fullpic"
fi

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
qimgv_cmd=(qimgv)

# Each run starts from fresh settings. "full": the viewer's window covers the
# screen, as the peers' windows do; "window": its default window.
fresh_config() {
  rm -rf "$XDG_CONFIG_HOME"
  if [ "$1" = full ]; then
    mkdir -p "$XDG_CONFIG_HOME/Zeriduv/Vela"
    printf '[Glance]\r\nLeft=0\r\nTop=0\r\nWidth=1920\r\nHeight=1080\r\n' >"$XDG_CONFIG_HOME/Zeriduv/Vela/VelaGVZeriduv.ini"
  fi
}
# record OUTFILE COMMAND...: appends exactly one line per run to OUTFILE (the
# tool's line, marked failed=STATUS when it did not succeed, or "failed" with
# its exit status when it printed none), and the
# tool's messages to OUTFILE.log.
record() {
  local out=$1 line rc=0; shift
  line=$("$@" 2>>"$out.log") || rc=$?
  line=$(printf '%s\n' "$line" | tail -n 1)
  if [ -z "$line" ]; then line="failed (exit $rc)"; elif [ "$rc" != 0 ]; then line="$line failed=$rc"; fi
  printf '%s\n' "$line" >>"$out"
}
probe() {  # probe OUTFILE CONFIG ARGS...  -> appends the probe's line
  local out=$1 config=$2; shift 2
  fresh_config "$config"
  record "$out" "$build/viewer-probe" --timeout-ms 20000 "$@"
}
burst() {  # burst OUTFILE CONFIG ARGS...
  local out=$1 config=$2; shift 2
  fresh_config "$config"
  record "$out" "$build/keyburst" --timeout-ms 30000 "$@"
}

expects=()
for c in "${colours[@]}"; do expects+=(--expect "$c"); done
seen_args=()
for c in "${burst_colours[@]:1:19}"; do seen_args+=(--seen "$c"); done
files=("$work/folder/p1.jpg" "$work/folder/p2.jpg" "$work/folder/p3.jpg" "$work/folder/p4.jpg" "$work/folder/p5.jpg")
burst_args=(--first "${burst_colours[0]}" --last "${burst_colours[20]}" "${seen_args[@]}" --count 20 --gap-ms 60)
res="$work/results"; rm -rf "$res"; mkdir -p "$res"
for r in $(seq 1 "$runs"); do
  echo "== run $r of $runs" >&2
  # One line per run in every file, "failed" included, so line N of each file is run N.
  probe "$res/full-first" full --expect "${colours[0]}" -- "$vela" "$single"
  probe "$res/window-first" window --expect "${colours[0]}" -- "$vela" "$single"
  probe "$res/feh-first" none --expect "${colours[0]}" -- "${feh_cmd[@]}" "$single"
  probe "$res/qimgv-first" none --expect "${colours[0]}" -- "${qimgv_cmd[@]}" "$single"
  probe "$res/full-next" full --hold-ms 1500 --key Next "${expects[@]}" -- "$vela" "${files[0]}"
  probe "$res/window-next" window --hold-ms 1500 --key Next "${expects[@]}" -- "$vela" "${files[0]}"
  probe "$res/feh-next" none --hold-ms 1500 --key space "${expects[@]}" -- "${feh_cmd[@]}" "${files[@]}"
  probe "$res/qimgv-next" none --hold-ms 1500 --key Right "${expects[@]}" -- "${qimgv_cmd[@]}" "${files[0]}"
  burst "$res/full-burst" full "${burst_args[@]}" --key Next -- "$vela" "${burst_files[0]}"
  burst "$res/feh-burst" none "${burst_args[@]}" --key space -- "${feh_cmd[@]}" "${burst_files[@]}"
  burst "$res/qimgv-burst" none "${burst_args[@]}" --key Right -- "${qimgv_cmd[@]}" "${burst_files[0]}"
  burst "$res/full-fullres" full --first 128,128,128 --tol 30 --last 25,25,25 --last 230,230,230 --last-block 1 \
    --key ctrl+slash --count 1 -- "$vela" "$fullpic"
  t0=$(date +%s%N); djpeg -outfile /dev/null "$fullpic"; t1=$(date +%s%N)
  echo "djpeg_ms=$(( (t1 - t0) / 1000000 ))" >>"$res/djpeg"
done

# ----- listing ----------------------------------------------------------------
listing=$("$build/bin/listing_bench" "$list" 11)
find_ms=()
for _ in $(seq 11); do
  t0=$(date +%s%N); find "$list" -maxdepth 1 -type f | sort >/dev/null; t1=$(date +%s%N)
  find_ms+=("$(( (t1 - t0) / 1000 ))")
done

# ----- report -----------------------------------------------------------------
# Statistics over one value per line ("nan" lines, from failed runs, are left out).
median() { grep -v nan | sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
p90() { grep -v nan | sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } k = int(NR * 0.9); if (k < NR * 0.9) k++; print a[k] }'; }
# One value per run: field NAME of each line, "nan" where the run failed.
field() { awk -v k="$2" '{ v = "nan"; for (i = 1; i <= NF; i++) if (index($i, k "=") == 1) v = substr($i, length(k) + 2); if (v == "" || v ~ /^-/) v = "nan"; print v }' "$1"; }
# The next-picture times of each run, median within the run.
next_per_run() { field "$1" next_ms | while read -r line; do tr ',' '\n' <<<"$line" | grep -v '^-' | median; done; }
mb() { awk '{ print ($1 == "nan") ? "nan" : $1 / 1024 }'; }
# Median of the per-run ratios a/b (runs where either failed are left out).
ratio_runs() { paste <(cat "$1") <(cat "$2") | awk '$1 != "nan" && $2 != "nan" && $2 > 0 { printf "%.3f\n", $1 / $2 }' | median; }
fmt() { awk -v v="$1" 'BEGIN { if (v == "nan") print "-"; else printf "%.1f", v }'; }
fmt2() { awk -v v="$1" 'BEGIN { if (v == "nan") print "-"; else printf "%.2f", v }'; }

col="$res/columns"; mkdir -p "$col"
for p in full window feh qimgv; do
  field "$res/$p-first" shown_ms >"$col/$p-first"
  next_per_run "$res/$p-next" >"$col/$p-next"
  field "$res/$p-first" vmhwm_kb | mb >"$col/$p-mem"
done
for p in full feh qimgv; do field "$res/$p-burst" burst_ms >"$col/$p-burst"; done
field "$res/full-fullres" burst_ms >"$col/full-fullres"
field "$res/djpeg" djpeg_ms >"$col/djpeg"

row() {  # row LABEL MEASURE UNIT
  local m=$2
  printf '%-30s' "$1"
  for p in full window feh qimgv; do
    if [ -s "$col/$p-$m" ]; then printf ' %8s %8s' "$(fmt "$(median <"$col/$p-$m")")" "$(fmt "$(p90 <"$col/$p-$m")")"
    else printf ' %8s %8s' "" ""; fi
  done
  printf '   %6s %6s %6s\n' \
    "$( [ -s "$col/feh-$m" ] && fmt2 "$(ratio_runs "$col/full-$m" "$col/feh-$m")")" \
    "$( [ -s "$col/qimgv-$m" ] && fmt2 "$(ratio_runs "$col/full-$m" "$col/qimgv-$m")")" \
    "$( [ -s "$col/window-$m" ] && fmt2 "$(ratio_runs "$col/window-$m" "$col/feh-$m")")"
}

list_ms=$(sed -n 's/.*median_ms=\([^ ]*\).*/\1/p' <<<"$listing")
find_med=$(printf '%s\n' "${find_ms[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }')
fails=$(cat "$res"/*-*[!g] 2>/dev/null | grep -c 'failed' || true)
seen_passed=$(field "$res/full-burst" seen | grep -vc nan || true)

echo
echo "viewer benchmark: $runs runs each, interleaved, Xvfb 1920x1080x24 without a window manager"
echo "picture: 6000x4000 photographic JPEG, quality 92 ($(du -h "$single" | cut -f1)); folder of five; burst folder of 21"
echo "columns: median and 90th percentile of velaglance over the whole screen (full), in its default"
echo "window (window), feh and qimgv; then the median of the per-run ratios full/feh, full/qimgv, window/feh"
printf '%-30s %17s %17s %17s %17s   %6s %6s %6s\n' "measure" "full" "window" "feh" "qimgv" "f/feh" "f/qim" "w/feh"
row "first picture (ms)" first
row "next picture (ms)" next
row "20 keys 60 ms apart (ms)" burst
row "peak memory (MB)" mem
echo
echo "targets at the peers' size: first picture median <= 0.60 x feh and 90th percentile <= 0.80 x feh's;"
echo "next picture <= 0.50 x qimgv; 20 keys <= 0.50 x the better of feh and qimgv; peak memory <= 0.60 x feh"
printf 'first picture, 90th percentile: full %s ms, feh %s ms, ratio %s\n' "$(fmt "$(p90 <"$col/full-first")")" \
  "$(fmt "$(p90 <"$col/feh-first")")" "$(awk -v a="$(p90 <"$col/full-first")" -v b="$(p90 <"$col/feh-first")" 'BEGIN { if (a == "nan" || b == "nan" || b == 0) print "-"; else printf "%.2f", a / b }')"
printf 'full resolution (actual-size key to 1:1 on screen): median %s ms, 90th %s ms; djpeg full decode %s ms; ratio %s (target <= 1.30)\n' \
  "$(fmt "$(median <"$col/full-fullres")")" "$(fmt "$(p90 <"$col/full-fullres")")" "$(fmt "$(median <"$col/djpeg")")" \
  "$(fmt2 "$(ratio_runs "$col/full-fullres" "$col/djpeg")")"
echo "fast browsing: feh drops key presses that arrive while it decodes, so it stops short of the 21st picture"
echo "  (shown as -); the target compares with qimgv. Pictures passed over that still reached the screen:"
echo "  runs in which an intermediate picture reached the screen: $seen_passed of $runs (field seen= in $res/full-burst)"
printf 'list 10,000 files: %s ms against find | sort %s ms, ratio %s (target <= 3.00)\n' "$list_ms" "$find_med" \
  "$(awk -v a="$list_ms" -v b="$find_med" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
[ "$fails" = 0 ] || echo "warning: $fails probe runs failed (see $res)"
echo "raw probe lines: $res"
