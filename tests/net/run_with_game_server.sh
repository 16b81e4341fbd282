#!/usr/bin/env bash
# Runs a command beside a game server of its own on a free loopback port:
#   run_with_game_server.sh SERVER_BINARY [server options...] -- COMMAND [args...]
# The command finds the port in GAMECORE_NET_PORT. The server is stopped afterwards, and the
# command's exit status is the result.
set -uo pipefail
server=$1
shift
server_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do server_args+=("$1"); shift; done
shift

out=$(mktemp)
"$server" game --port 0 "${server_args[@]}" >"$out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -f "$out"' EXIT

for _ in $(seq 100); do
  line=$(head -n 1 "$out")
  [ -n "$line" ] && break
  sleep 0.05
done
case "$line" in
  "listening on 127.0.0.1:"*) export GAMECORE_NET_PORT=${line##*:} ;;
  *) echo "game server did not start: '$line'" >&2; exit 1 ;;
esac
"$@"
