# Starting and stopping http_test_server.py from the test scripts, sourced by them.
#   start_http_test_server LOG PYTHON SERVER_SCRIPT [ARGS...]
#     starts the server in the background, its output in LOG; sets server_pid, and port once the
#     server says it accepts connections (port stays empty when that takes more than 10 s)
#   stop_http_test_server
#     ends a started server (safe to call when none was started, e.g. from an EXIT trap)
server_pid=
port=

start_http_test_server() {
  local log="$1" python="$2" script="$3"
  shift 3
  "$python" "$script" "$@" >"$log" 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$log")"
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  return 1
}

stop_http_test_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
  return 0
}
