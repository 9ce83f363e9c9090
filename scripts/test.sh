#!/usr/bin/env bash
# Installs what is missing, builds Sonarello with its tests and runs the
# whole suite. Ends with one line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test || exit 1
scripts/build.sh -DSONARELLO_TESTS=ON -DSONARELLO_BENCH=ON || exit 1
BUILD_DIR=${BUILD_DIR:-build}
log=$(mktemp)
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 600) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
rm -f "$log"
if [[ -z "$summary" ]]; then
  echo "0 passed, 1 failed"
  exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
echo "$((total - failed)) passed, ${failed} failed"
exit "$status"
