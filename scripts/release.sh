#!/usr/bin/env bash
# Makes the release's downloads in OUT_DIR (default dist/): an archive for
# each target whose build is there (the program stripped, its manual page and
# completions, README.md and the licence texts of what is linked into it),
# the Debian package, SHA256SUMS in `sha256sum -c` form and an SBOM
# (CycloneDX 1.5 JSON) naming every library of each artifact with its Debian
# source version. A target without a build is skipped with a line saying so.
#
# Usage: scripts/release.sh [OUT_DIR]
# The builds, each used when it exists:
#   CORVANE_BUILD (build): this machine's, dynamically linked against glibc
#     and the system's libcurl, OpenSSL and libgit2; its manual page and
#     completions go into every archive. Target <arch>-linux-gnu, and the .deb.
#   CORVANE_STATIC_BUILD_X86_64, CORVANE_STATIC_BUILD_AARCH64
#     (build-static-x86_64, build-static-aarch64): the static programs,
#     targets x86_64-linux and aarch64-linux; the aarch64 one makes the arm64
#     .deb too.
#   CORVANE_WINDOWS_BUILD (build-windows-release): corvane-ai.exe, target
#     x86_64-windows.
# Each build folder holds linked-libraries.txt (cmake/Sbom.cmake).
set -euo pipefail
shopt -s inherit_errexit
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$(realpath -m "${1:-dist}")"
build="$(realpath -m "${CORVANE_BUILD:-build}")"

fail() {
  echo "release: $*" >&2
  exit 1
}
if [ ! -x "$build/corvane-ai" ] || [ ! -f "$build/corvane-ai.1" ]; then
  fail "no program, manual page and completions in $build: build it first (CORVANE_BUILD)"
fi
version="$(sed -n 's/^CORVANE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The archives' times and order do not depend on when or where they are made.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
export SOURCE_DATE_EPOCH

mkdir -p "$out"
rm -rf "${out:?}"/corvane-ai[-_]* "$out/SHA256SUMS"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# One "ARTIFACT LINKAGE SOURCE VERSION" line for each library of each artifact.
libraries="$work/libraries"
: >"$libraries"

# "SOURCE VERSION COPYRIGHT" of the library that FILE belongs to: a record of
# a library built from Debian's source, or a file of an installed package.
resolve() {
  local file="$1" package
  if [ "$(basename "$(dirname "$file")")" = .sources ]; then
    [ -f "$file" ] || fail "no record $file: build that library again (its script records it)"
    echo "$(cat "$file") $file.copyright"
    return
  fi
  # Merged /usr: dpkg knows the run-time libraries below /lib.
  package="$(dpkg-query -S "$file" 2>/dev/null || dpkg-query -S "${file#/usr}" 2>/dev/null)" ||
    fail "no Debian package holds $file"
  # "libfmt-dev:amd64: FILE": with its architecture, as another may be installed.
  package="${package%%: *}"
  package="${package%%,*}"
  echo "$(dpkg-query -W -f '${source:Package} ${source:Version}' "$package")" \
    "/usr/share/doc/${package%%:*}/copyright"
}

# Notes the libraries of BUILD as those of ARTIFACT, and copies the licence
# texts of those that it carries into the folder LICENSES.
note_libraries() {
  local artifact="$1" build_dir="$2" licenses="${3:-}" linkage file source version copyright
  [ -f "$build_dir/linked-libraries.txt" ] || fail "no $build_dir/linked-libraries.txt"
  while read -r linkage file; do
    read -r source version copyright < <(resolve "$file")
    # One source may give several files (libssl.a and libcrypto.a).
    grep -qxF "$artifact $linkage $source $version" "$libraries" ||
      echo "$artifact $linkage $source $version" >>"$libraries"
    case "$linkage" in
    static | header | data)
      if [ -n "$licenses" ]; then
        mkdir -p "$licenses"
        cp "$copyright" "$licenses/$source.copyright"
      fi
      ;;
    esac
  done <"$build_dir/linked-libraries.txt"
}

# Lays out the folder NAME in $work of the archive NAME.EXTENSION: PROGRAM
# stripped with STRIP, the documents (the same for every target) and the
# licence texts of the libraries of PROGRAM's build.
stage() {
  local name="$1" extension="$2" program="$3" strip="$4" dir="$work/$1"
  mkdir -p "$dir"
  "$strip" -o "$dir/$(basename "$program")" "$program"
  cp -r "$build/corvane-ai.1" "$build/completions" README.md "$dir/"
  note_libraries "$name.$extension" "$(dirname "$program")" "$dir/licenses"
  find "$dir" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
}

