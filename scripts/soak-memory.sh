#!/usr/bin/env bash
# Runs Pavoret under Wine with four simulated sensors (two people each) and their views shown for a long time, and
# reports its memory (resident set), threads and handles at the start and at the end: they should stay flat while
# the skeletons are drawn. Not a test. (Wine counts no GDI or USER objects; a leak of them shows as memory.)
#
#   scripts/soak-memory.sh [--minutes N] [--sensors N] [--sample-seconds S]
#
# Defaults: 30 minutes, 4 sensors, a sample a minute. The start figures are taken after the first minute, once the
# program's caches and buffers are made. Without a display the screen is made large enough for four sensor windows
# side by side. Exit status 1 when the resident set grew by more than 5 %.
set -uo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$PAVORET_ROOT" || exit 1

minutes=30
sensors=4
sample=60
while [ "$#" -gt 0 ]; do
  case "$1" in
    --minutes) minutes="${2:-}"; shift ;;
    --sensors) sensors="${2:-}"; shift ;;
    --sample-seconds) sample="${2:-}"; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--minutes N] [--sensors N] [--sample-seconds S]" >&2; exit 2 ;;
  esac
  shift
done
for value in "$minutes" "$sensors" "$sample"; do
  case "$value" in ''|*[!0-9]*|0) echo "$0: the options take whole numbers above 0" >&2; exit 2 ;; esac
done

export PAVORET_SCREEN_GEOMETRY="${PAVORET_SCREEN_GEOMETRY:-2200x1700x24}"
# shellcheck source=wine-env.sh
source "$PAVORET_ROOT/scripts/wine-env.sh"
pavoret_install_packages || exit 1
if [ ! -f build/windows/CMakeCache.txt ]; then
  cmake --preset windows >/dev/null || exit 1
fi
cmake --build build/windows -j "$(pavoret_jobs)" --target pavoret-measure || exit 1
pavoret_wine_env "$PAVORET_ROOT/build/windows" || exit 1
pavoret_wine_up || exit 1

log="$PAVORET_ROOT/build/windows/soak-$(date +%Y%m%d-%H%M%S).log"
: >"$log"
# Both write to the log, each appending.
"$PAVORET_WINE" build/windows/bench/program/pavoret-measure.exe --soak "$minutes" --sensors "$sensors" \
  --sample-seconds "$sample" >>"$log" 2>&1 8>&- 9>&- &
tool=$!

# The program runs in a Wine process of its own, found by its command line (this tree's program).
program=""
for _ in $(seq 1 240); do
  for pid in $(pgrep -f 'pavoret\.exe' 2>/dev/null); do
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "${PAVORET_ROOT//\//\\}\\build\\windows\\bench"; then
      program="$pid"
    fi
  done
  [ -n "$program" ] && break
  kill -0 "$tool" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$program" ]; then
  pavoret_log "the program did not start; see $log"
  wait "$tool"
  exit 1
fi
pavoret_log "soak of $minutes minutes with $sensors sensors: program process $program, samples in $log"

status_field() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$program/status" 2>/dev/null; }
started=$SECONDS
first_rss=""
first_threads=""
last_rss=""
last_threads=""
while kill -0 "$program" 2>/dev/null && kill -0 "$tool" 2>/dev/null; do
  rss="$(status_field VmRSS)"
  threads="$(status_field Threads)"
  [ -z "$rss" ] && break
  elapsed=$((SECONDS - started))
  echo "memory second $elapsed rss_kb $rss threads $threads" >>"$log"
  if [ -z "$first_rss" ] && [ "$elapsed" -ge 60 ]; then
    first_rss="$rss"
    first_threads="$threads"
  fi
  last_rss="$rss"
  last_threads="$threads"
  sleep "$sample"
done
wait "$tool"

samples="$(grep '^sample ' "$log")"
first_sample="$(echo "$samples" | sed -n 2p)"
[ -z "$first_sample" ] && first_sample="$(echo "$samples" | head -1)"
last_sample="$(echo "$samples" | tail -1)"
field() { echo "$1" | awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) print $(i + 1) }'; }
if [ -z "$first_rss" ]; then first_rss="$last_rss"; first_threads="$last_threads"; fi
if [ -z "$first_rss" ] || [ -z "$last_rss" ]; then
  pavoret_log "no memory figures; see $log"
  exit 1
fi
growth="$(awk -v a="$first_rss" -v b="$last_rss" 'BEGIN { printf "%.1f", (b - a) * 100.0 / a }')"
echo "after 1 minute: resident $((first_rss / 1024)) MB, threads $first_threads, handles $(field "$first_sample" handles)"
echo "at the end:     resident $((last_rss / 1024)) MB, threads $last_threads, handles $(field "$last_sample" handles)"
echo "resident set growth: $growth %"
awk -v g="$growth" 'BEGIN { exit (g > 5.0 || g < -5.0) ? 1 : 0 }'
