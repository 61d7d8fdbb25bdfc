#!/usr/bin/env bash
# Measures how Pavoret keeps up with its sensors under Wine: missed frames counted from the recorded files, the
# views' paints a second, the sensor window threads' busy share, and one view's paints a second drawn with Direct2D
# against GDI. Not a test: the figures depend on the machine.
#
#   scripts/measure-capture.sh [--seconds N] [--busy] [RUN...]
#
# RUN is SENSORS[-record][-pinned], for example 1-record, 2-record-pinned, 4-pinned; without RUNs it measures the
# capture targets: 1, 2 and 4 sensors recording, 1 and 2 sensors recording pinned to two cores, 4 sensors pinned
# and not recording, and the paint benchmark pinned. Recording writes skeleton, colour bitmaps and depth raw under
# C:\KinectData\PavoretMeasure in the build tree's Wine prefix and removes them after counting. --seconds sets each
# run's length (default 60); --busy keeps a busy loop on every core while the runs go. "pinned" runs the program on
# cores 0 and 1 (taskset -c 0,1), as small as a user's laptop or a CI machine. Without a display the screen is made
# large enough for four sensor windows side by side, so that every view is shown whole.
set -uo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$PAVORET_ROOT" || exit 1

seconds=60
busy=""
runs=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --seconds) seconds="${2:-}"; shift ;;
    --busy) busy=1 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    [0-9]*) runs+=("$1") ;;
    *) echo "usage: $0 [--seconds N] [--busy] [SENSORS[-record][-pinned]...]" >&2; exit 2 ;;
  esac
  shift
done
case "$seconds" in ''|*[!0-9]*) echo "--seconds takes a whole number" >&2; exit 2 ;; esac
if [ "${#runs[@]}" -eq 0 ]; then
  runs=(1-record 2-record 4-record 1-record-pinned 2-record-pinned 4-pinned paint-pinned)
fi

export PAVORET_SCREEN_GEOMETRY="${PAVORET_SCREEN_GEOMETRY:-2200x1700x24}"
# shellcheck source=wine-env.sh
source "$PAVORET_ROOT/scripts/wine-env.sh"

pavoret_install_packages || exit 1
if [ ! -f build/windows/CMakeCache.txt ]; then
  cmake --preset windows >/dev/null || exit 1
fi
cmake --build build/windows -j "$(pavoret_jobs)" --target pavoret-measure streams_paint_bench || exit 1
pavoret_wine_env "$PAVORET_ROOT/build/windows" || exit 1
pavoret_wine_up || exit 1

loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  loops=()
}
trap 'stop_loops; pavoret_wine_down' EXIT
if [ -n "$busy" ]; then
  for _ in $(seq 1 "$(nproc)"); do
    (while :; do :; done) &
    loops+=("$!")
  done
  pavoret_log "a busy loop on each of $(nproc) cores"
fi

# Which cores the program that the measurement started may run on, as the kernel says. Wine starts a program in a
# process of its own that is not a child of its starter, so it is found by its command line (this tree's program).
report_program_cores() {
  local starter="$1" pid found=""
  for _ in $(seq 1 120); do
    for pid in $(pgrep -f 'pavoret(-separate-writers)?\.exe' 2>/dev/null); do
      if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "${PAVORET_ROOT//\//\\}\\build\\windows\\bench"; then
        found="$pid"
        break
      fi
    done
    [ -n "$found" ] && break
    kill -0 "$starter" 2>/dev/null || return 0
    sleep 0.5
  done
  [ -n "$found" ] && pavoret_log "program process $found: $(grep Cpus_allowed_list "/proc/$found/status" | tr -s '\t' ' ')"
}

measure="build/windows/bench/program/pavoret-measure.exe"
rc=0
for run in "${runs[@]}"; do
  pin=()
  [[ "$run" == *-pinned ]] && pin=(taskset -c 0,1)
  if [[ "$run" == paint* ]]; then
    pavoret_log "== paint benchmark${pin:+ pinned to cores 0,1}"
    "${pin[@]}" "$PAVORET_WINE" build/windows/streams/streams_paint_bench.exe 8>&- 9>&- || rc=1
    continue
  fi
  sensors="${run%%-*}"
  args=(--sensors "$sensors" --seconds "$seconds")
  [[ "$run" == *-record* ]] && args+=(--record)
  pavoret_log "== $run: ${args[*]}${pin:+, pinned to cores 0,1}"
  "${pin[@]}" "$PAVORET_WINE" "$measure" "${args[@]}" 8>&- 9>&- &
  tool=$!
  report_program_cores "$tool" &
  wait "$tool" || rc=1
done
exit "$rc"
