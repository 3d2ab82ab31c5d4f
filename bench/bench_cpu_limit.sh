#!/usr/bin/env bash
# Benchmark: how closely `vakto /c limit` holds a spinning target (1 and 4 threads) to its share,
# what the limit costs vakto, and how steady its cycle is as the target sees it. Wine answers
# GetProcessTimes only for the calling process, so every CPU figure is read from the Linux side:
# user + system time of the Linux process that runs each program (/proc/PID/stat). A target's
# share is its CPU under the limit against its free-running CPU measured before and after in the
# same run. Called by ./dev bench with BENCH_BIN and WINE64 set.
set -euo pipefail

BIN="${BENCH_BIN:?}"
SAMPLE="${BENCH_LIMIT_SECONDS:-5}"
SHARES="10 25 50 75"
TOLERANCE=10      # points of the share
VAKTO_BUDGET=3    # % of one core, at the default cycle
HZ=$(getconf CLK_TCK)
failed=0
work=$(mktemp -d)
spinner_job=""
cleanup() {
  [ -n "$spinner_job" ] && kill "$spinner_job" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# CPU clock ticks (user + system) of a Linux process so far; the name field holds no blanks here.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Waits (bounded) until FILE holds a line matching PATTERN.
wait_for() {
  local file="$1" pattern="$2" i
  for i in $(seq 1 200); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The wineserver of this prefix (its working folder is named after the prefix's device and
# inode), for a figure of what the limit costs it; empty when it cannot be told.
wineserver_pid() {
  local prefix="${WINEPREFIX:-$HOME/.wine}" dir pid
  [ -d "$prefix" ] || return 0
  dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  for pid in $(pgrep -x wineserver || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$dir") echo "$pid"; return 0 ;; esac
  done
}
server=$(wineserver_pid)

# percent TICKS SECONDS: % of one core.
percent() { awk -v t="$1" -v s="$2" -v hz="$HZ" 'BEGIN { printf "%.1f", t / hz / s * 100 }'; }

# The free-running CPU of the spinner over one sample, in % of one core.
free_cpu() {
  local a b
  a=$(ticks "$spinner_job"); sleep "$SAMPLE"; b=$(ticks "$spinner_job")
  percent $((b - a)) "$SAMPLE"
}

echo "cpu limit: a spinning target's CPU under /c limit /o cpu=N (default cycle) over $SAMPLE s against its"
echo "free-running CPU in the same run (target: within $TOLERANCE points of N); vakto's own CPU (target:"
echo "$VAKTO_BUDGET% of one core or less); the cycle's period as the target sees its freezes (1-thread runs)."
printf '  %-9s %4s %9s %9s %8s %7s %10s %10s  %s\n' target N "free %" "limited %" "share %" "vakto %" \
  "server %" "period ms" "jitter p95/max ms"
vakto_worst=0
for threads in 1 4; do
  spin_out="$work/spin$threads.txt"
  "$WINE64" "$BIN/cpu_spinner.exe" --threads "$threads" --lifetime 600000 </dev/null >"$spin_out" 2>/dev/null &
  spinner_job=$!
  if ! wait_for "$spin_out" '^pid '; then
    echo "  work not done: the $threads-thread spinner did not start" >&2
    failed=1; kill "$spinner_job" 2>/dev/null || true; spinner_job=""; continue
  fi
  id=$(awk '/^pid / { print $2; exit }' "$spin_out" | tr -d '\r')
  sleep 1  # past the program's start-up
  free_before=$(free_cpu)
  results=()
  for n in $SHARES; do
    out="$work/limit$threads-$n.txt"
    episodes=$(grep -c '^episode' "$spin_out" || true)
    "$WINE64" "$BIN/vakto.exe" /p "$id" /c limit /o cpu="$n" /l $((SAMPLE + 2)) </dev/null >"$out" 2>&1 &
    vakto_job=$!
    if ! wait_for "$out" 'limit ok'; then
      echo "  work not done: vakto did not start the limit at $n%" >&2
      failed=1; wait "$vakto_job" || true; continue
    fi
    sleep 0.5  # the first cycles
    a=$(ticks "$spinner_job"); va=$(ticks "$vakto_job"); sa=0; [ -n "$server" ] && sa=$(ticks "$server")
    sleep "$SAMPLE"
    b=$(ticks "$spinner_job"); vb=$(ticks "$vakto_job"); sb=0; [ -n "$server" ] && sb=$(ticks "$server")
    code=0; wait "$vakto_job" || code=$?
    if [ "$code" != 0 ] || ! grep -q 'limit end ok' "$out"; then
      echo "  work not done: vakto /c limit at $n% ended with exit code $code: $(tr -d '\r' <"$out")" >&2
      failed=1
    fi
    # The target prints its view of the cycle once the freezes have stopped for a moment.
    for _ in $(seq 1 50); do
      [ "$(grep -c '^episode' "$spin_out" || true)" -gt "$episodes" ] && break
      sleep 0.1
    done
    episode=$(grep '^episode' "$spin_out" | tail -n +$((episodes + 1)) | tail -1 | tr -d '\r')
    results+=("$n $(percent $((b - a)) "$SAMPLE") $(percent $((vb - va)) "$SAMPLE") \
$( [ -n "$server" ] && percent $((sb - sa)) "$SAMPLE" || echo -) ${episode:-none}")
  done
  free_after=$(free_cpu)
  kill "$spinner_job" 2>/dev/null || true
  wait "$spinner_job" 2>/dev/null || true
  spinner_job=""
  free=$(awk -v a="$free_before" -v b="$free_after" 'BEGIN { printf "%.1f", (a + b) / 2 }')
  for r in "${results[@]}"; do
    read -r n limited vakto srv episode <<<"$r"
    period=$(sed -n 's/.*median=\([0-9.]*\).*/\1/p' <<<"$episode")
    jitter=$(sed -n 's/.*p95dev=\([0-9.]*\) maxdev=\([0-9.]*\).*/\1\/\2/p' <<<"$episode")
    [ "$threads" = 1 ] || jitter="(not read)"
    verdict=$(awk -v l="$limited" -v f="$free" -v n="$n" -v tol="$TOLERANCE" -v v="$vakto" -v vb="$VAKTO_BUDGET" 'BEGIN {
      share = f > 0 ? l / f * 100 : -1
      ok = share >= 0 && share >= n - tol && share <= n + tol && v <= vb
      printf "%.1f %s", share, ok ? "ok" : "MISSED" }')
    read -r share mark <<<"$verdict"
    printf '  %-9s %4s %9s %9s %8s %7s %10s %10s  %-18s %s\n' "$threads thr" "$n" "$free" "$limited" "$share" \
      "$vakto" "$srv" "${period:--}" "${jitter:--}" "$mark"
    [ "$mark" = ok ] || failed=1
    vakto_worst=$(awk -v a="$vakto_worst" -v b="$vakto" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "  ($threads thread(s): free-running $free_before% before, $free_after% after)"
done
echo "  vakto's own CPU, worst run: $vakto_worst% of one core (target: $VAKTO_BUDGET% or less)"
exit "$failed"
