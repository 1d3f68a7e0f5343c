#!/usr/bin/env bash
# Set-up, build and start the viewer on an optional picture or folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if cmake --build "$here/build" -j"$(nproc)" --target velaglance >/dev/null 2>&1; then
  exec "$here/build/bin/velaglance" "$@"
fi
# Until the viewer is built, show what the codec library makes of the argument.
cmake --build "$here/build" -j"$(nproc)" --target velaimage >/dev/null
if [ $# -eq 0 ]; then
  echo "usage: ./run.sh PICTURE" >&2
  exit 2
fi
exec "$here/build/bin/velaimage" info "$@"
