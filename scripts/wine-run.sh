#!/usr/bin/env bash
# Runs a Windows program under Wine and exits with its exit code (modulo 256): wine-run.sh PROGRAM.exe [ARGS...]
# ctest starts every Windows test through this (CMAKE_CROSSCOMPILING_EMULATOR).
#
# Inside the harness (test.sh, ctest-windows.sh, run.sh: PAVORET_WINE_HARNESS=1) it only starts the program.
# Standalone it brings the harness up for the build tree that holds the program (the nearest folder above it with a
# CMakeCache.txt, else build/windows), runs the program and stops what it started. Standalone runs of one build
# tree take turns: they would otherwise share, or stop, each other's display and wineserver.
set -u

if [ "${PAVORET_WINE_HARNESS:-}" = 1 ] && [ -n "${PAVORET_WINE:-}" ]; then
  exec "$PAVORET_WINE" "$@"
fi

if [ "$#" -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

# shellcheck source=wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

buildDir=""
dir="$(cd "$(dirname "$1")" 2>/dev/null && pwd)"
while [ -n "$dir" ] && [ "$dir" != "/" ]; do
  if [ -f "$dir/CMakeCache.txt" ]; then
    buildDir="$dir"
    break
  fi
  dir="$(dirname "$dir")"
done
pavoret_wine_env "${buildDir:-$PAVORET_ROOT/build/windows}" || exit 1

exec 9>"$PAVORET_WINE_BUILD_DIR/wine-run.lock"
flock 9
pavoret_wine_up || exit 1

"$PAVORET_WINE" "$@" 8>&- 9>&-
exit $?
