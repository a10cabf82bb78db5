#!/usr/bin/env bash
# The Windows part of CI: installs the cross toolchain and Wine, builds the
# Windows libraries (reused when already in the prefix), cross-builds
# corvane-ai.exe and the tests of code with a Windows side, checks that the
# program needs no DLL beyond Windows' own, makes the release's zip (its
# program optimised, with its version resource) and runs those tests under Wine:
# the platform_tests group and the program's end-to-end basics (the
# platform_tests label of tests/CMakeLists.txt), and its trust roots against
# a local TLS server (tests/windows_tls_test.sh). The other tests check
# nothing there that the Linux builds do not.
# Usage: scripts/windows-ci.sh [build-dir]   (CORVANE_WINDOWS_PREFIX: the libraries;
# CORVANE_BUILD, default build-ci: the Linux build whose documents go in the zip)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-windows}"
prefix="${CORVANE_WINDOWS_PREFIX:-$PWD/build-windows-deps}"

step_started=$SECONDS
step_done() {
  echo "== windows: $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}

bash scripts/install-deps.sh --windows
step_done "toolchain"
bash scripts/windows-deps.sh "$prefix"
step_done "libraries"

# Unoptimised and without debug information: what is checked here is
# behaviour, and such a build compiles in a fraction of the time.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCORVANE_BUILD_TESTS=ON -DCORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build_dir" --target corvane-ai platform_tests e2e_basics -j"$(nproc)"
step_done "cross build"

# Only the system's own DLLs: everything else is linked statically.
allowed='^(kernel32|user32|advapi32|shell32|ole32|ws2_32|crypt32|bcrypt|secur32|normaliz|rpcrt4|msvcrt|api-ms-win-.*)\.dll$'
check_imports() {
  local needed
  needed="$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')"
  echo "$1 needs: $(echo "$needed" | tr '\n' ' ')"
  if echo "$needed" | tr '[:upper:]' '[:lower:]' | grep -Ev "$allowed"; then
    echo "$1 needs a DLL that Windows does not ship" >&2
    exit 1
  fi
}
check_imports "$build_dir/corvane-ai.exe"

# The release's program: optimised, stripped into the zip by
# scripts/release.sh, with the version resource carrying the project's.
release_dir="$build_dir-release"
cmake -S . -B "$release_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_STANDIN=OFF -DCORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$release_dir" --target corvane-ai -j"$(nproc)"
check_imports "$release_dir/corvane-ai.exe"
version="$(sed -n 's/^CORVANE_VERSION:INTERNAL=//p' "$release_dir/CMakeCache.txt")"
python3 - "$release_dir/corvane-ai.exe" "$version" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
found = {}
for key in ("FileVersion", "ProductVersion"):
    # A version block's string: its UTF-16 key, padding, its value.
    match = re.search(re.escape(key.encode("utf-16-le")) + rb"\0\0(?:\0\0)?((?:[^\0]\0)+)", data)
    found[key] = match.group(1).decode("utf-16-le") if match else None
print(f"{sys.argv[1]} version resource: {found}")
sys.exit(0 if set(found.values()) == {sys.argv[2]} else 1)
EOF
# The zip takes the manual page and completions of a Linux build.
linux_build="${CORVANE_BUILD:-build-ci}"
if [ -f "$linux_build/corvane-ai.1" ]; then
  CORVANE_BUILD="$linux_build" CORVANE_WINDOWS_BUILD="$release_dir" bash scripts/release.sh dist
  (cd dist && sha256sum --quiet -c SHA256SUMS)
  unzip -l "dist/corvane-ai-$version-x86_64-windows.zip"
else
  echo "== windows: no Linux build in $linux_build, so no zip (scripts/release.sh)"
fi
step_done "release build and zip"

# A Wine prefix of the build's own; a running wineserver, warmed up, so that
# Wine's background services do not hold CTest's output pipe open.
export WINEPREFIX="$(realpath -m "$build_dir")/wine" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true
step_done "wine start"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -L '^platform_tests$'
# Schannel's checks against the roots the variables name, which the tests'
# fake service cannot serve there (it has no TLS on Windows).
bash tests/windows_tls_test.sh "$build_dir/corvane-ai.exe"
step_done "tests under wine"
