#!/usr/bin/env bash
# The live view of a ping run, with the real program under a real X
# server: before the run the banner shows the house banner; once a
# loopback host is pinged (Enter in the host box) the banner's pixels
# change, and change again as replies arrive. Pictures of the window and
# of the banner are kept in ARTIFACT_DIR. Pinging needs raw sockets (root)
# or datagram sockets allowed for the user's group; without either the
# test is skipped (exit 77).
# Usage: live_xvfb.sh PROGRAM CLOSE_HELPER ARTIFACT_DIR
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

xvfb_test_args "$@"
start_xvfb 200 259

start_program "$prog"

# The banner's place in the window: the client area is 7095 x 5265 twips
# below the menu bar, the banner 7020 x 900 twips at (30, 60) in it. A
# margin of 2 pixels keeps the frame's edge out.
eval "$(xdotool getwindowgeometry --shell "$wid")"
read -r crop_w crop_h crop_x crop_y < <(awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
  k = w / 7095; menu = h - int(5265 * k + 0.5)
  printf "%d %d %d %d\n", int(7020 * k + 0.5) - 4, int(900 * k + 0.5) - 4,
         int(30 * k + 0.5) + 2, menu + int(60 * k + 0.5) + 2 }')

# shot NAME: a picture of the window and of the banner; prints the
# banner's pixel digest.
shot() {
  import -window "$wid" "$work/$1.png" || fail "screenshot $1 failed"
  convert "$work/$1.png" -crop "${crop_w}x${crop_h}+${crop_x}+${crop_y}" +repage \
    "$work/$1-banner.png" || fail "crop $1 failed"
  convert "$work/$1-banner.png" rgb:- | md5sum | cut -d' ' -f1
}
# until_changed NAME DIGEST: shoots until the banner differs from DIGEST
# (10 s at most); prints the new digest.
until_changed() {
  local d
  for _ in $(seq 40); do
    d=$(shot "$1")
    [[ "$d" != "$2" ]] && { echo "$d"; return 0; }
    sleep 0.25
  done
  return 1
}

house=$(shot house)
xdotool type --delay 30 '127.0.0.1' || fail "typing failed"
xdotool key Return || fail "Enter failed"
first=$(until_changed first "$house") || fail "the banner did not change when the run started"
sleep 1.5  # a request a second: more bars
later=$(until_changed later "$first") || fail "the banner did not change as replies arrived"
sleep 2
shot live >/dev/null

# Green figures on black: pure green is among the banner's colours.
convert "$work/live-banner.png" -format %c histogram:info:- | grep -qi '#00FF00' ||
  fail "no green in the live banner"
cp "$work/house.png" "$artifacts/live-ping-before.png"
cp "$work/live.png" "$artifacts/live-ping-window.png"
cp "$work/live-banner.png" "$artifacts/live-ping-banner.png"

close_program "$closer"
echo "PASS: the banner changed from the house banner to the live view and with each reply;" \
  "pictures in $artifacts"
