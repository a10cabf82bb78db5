# Sourced by the shell tests: a scratch folder `work`, removed at exit with
# every server the test started (`servers+=($!)`); failures counted by `fail`
# rather than ending the script (end with `exit "$failed"`); and the wait for
# a server to say where it listens.
work="$(mktemp -d)"
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# Waits for a server's LOG to show PATTERN and prints its \(group\); fails
# the script, showing the log, when the server (PID) ends or stays silent.
announced() {
  local log="$1" pattern="$2" pid="$3" found=""
  for _ in $(seq 100); do
    found="$(sed -n "s/$pattern/\\1/p" "$log" 2>/dev/null | head -n 1)"
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$found" ] || { cat "$log" >&2; echo "server did not start" >&2; exit 1; }
  echo "$found"
}
