#!/usr/bin/env bash
# `cmake --install --prefix /usr/local` puts the README, the manual page and
# the completion scripts where bash, zsh and fish find them without any
# setting of the user's: each shell is started and completes -l values,
# --format values and configuration keys from the installed script.
#
# The install is staged with DESTDIR into a temporary folder, which stands in
# for / : each shell's own default search path (read from the shell itself,
# or for bash from bash-completion's loader) is used with its /usr/local and
# /etc entries moved below the stage. So the test changes nothing outside its
# folder, needs no root, and still fails when a script lands where the shell
# would not look after a real install.
# Usage: check_install_test.sh CMAKE BUILD_DIR
set -euo pipefail
# shellcheck source=support/script.sh
source "$(dirname "$0")/support/script.sh"
cmake="$1"
build="$2"
stage="$work"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr/local >/dev/null

for file in usr/local/bin/corvane-ai usr/local/share/doc/corvane-ai/README.md \
  usr/local/share/man/man1/corvane-ai.1.gz; do
  [ -f "$stage/$file" ] || fail "/$file is not installed"
done
# Stripped, and the manual page compressed, as in the Debian package.
if grep -q '\.debug_' <<<"$(objdump -h "$stage/usr/local/bin/corvane-ai")"; then
  fail "the installed program is not stripped"
fi
gzip -t "$stage/usr/local/share/man/man1/corvane-ai.1.gz" || fail "the manual page is not gzipped"

# The installed program is found on PATH (fish completes only commands it
# finds), and a home of its own keeps the user's configuration out.
export PATH="$stage/usr/local/bin:$PATH"
export HOME="$stage/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DATA_DIRS BASH_COMPLETION_USER_DIR

# Moves the entries of a search path below the stage.
staged() {
  sed -e "s|^/usr/local/|$stage/usr/local/|" -e "s|^/etc/|$stage/etc/|"
}

# The words a shell offered for a line (one per line, in any order: fish
# sorts them) against those expected.
languages="java typescript javascript golang dotnet kotlin swift php"
words() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort | paste -sd' '; }
check() {
  local shell="$1" line="$2" expected got
  expected="$(words "$3")"
  got="$(words "$(tr '\n' ' ' <<<"$4")")"
  [ "$got" = "$expected" ] || fail "$shell completes '$line' to '$got', not '$expected'"
}

skipped=()
if command -v bash >/dev/null && [ -f /usr/share/bash-completion/bash_completion ]; then
  loader=/usr/share/bash-completion/bash_completion
  defaults="$(sed -n 's/.*\${XDG_DATA_DIRS:-\([^}]*\)}.*/\1/p' "$loader" | head -n 1)"
  [ -n "$defaults" ] || fail "bash-completion's default search path was not found"
  dirs="$(tr ':' '\n' <<<"$defaults" | staged | paste -sd:)"
  # As an interactive shell on Debian does: bash-completion loads a
  # command's script when it is first completed.
  complete_in_bash() {
    XDG_DATA_DIRS="$dirs" bash --norc --noprofile -c '
      source "$1" && __load_completion corvane-ai || exit 1
      read -ra COMP_WORDS <<<"$2"
      COMP_WORDS+=("") COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      "$(complete -p corvane-ai | sed "s/.*-F \([^ ]*\) .*/\1/")"
      printf "%s\n" "${COMPREPLY[@]}"' bash "$loader" "$1"
  }
  check bash "generate -l" "$languages" "$(complete_in_bash "corvane-ai generate -l")"
  check bash "review --format" "github human json sarif toml" "$(complete_in_bash "corvane-ai review --format")"
  keys="$(complete_in_bash "corvane-ai config get")"
  grep -qx broker.base-url <<<"$keys" || fail "bash does not complete configuration keys: $keys"
else
  skipped+=(bash-completion)
fi

if command -v zsh >/dev/null; then
  # compinit reads the #compdef line of every file on the default fpath; the
  # completion widget's helpers are replaced by ones that print their words.
  complete_in_zsh() {
    zsh -f -c '
      fpath=("${(@f)1}")
      autoload -Uz compinit && compinit -u -d "$HOME/.zcompdump"
      [[ $_comps[corvane-ai] == _corvane-ai ]] || { print "not loaded"; exit 1 }
      _describe() { print -rl -- "${(@P)4%%:*}" }
      _files() { print "<files>" }
      _message() { print "<message>" }
      words=(${(z)2} "") CURRENT=${#words}
      $_comps[corvane-ai]' zsh "$1" "$2"
  }
  fpath_default="$(zsh -f -c 'print -rl -- $fpath' | staged)"
  check zsh "generate -l" "$languages" "$(complete_in_zsh "$fpath_default" "corvane-ai generate -l")"
  check zsh "status --format" "human json toml" \
    "$(complete_in_zsh "$fpath_default" "corvane-ai status --format")"
  keys="$(complete_in_zsh "$fpath_default" "corvane-ai config --user set")"
  grep -qx corvane.native-tls <<<"$keys" || fail "zsh does not complete configuration keys: $keys"
else
  skipped+=(zsh)
fi

if command -v fish >/dev/null; then
  # fish's own start-up (not --no-config) sets its completion path.
  fish_default="$(fish -c 'string join \n -- $fish_complete_path' | staged)"
  complete_in_fish() {
    fish -c 'set fish_complete_path (string split \n -- $argv[1])
      # Without descriptions nothing is replaced, which string counts a failure.
      complete -C $argv[2] | string replace -r "\t.*" ""; true' "$fish_default" "$1"
  }
  check fish "generate -l " "$languages" "$(complete_in_fish "corvane-ai generate -l ")"
  check fish "review --format " "github human json sarif toml" "$(complete_in_fish "corvane-ai review --format ")"
  keys="$(complete_in_fish "corvane-ai config get ")"
  grep -qx broker.auth.token <<<"$keys" || fail "fish does not complete configuration keys: $keys"
else
  skipped+=(fish)
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
if [ "${#skipped[@]}" -ne 0 ]; then
  echo "not installed, so not tried: ${skipped[*]}" >&2
  exit 77
fi
