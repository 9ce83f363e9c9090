#!/usr/bin/env bash
# Smoke run of the real program under a real X server: it starts, shows
# its window (found by its title), a screenshot is kept, and closing the
# window ends the process with status 0.
# Usage: smoke_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
set -uo pipefail
source "$(dirname "$0")/xvfb_lib.sh"
xvfb_test_args "$@"

start_xvfb 87 140

start_program
sleep 1  # let it paint
import -window root "$artifacts/smoke-screen.png" || fail "screenshot of the screen failed"
import -window "$wid" "$artifacts/smoke-window.png" || fail "screenshot of the window failed"
[[ -s "$artifacts/smoke-screen.png" ]] || fail "empty screenshot"

close_program
echo "PASS: window shown, screenshot in $artifacts, exit status 0"
