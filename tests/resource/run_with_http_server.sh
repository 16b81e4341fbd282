#!/usr/bin/env bash
# Runs a command beside an update server of its own on a free loopback port:
#   run_with_http_server.sh SERVER_BINARY [server options...] -- COMMAND [args...]
# The command finds the port in GAMECORE_HTTP_PORT. The server is stopped afterwards, and the
# command's exit status is the result.
set -uo pipefail
server=$1
shift
server_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do server_args+=("$1"); shift; done
shift

out=$(mktemp)
"$server" http --port 0 "${server_args[@]}" >"$out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -f "$out"' EXIT

line=""
for _ in $(seq 100); do
  line=$(head -n 1 "$out")
  [ -n "$line" ] && break
  sleep 0.05
done
case "$line" in
  "listening on 127.0.0.1:"*) export GAMECORE_HTTP_PORT=${line##*:} ;;
  *) echo "update server did not start: '$line'" >&2; exit 1 ;;
esac
"$@"
