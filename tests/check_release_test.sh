#!/usr/bin/env bash
# scripts/release.sh makes archives with the stripped program, its documents
# and licence texts, sums that `sha256sum -c` accepts and an SBOM naming each
# artifact's libraries; install.sh, given a local HTTP server serving that
# folder, installs the program that then runs, and installs nothing from an
# archive that does not match its sum. A target without a build (the Windows
# zip without the cross build, the static programs without theirs) is left
# unchecked, with a line saying so.
# Usage: check_release_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
# shellcheck source=support/script.sh
source "$(dirname "$0")/support/script.sh"
source_dir="$1"
build="$2"

dist="$work/site/good"
CORVANE_BUILD="$build" bash "$source_dir/scripts/release.sh" "$dist" >"$work/release.log" ||
  { cat "$work/release.log" >&2; exit 1; }
version="$(sed -n 's/^CORVANE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")"
# The names carry the version the program reports.
reported="$("$build/corvane-ai" --version)"
[[ "$reported" == "corvane-ai $version "* ]] || fail "the names carry $version, the program: $reported"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"

# Every archive: its folder, the program stripped, the documents, licences.
documents="corvane-ai.1 completions/corvane-ai completions/_corvane-ai completions/corvane-ai.fish README.md"
check_archive() {
  local archive="$1" program="$2" folder="$work/unpacked/$1" file
  mkdir -p "$folder"
  case "$archive" in
  *.tar.gz) tar -xzf "$dist/$archive" -C "$folder" ;;
  *.zip) unzip -q "$dist/$archive" -d "$folder" ;;
  esac
  folder="$folder/${archive%%.tar.gz}"
  folder="${folder%%.zip}"
  for file in "$program" $documents; do
    [ -s "$folder/$file" ] || fail "$archive holds no $file"
  done
  [ -n "$(ls "$folder/licenses")" ] || fail "$archive holds no licence texts"
  [ -s "$folder/licenses/libfyaml.copyright" ] || fail "$archive lacks libfyaml's licence"
  if grep -q '\.debug_' <<<"$(objdump -h "$folder/$program")"; then fail "$archive: $program is not stripped"; fi
}
native="corvane-ai-$version-$(uname -m)-linux-gnu.tar.gz"
check_archive "$native" corvane-ai
zip="corvane-ai-$version-x86_64-windows.zip"
if [ -f "$dist/$zip" ]; then
  check_archive "$zip" corvane-ai.exe
else
  echo "no Windows build: $zip is not checked here (scripts/windows-ci.sh checks it)"
fi
# The static programs, where their builds are there: one file needing no
# shared library, run on this machine or under qemu.
for arch in x86_64 aarch64; do
  static="corvane-ai-$version-$arch-linux.tar.gz"
  if [ ! -f "$dist/$static" ]; then
    echo "no static $arch build: $static is not checked here"
    continue
  fi
  check_archive "$static" corvane-ai
  program="$work/unpacked/$static/${static%%.tar.gz}/corvane-ai"
  file "$program" | grep -q 'statically linked' || fail "$static: $(file "$program")"
  run=()
  [ "$arch" = "$(uname -m)" ] || run=("qemu-$arch-static")
  "${run[@]}" "$program" --version | grep -q "^corvane-ai " || fail "$static does not run"
done
ls "$dist"/corvane-ai_"$version"_*.deb >/dev/null || fail "no Debian package"
# The arm64 package holds the amd64 one's files and the licence texts, its
# program the static one.
deb="corvane-ai_${version}_arm64.deb"
if [ -f "$dist/$deb" ]; then
  dpkg-deb -f "$dist/$deb" Architecture | grep -qx arm64 || fail "$deb is not for arm64"
  [ -z "$(dpkg-deb -f "$dist/$deb" Depends)" ] || fail "$deb depends on packages"
  contents() { dpkg-deb --contents "$1" | awk '$6 != "./" && $6 !~ /\/licenses\// {print $6}'; }
  [ "$(contents "$dist/$deb")" = "$(contents "$dist"/corvane-ai_"$version"_amd64.deb)" ] ||
    fail "$deb does not hold the amd64 package's files"
  dpkg-deb -x "$dist/$deb" "$work/$deb"
  [ -s "$work/$deb/usr/share/doc/corvane-ai/licenses/openssl.copyright" ] ||
    fail "$deb lacks the licence texts"
  qemu-aarch64-static "$work/$deb/usr/bin/corvane-ai" --version | grep -q '^corvane-ai ' ||
    fail "$deb: its program does not run"
else
  echo "no static aarch64 build: $deb is not checked here"
fi

