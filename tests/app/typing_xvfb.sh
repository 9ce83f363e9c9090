#!/usr/bin/env bash
# The real program under a real X server, used from the keyboard alone as a
# ping user does (loopback hosts only):
#  1. type a host, Enter, Alt+S to stop the run: the keys typed next land in
#     the host box, and Enter pings them;
#  2. that counted run ends by itself: the next keys land in the host box
#     again; this host is left typed in the box, not pinged;
#  3. close: the history holds the two pinged hosts, newest first, and
#     "Last Host" is the text the box showed, not the oldest entry. The
#     comment written into the settings file beforehand is still there.
# Usage: typing_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
set -uo pipefail
source "$(dirname "$0")/xvfb_lib.sh"
xvfb_test_args "$@"

start_xvfb 261 320

ini="$work/config/Sonarello/Sonarello.ini"
mkdir -p "$(dirname "$ini")"
# Counted runs of three requests, 1000 ms apart: the first one is still on
# (about 2 s) when Alt+S stops it, however slowly the machine types.
printf '; kept by hand\n[Setup]\nPacket Size=64\nInterval=1000\nHops=3\nTimeout=1000\nHop Loop=False\n' >"$ini"
start_program

xdotool type --delay 30 '127.0.0.1' || fail "typing failed"
xdotool key Return || fail "Enter failed"
sleep 0.8
xdotool key alt+s || fail "Alt+S failed"
sleep 1
xdotool type --delay 30 '127.0.0.2' || fail "typing failed"
xdotool key Return || fail "Enter failed"
sleep 5  # three requests 1000 ms apart, then the run ends by itself
xdotool type --delay 30 '127.0.0.3' || fail "typing failed"
sleep 0.5
import -window "$wid" "$artifacts/typing-window.png" || fail "screenshot of the window failed"

close_program

has_line() { grep -qxF -- "$1" "$ini"; }
has_line 'Host List0=127.0.0.2' || fail "the host typed after the stopped run was not pinged"
has_line 'Host List1=127.0.0.1' || fail "the first host is not in the history"
has_line 'Host List2=" "' || fail "the end-of-history marker is missing"
has_line 'Last Host=127.0.0.3' || fail "the host typed after the finished run is not the last host"
has_line '; kept by hand' || fail "the comment in the settings file was lost"
cp "$ini" "$artifacts/typing.ini"
echo "PASS: typed hosts reached the host box after a stopped and a finished run"
