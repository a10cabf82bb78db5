#!/bin/sh
# Installs corvane-ai from a release: downloads this machine's archive and
# SHA256SUMS from BASE_URL, checks the archive against its sum (nothing is
# installed when it differs) and installs the program, its manual page and
# its shell completions under PREFIX (default /usr/local as root, else
# ~/.local).
#
# Usage: sh install.sh VERSION BASE_URL [PREFIX]
#   e.g. sh install.sh 1.11.2 https://downloads.example.com/corvane-ai/1.11.2
set -eu

usage() {
  echo "usage: sh install.sh VERSION BASE_URL [PREFIX]" >&2
  exit 2
}
fail() {
  echo "install.sh: $*" >&2
  exit 1
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
version=$1
base=${2%/}
if [ $# -eq 3 ]; then
  prefix=$3
elif [ "$(id -u)" -eq 0 ]; then
  prefix=/usr/local
else
  prefix=${HOME:?}/.local
fi

case "$(uname -m)" in
x86_64 | amd64) arch=x86_64 ;;
aarch64 | arm64) arch=aarch64 ;;
*) fail "no release for this machine's architecture ($(uname -m))" ;;
esac
case "$(uname -s)" in
Linux) ;;
MINGW* | MSYS* | CYGWIN*)
  fail "on Windows, download corvane-ai-$version-x86_64-windows.zip and check it against SHA256SUMS" ;;
*) fail "no release for $(uname -s)" ;;
esac

if command -v curl >/dev/null 2>&1; then
  fetch() { curl -fsSL --proto '=https,http' -o "$2" "$1"; }
elif command -v wget >/dev/null 2>&1; then
  fetch() { wget -q -O "$2" "$1"; }
else
  fail "neither curl nor wget is installed"
fi
if command -v sha256sum >/dev/null 2>&1; then
  digest() { sha256sum "$1" | cut -d' ' -f1; }
else
  digest() { shasum -a 256 "$1" | cut -d' ' -f1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fetch "$base/SHA256SUMS" "$work/SHA256SUMS" || fail "cannot download $base/SHA256SUMS"

# The static program where the release has one, else the glibc one.
archive=""
expected=""
for candidate in "corvane-ai-$version-$arch-linux.tar.gz" "corvane-ai-$version-$arch-linux-gnu.tar.gz"; do
  expected=$(awk -v name="$candidate" '$2 == name || $2 == "*" name { print $1 }' "$work/SHA256SUMS")
  if [ -n "$expected" ]; then
    archive=$candidate
    break
  fi
done
[ -n "$archive" ] || fail "$base/SHA256SUMS lists no archive of corvane-ai $version for $arch-linux"

fetch "$base/$archive" "$work/$archive" || fail "cannot download $base/$archive"
actual=$(digest "$work/$archive")
if [ "$actual" != "$expected" ]; then
  fail "$archive does not match SHA256SUMS (expected $expected, got $actual): nothing installed"
fi

tar -xzf "$work/$archive" -C "$work"
from="$work/${archive%.tar.gz}"
[ -f "$from/corvane-ai" ] || fail "$archive holds no corvane-ai"

# Where the shells look, as `cmake --install` puts them (cmake/Package.cmake).
case "$prefix" in
/usr) zsh_dir="$prefix/share/zsh/vendor-completions" ;;
*) zsh_dir="$prefix/share/zsh/site-functions" ;;
esac
case "$prefix" in
/usr/local) fish_dir=/etc/fish/completions ;;
*) fish_dir="$prefix/share/fish/vendor_completions.d" ;;
esac

# Copied beside the old file and renamed over it: a running program keeps
# its file, and no half-written one is ever in place.
put() {
  mkdir -p "$3"
  cp "$1" "$3/.$4.new"
  chmod "$2" "$3/.$4.new"
  mv -f "$3/.$4.new" "$3/$4"
}
put "$from/corvane-ai" 755 "$prefix/bin" corvane-ai
# Compressed, as `cmake --install` and the Debian package install it.
gzip -9nc "$from/corvane-ai.1" >"$work/corvane-ai.1.gz"
put "$work/corvane-ai.1.gz" 644 "$prefix/share/man/man1" corvane-ai.1.gz
put "$from/completions/corvane-ai" 644 "$prefix/share/bash-completion/completions" corvane-ai
put "$from/completions/_corvane-ai" 644 "$zsh_dir" _corvane-ai
put "$from/completions/corvane-ai.fish" 644 "$fish_dir" corvane-ai.fish
put "$from/README.md" 644 "$prefix/share/doc/corvane-ai" README.md
mkdir -p "$prefix/share/doc/corvane-ai/licenses"
cp "$from"/licenses/* "$prefix/share/doc/corvane-ai/licenses/"

echo "installed corvane-ai $version ($archive) into $prefix"
case ":${PATH:-}:" in
*":$prefix/bin:"*) ;;
*) echo "add $prefix/bin to PATH to run it" ;;
esac
