#!/usr/bin/env bash
# Builds the libraries of corvane-ai for Windows x86-64 (MinGW-w64, static)
# into PREFIX, from Debian's source packages fetched with apt's own client.
# Header-only libraries come from Debian's binary packages. A library already
# in PREFIX (its stamp file exists) is not built again.
#
# Usage: scripts/windows-deps.sh PREFIX
# Needs the packages of `scripts/install-deps.sh --windows`.
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "$1")"
work="$prefix/.work"
records="$prefix/.sources"
stamps="$prefix/.stamps"
host=x86_64-w64-mingw32
jobs="$(nproc)"
# A prefix built before the sources' versions were recorded is built again.
if [ ! -d "$records" ]; then rm -rf "$stamps"; fi
mkdir -p "$prefix/include" "$prefix/lib" "$work" "$stamps"

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"

cmake_args=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
  -DCORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix"
)

# shellcheck source=scripts/debian-source.sh
source "$root/scripts/debian-source.sh"

# shellcheck source=scripts/libfyaml/patches.sh
source "$root/scripts/libfyaml/patches.sh"

cmake_install() {
  local src="$1"
  shift
  cmake -S "$src" -B "$src/build-windows" "${cmake_args[@]}" "$@" >/dev/null
  cmake --build "$src/build-windows" -j"$jobs" >/dev/null
  cmake --install "$src/build-windows" >/dev/null
}

build_zlib() {
  local src
  src="$(fetch_source zlib)"
  (cd "$src" && CHOST=$host CC="$CC" ./configure --static --prefix="$prefix" >/dev/null &&
    make -j"$jobs" libz.a >/dev/null && make install >/dev/null)
}

# Compiled directly: its CMake project builds DLLs beside the static libraries.
build_brotli() {
  local src part
  src="$(fetch_source brotli)"
  for part in common dec enc; do
    mkdir -p "$src/obj-$part"
    (cd "$src/obj-$part" && "$CC" -O2 -I"$src/c/include" -c "$src"/c/"$part"/*.c)
    rm -f "$prefix/lib/libbrotli$part.a"
    "$AR" rcs "$prefix/lib/libbrotli$part.a" "$src/obj-$part"/*.o
  done
  cp -r "$src/c/include/brotli" "$prefix/include/"
}

build_curl() {
  local src
  src="$(fetch_source curl)"
  cmake_install "$src" -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=ON \
    -DBROTLI_INCLUDE_DIR="$prefix/include" \
    -DBROTLICOMMON_LIBRARY="$prefix/lib/libbrotlicommon.a" \
    -DBROTLIDEC_LIBRARY="$prefix/lib/libbrotlidec.a"
}

build_pcre2() {
  local src
  src="$(fetch_source pcre2)"
  cmake_install "$src" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF
}

# Local repositories only: no network transport.
build_libgit2() {
  local src
  src="$(fetch_source libgit2)"
  cmake_install "$src" -DUSE_HTTPS=OFF -DUSE_SSH=OFF -DUSE_WINHTTP=OFF -DUSE_GSSAPI=OFF \
    -DUSE_NTLMCLIENT=OFF -DBUILD_TESTS=OFF -DBUILD_CLI=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_FUZZERS=OFF -DUSE_HTTP_PARSER=system -DREGEX_BACKEND=pcre2 -DUSE_BUNDLED_ZLIB=OFF \
    -DCMAKE_C_FLAGS=-DPCRE2_STATIC
}

# The release Debian 12 ships does not build for Windows as it is: the patch
# (library only; every change under _WIN32) adds alloca's header, skips
# POSIX-only headers, reads files instead of mapping them and opens them in
# binary mode. Its configure script and Makefile.in are used as shipped. The
# scanner's fixes of every build follow (their hash is the stamp's key).
build_libfyaml() {
  local src
  src="$(fetch_source libfyaml)"
  patch -d "$src" -p1 -s <"$root/scripts/libfyaml-mingw.patch"
  apply_libfyaml_patches "$src"
  (cd "$src" &&
    ./configure --host="$host" M4=/bin/true --disable-network --disable-shared --enable-static \
      --prefix="$prefix" >/dev/null &&
    make -C src -j"$jobs" libfyaml.la >/dev/null &&
    make -C src install-libLTLIBRARIES install-includeHEADERS >/dev/null &&
    make install-pkgconfigDATA >/dev/null)
  rm -f "$prefix/lib/libfyaml.la"
}

build_fmtlib() {
  local src
  src="$(fetch_source fmtlib)"
  cmake_install "$src" -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_googletest() {
  local src
  src="$(fetch_source googletest)"
  cmake_install "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Debian's cpp-httplib is split into a compiled library; the source package
# holds the original header-only form the Windows tests use.
build_cpp_httplib() {
  local src
  src="$(fetch_source cpp-httplib)"
  cp "$src/httplib.h" "$prefix/include/"
}

# Header-only libraries, from the binary packages.
build_headers() {
  local dir="$work/headers" deb source version package
  rm -rf "$dir"
  mkdir -p "$dir/root"
  (cd "$dir" && apt-get download -qq nlohmann-json3-dev libtomlplusplus-dev \
    rapidjson-dev)
  for deb in "$dir"/*.deb; do
    dpkg-deb -x "$deb" "$dir/root"
    # shellcheck disable=SC2016 # dpkg's fields, not the shell's
    read -r source version package < <(dpkg-deb -W \
      --showformat='${source:Package} ${source:Version} ${Package}\n' "$deb")
    record_source "$source" "$version" "$dir/root/usr/share/doc/$package/copyright"
  done
  cp -r "$dir/root/usr/include/." "$prefix/include/"
  mkdir -p "$prefix/share"
  cp -r "$dir/root/usr/share/cmake" "$prefix/share/" 2>/dev/null || true
  rm -rf "$dir"
}

started=$SECONDS
build zlib
build brotli
build curl
build http_parser
build pcre2
build libgit2
build libfyaml "$(libfyaml_patches_hash)"
build fmtlib
build googletest
build cpp_httplib
build headers
echo "Windows libraries in $prefix ($((SECONDS - started)) s)"
