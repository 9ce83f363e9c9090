#!/usr/bin/env bash
# Smoke run of the real program under a real X server: it starts, shows
# its window (found by its title), a screenshot is kept, and closing the
# window ends the process with status 0.
# Usage: smoke_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
set -uo pipefail
prog=$1
closer=$2
artifacts=$3
mkdir -p "$artifacts"

work=$(mktemp -d)
fail() {
  echo "FAIL: $*" >&2
  [[ -s "$work/prog.log" ]] && sed 's/^/  program: /' "$work/prog.log" >&2
  exit 1
}

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 87 140

mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  "$prog" >"$work/prog.log" 2>&1 &
prog_pid=$!

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sonarello$' 2>/dev/null | head -n 1)
[[ -n "$wid" ]] || fail "no window titled Sonarello appeared"
sleep 1  # let it paint
import -window root "$artifacts/smoke-screen.png" || fail "screenshot of the screen failed"
import -window "$wid" "$artifacts/smoke-window.png" || fail "screenshot of the window failed"
[[ -s "$artifacts/smoke-screen.png" ]] || fail "empty screenshot"

"$closer" "$wid" || fail "could not ask the window to close"
for _ in $(seq 100); do
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$prog_pid" 2>/dev/null && fail "the program did not end within 10 s of the close"
wait "$prog_pid"
status=$?
prog_pid=""
[[ $status -eq 0 ]] || fail "exit status $status"
echo "PASS: window shown, screenshot in $artifacts, exit status 0"
