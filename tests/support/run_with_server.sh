#!/usr/bin/env bash
# Runs a command beside a sample server of its own on a free loopback port:
#   run_with_server.sh SERVER_BINARY MODE PORT_VARIABLE [server options...] -- COMMAND [args...]
# MODE is the server's mode (game, http); the command finds the port in PORT_VARIABLE. The server
# is stopped afterwards, and the command's exit status is the result.
set -uo pipefail
server=$1 mode=$2 variable=$3
shift 3
server_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do server_args+=("$1"); shift; done
shift

out=$(mktemp)
"$server" "$mode" --port 0 "${server_args[@]}" >"$out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -f "$out"' EXIT

line=""
for _ in $(seq $((100 * ${GAMECORE_TIMEOUT_SCALE:-1}))); do
  line=$(head -n 1 "$out")
  [ -n "$line" ] && break
  sleep 0.05
done
case "$line" in
  "listening on 127.0.0.1:"*) export "$variable=${line##*:}" ;;
  *) echo "$mode server did not start: '$line'" >&2; exit 1 ;;
esac
"$@"
