#!/usr/bin/env bash
# A Japanese argument typed on the Unix side reaches vakto whole through ./dev run: vakto names
# the process it did not find, and that name must come back as it was given.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
name="無題テスト停止_$$.exe"
output=$("$root/dev" run vakto /n "$name" /c stop 2>&1)
code=$?
if [ "$code" -ne 1 ]; then
  echo "expected exit code 1 (nothing found), got $code; output:"; echo "$output"; exit 1
fi
if ! grep -qF "process '$name' not found" <<<"$output"; then
  echo "the name did not arrive whole; output:"; echo "$output"; exit 1
fi
