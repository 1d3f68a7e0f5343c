#!/usr/bin/env bash
# Builds the Debian package vela_<version>_amd64.deb in build/ (release build,
# install prefix /usr). Install it with: sudo apt install ./build/vela_*.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target vela_install_parts
cd "$here/build"
cpack -G DEB
ls -1 "$here"/build/vela_*.deb
