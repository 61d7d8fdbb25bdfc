#!/usr/bin/env bash
# Reads the tree's links and includes and checks how its layers meet:
#  - the runtime contract (pavoret_runtime, runtime/*) reaches neither the simulated runtime nor the recorded files'
#    formats, by link or by include;
#  - each program chooses its runtime in one place: the entry points (app/Main.cpp, and export/ExportMain.cpp for the
#    exporter's depth-to-colour mapping) are the only program sources that include the simulated runtime, and in the
#    Windows tree only programs link it, no library;
#  - the simulated sensor (runtime/simulated/SimulatedSensor.*) includes none of its frame sources and names none.
# The links are CMake's own graph of both trees (configured without tests in a scratch folder). Exit status 0 when
# every check holds; otherwise each broken rule is printed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  printf 'check-layers: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Link edges "from to" of one tree.
links() {
  local name="$1"
  shift
  if ! cmake -S "$root" -B "$scratch/$name" -G Ninja -DPAVORET_BUILD_TESTS=OFF "$@" \
    --graphviz="$scratch/$name.dot" >"$scratch/$name.log" 2>&1; then
    fail "the $name tree cannot be configured (see below)"
    cat "$scratch/$name.log" >&2
    return 1
  fi
  sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$scratch/$name.dot" >"$scratch/$name.edges"
  [ -s "$scratch/$name.edges" ] || fail "no links read from the $name tree's graph"
  # The program's entry points: executables are drawn as eggs.
  sed -n 's|^ *"node[0-9]*" \[ label = "\([^"]*\)", shape = egg \];$|\1|p' "$scratch/$name.dot" >"$scratch/$name.programs"
}

# Every target that `from` reaches through links, one a line.
reaches() {
  local edges="$1" from="$2"
  awk -v from="$from" '
    { out[$1] = out[$1] " " $2 }
    END {
      queue[0] = from; seen[from] = 1; n = 1
      for (i = 0; i < n; ++i) {
        count = split(out[queue[i]], next_targets, " ")
        for (j = 1; j <= count; ++j) {
          t = next_targets[j]
          if (!(t in seen)) { seen[t] = 1; queue[n++] = t; print t }
        }
      }
    }' "$edges"
}

for tree in native windows; do
  if [ "$tree" = windows ]; then
    links windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" || continue
  else
    links native || continue
  fi
  edges="$scratch/$tree.edges"
  grep -q '^pavoret_runtime ' "$edges" || fail "$tree tree: pavoret_runtime links nothing that was read"
  for forbidden in pavoret_simulated pavoret_formats pavoret_json; do
    if reaches "$edges" pavoret_runtime | grep -qx "$forbidden"; then
      fail "$tree tree: the runtime contract (pavoret_runtime) reaches $forbidden"
    fi
  done
  while read -r from to; do
    [ "$to" = pavoret_simulated ] || continue
    grep -qx "$from" "$scratch/$tree.programs" || fail "$tree tree: the library $from links the simulated runtime"
  done <"$edges"
done
grep -q '^pavoret pavoret_simulated$' "$scratch/windows.edges" 2>/dev/null ||
  fail "windows tree: pavoret.exe does not link the simulated runtime it runs with"

cd "$root" || exit 1
# Includes of the contract.
while IFS= read -r line; do
  fail "the runtime contract includes what lies above it: $line"
done < <(find runtime -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 grep -nE '#include +"(runtime/simulated|runtime/testing|formats)/')
# Includes of the simulated runtime in the program's sources.
while IFS= read -r line; do
  case "$line" in
    app/Main.cpp:* | export/ExportMain.cpp:*) ;;
    *) fail "only the program's entry point chooses the runtime, yet: $line" ;;
  esac
done < <(find app ui sensorwindow streams panels recording platform formats export tools -type f \
  \( -name '*.h' -o -name '*.cpp' \) -not -path '*/tests/*' -print0 |
  xargs -0 grep -nE '#include +"runtime/simulated/')
grep -q '#include "runtime/simulated/SimulatedRuntime.h"' app/Main.cpp ||
  fail "app/Main.cpp does not choose the simulated runtime"
# The simulated sensor and its sources.
sensor=(runtime/simulated/SimulatedSensor.h runtime/simulated/SimulatedSensor.cpp)
while IFS= read -r line; do
  fail "the simulated sensor includes one of its sources' own headers: $line"
done < <(grep -nE '#include +"runtime/simulated/(SceneSource|ReplaySource|Replay|ReplayClock|Scene|Render|Skeleton|SceneSound)\.h"' "${sensor[@]}")
while IFS= read -r line; do
  fail "the simulated sensor names a source of its own: $line"
done < <(grep -niE 'replay|scene' "${sensor[@]}")

if [ "$failures" -gt 0 ]; then
  printf 'check-layers: %d rule(s) broken\n' "$failures" >&2
  exit 1
fi
echo "check-layers: the contract stands alone, app/Main.cpp chooses the runtime, the simulated sensor knows no source"
