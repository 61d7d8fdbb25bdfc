#!/usr/bin/env bash
# Installs what is missing, builds the native and Windows trees and runs every test: the native tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrent ones under ThreadSanitizer, and the Windows and
# end-to-end tests under Wine. Quick when nothing changed. Exit status 0 only when everything passed.
set -uo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# shellcheck source=wine-env.sh
source "$PAVORET_ROOT/scripts/wine-env.sh"
cd "$PAVORET_ROOT" || exit 1

pavoret_install_packages || exit 1

failed=()
stage() {
  local name="$1"
  shift
  pavoret_log "== $name"
  local started=$SECONDS
  if "$@"; then
    pavoret_log "== $name: passed in $((SECONDS - started)) s"
  else
    pavoret_log "== $name: FAILED"
    failed+=("$name")
  fi
}

native_tests() {
  pavoret_build native && ctest --preset native -j "$(pavoret_jobs)"
}

# Only the tests labelled "concurrent" run under ThreadSanitizer, so only they are built in that tree.
tsan_tests() {
  # Configured every time (quick when nothing changed), so that the list below names the tests a merge or a new
  # folder added since the last build.
  cmake --preset native-tsan >/dev/null || return 1
  local targets
  targets="$(ctest --preset native-tsan -N | sed -n 's/^ *Test *#[0-9]*: *//p')"
  [ -z "$targets" ] && return 0
  # shellcheck disable=SC2086
  cmake --build build/native-tsan -j "$(pavoret_jobs)" --target $targets && ctest --preset native-tsan
}

windows_tests() {
  pavoret_build windows || return 1
  pavoret_wine_env "$PAVORET_ROOT/build/windows" || return 1
  pavoret_wine_lock_tests || return 1
  PAVORET_WINE_NO_TRAP=1 pavoret_wine_up || return 1
  local rc=0
  # The end-to-end tests are marked RUN_SERIAL: they share the display.
  ctest --preset windows -j "$(pavoret_jobs)" || rc=1
  pavoret_wine_down
  return "$rc"
}

benchmarks_build() {
  pavoret_build bench
}

trap 'pavoret_wine_down' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage "native tests (ASan, UBSan)" native_tests
stage "concurrent tests (TSan)" tsan_tests
stage "Windows and end-to-end tests (Wine)" windows_tests
stage "benchmarks build" benchmarks_build

if [ "${#failed[@]}" -gt 0 ]; then
  pavoret_log "failed: ${failed[*]}"
  exit 1
fi
pavoret_log "all tests passed"
