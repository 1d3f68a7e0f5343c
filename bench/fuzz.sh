#!/usr/bin/env bash
# A fuzzing campaign anyone can repeat.
#
#   bench/fuzz.sh [SECONDS] [BUDGET_SECONDS]
#
# Builds every libFuzzer program in a separate clang build (build-fuzz,
# address + undefined sanitizers) and runs each one for SECONDS (default 300),
# two at a time at the lowest priority, each from a scratch copy of its seed
# corpus (codec/fuzz/corpus/<name> or tests/fuzz/corpus/<name>; the committed
# seeds never grow). Then every target that knows the real-budget switch
# (the decoders) runs once more for BUDGET_SECONDS (default 60) at the
# library's own pixel budget instead of the harness's small one, so an
# allocation sized from a header can show against the 2 GB memory limit.
#
# Prints one row per run: executions, executions per second, coverage
# (libFuzzer's final "cov:"), findings (crash, leak, timeout, oom files) and
# slow inputs (over 10 s, or timeouts that finish when replayed at normal
# priority: not failures), all kept in the campaign folder named at the end.
# Environment:
#   VELA_FUZZ_BUILD   build folder (default <top>/build-fuzz)
#   VELA_FUZZ_OUT     campaign folder (default <build>/campaign-<date>)
#   VELA_FUZZ_ONLY    space-separated target names (fuzz_bmp ...) to run only those
#   VELA_FUZZ_JOBS    fuzzers at a time (default 2)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
secs="${1:-300}"
budget_secs="${2:-60}"
build="${VELA_FUZZ_BUILD:-$top/build-fuzz}"
out="${VELA_FUZZ_OUT:-$build/campaign-$(date +%Y%m%d-%H%M%S)}"
jobs="${VELA_FUZZ_JOBS:-2}"
rss_mb=2048
# One input may take this long before it counts as a hang: generous, since
# the sanitizers slow a large but legal picture down several times.
input_timeout=60

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELA_FUZZ=ON -DVELA_SANITIZE=ON -DVELA_BENCH=OFF "${launcher[@]}" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; echo "fuzz.sh: configure failed" >&2; exit 1; }
  rm -f "$build.configure.log"
else
  cmake "$build" >/dev/null || exit 1  # picks up targets added since
fi
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | grep -v '_autogen' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz.sh: the build has no fuzz_* targets" >&2
  exit 1
fi
echo "building ${#targets[@]} fuzz targets in $build ..."
nice -n 19 cmake --build "$build" -j2 --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 ||
  { tail -40 "$build/fuzz-build.log"; echo "fuzz.sh: build failed" >&2; exit 1; }

mkdir -p "$out/findings" "$out/work" "$out/logs" "$out/rows"
programs=()
for t in "${targets[@]}"; do
  if [ -n "${VELA_FUZZ_ONLY:-}" ] && [[ " $VELA_FUZZ_ONLY " != *" $t "* ]]; then continue; fi
  [ -x "$build/bin/$t" ] && programs+=("$t")
done

# run NAME-OF-ROW PROGRAM SECONDS [ENV=VALUE...]
run() {
  local row="$1" prog="$2" s="$3"
  shift 3
  local name="${prog#fuzz_}" seeds="" d
  for d in "$top/codec/fuzz/corpus/$name" "$top/tests/fuzz/corpus/$name"; do
    [ -d "$d" ] && seeds="$d" && break
  done
  local work="$out/work/$row" found="$out/findings/$row" log="$out/logs/$row.log"
  mkdir -p "$work" "$found"
  [ -n "$seeds" ] && cp -r "$seeds/." "$work/"
  env "$@" nice -n 19 "$build/bin/$prog" -max_total_time="$s" -rss_limit_mb="$rss_mb" \
    -timeout="$input_timeout" -print_final_stats=1 -artifact_prefix="$found/" "$work" >"$log" 2>&1
  # At the lowest priority on a busy machine a fuzzer can be starved past the
  # time limit on an ordinary input: each timeout is replayed once at normal
  # priority, and only one that runs out of time again counts as a finding.
  local t
  for t in "$found"/timeout-*; do
    [ -e "$t" ] || continue
    if env "$@" "$build/bin/$prog" -timeout="$input_timeout" -rss_limit_mb="$rss_mb" "$t" >/dev/null 2>&1; then
      mv "$t" "$found/starved-${t##*/}"
    fi
  done
  local execs rate cov files
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  files=$(find "$found" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' \) | wc -l)
  slow=$(find "$found" -maxdepth 1 -type f \( -name 'slow-unit-*' -o -name 'starved-*' \) | wc -l)
  local label="$row"
  [ -n "$seeds" ] || label="$row (no seeds)"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$files" "$slow" \
    >"$out/rows/$row.tsv"
  echo "done: $row ($files findings)"
}

queue() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run "$@" &
}

echo "campaign folder: $out"
echo "pass 1: ${#programs[@]} targets, ${secs} s each, $jobs at a time"
for p in "${programs[@]}"; do queue "$p" "$p" "$secs"; done
wait
budget=()
for p in "${programs[@]}"; do
  grep -q VELA_FUZZ_REAL_BUDGET "$build/bin/$p" && budget+=("$p")
done
echo "pass 2: ${#budget[@]} decoders at the real pixel budget, ${budget_secs} s each"
for p in "${budget[@]}"; do queue "$p@real-budget" "$p" "$budget_secs" VELA_FUZZ_REAL_BUDGET=1; done
wait

echo
{
  printf 'target\texecutions\texec/s\tcoverage\tfindings\tslow\n'
  for p in "${programs[@]}"; do cat "$out/rows/$p.tsv" 2>/dev/null; done
  for p in "${budget[@]}"; do cat "$out/rows/$p@real-budget.tsv" 2>/dev/null; done
} | column -t -s $'\t'
total=$(find "$out/findings" -type f | wc -l)
echo
echo "findings ($total files): $out/findings"
echo "logs: $out/logs"
