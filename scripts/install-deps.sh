#!/usr/bin/env bash
# Installs the Debian packages Sonarello needs to build, run and test.
# Usage: scripts/install-deps.sh [--test]
#   without --test: what building and running the program needs
#   with --test:    also what the test suite needs (virtual X server, CUPS,
#                   network namespaces, reference tools for the benchmarks,
#                   the package checker, a message bus daemon for the
#                   desktop notification tests)
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libgl-dev libqt6dbus6
  libsqlite3-dev
  fonts-liberation fonts-dejavu-core
)
test_pkgs=(
  xvfb xauth xdotool xclip x11-apps imagemagick libx11-dev
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  iproute2 nftables iputils-ping traceroute mtr-tiny util-linux procps
  googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  desktop-file-utils appstream lintian man-db
  dbus-daemon
)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
