#!/usr/bin/env bash
# Builds corvane-ai as one static Linux executable for TARGET (x86_64 or
# aarch64) in BUILD_DIR: glibc linked statically, libcurl, libgit2 and
# libfyaml built from Debian's source packages, OpenSSL, zlib, brotli and
# c-ares from Debian's static libraries. libcurl resolves names with c-ares,
# so nothing in the program needs glibc's NSS modules at run time. aarch64 is
# cross-built (cmake/aarch64-linux-gnu.cmake). A library already built (its
# stamp exists) is not built again; the program ends as BUILD_DIR/corvane-ai,
# stripped.
#
# Usage: scripts/static-linux.sh TARGET BUILD_DIR
# Needs the packages of `scripts/install-deps.sh --static TARGET`.
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 2 ] || { [ "$1" != x86_64 ] && [ "$1" != aarch64 ]; }; then
  echo "usage: $0 x86_64|aarch64 BUILD_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"
build_dir="$(realpath -m "$2")"
prefix="$build_dir/deps"
records="$prefix/.sources"
work="$prefix/.work"
stamps="$prefix/.stamps"
host="$target-linux-gnu"
jobs="$(nproc)"
mkdir -p "$prefix/include" "$prefix/lib" "$work" "$stamps"

toolchain=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
strip=strip
if [ "$target" != "$(uname -m)" ]; then
  toolchain+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$host.cmake")
  strip="$host-strip"
fi
cmake_args=("${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix")
libdir="/usr/lib/$host"
CC="$host-gcc" AR="$host-ar"

# shellcheck source=scripts/debian-source.sh
source "$root/scripts/debian-source.sh"

cmake_install() {
  local src="$1"
  shift
  cmake -S "$src" -B "$src/build-static" "${cmake_args[@]}" "$@" >/dev/null
  cmake --build "$src/build-static" -j"$jobs" >/dev/null
  cmake --install "$src/build-static" >/dev/null
}

# What the program uses only: HTTP/1.1 (it asks for no other), HTTPS with
# OpenSSL, proxies, gzip and brotli. No bundle or folder compiled in: the
# program always names its roots.
build_curl() {
  local src
  src="$(fetch_source curl)"
  cmake_install "$src" -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON \
    -DENABLE_ARES=ON -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBRTMP=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_NETRC=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON -DCURL_BROTLI=ON -DCURL_ZSTD=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DCARES_LIBRARY="$libdir/libcares.a" -DZLIB_LIBRARY="$libdir/libz.a" \
    -DBROTLI_INCLUDE_DIR=/usr/include \
    -DBROTLICOMMON_LIBRARY="$libdir/libbrotlicommon.a" \
    -DBROTLIDEC_LIBRARY="$libdir/libbrotlidec.a"
}

# Local repositories only: no network transport.
build_libgit2() {
  local src
  src="$(fetch_source libgit2)"
  cmake_install "$src" -DUSE_HTTPS=OFF -DUSE_SSH=OFF -DUSE_GSSAPI=OFF -DUSE_NTLMCLIENT=OFF \
    -DBUILD_TESTS=OFF -DBUILD_CLI=OFF -DBUILD_EXAMPLES=OFF -DBUILD_FUZZERS=OFF \
    -DREGEX_BACKEND=regcomp -DUSE_HTTP_PARSER=system \
    -DHTTP_PARSER_INCLUDE_DIR="$prefix/include" -DHTTP_PARSER_LIBRARY="$prefix/lib/libhttp_parser.a" \
    -DUSE_BUNDLED_ZLIB=OFF -DZLIB_LIBRARY="$libdir/libz.a"
}

build_libfyaml() {
  bash "$root/scripts/build-libfyaml.sh" "$prefix/libfyaml" "$host"
}

started=$SECONDS
build curl
build http_parser
build libgit2
build libfyaml
echo "== libraries for $target in $prefix ($((SECONDS - started)) s)"

cmake -S "$root" -B "$build_dir" "${toolchain[@]}" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCORVANE_STATIC=ON -DCORVANE_STATIC_PREFIX="$prefix" \
  -DCORVANE_FYAML_PREFIX="$prefix/libfyaml" -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_STANDIN=OFF >/dev/null
cmake --build "$build_dir" --target corvane-ai -j"$jobs"
"$strip" "$build_dir/corvane-ai"
echo "== corvane-ai for $target: $build_dir/corvane-ai ($((SECONDS - started)) s)"
