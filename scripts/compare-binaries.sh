#!/usr/bin/env bash
# Runs two builds of the binary over the same command lines, each in a fresh
# home and working directory, and reports any difference in standard output,
# standard error or exit status. Usage: compare-binaries.sh OLD NEW [CASES]
# CASES holds one command line per line (arguments after the program name,
# shell-quoted); lines starting with "ENV " set variables for the next line.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2") cases=${3:-$(dirname "$0")/compare-cases.txt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one() {  # binary, output prefix, env assignments, arguments...
  local bin=$1 out=$2 envs=$3; shift 3
  rm -rf "$work/home" "$work/cwd"; mkdir -p "$work/home/.config/pact" "$work/cwd"
  printf '[broker]\nbase_url = "https://b.example"\n[broker.auth]\ntoken = "sekrit"\n' \
    >"$work/home/.config/pact/config.toml"
  printf 'not = [valid\n' >"$work/cwd/broken.toml"
  # shellcheck disable=SC2086  # the assignments are split on purpose
  (cd "$work/cwd" && env -i HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    PATH=/usr/bin:/bin $envs "$bin" "$@" <"$work/cwd/broken.toml" >"$out.out" 2>"$out.err"
   echo $? >"$out.rc"
   # The build's own commit and date differ between any two builds.
   sed -i -E 's/\([0-9a-f]{7,} [0-9]{4}-[0-9]{2}-[0-9]{2}\)/(COMMIT DATE)/' "$out.out" "$out.err"; find . -type f -exec md5sum {} + | sort >"$out.files")
  cat "$work/home/.config/pact/config.toml" >"$out.user"
}
fail=0 count=0 envs=""
while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  if [[ $line == ENV\ * ]]; then envs=${line#ENV }; continue; fi
  eval "args=($line)"
  run_one "$old" "$work/a" "$envs" "${args[@]}"
  run_one "$new" "$work/b" "$envs" "${args[@]}"
  count=$((count + 1))
  for part in out err rc user files; do
    if ! cmp -s "$work/a.$part" "$work/b.$part"; then
      echo "DIFF ($part): [$envs] $line"; diff "$work/a.$part" "$work/b.$part" | head -10; fail=1
    fi
  done
  envs=""
done <"$cases"
echo "$count command lines compared"
exit $fail
