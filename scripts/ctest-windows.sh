#!/usr/bin/env bash
# Runs ctest on the Windows tree under the Wine harness: scripts/ctest-windows.sh [CTEST ARGS...]
# for example scripts/ctest-windows.sh -R DriverTest --output-on-failure. Build first:
# cmake --build --preset windows (or scripts/test.sh once). One run at a time in a build tree: a second one is
# refused while the first goes on.
set -uo pipefail

# shellcheck source=wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
cd "$PAVORET_ROOT" || exit 1
if [ ! -f build/windows/CMakeCache.txt ]; then
  pavoret_log "build/windows is not configured: run scripts/test.sh or cmake --preset windows first"
  exit 1
fi
pavoret_wine_env "$PAVORET_ROOT/build/windows" || exit 1
pavoret_wine_lock_tests || exit 1
pavoret_wine_up || exit 1
ctest --preset windows "$@"
