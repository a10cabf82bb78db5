#!/usr/bin/env bash
# The generated manual page renders at 80 columns without a warning from man
# or groff, and shows every command, its sections for the environment, files
# and examples, and where the README is. Usage: check_manual_test.sh PAGE
set -euo pipefail
page="$1"
warnings="$(mktemp)"
trap 'rm -f "$warnings"' EXIT
text="$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>"$warnings")"
if [ -s "$warnings" ]; then
  echo "man warned about $page:" >&2
  cat "$warnings" >&2
  exit 1
fi
for command in generate config 'config get' status version review completion; do
  if ! grep -q "corvane-ai $command" <<<"$text"; then
    echo "the page does not show 'corvane-ai $command'" >&2
    exit 1
  fi
done
for part in ENVIRONMENT FILES EXAMPLES PACT_BROKER_BASE_URL PACT_BROKER_TOKEN CORVANE_AI_VERBOSE \
  corvane-ai-trust.toml share/doc/corvane-ai/README.md; do
  if ! grep -q -- "$part" <<<"$text"; then
    echo "the page does not show '$part'" >&2
    exit 1
  fi
done
