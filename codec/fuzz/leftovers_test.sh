#!/usr/bin/env bash
# A fuzz run that crashes leaves nothing in the temporary folder. The replay
# program decodes one seed, then blocks opening a FIFO; it is killed there
# with SIGSEGV (no exit handlers run, as in a real crash), and no file of its
# process may remain in $TMPDIR or /tmp.
# Usage: leftovers_test.sh REPLAY_PROGRAM SEED
set -u
prog="$1" seed="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/fifo"
"$prog" "$seed" "$work/fifo" >/dev/null 2>&1 &
pid=$!
# Opening the FIFO for writing returns once the program opened it to read:
# by then the seed has been decoded.
exec 3>"$work/fifo"
kill -SEGV "$pid"
exec 3>&-
wait "$pid" 2>/dev/null
left=$(ls -d /tmp/*"$pid"* "${TMPDIR:-/tmp}"/*"$pid"* 2>/dev/null | sort -u)
if [ -n "$left" ]; then
  echo "left behind by process $pid:"
  echo "$left"
  exit 1
fi
echo "nothing left behind by process $pid"
