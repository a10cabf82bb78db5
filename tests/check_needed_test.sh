#!/usr/bin/env bash
# libcurl, OpenSSL and libgit2 are opened on first use: none may be a start-up
# dependency of the program, as each drags in dozens of libraries that every
# command would then pay for. With --only, the program may load nothing but
# the libraries listed.
# Usage: check_needed_test.sh OBJDUMP BINARY SONAME...
#        check_needed_test.sh OBJDUMP BINARY --only SONAME...
set -euo pipefail
objdump=$1
binary=$2
shift 2
only=false
if [ "${1:-}" = --only ]; then
  only=true
  shift
fi
needed=$("$objdump" -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
grep -q '^libc\.so' <<<"$needed" || { echo "no dependencies read from $binary" >&2; exit 1; }
status=0
if $only; then
  # Not a pipe into grep -q: it may stop reading before printf has written,
  # and under pipefail printf's broken pipe would fail the match.
  allowed=$(printf '%s\n' "$@")
  while read -r soname; do
    if ! grep -qxF "$soname" <<<"$allowed"; then
      echo "$binary loads $soname at start" >&2
      status=1
    fi
  done <<<"$needed"
  exit $status
fi
for soname in "$@"; do
  if grep -qxF "$soname" <<<"$needed"; then
    echo "$binary loads $soname at start" >&2
    status=1
  fi
done
exit $status
