#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the demo game headless in the host.
# Screenshots go to demo-out/ (or the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=${1:-demo-out}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGAMECORE_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target gamecore-host
mkdir -p "$out"
build/release/host/gamecore-host --assets demo --writable "$out/writable" --view headless \
  --dt 0.016 --frames 0 --screenshot "30:$out/frame-30.png"
echo "demo: screenshots in $out/"
