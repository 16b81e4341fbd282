#!/usr/bin/env bash
# Publishes the demo with gamecore-tool, starts the sample game and update servers on loopback
# (free ports) and runs the demo in the host; the servers are stopped afterwards, also when the
# run fails, and the host's exit status is the result.
#   run_demo.sh TOOL SERVER HOST WORK_DIR OUT_DIR VIEW INTERACTIVE FRAMES
# The game's screenshots and its writable directory go to OUT_DIR (no screenshots with VIEW null).
# DEMO_SCENE=busy in the environment plays only the busiest scene, DEMO_BUSY_FRAMES frames of play
# (default 300) counted from the moment the world has arrived, and ends.
set -euo pipefail
tool=$1 server=$2 host=$3 work=$4 out=$5 view=$6 interactive=$7 frames=$8
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)
out=$(cd "$out" && pwd)
bash "$here/publish.sh" "$tool" "$work"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# start_server NAME MODE [options]: on a free loopback port, which goes into the variable NAME.
start_server() {
    local name=$1; shift
    "$server" "$@" --port 0 >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    local line=""
    for _ in $(seq $((200 * ${GAMECORE_TIMEOUT_SCALE:-1}))); do
        line=$(head -n 1 "$work/$name.out" 2>/dev/null || true)
        [ -n "$line" ] && break
        sleep 0.05
    done
    case "$line" in
        "listening on 127.0.0.1:"*) printf -v "$name" '%s' "${line##*:}" ;;
        *) echo "demo: the $1 server did not start" >&2; cat "$work/$name.log" >&2; exit 1 ;;
    esac
}
# Chat lines for everyone who logs in; the demo shows them in its chat panel.
chat="chat 1 ada anyone seen the imp by the east torches?;chat 2 bob wolves near the pond, careful;chat 3 cyd guild raid tonight"
start_server game_port game --on-login "$chat"
start_server http_port http --root "$work/server"

# Where the game finds its servers and how it plays: a loose file beside game.data. The story's
# screenshots and its end are play frames (counted from the moment the world has arrived).
# DEMO_SCENE=busy plays the busiest scene alone for DEMO_BUSY_FRAMES frames (default 300).
# The null view draws nothing: no screenshots then.
shot_frame=345 last_frame=347 shot_dir="\"$out\"" first_shot=(--screenshot "20:$out/start.png")
[ "$view" = null ] && shot_dir=nil first_shot=()
cat >"$work/assets/demo_config.lua" <<CONFIG
return {
    gameHost = "127.0.0.1", gamePort = $game_port, user = "demo", password = "demo",
    connectTimeoutMs = $((3000 * ${GAMECORE_TIMEOUT_SCALE:-1})), timeoutScale = ${GAMECORE_TIMEOUT_SCALE:-1},
    updateUrl = "http://127.0.0.1:$http_port/",
    shotDir = $shot_dir, shots = { [60] = "world.png", [140] = "settings.png", [$shot_frame] = "final.png" }, lastFrame = $last_frame,
    interactive = $interactive, scene = "${DEMO_SCENE:-story}", busyFrames = ${DEMO_BUSY_FRAMES:-300},
}
CONFIG

status=0
${GAMECORE_HOST_WRAPPER:-} "$host" --assets "$work/assets" --writable "$out/writable" --view "$view" --dt 0.016 --frames "$frames" --strict \
    "${first_shot[@]}" || status=$?
exit $status
