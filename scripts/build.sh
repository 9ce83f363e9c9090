#!/usr/bin/env bash
# Configures and builds Sonarello into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Qt's moc step in an existing tree does not notice a header that arrived
# after the last build (the subsystems glob their sources); when the set of
# headers changed, make every moc step run again.
headers=$(find src tests -name '*.h' | sort | md5sum)
if [[ -f "$BUILD_DIR/.sonarello-headers" && "$(cat "$BUILD_DIR/.sonarello-headers")" != "$headers" ]]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
echo "$headers" >"$BUILD_DIR/.sonarello-headers"
