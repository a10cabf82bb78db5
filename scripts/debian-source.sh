# shellcheck shell=bash
# Fetches and unpacks Debian source packages with apt's own client, through
# a private source list: the system's apt configuration is never touched.
# Sourced (not run) by the scripts that build libraries from Debian's
# sources; the caller sets `work`, the folder of downloads and lists, and
# `records`, where each source's version and copyright are kept for the
# release's SBOM and licence texts (scripts/release.sh).

# shellcheck disable=SC2154 # work is the caller's
apt_opts=(
  -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
  -o APT::Sandbox::User=root -qq
)

# The mirror and release of this machine's own apt configuration (one-line
# and deb822 files), leaving out the security, update and backport suites.
machine_source() {
  {
    grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      2>/dev/null | sed -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' |
      awk '{print $1, $2}'
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && awk '/^URIs:/ {uri = $2} /^Suites:/ {print uri, $2}' "$file"
    done
  } | grep -vE -- '-(security|updates|backports)$' | grep -v 'security' | head -n 1 || true
}

sources_ready=0
prepare_sources() {
  [ "$sources_ready" = 1 ] && return
  local source
  source="$(machine_source)"
  if [ -z "$source" ]; then
    echo "no Debian source in this machine's apt configuration" >&2
    exit 1
  fi
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $source main" \
    >"$work/sources.list"
  apt-get "${apt_opts[@]}" update
  sources_ready=1
}

# Keeps "NAME VERSION" and the copyright file COPYRIGHT of the Debian source
# package NAME in $records.
# shellcheck disable=SC2154 # records is the caller's
record_source() {
  mkdir -p "$records"
  echo "$1 $2" >"$records/$1"
  cp "$3" "$records/$1.copyright"
}

# Unpacks Debian's source package NAME into $work/NAME and prints that folder.
fetch_source() {
  local name="$1" dir="$work/$1" version
  prepare_sources >&2
  rm -rf "$dir" "$work/download-$name"
  mkdir -p "$work/download-$name"
  (cd "$work/download-$name" && apt-get "${apt_opts[@]}" source --download-only "$name" >&2 &&
    dpkg-source -x ./*.dsc "$dir" >/dev/null 2>&1)
  version="$(sed -n 's/^Version: //p' "$work/download-$name"/*.dsc)"
  record_source "$name" "$version" "$dir/debian/copyright"
  rm -rf "$work/download-$name"
  echo "$dir"
}

# Runs build_NAME for NAME unless its stamp says it is already in PREFIX:
# the stamp holds KEY (if given), and a changed key builds NAME again. The
# caller sets `stamps` and `prefix` too.
build() {
  local name="$1" key="${2:-}"
  if [ -e "$stamps/$name" ] && [ "$(cat "$stamps/$name")" = "$key" ]; then
    echo "== $name: already in $prefix"
    return
  fi
  echo "== $name"
  local started=$SECONDS
  "build_$name"
  rm -rf "${work:?}/${name//_/-}"
  echo "$key" >"$stamps/$name"
  echo "== $name: $((SECONDS - started)) s"
}

# http-parser, one C file, compiled with the caller's CC and AR.
build_http_parser() {
  local src
  src="$(fetch_source http-parser)"
  "$CC" -O2 -c "$src/http_parser.c" -o "$src/http_parser.o"
  rm -f "$prefix/lib/libhttp_parser.a"
  "$AR" rcs "$prefix/lib/libhttp_parser.a" "$src/http_parser.o"
  cp "$src/http_parser.h" "$prefix/include/"
}