# The SBOM: CycloneDX 1.5, a component for each artifact (its hash as in
# SHA256SUMS) holding one for each library of its build, with its version.
python3 - "$dist" "$version" "$build/linked-libraries.txt" <<'EOF' || fail "the SBOM is not as expected"
import json, pathlib, sys
dist, version, linked = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
sums = dict(reversed(line.split()) for line in (dist / "SHA256SUMS").read_text().splitlines())
bom = json.loads((dist / f"corvane-ai-{version}.cdx.json").read_text())
problems = []
def need(ok, what):
    if not ok:
        problems.append(what)
need(bom["bomFormat"] == "CycloneDX" and bom["specVersion"] == "1.5", "not CycloneDX 1.5")
need(bom["serialNumber"].startswith("urn:uuid:") and bom["version"] == 1, "no serial number")
need(bom["metadata"]["component"]["version"] == version, "not the program's version")
artifacts = {c["name"]: c for c in bom["components"]}
need(set(artifacts) == set(sums) - {f"corvane-ai-{version}.cdx.json"}, f"artifacts {sorted(artifacts)}")
native_count = len(pathlib.Path(linked).read_text().splitlines())
for name, artifact in artifacts.items():
    need(artifact["hashes"] == [{"alg": "SHA-256", "content": sums.get(name)}], f"{name}: hash")
    libraries = artifact["components"]
    need(libraries, f"{name}: no library")
    for lib in libraries:
        need(all(lib.get(k) for k in ("name", "version", "purl", "bom-ref")), f"{name}: {lib}")
        need(lib["purl"].startswith(f"pkg:deb/debian/{lib['name']}@"), f"{name}: {lib['purl']}")
    names = {lib["name"] for lib in libraries}
    need({"curl", "libgit2", "libfyaml"} <= names, f"{name}: {sorted(names)}")
    if name.endswith(("-linux.tar.gz", "_arm64.deb")):
        static = {"openssl", "zlib", "brotli", "c-ares", "http-parser"}
        need(static <= names, f"{name}: {sorted(names)}")
        # The cross compiler's C library comes from its own source package.
        need(names & {"glibc", "cross-toolchain-base"}, f"{name}: no C library")
        linkages = {p["value"] for lib in libraries for p in lib["properties"]}
        need(linkages <= {"static", "header", "data"}, f"{name}: {sorted(linkages)}")
    elif "linux-gnu" in name or name.endswith(".deb"):
        need(len(libraries) == native_count, f"{name}: {len(libraries)} of {native_count} libraries")
refs = {d["ref"] for d in bom["dependencies"]}
need(refs == set(artifacts) | {"corvane-ai"}, "dependencies")
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

# A copy of the release whose archive that install.sh takes (the static one
# where there is one) differs from its sum by one byte.
installed="corvane-ai-$version-$(uname -m)-linux.tar.gz"
[ -f "$dist/$installed" ] || installed="$native"
cp -r "$dist" "$work/site/tampered"
printf 'x' >>"$work/site/tampered/$installed"

# Made here: the server's shell may open it after the first look below.
: >"$work/server.log"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >>"$work/server.log" 2>&1 &
servers+=($!)
port="$(announced "$work/server.log" '.* port \([0-9]*\) .*' "$!")"
base="http://127.0.0.1:$port"
# Straight to the local server, whatever proxy the environment names.
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1

# site VERSION STATUS MESSAGE: install.sh from the site exits with STATUS
# and says MESSAGE; when it fails, the prefix stays empty.
cases="good|$version|0|installed corvane-ai $version
tampered|$version|1|does not match SHA256SUMS
good|0.0.0|1|lists no archive of corvane-ai 0.0.0"
while IFS='|' read -r site wanted status message; do
  prefix="$work/prefix-$site-$wanted"
  set +e
  output="$(sh "$source_dir/install.sh" "$wanted" "$base/$site" "$prefix" 2>&1)"
  got=$?
  set -e
  [ "$got" = "$status" ] || fail "install.sh from $site ($wanted) exited $got, not $status: $output"
  grep -qF "$message" <<<"$output" || fail "install.sh from $site ($wanted) said: $output"
  if [ "$status" != 0 ]; then
    [ ! -e "$prefix" ] || fail "install.sh from $site ($wanted) installed: $(find "$prefix")"
    continue
  fi
  for file in bin/corvane-ai share/man/man1/corvane-ai.1.gz share/bash-completion/completions/corvane-ai \
    share/zsh/site-functions/_corvane-ai share/fish/vendor_completions.d/corvane-ai.fish \
    share/doc/corvane-ai/README.md share/doc/corvane-ai/licenses/libfyaml.copyright; do
    [ -f "$prefix/$file" ] || fail "install.sh did not install $file"
  done
  "$prefix/bin/corvane-ai" --version | grep -q '^corvane-ai ' || fail "the installed program does not run"
done <<<"$cases"

exit "$failed"
