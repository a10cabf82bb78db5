#!/usr/bin/env bash
# The newcomer's path in one command: says what it will do and how long the
# build takes, installs what building and running the tool needs (not what
# the tests need), builds the tool and the local stand-in for the AI service
# (not the tests), each step behind a line of progress with its output in a
# log, starts the stand-in on 127.0.0.1 and runs status, generate and review
# against it.
# The tool is pointed at the stand-in through the environment of this script
# only: no configuration file of yours is read or written.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

cores="$(nproc)"
cat <<EOF
This demo builds corvane-ai and corvane-ai-standin, a local stand-in for the
AI service, starts the stand-in on 127.0.0.1 and runs status, generate and
review against it. None of your configuration files is read or written.
EOF
if [ -x "$build_dir/corvane-ai" ] && [ -x "$build_dir/corvane-ai-standin" ]; then
  echo "Both are built already in $build_dir: only changes are rebuilt."
else
  echo "The first build takes about 2 minutes on 2 cores (this machine has $cores), plus"
  echo "installing the missing Debian packages on a fresh machine; later runs take seconds."
fi
echo

# The output of the package manager, CMake and the compiler: its end is
# shown when a step fails.
mkdir -p "$build_dir"
log="$build_dir/demo.log"
: >"$log"
echo "Installing what building and running corvane-ai needs (Debian packages, libfyaml)..."
bash scripts/install-deps.sh --build --log "$log"
if ! cmake -S . -B "$build_dir" -DCORVANE_BUILD_TESTS=OFF >>"$log" 2>&1; then
  echo "Configuring the build failed. The end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi

# The build as one line of progress (a line per tenth on a pipe); the
# compiler's output goes to a log, shown when the build fails.
show_progress() {
  local line percent shown=-10 terminal=0 step
  [ -t 1 ] && terminal=1
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    else
      continue
    fi
    # "Building CXX object CMakeFiles/x.dir/src/grammar/parse.cpp.o": parse.cpp
    step="${line#*] }"
    step="${step##*/}"
    if ((terminal)); then
      printf '\r  Building: %3d%%  %-44.44s' "$percent" "${step%.o}"
    elif ((percent >= shown + 10)); then
      printf '  Building: %3d%%\n' "$percent"
      shown=$percent
    fi
  done
  if ((terminal)); then printf '\r%-70s\r' ''; fi
}
started=$SECONDS
if ! cmake --build "$build_dir" -j"$cores" --target corvane-ai corvane-ai-standin 2>&1 |
  tee -a "$log" | show_progress; then
  echo "The build failed. The end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "Built in $((SECONDS - started)) s (the compiler's output: $log)."

tool="$build_dir/corvane-ai"
out_dir="$build_dir/demo"
mkdir -p "$out_dir"
standin_log="$out_dir/standin.log"

"$build_dir/corvane-ai-standin" >"$standin_log" 2>&1 &
standin=$!
stop_standin() {
  kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
}
trap stop_standin EXIT
trap 'exit 130' INT TERM

url=""
for _ in $(seq 100); do
  url="$(sed -n 's/^corvane-ai-standin listening on //p' "$standin_log")"
  [ -n "$url" ] && break
  if ! kill -0 "$standin" 2>/dev/null; then
    cat "$standin_log" >&2
    echo "The stand-in did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "The stand-in did not announce its address." >&2
  exit 1
fi

# None of your settings or options in variables changes what the tool does
# here; an empty explicit configuration file replaces the local and user
# ones, and the variables below win over any file.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(PACT|CORVANE)_')
: >"$out_dir/empty.toml"
export PACT_CONFIG_FILE="$out_dir/empty.toml"
export PACT_BROKER_BASE_URL="$url" PACT_BROKER_TOKEN="local-stand-in"
export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"

step() {
  printf '\n$ %s\n' "$*"
  "$@"
}

echo "The stand-in for the AI service listens on $url (log: $standin_log)."
test_file="$out_dir/pets.pact.test.ts"
step "$tool" status
step "$tool" generate --request examples/request.http --response examples/response.http \
  -l typescript -o "$test_file"
step cat "$test_file"
step "$tool" review --test "$test_file"
pact_dir="$out_dir/pact"
step "$tool" generate --openapi examples/pets.yaml --endpoint '/pets/**' --out-dir "$pact_dir" \
  -l typescript --plan
step "$tool" generate --openapi examples/pets.yaml --endpoint '/pets/**' --out-dir "$pact_dir" \
  -l typescript
step ls "$pact_dir"
printf '\nDone. The generated test is %s; one test per operation is in %s.\n' "$test_file" "$pact_dir"
