#!/usr/bin/env bash
# Benchmark: the CPU one run of vakto costs against the least such a program could cost:
# `vakto /c list` against a bare snapshot lister, `vakto /h` against a static hello, `vakto /p ID
# /c stop` against a program that opens the process and suspends its threads. Runs
# alternate between the two programs and their sums are compared. Wine's GetProcessTimes does
# not report a child's own time, so the CPU (user + system) of the Linux process that runs each
# program is taken here, from the outside, from wait4's figures in microseconds (cpu_run.py), and
# summed over the runs. Called by ./dev bench with BENCH_BIN and WINE64 set.
set -euo pipefail

BIN="${BENCH_BIN:?}"
RUNS="${BENCH_STARTUP_RUNS:-15}"
failed=0

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# CPU microseconds of one run; fails when the program does not end with exit code 0.
cpu_us() {
  local report code
  report=$(python3 "$HERE/support/cpu_run.py" "$WINE64" "$@")
  code=${report%% *}
  [ "$code" = 0 ] || { echo "  work not done: $* ended with exit code ${code:-?}" >&2; return 1; }
  echo "${report#* }"
}

sum() { awk '{ s += $1 } END { print s + 0 }'; }

# compare LABEL TARGET "OURS..." "REFERENCE..." ["AFTER..."]: AFTER runs, untimed, after each run.
compare() {
  local label="$1" target="$2" ours="$3" reference="$4" after="${5:-}" i a b
  local ours_times=() reference_times=()
  for ((i = 0; i < RUNS; i++)); do
    if (( i % 2 )); then
      b=$(cpu_us $reference) || { failed=1; return; }
      undo "$after"
      a=$(cpu_us $ours) || { failed=1; return; }
      undo "$after"
    else
      a=$(cpu_us $ours) || { failed=1; return; }
      undo "$after"
      b=$(cpu_us $reference) || { failed=1; return; }
      undo "$after"
    fi
    ours_times+=("$a")
    reference_times+=("$b")
  done
  local m_ours m_ref
  m_ours=$(printf '%s\n' "${ours_times[@]}" | sum)
  m_ref=$(printf '%s\n' "${reference_times[@]}" | sum)
  printf '  %s: vakto %s us CPU, reference %s us CPU (%s runs each)\n' "$label" "$m_ours" "$m_ref" "$RUNS"
  if ! awk -v o="$m_ours" -v r="$m_ref" -v t="$target" -v l="$label" 'BEGIN {
      ratio = r > 0 ? o / r : 0
      met = r > 0 && ratio <= t
      printf "  %-52s %10.2f x   (target: %.2f or less) %s\n", l " CPU ratio", ratio, t, met ? "ok" : "MISSED"
      exit met ? 0 : 1 }'; then
    failed=1
  fi
}

undo() { [ -z "$1" ] || "$WINE64" $1 </dev/null >/dev/null 2>&1 || true; }

echo "start-up: CPU summed over $RUNS alternating runs each"
compare "vakto /c list vs snapshot lister" 1.3 "$BIN/vakto.exe /c list" "$BIN/startup_lister.exe"
compare "vakto /h vs static hello" 1.2 "$BIN/vakto.exe /h" "$BIN/startup_hello.exe"

# A target that is stopped by each run and started again between runs, untimed. Its own id, as it
# reports it: a search by name could pick another benchmark's leftover target.
id_file=$(mktemp)
"$WINE64" "$BIN/vakto_target.exe" --threads 20 --lifetime 600000 --print-pid </dev/null >"$id_file" 2>/dev/null &
target_job=$!
id=""
for _ in $(seq 1 50); do
  id=$(awk '$1 == "pid" { print $2; exit }' "$id_file" | tr -d '\r')
  [ -n "$id" ] && break
  sleep 0.2
done
rm -f "$id_file"
if [ -z "$id" ]; then
  echo "  work not done: the stop target did not start" >&2
  kill "$target_job" 2>/dev/null || true
  failed=1
else
  compare "vakto /p ID /c stop vs bare suspender" 1.2 "$BIN/vakto.exe /p $id /c stop" \
    "$BIN/startup_suspender.exe $id" "$BIN/vakto.exe /p $id /c start"
  "$WINE64" "$BIN/vakto.exe" /p "$id" /c kill </dev/null >/dev/null 2>&1 || true
fi
wait "$target_job" 2>/dev/null || true
exit "$failed"
