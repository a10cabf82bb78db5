# Sourced by the test scripts that start a server and wait for it to say
# where it listens.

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
