#!/usr/bin/env bash
# The Windows program's trust roots under Wine, against a local TLS server:
# with --native-tls, SSL_CERT_FILE and SSL_CERT_DIR name the roots trusted in
# place of the Windows certificate store; roots that do not vouch for the
# server, or the built-in ones, are refused with the hint that says so.
# Schannel matches no IP address in a certificate, so the server is localhost.
# Usage: windows_tls_test.sh EXE   (under a running wineserver)
set -euo pipefail
# shellcheck source=support/script.sh
source "$(dirname "$0")/support/script.sh"
exe="$1"

for name in server other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$work/$name.key" -out "$work/$name.pem" 2>/dev/null
done
mkdir "$work/roots"
cp "$work/server.pem" "$work/roots/local.pem"
openssl s_server -accept 0 -cert "$work/server.pem" -key "$work/server.key" -www \
  >"$work/tls.log" 2>&1 &
servers+=($!)
port="$(announced "$work/tls.log" '^ACCEPT .*:\([0-9]*\)$' "$!")"
: >"$work/config.toml"

# The run's error output; its answer is no service reply, which is no matter.
status() {
  env -u SSL_CERT_FILE -u SSL_CERT_DIR PACT_CONFIG_FILE="$(winepath -w "$work/config.toml")" \
    PACT_BROKER_BASE_URL="https://localhost:$port" PACT_BROKER_TOKEN=t NO_PROXY='*' \
    HTTP_TIMEOUT=1 "$@" wine "$exe" status 2>&1 || true
}
trusted() {
  local output
  output="$(status "$@")"
  if grep -qi 'certificate\|schannel' <<<"$output"; then fail "not trusted with $*: $output"; fi
}
refused() {
  local hint="$1" output
  shift
  output="$(status "$@")"
  if ! grep -q "hint: $hint" <<<"$output"; then fail "not refused with $*: $output"; fi
}

file="SSL_CERT_FILE=$(winepath -w "$work/server.pem")"
dir="SSL_CERT_DIR=$(winepath -w "$work/roots")"
other="SSL_CERT_FILE=$(winepath -w "$work/other.pem")"
trusted "$file" CORVANE_NATIVE_TLS=true
trusted "$dir" CORVANE_NATIVE_TLS=true
trusted "$other" "$dir" CORVANE_NATIVE_TLS=true
refused "the roots that SSL_CERT_FILE and SSL_CERT_DIR name do not vouch" "$other" \
  CORVANE_NATIVE_TLS=true
refused "the built-in trust roots do not vouch" "$file"

exit $failed
