#!/usr/bin/env bash
# GIF playback pace in the viewer: bench_gif_playback (bench/gif) makes each
# animation once, plays it for two loops through the viewer panel with the real
# frame clock, and prints the achieved frame rate beside the file's, the share
# of frames shown on time and the memory. Two cases: 1920x1080 with 300 frames
# and 800x600 with 150 frames, both 40 ms a frame.
#
#   bench/gif.sh                      under Xvfb (1920x1080x24), a real X window
#   PLATFORM=offscreen bench/gif.sh   Qt's offscreen platform, no X server
#   BUILD_DIR=/path/to/build bench/gif.sh   (default: build-bench beside this folder)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"

echo "== building ($build)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_APP=ON -DVELA_BENCH=ON -DVELA_TESTS=OFF >/dev/null
ninja -C "$build" bench_gif_playback VelaImage >/dev/null

run() {
  if [ "${PLATFORM:-xvfb}" = offscreen ]; then
    QT_QPA_PLATFORM=offscreen "$@"
  else
    command -v xvfb-run >/dev/null || { echo "gif.sh: xvfb-run is missing (or use PLATFORM=offscreen)" >&2; exit 1; }
    xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$@"
  fi
}

echo "== 1920x1080, 300 frames of 40 ms"
run "$build/bin/bench_gif_playback" --width 1920 --height 1080 --frames 300 --delay 4 --loops 2
echo "== 800x600, 150 frames of 40 ms"
run "$build/bin/bench_gif_playback" --width 800 --height 600 --frames 150 --delay 4 --loops 2
