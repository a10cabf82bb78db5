#!/usr/bin/env bash
# The layering check passes on the sources and fails on a copy given a wrong
# include: a folder above its layer, or a library outside its one folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check="$root/scripts/check-layers.py"
python3 "$check" "$root/src"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect_failure() {  # file, line to add, expected message
  rm -rf "$work/src" && cp -r "$root/src" "$work/src"
  echo "$2" >>"$work/src/$1"
  if output=$(python3 "$check" "$work/src"); then
    echo "not caught: $2 in $1" >&2
    exit 1
  fi
  grep -qF "$3" <<<"$output" || { echo "unexpected report: $output" >&2; exit 1; }
}
expect_failure text/bool_words.hpp '#include "config/config.hpp"' "text/bool_words.hpp:"
expect_failure terminal/printer.cpp '#include "commands/common.hpp"' "a layer above its own"
expect_failure config/config.cpp '#include <curl/curl.h>' "libcurl is included only in src/service/"
expect_failure commands/config/run.cpp '#include <git2.h>' "libgit2 is included only"
expect_failure grammar/parse.cpp '#include "config/config.hpp"' "a layer above its own"
expect_failure app/context.hpp '#include "commands/config/config.hpp"' "a layer above its own"
echo "layering check: ok"
