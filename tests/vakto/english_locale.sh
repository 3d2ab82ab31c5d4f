#!/usr/bin/env bash
# vakto under an English locale without VAKTO_LANG: English, in ASCII; a redirected run writes
# the OEM code page (437), a character it lacks as one '?' with the rest of the line kept; and
# VAKTO_LANG=ja still gives the Japanese texts in code page 932.
# Run from the Unix side: under Wine a Windows parent cannot give a child another Unix locale.
set -uo pipefail
bin="$1"
source_dir="$2"
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
target_pid=""
cleanup() {
  [ -n "$target_pid" ] && kill "$target_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

locale -a 2>/dev/null | grep -qix 'en_US.utf8' || fail "the en_US.UTF-8 locale is missing (./dev generates it)"
english() { env -u VAKTO_LANG LC_ALL=en_US.UTF-8 "$wine" "$bin/vakto.exe" "$@" </dev/null; }

english /h >"$work/h"
code=$?
[ "$code" -eq 0 ] || fail "/h ended with $code"
sed 's/$/\r/' "$source_dir/docs/usage.txt" | cmp -s - "$work/h" || fail "/h is not docs/usage.txt: $(head -3 "$work/h")"

english /x >"$work/x"
code=$?
[ "$code" -eq 1 ] || fail "/x ended with $code"
[ "$(head -1 "$work/x")" = $'/x is not a valid option.\r' ] || fail "/x said: $(head -1 "$work/x")"
LC_ALL=C grep -q $'[\x80-\xff]' "$work/x" && fail "/x printed bytes above 0x7F"

english /p 999999 /c stop >"$work/p"
[ "$(cat "$work/p")" = $'pid \'999999\' not found\r' ] || fail "/p 999999 said: $(cat "$work/p")"

LC_ALL=en_US.UTF-8 VAKTO_LANG=ja "$wine" "$bin/vakto.exe" /x </dev/null | iconv -f CP932 -t UTF-8 >"$work/ja"
[ "$(head -1 "$work/ja")" = $'/x 無効なオプションです。\r' ] || fail "VAKTO_LANG=ja said: $(head -1 "$work/ja")"

# Two Korean characters and one Japanese: none is in code page 437.
name="bars한국停_$$.exe"
cp "$bin/vakto_target.exe" "$work/$name"
LC_ALL=en_US.UTF-8 "$wine" "$work/$name" </dev/null >/dev/null 2>&1 &
target_pid=$!
want="	bars???_$$.exe"$'\r'
for _ in $(seq 1 100); do
  english /c list >"$work/list"
  grep -qF -- "$want" "$work/list" && break
  sleep 0.2
done
grep -qF -- "$want" "$work/list" || fail "the list has no row ending in '$want'"
rows=$(tail -n +3 "$work/list" | grep -vcP '^\d+\t\d+\t-?\d+\t\d+\t[^\t]*\r$')
[ "$rows" -eq 0 ] || fail "$rows rows of the list are not five fields"
echo "english_locale: passed"
