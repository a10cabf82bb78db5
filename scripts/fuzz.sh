#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each in
# turn for SECONDS (default 60), one after another.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Inputs found along the way go to build-fuzz/corpus/<target>/, which starts
# from the seeds in fuzz/corpus/<target>/; a crash, a sanitizer report or an
# input slower than 10 s stops the run and is kept as build-fuzz/<target>-*.
# Keep a crashing input, once fixed, in fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${CORVANE_FUZZ_BUILD:-build-fuzz}

# -O1 with line tables, as libFuzzer's own guide builds: a report's stack
# still has its lines, and the build is shorter than with -O2 -g. Assertions
# are off as in the program, whose behaviour is what is fuzzed.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  echo "== $target: ${seconds}s"
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/fuzz_$target" "$build/corpus/$target" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/$target-" 2>&1 | grep -Ev '^#[0-9]+\s+(NEW|REDUCE|pulse)|NEW_FUNC' || {
    echo "== $target: FAILED" >&2
    exit 1
  }
done
