#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Orvane and runs every test:
#   1. the whole tree (RelWithDebInfo) and all of its tests, GL tests under xvfb-run;
#   2. with clang-16, AddressSanitizer and UndefinedBehaviorSanitizer: every test that needs no GL
#      context, and each libFuzzer target for a short run;
#   3. the concurrency tests again under ThreadSanitizer.
# Exits non-zero on the first failure. ORVANE_TEST_QUICK=1 skips steps 2 and 3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# Runs ctest, keeps its closing line for the summary at the end.
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

echo "== build and test (release)"
cmake --preset release
cmake --build --preset release -j "$jobs"
run_ctest --preset release -j "$jobs"

if [ "${ORVANE_TEST_QUICK:-0}" != 1 ]; then
  echo "== tests without GL and fuzzers under ASan + UBSan (clang-16)"
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  run_ctest --preset asan -j "$jobs"

  echo "== concurrency tests under ThreadSanitizer"
  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs"
  run_ctest --preset tsan -j "$jobs" --no-tests=error
fi
passed=0; failed=0
while read -r _ _ _ nfailed _ _ _ _ total; do
  failed=$((failed + nfailed)); passed=$((passed + total - nfailed))
done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary")
echo "== every test run finished"
echo "tests: $passed passed, $failed failed"
