#!/usr/bin/env bash
# Runs one update script test in the host against update servers of its own:
#   run_update_script_test.sh SERVER TOOL HOST SCRIPT_DIR WORK_DIR SEED [host options...]
#
# WORK_DIR is emptied and gets the published fixture (make_update_fixture.sh), the assets (the
# script folder's .lua files, tests/lua/update_common and the fixture's fixture.lua) and the
# writable directory, seeded from the fixture's seed_SEED ("none" for an empty one). Three
# servers serve the fixture's root on free loopback ports, found by the scripts in
#   GAMECORE_UPDATE_URL   plain; the summaries of the form posts it answers go to GAMECORE_POSTS
#   GAMECORE_DROP_URL     closes every download after 60000 body bytes
#   GAMECORE_SLOW_URL     sends 100000 bytes per second
# and GAMECORE_WRITABLE names the writable directory. The servers are stopped afterwards (also
# when the run fails), and the host's exit status is the result.
set -uo pipefail
server=$1 tool=$2 host=$3 script_dir=$4 work=$5 seed=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
common=$here/../lua/update_common

rm -rf "$work"
mkdir -p "$work/assets" "$work/writable"
if ! bash "$here/make_update_fixture.sh" "$tool" "$work/fixture" >"$work/fixture.log" 2>&1; then
    cat "$work/fixture.log" >&2
    echo "TEST FAILED: the fixture could not be published" >&2
    exit 1
fi
cp "$script_dir"/*.lua "$common"/*.lua "$work/fixture/fixture.lua" "$work/assets/"
if [ "$seed" != none ]; then cp -r "$work/fixture/seed_$seed/." "$work/writable/"; fi

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# start_server VARIABLE [options...]: a server on a free port; its URL goes to VARIABLE.
start_server() {
    local variable=$1; shift
    local out="$work/server_$variable.out"
    "$server" http --root "$work/fixture/root" --port 0 "$@" >"$out" 2>"$work/server_$variable.err" &
    pids+=($!)
    local line=""
    for _ in $(seq $((200 * ${GAMECORE_TIMEOUT_SCALE:-1}))); do
        line=$(head -n 1 "$out")
        [ -n "$line" ] && break
        sleep 0.05
    done
    case "$line" in
        "listening on 127.0.0.1:"*) export "$variable=http://127.0.0.1:${line##*:}/" ;;
        *) echo "TEST FAILED: the update server did not start: '$line'" >&2; exit 1 ;;
    esac
}
start_server GAMECORE_UPDATE_URL --record "$work/posts.txt"
start_server GAMECORE_DROP_URL --drop-after 60000
start_server GAMECORE_SLOW_URL --throttle 100000
export GAMECORE_WRITABLE="$work/writable/" GAMECORE_POSTS="$work/posts.txt"

"$host" --assets "$work/assets" --writable "$work/writable" --view null --dt 0.02 --frames 0 "$@"
