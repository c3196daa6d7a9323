#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Orvane and runs every test:
#   1. the whole tree (RelWithDebInfo) and all of its tests, GL tests under xvfb-run;
#   2. the concurrency tests again under ThreadSanitizer;
#   3. each libFuzzer target for a short run (clang-16).
# Exits non-zero on the first failure. ORVANE_TEST_QUICK=1 skips steps 2 and 3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
jobs=$(nproc)

echo "== build and test (release)"
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

if [ "${ORVANE_TEST_QUICK:-0}" != 1 ]; then
  echo "== concurrency tests under ThreadSanitizer"
  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan -j "$jobs" --no-tests=ignore

  echo "== fuzzers"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  ctest --preset fuzz -j "$jobs" --no-tests=ignore
fi
echo "== all tests passed"
