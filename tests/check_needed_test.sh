#!/usr/bin/env bash
# libcurl, OpenSSL and libgit2 are opened on first use: none may be a start-up
# dependency of the program, as each drags in dozens of libraries that every
# command would then pay for.
# Usage: check_needed_test.sh OBJDUMP BINARY SONAME...
set -euo pipefail
objdump=$1
binary=$2
shift 2
needed=$("$objdump" -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
grep -q '^libc\.so' <<<"$needed" || { echo "no dependencies read from $binary" >&2; exit 1; }
status=0
for soname in "$@"; do
  if grep -qxF "$soname" <<<"$needed"; then
    echo "$binary loads $soname at start" >&2
    status=1
  fi
done
exit $status
