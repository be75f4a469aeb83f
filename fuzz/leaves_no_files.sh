#!/usr/bin/env bash
# Runs a fuzz target briefly with $TMPDIR pointed at a fresh folder and fails
# when the target left anything in it: targets that write files must remove
# their temporary folders when they end.
#   fuzz/leaves_no_files.sh <fuzz program> [seed folder] [file of the target's limits]
# The limits file (fuzz_<stem>.flags, written by fuzz/CMakeLists.txt) holds
# libFuzzer flags, one a line, that the target runs with wherever it runs.
set -euo pipefail
program=$1
seeds=${2:-}
limits=()
if [ -n "${3:-}" ]; then mapfile -t limits <"$3"; fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/tmp" "$root/corpus"
corpora=("$root/corpus")
if [ -n "$seeds" ] && [ -d "$seeds" ]; then corpora+=("$seeds"); fi
# New inputs go to the first folder, a scratch one; the seeds are only read.
if ! TMPDIR="$root/tmp" "$program" -runs=50 -timeout=10 "${limits[@]}" -rss_limit_mb=4096 "${corpora[@]}" >"$root/log" 2>&1; then
  cat "$root/log"
  exit 1
fi
left=$(cd "$root/tmp" && ls -A)
if [ -n "$left" ]; then
  echo "$(basename "$program") left behind in \$TMPDIR:"
  echo "$left"
  exit 1
fi
echo "$(basename "$program") left nothing behind"
