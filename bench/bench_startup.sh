#!/usr/bin/env bash
# Benchmark: the CPU one run of vakto costs against the least such a program could cost:
# `vakto /c list` against a bare snapshot lister, `vakto /h` against a static hello. Runs
# alternate between the two programs and the medians are compared. Wine's GetProcessTimes does
# not report a child's own time, so the CPU (user + system) of the Linux process that runs each
# program is taken here, from the outside. Called by ./dev bench with BENCH_BIN and WINE64 set.
set -euo pipefail

BIN="${BENCH_BIN:?}"
RUNS="${BENCH_STARTUP_RUNS:-15}"
failed=0

# CPU milliseconds of one run; fails when the program does not end with exit code 0.
cpu_ms() {
  local report code
  report=$( { TIMEFORMAT='%3U %3S'; time "$WINE64" "$@" </dev/null >/dev/null 2>&1; echo "exit $?"; } 2>&1 )
  code=$(awk '$1 == "exit" { print $2 }' <<<"$report")
  [ "$code" = 0 ] || { echo "  work not done: $* ended with exit code ${code:-?}" >&2; return 1; }
  awk '$1 != "exit" { printf "%.0f\n", ($1 + $2) * 1000 }' <<<"$report"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL TARGET "OURS..." "REFERENCE..."
compare() {
  local label="$1" target="$2" ours="$3" reference="$4" i a b
  local ours_times=() reference_times=()
  for ((i = 0; i < RUNS; i++)); do
    if (( i % 2 )); then
      b=$(cpu_ms $reference) || { failed=1; return; }
      a=$(cpu_ms $ours) || { failed=1; return; }
    else
      a=$(cpu_ms $ours) || { failed=1; return; }
      b=$(cpu_ms $reference) || { failed=1; return; }
    fi
    ours_times+=("$a")
    reference_times+=("$b")
  done
  local m_ours m_ref
  m_ours=$(printf '%s\n' "${ours_times[@]}" | median)
  m_ref=$(printf '%s\n' "${reference_times[@]}" | median)
  printf '  %s: vakto %s ms CPU, reference %s ms CPU\n' "$label" "$m_ours" "$m_ref"
  if ! awk -v o="$m_ours" -v r="$m_ref" -v t="$target" -v l="$label" 'BEGIN {
      ratio = r > 0 ? o / r : 0
      met = r > 0 && ratio <= t
      printf "  %-52s %10.2f x   (target: %.2f or less) %s\n", l " CPU ratio", ratio, t, met ? "ok" : "MISSED"
      exit met ? 0 : 1 }'; then
    failed=1
  fi
}

echo "start-up: median CPU of $RUNS alternating runs each"
compare "vakto /c list vs snapshot lister" 1.3 "$BIN/vakto.exe /c list" "$BIN/startup_lister.exe"
compare "vakto /h vs static hello" 1.2 "$BIN/vakto.exe /h" "$BIN/startup_hello.exe"
exit "$failed"
