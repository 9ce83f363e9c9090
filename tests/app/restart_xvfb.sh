#!/usr/bin/env bash
# The real program under a real X server, started twice on one settings
# folder:
#  1. a host typed into the host box and sent with Enter is in the settings
#     file once the window closes (during the ping run it started, on
#     loopback);
#  2. at the next start it is back: the host box shows it (the file's
#     "Last Host" is the box's text at the second close), and with the focus
#     in the host box Ctrl+A and Ctrl+C copy the output pane, CR LF and all,
#     taking the clipboard from another program that held it.
# Usage: restart_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
set -uo pipefail
source "$(dirname "$0")/xvfb_lib.sh"
xvfb_test_args "$@"

start_xvfb 141 199

ini="$work/config/Sonarello/Sonarello.ini"

has_line() { grep -qxF -- "$1" "$ini"; }

# First start: an empty store. Type a loopback host and press Enter.
start_program
xdotool type --delay 30 '127.0.0.1' || fail "typing failed"
xdotool key Return || fail "Enter failed"
sleep 0.5
close_program
[[ -f "$ini" ]] || fail "no settings file at $ini"
has_line 'Host List0=127.0.0.1' || fail "the typed host is not in the history"
has_line 'Host List1=" "' || fail "the end-of-history marker is missing"
has_line 'Last Host=127.0.0.1' || fail "the last host is not saved"
cp "$ini" "$artifacts/restart-first.ini"

# Second start: another program holds the clipboard.
held=""
if command -v xclip >/dev/null; then
  printf 'held by another program' | xclip -selection clipboard -i
  held=$(timeout 5 xclip -selection clipboard -o)
  [[ "$held" == 'held by another program' ]] || fail "xclip could not take the clipboard"
else
  echo "note: xclip is not installed; the clipboard part is left out"
fi
start_program
import -window "$wid" "$artifacts/restart-window.png" || fail "screenshot of the window failed"
if [[ -n "$held" ]]; then
  xdotool key ctrl+a ctrl+c || fail "Ctrl+A, Ctrl+C failed"
  printf 'Sonarello v1.0\r\n' >"$work/expected"
  for _ in $(seq 20); do
    timeout 5 xclip -selection clipboard -o >"$work/clip" 2>/dev/null
    cmp -s "$work/clip" "$work/expected" && break
    sleep 0.1
  done
  cmp -s "$work/clip" "$work/expected" ||
    fail "the clipboard holds [$(od -An -c "$work/clip")], not the pane's text"
fi
close_program
has_line 'Host List0=127.0.0.1' || fail "the history did not survive the restart"
has_line 'Last Host=127.0.0.1' || fail "the host box did not show the last host again"
cp "$ini" "$artifacts/restart-second.ini"
if [[ -n "$held" ]]; then
  echo "PASS: history kept across a restart; the pane copied over another program's clipboard"
else
  echo "PASS: history kept across a restart (clipboard not checked)"
fi
