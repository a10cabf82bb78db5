#!/usr/bin/env bash
# Builds corvane-ai and runs every test. Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
bash scripts/install-deps.sh --test
cmake -S . -B "$build_dir" -DCORVANE_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
# CORVANE_CTEST_EXCLUDE: a regular expression of tests not to run.
exclude=()
if [ -n "${CORVANE_CTEST_EXCLUDE:-}" ]; then exclude=(-E "$CORVANE_CTEST_EXCLUDE"); fi
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "${exclude[@]}"
