#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, checks its file
# list and fields, runs lintian on it, unpacks it into a temporary folder
# and runs the program from there.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

for tool in cpack dpkg-deb lintian man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh --test installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(find "$work/out" -maxdepth 1 -name 'sonarello_*.deb')
[[ -f "$deb" ]] || fail "no package in $work/out"
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == "sonarello_${version}_${arch}.deb" ]] || fail "unexpected name $(basename "$deb")"

# The files, and nothing else; every entry owned by root and under /usr.
dpkg-deb -c "$deb" >"$work/list"
files=$(awk '$1 !~ /^d/ {print $6}' "$work/list" | sort)
expected=$(sort <<'LIST'
./usr/bin/sonarello
./usr/share/applications/example.quorvane.sonarello.desktop
./usr/share/doc/sonarello/changelog.gz
./usr/share/doc/sonarello/copyright
./usr/share/icons/hicolor/scalable/apps/sonarello.svg
./usr/share/man/man1/sonarello.1.gz
./usr/share/metainfo/example.quorvane.sonarello.metainfo.xml
./usr/share/sonarello/snr.HLP
LIST
)
[[ "$files" == "$expected" ]] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$files") || true)"
awk '$2 != "root/root" {exit 1}' "$work/list" || fail "an entry is not owned by root"
awk '$6 !~ /^\.\/usr\// {exit 1}' "$work/list" || fail "an entry lies outside /usr"
grep -q '^-rwxr-xr-x .* ./usr/bin/sonarello$' "$work/list" || fail "the program is not 0755"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == sonarello ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Section)" == net ]] || fail "Section: $(field Section)"
depends=$(field Depends)
for dep in libc6 libqt6core6 libqt6widgets6 libqt6printsupport6 libqt6svg6 libqt6dbus6 qt6-qpa-plugins; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[[ -n "$(field Description | sed -n 2p)" ]] || fail "no long description"

# lintian: no error, and no warning or information beyond those the README
# lists with their reasons.
kept='binary-has-unneeded-section|hardening-no-bindnow|hardening-no-fortify-functions'
rc=0
lintian --tag-display-limit 0 -I -E "$deb" >"$work/lintian" 2>"$work/lintian.err" || rc=$?
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi
((rc == 0)) || fail "lintian failed ($rc): $(cat "$work/lintian.err")"
unexpected=$(grep -E '^[WIP]: ' "$work/lintian" | grep -Ev "^[WIP]: sonarello: ($kept) " || true)
[[ -z "$unexpected" ]] || fail "lintian tags not listed in the README: $unexpected"

# Unpacked where nothing else is installed, the program runs from there
# without a display.
dpkg -x "$deb" "$work/root"
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/sonarello" --version)
[[ "$got" == "Sonarello $version" ]] || fail "--version printed: $got"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$work/root/usr/share/man/man1/sonarello.1.gz" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "the manual page has warnings: $warnings"
zcat "$work/root/usr/share/doc/sonarello/changelog.gz" | head -1 | grep -q "^sonarello ($version) " ||
  fail "the changelog does not name this version"

echo "package valid: $(basename "$deb")"
