#!/usr/bin/env bash
# A static build of corvane-ai (scripts/static-linux.sh) runs with no shared
# library at all: in a root holding nothing but the binary, a CA bundle and
# the examples, it prints its version, keeps its configuration under HOME,
# talks to the stand-in (started outside, on 127.0.0.1) with status, generate
# and review, and verifies TLS against the built-in roots and, with
# --native-tls, SSL_CERT_FILE. Another architecture's binary runs under its
# qemu-user emulator (static too), copied into the root. Needs root (chroot)
# and openssl for the TLS server.
# Usage: static_binary_test.sh BINARY STANDIN [EMULATOR]
set -euo pipefail
binary="$1"
standin="$2"
emulator="${3:-}"
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=support/script.sh
source "$root_dir/tests/support/script.sh"

# Not piped into grep -q: under pipefail, the reader's broken pipe once grep
# has matched would hide the match.
if grep -q 'INTERP' <<<"$(readelf -lW "$binary")"; then fail "$binary asks for a dynamic loader"; fi
if grep -q 'NEEDED' <<<"$(readelf -dW "$binary")"; then fail "$binary needs shared libraries"; fi

# The empty root: the binary, the CA bundle at Debian's path, a home, /tmp.
root="$work/root"
mkdir -p "$root/etc/ssl/certs" "$root/home" "$root/tmp" "$root/in" "$root/out"
cp "$binary" "$root/corvane-ai"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
cp "$root_dir/examples/request.http" "$root_dir/examples/response.http" "$root/in/"
run=(/corvane-ai)
if [ -n "$emulator" ]; then
  cp "$(command -v "$emulator")" "$root/emulator"
  run=(/emulator /corvane-ai)
fi

"$standin" >"$work/standin.log" 2>&1 &
servers+=($!)
url="$(announced "$work/standin.log" '^corvane-ai-standin listening on \(.*\)$' "$!")"

# The root's own environment only: nothing of this machine's.
chroot="$(command -v chroot)"
in_root() {
  env -i HOME=/home PATH=/ NO_PROXY=127.0.0.1 PACT_BROKER_TOKEN=local-stand-in "$@"
}
# Runs the program in the root; leading NAME=VALUE arguments are variables.
tool() {
  local vars=()
  while [[ "$1" == *=* ]]; do
    vars+=("$1")
    shift
  done
  in_root "${vars[@]}" "$chroot" "$root" "${run[@]}" "$@"
}
expect() {
  local what="$1" pattern="$2" output
  shift 2
  output="$("$@" 2>&1)" || {
    fail "$what: exit status $?: $output"
    return
  }
  if ! grep -qE -- "$pattern" <<<"$output"; then
    fail "$what: no /$pattern/ in: $output"
  fi
}

expect version 'corvane-ai [0-9]+\.[0-9]+\.[0-9]+' tool version
expect "config set" '^Set broker.base-url in /home/\.config/pact/config\.toml$' \
  tool config set --user broker.base-url "$url"
expect "config get" "^$url\$" tool config get broker.base-url
[ -n "$(find "$root/home/.config" -type f 2>/dev/null)" ] || fail "config set wrote nothing under HOME"
expect status 'Organization: Local stand-in' tool status
expect generate '^Wrote /out/test\.ts \(typescript\)$' \
  tool generate --request /in/request.http --response /in/response.http -l typescript -o /out/test.ts
[ -s "$root/out/test.ts" ] || fail "generate wrote no test"
expect review '' tool review --test /out/test.ts

# TLS: a server whose certificate no built-in root signed is refused, and
# trusted through SSL_CERT_FILE with --native-tls (its answer is no service
# reply, but the handshake passed).
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cp "$work/cert.pem" "$root/etc/ssl/local.pem"
openssl s_server -accept 127.0.0.1:0 -cert "$work/cert.pem" -key "$work/key.pem" -www \
  >"$work/tls.log" 2>&1 &
servers+=($!)
port="$(announced "$work/tls.log" '^ACCEPT .*:\([0-9]*\)$' "$!")"
tls="https://127.0.0.1:$port"
if output="$(tool PACT_BROKER_BASE_URL="$tls" status 2>&1)"; then
  fail "an unknown certificate was accepted: $output"
elif ! grep -qi 'certificate' <<<"$output"; then
  fail "no certificate error from the built-in roots: $output"
fi
output="$(tool PACT_BROKER_BASE_URL="$tls" SSL_CERT_FILE=/etc/ssl/local.pem --native-tls status \
  2>&1)" || true
if grep -qi 'certificate\|SSL\|TLS' <<<"$output"; then
  fail "SSL_CERT_FILE was not trusted with --native-tls: $output"
fi

# With --native-tls alone, the bundle is found where each distribution keeps
# it. A configuration that allows no signature the server's RSA key can make
# has no say: the executable reads no OpenSSL configuration of the host.
trusted() {
  local output
  output="$(tool PACT_BROKER_BASE_URL="$tls" "$@" --native-tls status 2>&1)" || true
  ! grep -qi 'certificate\|SSL\|TLS' <<<"$output"
}
mv "$root/etc/ssl/certs/ca-certificates.crt" "$work/mozilla.crt"
for bundle in /etc/ssl/certs/ca-certificates.crt /etc/pki/tls/certs/ca-bundle.crt \
  /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem /etc/ssl/ca-bundle.pem /etc/ssl/cert.pem; do
  mkdir -p "$root$(dirname "$bundle")"
  cp "$work/cert.pem" "$root$bundle"
  trusted || fail "--native-tls did not find the bundle at $bundle"
  rm "$root$bundle"
done
cp "$work/cert.pem" "$root/etc/ssl/certs/ca-certificates.crt"
printf '%s\n' 'openssl_conf = init' '[init]' 'ssl_conf = ssl' '[ssl]' 'system_default = floor' \
  '[floor]' 'SignatureAlgorithms = ed25519' >"$root/etc/ssl/openssl.cnf"
trusted OPENSSL_CONF=/etc/ssl/openssl.cnf || fail "the host's OpenSSL configuration was read"
mv "$work/mozilla.crt" "$root/etc/ssl/certs/ca-certificates.crt"

exit $failed
