#!/usr/bin/env bash
# The demo's frame budget: runs a demo scene in the host under callgrind, once per view, and
# reports the instructions per frame on the main thread (mean and worst) split by subsystem; then
# runs it again without valgrind under /usr/bin/time for the peak resident memory, and takes the
# texture memory from the host's closing line.
#   bench/frame_budget/frame_budget.sh [--build DIR] [--demo DIR] [--scene NAME] [--frames N]
#                                      [--max-frames N] [--views "null headless"] [--out DIR]
# Folders are relative to the current directory; the defaults are in the source tree.
# --build   a Release tree with gamecore-host, gamecore-tool and gamecore-server (build/bench)
# --demo    the demo folder: its run_demo.sh publishes the content, starts the servers and runs
#           the host (demo)
# --scene   the scene to play, handed to the demo as DEMO_SCENE: busy (the default) plays the
#           busiest scene alone, story the demo's whole story
# --frames  the frames measured: the last N of the run (300), the one that ends it included; the
#           busy scene plays N + 1 frames (DEMO_BUSY_FRAMES), so that all N are its own. The
#           update, the login and the world's loading before the scene take a number of frames
#           that depends on the machine.
# --max-frames  the host's frame limit, for a scene that does not end by itself (3000)
# The report goes to OUT/report.txt (build/frame_budget).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench demo=$root/demo scene=busy frames=300 max_frames=3000 views="null headless"
out=$root/build/frame_budget
usage() {
    echo "usage: bench/frame_budget/frame_budget.sh [--build DIR] [--demo DIR] [--scene NAME]" \
         "[--frames N] [--max-frames N] [--views LIST] [--out DIR]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
        --build) build=$2 ;;
        --demo) demo=$2 ;;
        --scene) scene=$2 ;;
        --frames) frames=$2 ;;
        --views) views=$2 ;;
        --max-frames) max_frames=$2 ;;
        --out) out=$2 ;;
        *) usage ;;
    esac
    shift 2
done

# valgrind and GNU time are the benchmark's own needs, not the build's or the tests'.
for need in "valgrind:valgrind" "/usr/bin/time:time"; do
    if ! command -v "${need%%:*}" >/dev/null; then
        echo "frame_budget: ${need%%:*} is missing; install it with: apt-get install ${need##*:}" >&2
        exit 1
    fi
done
for program in tools/gamecore-tool server/gamecore-server host/gamecore-host; do
    if [ ! -x "$build/$program" ]; then
        echo "frame_budget: $build/$program is missing; build it with:" \
             "cmake --build $build --target gamecore-host gamecore-tool gamecore-server" >&2
        exit 1
    fi
done
[ -f "$demo/run_demo.sh" ] || { echo "frame_budget: no run_demo.sh in $demo" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
export DEMO_SCENE=$scene DEMO_BUSY_FRAMES=$((frames + 1))
here=$root/bench/frame_budget

# run_demo VIEW NAME WRAPPER: one run of the demo, its output in OUT/NAME.log. The writable
# directory starts empty, so every run updates and logs in the same way.
run_demo() {
    local view=$1 name=$2 status=0
    rm -rf "$out/$name"
    GAMECORE_HOST_WRAPPER=$3 bash "$demo/run_demo.sh" "$build/tools/gamecore-tool" "$build/server/gamecore-server" \
        "$build/host/gamecore-host" "$out/work" "$out/$name" "$view" false "$max_frames" >"$out/$name.log" 2>&1 || status=$?
    # The null view has no pixels to save: its screenshots fail and the host says so; that is all it may say.
    if [ "$status" -ne 0 ] && ! { [ "$view" = null ] && [ "$status" -eq 1 ] &&
            [ "$(grep '^gamecore-host: ' "$out/$name.log")" = "gamecore-host: a screenshot was not saved" ]; }; then
        echo "frame_budget: the $view run failed (status $status); see $out/$name.log" >&2
        tail -n 20 "$out/$name.log" >&2
        exit 1
    fi
}

report=$out/report.txt
{
    echo "frame budget of $demo, scene $scene: the last $frames frames, dt 0.016, $(date -u +%Y-%m-%dT%H:%MZ)"
    echo "aim: a busy frame under 20,000,000 instructions on the main thread (each view says whether it was met)"
} >"$report"
# Valgrind runs the host some 50 times slower: the demo's connect and server start limits grow with it.
export GAMECORE_TIMEOUT_SCALE=${GAMECORE_TIMEOUT_SCALE:-20}
for view in $views; do
    dumps=$out/callgrind-$view
    rm -rf "$dumps"
    mkdir -p "$dumps"
    # A dump before every frame (mainLoop) and before every screenshot (not frame work): each
    # frame of the main thread lands in a file of its own. Fair scheduling lets the workers (downloads, decoding, the connection) keep pace with the
    # main thread, as they do outside valgrind.
    run_demo "$view" "run-$view" "valgrind --tool=callgrind --fair-sched=yes --separate-threads=yes \
        --dump-before=gx::Director::mainLoop* --dump-before=gx::GLView::saveFrameToPNG* \
        --callgrind-out-file=$dumps/callgrind.out.%p"
    { echo; echo "== $view view"; grep -o 'demo: summary: .*' "$out/run-$view.log" || true; } >>"$report"
    python3 "$here/frame_costs.py" --last "$frames" --json "$out/frames-$view.json" "$dumps"/callgrind.out.*-01 >>"$report"
done

for view in $views; do
    run_demo "$view" "memory-$view" "/usr/bin/time -v -o $out/time-$view.txt"
    {
        echo
        echo "== $view view, without valgrind"
        echo "peak resident memory: $(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time-$view.txt") KiB"
        grep -o 'texture memory: .*' "$out/memory-$view.log" || echo "texture memory: the host did not report it"
    } >>"$report"
done
cat "$report"
