#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Orvane and runs every test:
#   1. the tree without benchmarks or tools (optimised, no debug info) and all of its tests, GL
#      tests under xvfb-run;
#   2. with clang-16, AddressSanitizer and UndefinedBehaviorSanitizer: every test that needs no GL
#      context, and each libFuzzer target for a short run;
#   3. the concurrency tests again under ThreadSanitizer.
# Prints how long each step took. Exits non-zero on the first failure. ORVANE_TEST_QUICK=1 skips
# steps 2 and 3.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
started=$SECONDS

# step <title> <command...>: runs one step and prints its time, so a slow step is plain in the log.
step() {
  local title=$1 began=$SECONDS
  shift
  echo "== $title"
  "$@"
  echo "== $title: $((SECONDS - began)) s (total $((SECONDS - started)) s)"
}

# Runs ctest, keeps its closing line for the summary at the end.
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

step "install packages" bash scripts/bootstrap.sh

step "configure (release)" cmake --preset ci
step "build (release)" cmake --build --preset ci -j "$jobs"
step "test (release)" run_ctest --preset ci -j "$jobs"

if [ "${ORVANE_TEST_QUICK:-0}" != 1 ]; then
  step "configure (ASan + UBSan, clang-16)" cmake --preset asan
  step "build (ASan + UBSan: tests without GL, fuzzers)" cmake --build --preset asan -j "$jobs"
  step "test (ASan + UBSan: tests without GL, fuzzers)" run_ctest --preset asan -j "$jobs"

  step "configure (ThreadSanitizer)" cmake --preset tsan
  step "build (ThreadSanitizer: concurrency tests)" cmake --build --preset tsan -j "$jobs"
  step "test (ThreadSanitizer: concurrency tests)" run_ctest --preset tsan -j "$jobs" --no-tests=error
fi
passed=0; failed=0
while read -r _ _ _ nfailed _ _ _ _ total; do
  failed=$((failed + nfailed)); passed=$((passed + total - nfailed))
done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary")
echo "== every test run finished in $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed"
