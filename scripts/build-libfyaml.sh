#!/usr/bin/env bash
# Builds libfyaml (static, library and headers only) for this machine from
# Debian's source package with the project's scanner fixes
# (scripts/libfyaml/*.patch) into PREFIX, by default .cache/libfyaml in the
# checkout, where CMake looks for it (CORVANE_FYAML_PREFIX). A stamp holds the
# hash of the patches: the library is built again only when they change.
# HOST, a GNU triplet such as aarch64-linux-gnu, cross-builds with its
# compiler (HOST-gcc).
#
# Usage: scripts/build-libfyaml.sh [PREFIX [HOST]]
# Needs dpkg-dev, make, patch and a C compiler (scripts/install-deps.sh).
set -euo pipefail
shopt -s inherit_errexit

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "${1:-$root/.cache/libfyaml}")"
host_args=()
if [ -n "${2:-}" ]; then host_args=(--host="$2"); fi
# The downloads sit beside the prefix, not in it, and go once built.
work="$prefix.work"
records="$prefix/.sources"
stamp="$prefix/.stamp"
# shellcheck source=scripts/debian-source.sh
source "$root/scripts/debian-source.sh"
# shellcheck source=scripts/libfyaml/patches.sh
source "$root/scripts/libfyaml/patches.sh"

hash="$(libfyaml_patches_hash)"
# A prefix built before the source's version was recorded is built again.
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ] && [ -f "$records/libfyaml" ]; then
  exit 0
fi
echo "== libfyaml into $prefix"
started=$SECONDS
# Only what it installs: PREFIX may hold other things.
rm -rf "$work" "$stamp" "$prefix/lib/libfyaml.a" "$prefix/include/libfyaml.h"
mkdir -p "$work"
src="$(fetch_source libfyaml)"
apply_libfyaml_patches "$src"
# AR_FLAGS: without libtool's "u", which ar ignores with a warning.
(cd "$src" && AR_FLAGS=cr ./configure "${host_args[@]}" M4=/bin/true --disable-network --disable-shared --enable-static \
  --disable-dependency-tracking --prefix="$prefix" >/dev/null &&
  make -C src -j"$(nproc)" libfyaml.la >/dev/null &&
  make -C src install-libLTLIBRARIES install-includeHEADERS >/dev/null)
rm -f "$prefix/lib/libfyaml.la"
rm -rf "$work"
echo "$hash" >"$stamp"
echo "== libfyaml: $((SECONDS - started)) s"
