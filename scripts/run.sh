#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the launcher on the
# sample bundle (a real window with a display; headless otherwise, writing the
# start screen to a PNG).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF
cmake --build build/release -j "$(nproc)"
exec bash sample/run_launcher.sh build/release "$@"
