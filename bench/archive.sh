#!/usr/bin/env bash
# Archive viewing against the same pictures in a folder, side by side in one run,
# under Xvfb (1920x1080x24, no window manager), measured from outside by the
# viewer probe:
#
#  - first picture: process start until the first picture's colours are on the
#    screen: `velaarc photos.zip` (list, extract, start the viewer, show) against
#    `velaglance folder/p001.jpg`;
#  - next picture: key press until the next picture is on the screen, stepping
#    four times, in the archive and in the folder.
#
# The zip holds COUNT (default 200) stored 6000x4000 photographic JPEGs (quality
# 92), as a camera's pictures would be zipped. Drawing that many distinct photos
# takes long, so DISTINCT (default 10) are drawn and the COUNT entries cycle
# through them (consecutive entries always differ); every entry is its own copy
# inside the zip. Medians of RUNS (default 5) interleaved runs are printed.
#
#   bench/archive.sh
#   RUNS=9 COUNT=200 DISTINCT=20 BUILD_DIR=/path/to/build bench/archive.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"
runs="${RUNS:-5}"
count="${COUNT:-200}"
distinct="${DISTINCT:-10}"
probe_src="${PROBE_SRC:-$root/../shared/bench/viewer-probe.c}"
work="$build/bench-archive"

"$root/scripts/deps.sh" --bench
for tool in Xvfb cjpeg gcc python3; do
  command -v "$tool" >/dev/null || { echo "archive.sh: $tool is missing" >&2; exit 1; }
done
[ -f "$probe_src" ] || { echo "archive.sh: viewer-probe.c not found at $probe_src (set PROBE_SRC)" >&2; exit 1; }

echo "== building ($build)" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_APP=ON -DVELA_BENCH=ON -DVELA_TESTS=OFF >/dev/null
fi
ninja -C "$build" velaglance velaarc VelaImage >/dev/null
gcc -O2 -Wall -o "$build/viewer-probe" "$probe_src" -lX11 /usr/lib/x86_64-linux-gnu/libXtst.so.6
mkdir -p "$work"

# ----- pictures ---------------------------------------------------------------
# The photograph generator of bench/viewer.sh (smooth shapes, colour casts,
# grain, one flat rectangle of a given colour at the centre for the probe).
sed -n "/^cat >\"\$work\/photo.c\" <<'EOF'$/,/^EOF$/p" "$here/viewer.sh" | sed '1d;$d' >"$work/photo.c"
gcc -O2 -o "$work/photo" "$work/photo.c"

palette=("200,30,160" "20,190,60" "240,200,20" "30,90,230" "240,110,20" "20,200,200" "150,60,240"
         "230,40,40" "110,200,30" "250,150,200" "60,60,200" "200,200,60" "30,140,110" "220,120,80"
         "120,30,60" "90,220,150" "255,80,160" "40,110,40" "170,140,255" "250,230,140")
[ "$distinct" -le "${#palette[@]}" ] || distinct=${#palette[@]}
mkdir -p "$work/drawn"
for ((i = 0; i < distinct; i++)); do
  out="$work/drawn/d$i.jpg"
  if [ ! -s "$out" ]; then
    echo "== drawing $out" >&2
    IFS=, read -r r g b <<<"${palette[$i]}"
    "$work/photo" 6000 4000 $((i + 1)) "$r" "$g" "$b" | cjpeg -quality 92 -optimize >"$out.tmp"
    mv "$out.tmp" "$out"
  fi
done

folder="$work/folder-$count-$distinct"
zip="$work/photos-$count-$distinct.zip"
if [ ! -s "$zip" ]; then
  echo "== writing $folder and $zip" >&2
  rm -rf "$folder"; mkdir -p "$folder"
  for ((k = 1; k <= count; k++)); do
    cp "$work/drawn/d$(((k - 1) % distinct)).jpg" "$folder/$(printf 'p%03d.jpg' "$k")"
  done
  python3 - "$folder" "$zip.tmp" <<'PY'
import os, sys, zipfile
folder, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_STORED) as z:
    for name in sorted(os.listdir(folder)):
        z.write(os.path.join(folder, name), name)
PY
  mv "$zip.tmp" "$zip"
fi

# ----- the X server -----------------------------------------------------------
disp=":$((90 + RANDOM % 100))"
Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do xdpyinfo -display "$disp" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY="$disp"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
vela="$build/bin/velaglance"
arc="$build/bin/velaarc"

probe() {  # probe OUTFILE ARGS...  -> appends the probe's line
  local out=$1; shift
  # Every start from the same defaults; extraction folders of a killed velaarc go too.
  rm -rf "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  # The one-time tip over the picture's centre was shown at some earlier start:
  # the probe samples the centre, which the tip covers for its five seconds.
  mkdir -p "$XDG_CONFIG_HOME/Zeriduv/Vela"
  printf '[Common]\r\nHideTips=1\r\n' >"$XDG_CONFIG_HOME/Zeriduv/Vela/VelaGVZeriduv.ini"
  "$build/viewer-probe" --timeout-ms 30000 "$@" >>"$out" 2>/dev/null || echo "failed" >>"$out"
}

expects=()
for ((k = 0; k < 5; k++)); do expects+=(--expect "${palette[$((k % distinct))]}"); done
res="$work/results"; rm -rf "$res"; mkdir -p "$res"
for r in $(seq 1 "$runs"); do
  echo "== run $r of $runs" >&2
  probe "$res/arc-first" --expect "${palette[0]}" -- "$arc" "$zip"
  probe "$res/dir-first" --expect "${palette[0]}" -- "$vela" "$folder/p001.jpg"
  probe "$res/arc-next" --hold-ms 1500 --key space "${expects[@]}" -- "$arc" "$zip"
  probe "$res/dir-next" --hold-ms 1500 --key space "${expects[@]}" -- "$vela" "$folder/p001.jpg"
done

# ----- report -----------------------------------------------------------------
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
field() { grep -o "$2=[^ ]*" "$1" | cut -d= -f2; }
first_arc=$(field "$res/arc-first" shown_ms | median)
first_dir=$(field "$res/dir-first" shown_ms | median)
next_arc=$(field "$res/arc-next" next_ms | tr ',' '\n' | grep -v '^-' | median)
next_dir=$(field "$res/dir-next" next_ms | tr ',' '\n' | grep -v '^-' | median)
fails=$(cat "$res"/* | grep -c failed || true)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }

echo
echo "archive benchmark: $runs runs each, interleaved, Xvfb 1920x1080x24 without a window manager"
echo "zip: $count stored 6000x4000 JPEGs ($distinct distinct, $(du -h "$zip" | cut -f1)); the same files in a folder"
printf '%-28s %12s %12s %8s %8s\n' "measure" "velaarc zip" "folder" "ratio" "target"
printf '%-28s %12s %12s %8s %8s\n' "first picture (ms, median)" "$first_arc" "$first_dir" "$(ratio "$first_arc" "$first_dir")" "<=1.30"
printf '%-28s %12s %12s %8s %8s\n' "next picture (ms, median)" "$next_arc" "$next_dir" "$(ratio "$next_arc" "$next_dir")" "<=1.50"
[ "$fails" = 0 ] || echo "warning: $fails probe runs failed (see $res)"
echo "raw probe lines: $res"
