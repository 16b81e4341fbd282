#!/usr/bin/env bash
# The main job: installs what is missing, builds, publishes the demo's content and its update with
# gamecore-tool, starts the sample game and update servers on loopback, and runs the demo game in
# the host. The game updates itself, logs in, plays a scene and ends with a summary; screenshots
# go to demo-out/ (or the folder given with --out). --window plays it in a window instead.
#   scripts/demo.sh [--out DIR] [--window] [--fresh] [--busy [FRAMES]]
# --fresh forgets the applied update; --busy plays only the busiest scene, FRAMES frames of play
# (default 300), and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
out=demo-out view=headless interactive=false fresh=false frames=3000
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift ;;
        --window) view=window interactive=true frames=0 ;;
        --fresh) fresh=true ;;
        --busy)
            export DEMO_SCENE=busy
            case "${2:-}" in [0-9]*) export DEMO_BUSY_FRAMES=$2; shift ;; esac ;;
        *) echo "usage: scripts/demo.sh [--out DIR] [--window] [--fresh] [--busy [FRAMES]]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGAMECORE_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target gamecore-host gamecore-tool gamecore-server
[ "$fresh" = true ] && rm -rf "$out/writable"
bash demo/run_demo.sh "$build/tools/gamecore-tool" "$build/server/gamecore-server" "$build/host/gamecore-host" \
    "$build/demo" "$out" "$view" "$interactive" "$frames"
echo "demo: screenshots in $out/"
