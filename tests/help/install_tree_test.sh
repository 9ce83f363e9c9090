#!/usr/bin/env bash
# Installs the built program into a temporary folder (DESTDIR) and checks
# the tree a desktop sees: the program, its help file where the program
# looks for it, the launcher entry, the icon, the AppStream metadata and
# the manual page, each checked by its own validator.
# Usage: install_tree_test.sh BUILD_DIR PREFIX BINDIR DATADIR HELP_RELDIR
set -euo pipefail
build=$1 prefix=$2 bindir=$3 datadir=$4 help_reldir=$5

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" >/dev/null

root="$dest$prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

program="$root/$bindir/sonarello"
[[ -x "$program" ]] || fail "no program at $program"
help="$root/$bindir/$help_reldir/snr.HLP"
[[ -f "$help" ]] || fail "no help file where the installed program looks: $help"
cmp -s "$help" "$build/src/snr.HLP" || fail "installed help file differs from the built one"

app_id=example.quorvane.sonarello
desktop="$root/$datadir/applications/$app_id.desktop"
[[ -f "$desktop" ]] || fail "no desktop entry at $desktop"
desktop-file-validate "$desktop"
grep -qx 'Exec=sonarello %u' "$desktop" || fail "desktop entry does not start sonarello with the dropped URL"
grep -qx 'Icon=sonarello' "$desktop" || fail "desktop entry does not name the icon"
# Docks group the running window with its launcher by the window's class
# (X11) or the desktop file name the program announces (Wayland).
grep -qx 'StartupWMClass=Sonarello' "$desktop" || fail "desktop entry does not name the window class"
grep -aq "$app_id" "$root/$bindir/sonarello" || fail "the program does not announce its desktop file name"

icon="$root/$datadir/icons/hicolor/scalable/apps/sonarello.svg"
[[ -f "$icon" ]] || fail "no scalable icon at $icon"

metainfo="$root/$datadir/metainfo/$app_id.metainfo.xml"
[[ -f "$metainfo" ]] || fail "no AppStream metadata at $metainfo"
appstreamcli validate --no-net "$metainfo"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metadata does not launch the desktop entry"

man="$root/$datadir/man/man1/sonarello.1.gz"
[[ -f "$man" ]] || fail "no manual page at $man"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "the manual page has warnings: $warnings"

echo "install tree valid"
