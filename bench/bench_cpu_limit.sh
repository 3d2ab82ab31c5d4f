#!/usr/bin/env bash
# Benchmark: how closely `vakto /c limit` holds a spinning target (1 and 4 threads) to its share,
# what the limit costs vakto, and how steady its cycle is (vakto's own account of the periods
# between its freezes, asked for through VAKTO_CYCLE_STATS). Wine answers GetProcessTimes only
# for the calling process, so every CPU figure is read from the Linux side: user + system time of
# the Linux process that runs each program (/proc/PID/stat). A target's share is its CPU under
# the limit against its free-running CPU, measured before and after in the same run.
# On a machine shared with other work the scheduler favours a process (and the session's group of
# processes) that has just slept: a limited target then gets more of a core in its run phase than
# it gets running freely, and a starved vakto or wineserver acts late. So while it measures, the
# bench raises the scheduling group of its own session and of this prefix's wineserver (Linux
# autogroups, nice -10; plain nice where there are none) when it is allowed to, and puts them
# back at the end. vakto asks Windows for the same (a high priority for its cycle's thread),
# which Wine does not pass on. Called by ./dev bench with BENCH_BIN and WINE64 set.
set -euo pipefail

BIN="${BENCH_BIN:?}"
SAMPLE="${BENCH_LIMIT_SECONDS:-5}"
# Empty: vakto's default cycle; BENCH_LIMIT_CYCLE=MS compares another.
CYCLE="${BENCH_LIMIT_CYCLE:-}"
SHARES="10 25 50 75"
TOLERANCE=10    # points of the share
VAKTO_BUDGET=3  # % of one core, at the default cycle
HZ=$(getconf CLK_TCK)
failed=0
work=$(mktemp -d)
spinner_job=""
raised=()  # "PID OLD-NICE" of each scheduling group raised
cleanup() {
  if [ -n "$spinner_job" ]; then kill "$spinner_job" 2>/dev/null || true; fi
  local r
  for r in "${raised[@]}"; do echo "${r#* }" >"/proc/${r%% *}/autogroup" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Raises the autogroup of process PID to nice -10; remembers its old value to put back.
raise_group() {
  local old
  old=$(sed -n 's/.* nice \(-\{0,1\}[0-9]*\)$/\1/p' "/proc/$1/autogroup" 2>/dev/null) || return 1
  [ -n "$old" ] || return 1
  echo -10 >"/proc/$1/autogroup" 2>/dev/null || return 1
  raised+=("$1 $old")
}
RAISE=()
if raise_group $$; then priority="the bench's session and the wineserver's raised to nice -10 (autogroups)"
elif nice -n -10 true 2>/dev/null; then RAISE=(nice -n -10); priority="target and vakto at nice -10"
else priority="normal priority: other work on this machine may distort the shares"; fi

# CPU clock ticks (user + system) of a Linux process so far; its name field holds no blanks here.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# % of one core: percent TICKS SECONDS.
percent() { awk -v t="$1" -v s="$2" -v hz="$HZ" 'BEGIN { printf "%.1f", t / hz / s * 100 }'; }

# Waits (bounded) until FILE holds a line matching PATTERN.
wait_for() {
  local i
  for i in $(seq 1 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The wineserver of this prefix (its working folder is named after the prefix's device and
# inode), for what the freezes and thaws cost it; empty when it cannot be told.
wineserver_pid() {
  local prefix="${WINEPREFIX:-$HOME/.wine}" dir pid
  [ -d "$prefix" ] || return 0
  dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  for pid in $(pgrep 'wineserver' || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$dir") echo "$pid"; return 0 ;; esac
  done
}
server=$(wineserver_pid)
# A group raised already (the bench's own session) is not raised twice.
if [ -n "$server" ] && [ ${#raised[@]} -gt 0 ] &&
  [ "$(sed 's/ nice.*//' "/proc/$server/autogroup" 2>/dev/null)" != "$(sed 's/ nice.*//' /proc/$$/autogroup)" ]; then
  raise_group "$server" || true
fi

# The spinner's free-running CPU over one sample.
free_cpu() {
  local a b
  a=$(ticks "$spinner_job"); sleep "$SAMPLE"; b=$(ticks "$spinner_job")
  percent $((b - a)) "$SAMPLE"
}

echo "cpu limit: a spinning target's CPU over $SAMPLE s under /c limit /o cpu=N (cycle: ${CYCLE:-default}) against its"
echo "free-running CPU (target: share within $TOLERANCE points of N); vakto's own CPU (target: $VAKTO_BUDGET% of one"
echo "core or less); this prefix's wineserver; the period between vakto's freezes: mean, standard"
echo "deviation, and the worst single period's distance from the nominal one (jitter), in ms."
echo "  ($priority)"
printf '  %-6s %3s %7s %9s %7s %7s %8s %8s %6s %7s\n' target N "free%" "limited%" "share%" "vakto%" \
  "server%" "period" "sd" "worst"
vakto_worst=0
for threads in 1 4; do
  spin_out="$work/spin$threads.txt"
  "${RAISE[@]}" "$WINE64" "$BIN/cpu_spinner.exe" --threads "$threads" --lifetime 600000 </dev/null >"$spin_out" 2>/dev/null &
  spinner_job=$!
  if ! wait_for "$spin_out" '^pid '; then
    echo "  work not done: the $threads-thread spinner did not start" >&2
    failed=1; kill "$spinner_job" 2>/dev/null || true; spinner_job=""; continue
  fi
  id=$(awk '/^pid / { print $2; exit }' "$spin_out" | tr -d '\r')
  sleep 1  # past the program's start-up
  free_before=$(free_cpu)
  rows=()
  for n in $SHARES; do
    out="$work/limit$threads-$n.txt"
    VAKTO_CYCLE_STATS=1 "${RAISE[@]}" "$WINE64" "$BIN/vakto.exe" /p "$id" /c limit /o cpu="$n"${CYCLE:+,cycle=$CYCLE} /l $((SAMPLE + 4)) \
      </dev/null >"$out" 2>&1 &
    vakto_job=$!
    if ! wait_for "$out" 'limit ok'; then
      echo "  work not done: vakto did not start the limit at $n%" >&2
      failed=1; wait "$vakto_job" || true; continue
    fi
    sleep 0.5  # the first cycles
    a=$(ticks "$spinner_job"); va=$(ticks "$vakto_job"); sa=0; [ -z "$server" ] || sa=$(ticks "$server")
    sleep "$SAMPLE"
    b=$(ticks "$spinner_job"); vb=$(ticks "$vakto_job"); sb=0; [ -z "$server" ] || sb=$(ticks "$server")
    if [ "$vb" -lt "$va" ]; then
      echo "  work not done: vakto ended before the sample at $n%" >&2
      failed=1; vb=$va
    fi
    code=0; wait "$vakto_job" || code=$?
    if [ "$code" != 0 ] || ! grep -q 'limit end ok' "$out"; then
      echo "  work not done: vakto /c limit at $n% ended with exit code $code: $(tr -d '\r' <"$out")" >&2
      failed=1
    fi
    stats=$(tr -d '\r' <"$out" | sed -n 's/.*periods, mean \([0-9.]*\) ms, deviation \([0-9.]*\) ms, worst \([0-9.]*\) ms off.*/\1 \2 \3/p')
    srv=-; [ -z "$server" ] || srv=$(percent $((sb - sa)) "$SAMPLE")
    rows+=("$n $(percent $((b - a)) "$SAMPLE") $(percent $((vb - va)) "$SAMPLE") $srv ${stats:-- - -}")
  done
  free_after=$(free_cpu)
  kill "$spinner_job" 2>/dev/null || true
  wait "$spinner_job" 2>/dev/null || true
  spinner_job=""
  free=$(awk -v a="$free_before" -v b="$free_after" 'BEGIN { printf "%.1f", (a + b) / 2 }')
  for row in "${rows[@]}"; do
    read -r n limited vakto srv mean sd worst <<<"$row"
    verdict=$(awk -v l="$limited" -v f="$free" -v n="$n" -v tol="$TOLERANCE" -v v="$vakto" -v vb="$VAKTO_BUDGET" 'BEGIN {
      share = f > 0 ? l / f * 100 : -1
      ok = share >= n - tol && share <= n + tol && v <= vb
      printf "%.1f %s", share, ok ? "ok" : "MISSED" }')
    read -r share mark <<<"$verdict"
    printf '  %-6s %3s %7s %9s %7s %7s %8s %8s %6s %7s  %s\n' "${threads}thr" "$n" "$free" "$limited" "$share" \
      "$vakto" "$srv" "$mean" "$sd" "$worst" "$mark"
    [ "$mark" = ok ] || failed=1
    vakto_worst=$(awk -v a="$vakto_worst" -v b="$vakto" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "  ($threads thread(s): free-running $free_before% before the limits, $free_after% after)"
done
echo "  vakto's own CPU, worst run: $vakto_worst% of one core (target: $VAKTO_BUDGET% or less)"
exit "$failed"
