#!/usr/bin/env bash
# The newcomer's path in one command: installs what is missing, builds the
# tool and the local stand-in for the AI service (not the tests), starts the
# stand-in on 127.0.0.1 and runs status, generate and review against it.
# The tool is pointed at the stand-in through the environment of this script
# only: no configuration file of yours is read or written.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target corvane-ai corvane-ai-standin

tool="$build_dir/corvane-ai"
out_dir="$build_dir/demo"
mkdir -p "$out_dir"
log="$out_dir/standin.log"

"$build_dir/corvane-ai-standin" >"$log" 2>&1 &
standin=$!
stop_standin() {
  kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
}
trap stop_standin EXIT
trap 'exit 130' INT TERM

url=""
for _ in $(seq 100); do
  url="$(sed -n 's/^corvane-ai-standin listening on //p' "$log")"
  [ -n "$url" ] && break
  if ! kill -0 "$standin" 2>/dev/null; then
    cat "$log" >&2
    echo "The stand-in did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "The stand-in did not announce its address." >&2
  exit 1
fi

# An empty explicit configuration file replaces the local and user ones, and
# the variables below win over any file.
: >"$out_dir/empty.toml"
export PACT_CONFIG_FILE="$out_dir/empty.toml"
export PACT_BROKER_BASE_URL="$url" PACT_BROKER_TOKEN="local-stand-in"
export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"
unset PACT_BROKER_USERNAME PACT_BROKER_PASSWORD CORVANE_AI_ROOT_PATH CORVANE_AI_TEMPLATE \
  CORVANE_AI_TEMPLATE_PATH CORVANE_AI_ADDITIONAL_INSTRUCTIONS \
  CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH

step() {
  printf '\n$ %s\n' "$*"
  "$@"
}

echo "The stand-in for the AI service listens on $url (log: $log)."
test_file="$out_dir/pets.pact.test.ts"
step "$tool" status
step "$tool" generate --request examples/request.http --response examples/response.http \
  -l typescript -o "$test_file"
step cat "$test_file"
step "$tool" review --test "$test_file"
printf '\nDone. The generated test is %s.\n' "$test_file"
