#!/usr/bin/env bash
# Installs what is missing, builds Sonarello with its tests and runs the
# whole suite, then the echo engine's suites again built with AddressSanitizer
# and UBSan (in build-asan/, a Debug build: quick to compile, and with the
# library's assertions on). Ends with one line: "N passed, N failed", both
# passes counted.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/install-deps.sh --test || exit 1
scripts/build.sh -DSONARELLO_TESTS=ON -DSONARELLO_BENCH=ON || exit 1
BUILD_DIR=${BUILD_DIR:-build}
ASAN_DIR=${ASAN_DIR:-build-asan}

# Runs ctest in a build folder with the given arguments; prints its output
# and sets PASSED and FAILED from its summary line (0 passed, 1 failed when
# there is none).
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ -z "$summary" ]]; then
    PASSED=0
    FAILED=1
    return 1
  fi
  FAILED=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  PASSED=$(($(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary") - FAILED))
  return "$status"
}

run_ctest "$BUILD_DIR" -j"$(nproc)" --timeout 600
status=$?
passed=$PASSED
failed=$FAILED

# The engine's suites are the tests labelled "echo"; only their targets
# are built.
build_asan() {
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONARELLO_TESTS=ON \
    -DSONARELLO_BENCH=OFF -DSONARELLO_SANITIZE=ON >/dev/null || return 1
  local targets
  # A lab suite's rows (NAME_raw, NAME_datagram) are one target.
  mapfile -t targets < <(cd "$ASAN_DIR" && ctest -N -L echo | sed -n 's/^ *Test *#[0-9]*: *//p' |
    sed -E 's/_(raw|datagram)$//' | sort -u)
  ((${#targets[@]})) || return 1
  cmake --build "$ASAN_DIR" -j"$(nproc)" --target "${targets[@]}"
}

echo "Sanitizer pass: the echo engine's suites with AddressSanitizer and UBSan"
if build_asan; then
  # Any finding fails its test: UBSan stops at the first one too.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    run_ctest "$ASAN_DIR" -L echo -j"$(nproc)" --timeout 600
  asan_status=$?
else
  echo "the sanitizer build failed"
  PASSED=0
  FAILED=1
  asan_status=1
fi
passed=$((passed + PASSED))
failed=$((failed + FAILED))
((status == 0)) && status=$asan_status

echo "${passed} passed, ${failed} failed"
exit "$status"
