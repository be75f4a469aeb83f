#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the product's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF
cmake --build build/release -j "$(nproc)"
exec build/release/tools/stringdemo "$@"
