#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (and, with --bench,
# scripts/bench-packages.txt). Idempotent: when every package is present it only
# checks and returns; apt-get update runs only when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$here/packages.txt")
[ "${1:-}" = "--bench" ] && lists+=("$here/bench-packages.txt")

wanted=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$' | sort -u)
missing=()
for p in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# npm fetches the Flash component's web player at configure time. It comes
# with the machine's Node.js, not from Debian: Debian's npm package conflicts
# with the installed nodejs, so it is not listed above and never installed here.
if ! command -v npm >/dev/null 2>&1; then
  echo "deps: npm is missing: the Flash component will not be built and .swf files stay" >&2
  echo "deps: unplayed. Install Node.js with its npm (not Debian's npm package) to get it." >&2
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
