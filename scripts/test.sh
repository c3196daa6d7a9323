#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Orvane and runs every test, in two builds:
#   1. clang-16 with AddressSanitizer and UndefinedBehaviorSanitizer (preset `asan`): every test and
#      each libFuzzer target for a short run. Two ctest runs: the tests without GL with
#      LeakSanitizer (test preset `asan`), then the GL tests, the journeys and the monkey under
#      xvfb-run without it (`asan-gl`): allocations made inside Mesa's driver, built without frame
#      pointers, leave stacks cut at the first system frame, which no suppression can match, and
#      unwinding them the slow way made a GL test crawl;
#   2. ThreadSanitizer (preset `tsan`): the tests labelled `tsan`, the concurrency tests.
# No plain optimised build: the first step runs every test such a build would, under the sanitizers.
# Prints how long each step took. Exits non-zero on the first failure. ORVANE_TEST_QUICK=1 skips
# step 2; ORVANE_JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ORVANE_JOBS:-$(nproc)}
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

step "configure (ASan + UBSan, clang-16)" cmake --preset asan
step "build (ASan + UBSan: every test, fuzzers)" cmake --build --preset asan -j "$jobs"
step "test (ASan + UBSan: every test without GL, fuzzers)" run_ctest --preset asan -j "$jobs"
step "test (ASan + UBSan: GL tests, journeys, monkey)" run_ctest --preset asan-gl -j "$jobs"

if [ "${ORVANE_TEST_QUICK:-0}" != 1 ]; then
  step "configure (ThreadSanitizer)" cmake --preset tsan
  step "build (ThreadSanitizer: tests labelled tsan)" cmake --build --preset tsan -j "$jobs"
  step "test (ThreadSanitizer: tests labelled tsan)" run_ctest --preset tsan -j "$jobs" --no-tests=error
fi
passed=0; failed=0
while read -r _ _ _ nfailed _ _ _ _ total; do
  failed=$((failed + nfailed)); passed=$((passed + total - nfailed))
done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary")
echo "== every test run finished in $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed"
