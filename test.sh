#!/usr/bin/env bash
# Set-up, build and every test: the normal build, then the unit tests again in
# a second build with address + undefined-behaviour sanitizers. The output ends
# with ctest's summary of the normal build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# Sanitizer build first, so the last lines printed are the main summary.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_SANITIZE=ON \
      -DVELA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
asan_status=0
# Each test runs once: a fault the sanitizers see fails the run the first time.
# Every test has a TIMEOUT property; --timeout covers one that was missed.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE no-sanitize --timeout 300 \
  || asan_status=$?

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
status=0
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 || status=$?

if [ "$asan_status" -ne 0 ]; then
  echo "sanitizer build: tests failed (see above)" >&2
  exit "$asan_status"
fi
exit "$status"