tar_gz() {
  tar -C "$work" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    -cf - "$1" | gzip -9n >"$out/$1.tar.gz"
  echo "release: $1.tar.gz"
}

# The build of this machine: glibc and the system's libraries, so it is named
# for its ABI and not taken for a static program.
target_native() {
  local arch name
  arch="$(sed -n 's/^set(CMAKE_SYSTEM_PROCESSOR "\(.*\)")$/\1/p' \
    "$build"/CMakeFiles/*/CMakeSystem.cmake | head -n 1)"
  name="corvane-ai-$version-${arch:-$(uname -m)}-linux-gnu"
  stage "$name" tar.gz "$build/corvane-ai" strip
  tar_gz "$name"
}

# Sets native_deb, the package's name.
target_deb() {
  (cd "$build" && rm -f corvane-ai_*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  native_deb="$(cd "$build" && ls corvane-ai_*.deb)"
  cp "$build/$native_deb" "$out/"
  note_libraries "$native_deb" "$build"
  echo "release: $native_deb"
}

# The Debian package for ARCH (Debian's name) holding the static program of
# DIR, stripped with STRIP: the files of the native package with the licence
# texts of what is linked in, and its control fields without its
# dependencies, as the program needs no library.
target_deb_static() {
  local arch="$1" dir="$2" strip="$3" deb tree="$work/deb-$1"
  if [ ! -x "$dir/corvane-ai" ]; then
    echo "release: skipped the $arch Debian package: no static build in $dir"
    return
  fi
  deb="corvane-ai_${version}_$arch.deb"
  DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
  "$strip" -o "$tree/usr/bin/corvane-ai" "$dir/corvane-ai"
  note_libraries "$deb" "$dir" "$tree/usr/share/doc/corvane-ai/licenses"
  mkdir -p "$tree/DEBIAN"
  {
    dpkg-deb -f "$out/$native_deb" Package Version Section Priority Maintainer
    echo "Architecture: $arch"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)"
    echo "Description: $(dpkg-deb -f "$out/$native_deb" Description)"
  } >"$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/$deb" >/dev/null
  echo "release: $deb"
}

# The static program of ARCH, stripped with STRIP, which knows its machine.
target_static() {
  local arch="$1" dir="$2" strip="$3" name="corvane-ai-$version-$1-linux"
  if [ ! -x "$dir/corvane-ai" ]; then
    echo "release: skipped $arch-linux: no static build in $dir"
    return
  fi
  stage "$name" tar.gz "$dir/corvane-ai" "$strip"
  tar_gz "$name"
}

target_windows() {
  local dir="$1" name="corvane-ai-$version-x86_64-windows"
  if [ ! -f "$dir/corvane-ai.exe" ]; then
    echo "release: skipped x86_64-windows: no Windows build in $dir"
    return
  fi
  stage "$name" zip "$dir/corvane-ai.exe" x86_64-w64-mingw32-strip
  (cd "$work" && find "$name" | LC_ALL=C sort | zip -X -9 -q "$out/$name.zip" -@)
  echo "release: $name.zip"
}

target_native
target_deb
target_static x86_64 "${CORVANE_STATIC_BUILD_X86_64:-build-static-x86_64}" x86_64-linux-gnu-strip
aarch64_build="${CORVANE_STATIC_BUILD_AARCH64:-build-static-aarch64}"
target_static aarch64 "$aarch64_build" aarch64-linux-gnu-strip
target_deb_static arm64 "$aarch64_build" aarch64-linux-gnu-strip
target_windows "${CORVANE_WINDOWS_BUILD:-build-windows-release}"

(cd "$out" && for file in corvane-ai[-_]*; do
  echo "$file $(sha256sum "$file" | cut -d' ' -f1)"
done) >"$work/artifacts"
sbom="corvane-ai-$version.cdx.json"
python3 scripts/sbom.py "$version" "$work/artifacts" "$libraries" >"$out/$sbom"
echo "release: $sbom"
(cd "$out" && sha256sum corvane-ai[-_]* >SHA256SUMS)
echo "release: SHA256SUMS"
