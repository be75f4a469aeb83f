#!/usr/bin/env bash
# The test command: installs what is missing, builds everything once with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer (the libraries also
# carry libFuzzer's coverage instrumentation, so the same build makes the
# fuzz targets), then runs every test, the include-layer check, and each fuzz
# target over its seed corpus for a few seconds. The same build also makes
# the memory pools' and small-block cache's tests without sanitizers, as
# those ship (the sanitizer build bypasses both).
#   scripts/test.sh [ctest arguments...]   e.g. -R Launcher, -L fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

bash scripts/configure-test.sh build/test
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 1500 "$@"
