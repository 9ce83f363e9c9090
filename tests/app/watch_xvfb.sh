#!/usr/bin/env bash
# The route watch window in the real program under a real X server:
# `sonarello --watch 127.0.0.1` opens the main window and the watch window
# beside it; the table fills within a few cycles, and Ctrl+C in the watch
# window puts the whole table (the header row and a row per hop) on the
# clipboard. A picture of the watch window is kept in ARTIFACT_DIR.
# Probing needs raw sockets (root) or datagram sockets allowed for the
# user's group, and reading the clipboard needs xclip; without them the
# test is skipped (exit 77). Sends only to loopback.
# Usage: watch_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
set -uo pipefail
source "$(dirname "$0")/xvfb_lib.sh"

if [[ $(id -u) -ne 0 ]]; then
  read -r low high < <(sysctl -n net.ipv4.ping_group_range 2>/dev/null || echo "1 0")
  gid=$(id -g)
  if ((gid < low || gid > high)); then
    echo "SKIP: neither root nor allowed ICMP datagram sockets"
    exit 77
  fi
fi
command -v xclip >/dev/null || { echo "SKIP: xclip is not installed"; exit 77; }

xvfb_test_args "$@"
start_xvfb 260 319

# start_program starts one command: a wrapper gives it the option.
cat >"$work/watch.sh" <<END
#!/bin/sh
exec "$prog" --watch 127.0.0.1
END
chmod +x "$work/watch.sh"
start_program "$work/watch.sh"

watch_wid=$(timeout 20 xdotool search --sync --onlyvisible \
  --name '^Route Watch - 127\.0\.0\.1 - Sonarello$' 2>/dev/null | head -n 1)
[[ -n "$watch_wid" ]] || fail "no route watch window for 127.0.0.1 appeared"

header=$'Hop\tNode\tAddress\tOther nodes\tLoss %\tOwn loss\tSent\tRecv\tLast\tAvg\tBest\tWorst\tStDev\tJitter'
row=$'^1\t[^\t]*\t127\\.0\\.0\\.1\t\t0\\.0\t\t[1-9][0-9]*\t[1-9][0-9]*\t'
copied=""
for _ in $(seq 40); do
  printf 'not yet' | xclip -selection clipboard -i
  xdotool windowactivate --sync "$watch_wid" 2>/dev/null || xdotool windowfocus --sync "$watch_wid"
  xdotool key ctrl+c
  sleep 0.25
  copied=$(timeout 5 xclip -selection clipboard -o 2>/dev/null)
  [[ $(sed -n 2p <<<"$copied") =~ $row ]] && break
done
[[ $(sed -n 1p <<<"$copied") == "$header" ]] || fail "the copied header: $(sed -n 1p <<<"$copied")"
[[ $(sed -n 2p <<<"$copied") =~ $row ]] || fail "the copied row: $(sed -n 2p <<<"$copied")"
# The header, the one hop, a blank line, then target, start, duration,
# cycles and verdict.
[[ $(wc -l <<<"$copied") -eq 8 ]] || fail "expected the header, one hop and the run, got: $copied"
[[ $(sed -n 4p <<<"$copied") == $'Target\t127.0.0.1' ]] || fail "the copied target: $(sed -n 4p <<<"$copied")"

import -window "$watch_wid" "$artifacts/route-watch.png" || fail "screenshot failed"

close_program
echo "PASS: the watch window filled its table and copied it"
