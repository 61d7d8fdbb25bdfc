#!/usr/bin/env bash
# Runs the Windows tests again and again under load and reports runs, failures and times: the proof that the suite
# judges the program and not the machine's speed.
#
#   scripts/stress-tests.sh [--runs N] [--pinned] [--busy|--no-busy] [--whole] [-- CTEST ARGS...]
#
#   --runs N    consecutive runs (default 10)
#   --pinned    the tests run on two cores only (taskset -c 0,1), as on a small CI machine, with two jobs
#   --busy      busy loops on every core beside the tests (the default without --pinned)
#   --no-busy   no busy loops (the default with --pinned)
#   --whole     each run is the whole scripts/test.sh instead of scripts/ctest-windows.sh
#
# Without --whole, build the Windows tree first (scripts/test.sh once, or cmake --build --preset windows). Each run's
# output is kept in build/stress/DATE-TIME/run-N.log; the summary names every test that failed and how often.
# The exit status is 0 only when every run passed.
set -uo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$PAVORET_ROOT" || exit 1

runs=10
pinned=""
busy=""
whole=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:-}"; shift ;;
    --pinned) pinned=1 ;;
    --busy) busy=1 ;;
    --no-busy) busy=0 ;;
    --whole) whole=1 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--runs N] [--pinned] [--busy|--no-busy] [--whole] [-- CTEST ARGS...]" >&2; exit 2 ;;
  esac
  shift
done
case "$runs" in
  '' | *[!0-9]* | 0) echo "--runs needs a number of at least 1" >&2; exit 2 ;;
esac
[ -z "$busy" ] && { [ -n "$pinned" ] && busy=0 || busy=1; }

prefix=()
jobs="$(pavoret_jobs)"
if [ -n "$pinned" ]; then
  if ! command -v taskset >/dev/null 2>&1; then
    pavoret_log "taskset is missing (Debian package util-linux)"
    exit 1
  fi
  prefix=(taskset -c "0,1")
  jobs=2
fi
if [ -n "$whole" ]; then
  command=(bash scripts/test.sh)
  export PAVORET_JOBS="$jobs"
else
  command=(bash scripts/ctest-windows.sh -j "$jobs" "$@")
fi

busyPids=()
stop_busy() {
  local pid
  for pid in "${busyPids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${busyPids[@]}"; do wait "$pid" 2>/dev/null; done
  busyPids=()
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores="$(nproc 2>/dev/null || echo 2)"
if [ "$busy" = 1 ]; then
  # One loop per core, at the tests' own priority.
  for _ in $(seq 1 "$cores"); do
    sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    busyPids+=("$!")
  done
fi

logs="$PAVORET_ROOT/build/stress/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
pavoret_log "$runs runs of ${command[*]}${pinned:+ on cores 0 and 1}, $([ "$busy" = 1 ] && echo "$cores busy loops" || echo "no busy loops") beside them; logs in $logs"

failures=0
times=()
declare -A failedTests=()
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  started=$SECONDS
  "${prefix[@]}" "${command[@]}" >"$log" 2>&1
  rc=$?
  elapsed=$((SECONDS - started))
  times+=("$elapsed")
  if [ "$rc" = 0 ]; then
    pavoret_log "run $run: passed in $elapsed s"
    continue
  fi
  failures=$((failures + 1))
  # ctest lists the failed tests after "The following tests FAILED:" as "  NN - name (Failed)".
  names="$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' "$log" | tr '\n' ' ')"
  [ -z "$names" ] && names="(no test named: see the log)"
  for name in $names; do failedTests[$name]=$((${failedTests[$name]:-0} + 1)); done
  pavoret_log "run $run: FAILED (exit status $rc) in $elapsed s: $names"
done

total=0
shortest="${times[0]}"
longest="${times[0]}"
for t in "${times[@]}"; do
  total=$((total + t))
  [ "$t" -lt "$shortest" ] && shortest="$t"
  [ "$t" -gt "$longest" ] && longest="$t"
done
pavoret_log "runs: $runs, failed: $failures; time per run: shortest $shortest s, mean $((total / runs)) s, longest $longest s"
for name in "${!failedTests[@]}"; do
  pavoret_log "  $name failed in ${failedTests[$name]} of $runs runs"
done
[ "$failures" = 0 ]
