#!/usr/bin/env bash
# Builds the fuzz targets (in the test build, build/test) and runs each for a
# longer time. The library's targets (api_*) build the sample data sets; those
# that run a menu session run from a bundle of their own in $TMPDIR
# (fuzz/FuzzSession.h).
#   scripts/fuzz.sh [seconds per target, default 60] [target name...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
secs=${1:-60}; shift || true
bash scripts/configure-test.sh build/test
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build/test -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${secs}s"
  # libFuzzer adds what it finds to the first folder it is given: it works on
  # a copy of the seeds in the build tree, and the seed folder is only read.
  work="build/test/fuzz/corpus/$t"
  mkdir -p "$work"
  if [ -d "fuzz/corpus/$t" ]; then cp -n "fuzz/corpus/$t"/. "$work"/ -R; fi
  # The closing figures: executions, their rate, new inputs, peak memory.
  # The target's limits of one input (its time, its length) are the ones
  # CTest runs it with (fuzz/CMakeLists.txt writes them beside the program).
  mapfile -t limits <"build/test/fuzz/fuzz_$t.flags"
  "build/test/fuzz/fuzz_$t" -max_total_time="$secs" "${limits[@]}" -rss_limit_mb=4096 -print_final_stats=1 "$work"
done
