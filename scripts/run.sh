#!/usr/bin/env bash
# Installs what is missing, builds Sonarello and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The program alone: no tests or benchmarks, in a folder of its own.
export BUILD_DIR=${BUILD_DIR:-build-app}
scripts/build.sh -DSONARELLO_TESTS=OFF -DSONARELLO_BENCH=OFF
exec "$BUILD_DIR/src/sonarello"
