#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest, and ends when that program ends.
# Wine hands a program's Unix output descriptors on to every process it starts, directly or
# through other programs (a guard, a service started on demand, a helper left behind). One of them
# outliving the test would hold CTest's output pipe open until the test's time-out, though the test
# itself has long passed. The program's output therefore goes through files, which are copied to
# CTest's pipe once the program itself has ended.
WINE64=/usr/lib/wine/wine64
dir=$(mktemp -d 2>/dev/null) || exec "$WINE64" "$@"
"$WINE64" "$@" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
rm -rf "$dir"
exit "$status"
