#!/usr/bin/env bash
# The view's keys, mouse, Copy, Select All and accessible text on a real
# X server (its clipboard included), also on a pane of 1,000,000 lines.
# Usage: outputview_xvfb.sh TEST_PROGRAM
set -uo pipefail
source "$(dirname "$0")/../app/xvfb_lib.sh"
xvfb_test_args "$1" "" "${TMPDIR:-/tmp}"

start_xvfb 321 380

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$prog" >"$work/prog.log" 2>&1 ||
  fail "the view's tests failed on a real X server"
echo "PASS: the view's tests on $DISPLAY"
