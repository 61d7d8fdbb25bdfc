#!/usr/bin/env bash
# Runs the readers' libFuzzer target (fuzz/FuzzMain.cpp: damaged runs read by RecordedRun, the exporter and the
# replay's loader) for a while, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer. The seeded
# test of the same cases runs in scripts/test.sh; this one looks further, guided by what the cases reach.
#
#   scripts/fuzz.sh [SECONDS] [LIBFUZZER OPTIONS...]      default 60 s; the corpus is kept in build/fuzz/corpus
#
# A case that breaks a reader stops it and is left as build/fuzz/crash-*; `build/fuzz/fuzz/readers_fuzzer FILE`
# runs it again.
set -euo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$PAVORET_ROOT"
seconds="${1:-60}"
[ "$#" -gt 0 ] && shift

# clang and its libFuzzer runtime are Debian's; only this script needs them.
PAVORET_PACKAGES+=(clang libclang-rt-14-dev)
pavoret_install_packages
if [ ! -f build/fuzz/CMakeCache.txt ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build build/fuzz -j "$(pavoret_jobs)" --target readers_fuzzer
mkdir -p build/fuzz/corpus
cd build/fuzz
exec fuzz/readers_fuzzer -max_total_time="$seconds" -max_len=256 "$@" corpus
