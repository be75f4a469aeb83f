#!/usr/bin/env bash
# Configures the one sanitizer build that serves the tests and the fuzz
# targets (used by test.sh and fuzz.sh), linked with lld, which links the
# large sanitized programs in a third of the time:
#   scripts/configure-test.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/test}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
      -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
      -DNIMBREL_FUZZ=ON
