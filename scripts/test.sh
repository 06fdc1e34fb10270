#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build
ctest --test-dir build -j"$(nproc)" --output-on-failure
echo "tests: $((SECONDS - started)) s"

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# every report ends its test, leaks included (docs/fuzzing.md).
stage=$SECONDS
cmake -S . -B build-asan -G Ninja -DBUILD_TESTING=ON -DSUITE_SANITIZE=ON
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j"$(nproc)" --output-on-failure
echo "sanitizer tests: $((SECONDS - stage)) s"

# Every fuzz target for a short, fixed time.
stage=$SECONDS
bash scripts/fuzz.sh 15
echo "fuzzing: $((SECONDS - stage)) s"
echo "all stages: $((SECONDS - started)) s"
