#!/usr/bin/env bash
# Installs what is missing, builds Pavoret and starts it under Wine with the simulated sensor runtime.
#
#   scripts/run.sh [--separate-writers] [--seconds N] [--replay FOLDER] [--osc HOST:PORT]
#
# PAVORET_SIMULATION may name a scenario file for the simulated runtime (README.md); --replay FOLDER writes one
# whose sensor replays the run recorded in FOLDER (a Linux or a Windows path), over and over. Without a display
# the program runs inside Xvfb, and screenshots of its windows as the X server shows them are written to a folder
# that the script names (build/windows/screenshots/DATE-TIME: the console, each sensor window, the whole display);
# --seconds N closes the program after N seconds (without it, the program runs until its console is closed or
# Ctrl-C). --osc HOST:PORT hands the program its option of that name: every tracked skeleton goes to HOST:PORT as
# OSC messages over UDP (README.md, "Skeletons live over OSC").
#
# Recordings: the program's C:\KinectData is the folder PAVORET_RECORDINGS names, or recordings/ in the checkout
# when it is not set, never a folder of the build tree, so that removing build/ keeps every recording. The script
# says where it is when it starts. It runs the program in a Wine prefix of its own (build/windows/run/wineprefix),
# apart from the tests' prefix, so that the tests' runs never land among the recordings.
set -uo pipefail

# shellcheck source=lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# shellcheck source=wine-env.sh
source "$PAVORET_ROOT/scripts/wine-env.sh"
cd "$PAVORET_ROOT" || exit 1

program=pavoret
seconds=""
replay=""
arguments=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --separate-writers) program=pavoret-separate-writers ;;
    --seconds) seconds="${2:-}"; shift ;;
    --replay) replay="${2:-}"; shift ;;
    --osc)
      if [ -z "${2:-}" ]; then
        echo "$0: --osc needs HOST:PORT" >&2
        exit 2
      fi
      arguments+=(--osc "$2")
      shift
      ;;
    *) echo "usage: $0 [--separate-writers] [--seconds N] [--replay FOLDER] [--osc HOST:PORT]" >&2; exit 2 ;;
  esac
  shift
done

pavoret_install_packages || exit 1
if [ ! -f build/windows/CMakeCache.txt ]; then
  cmake --preset windows >/dev/null || exit 1
fi
# The exporter too, for the runs recorded here (README.md, "Exporting a run").
cmake --build build/windows -j "$(pavoret_jobs)" --target "$program" pavoret-driver pavoret-export || exit 1

headless=""
[ -z "${DISPLAY:-}" ] && headless=1
pavoret_wine_env "$PAVORET_ROOT/build/windows/run" || exit 1
pavoret_wine_up || exit 1

recordings="${PAVORET_RECORDINGS:-$PAVORET_ROOT/recordings}"
if ! mkdir -p "$recordings" || ! recordings="$(cd "$recordings" && pwd)"; then
  pavoret_log "cannot make the recordings folder $recordings (PAVORET_RECORDINGS)"
  exit 1
fi
kinectData="$WINEPREFIX/drive_c/KinectData"
if [ -d "$kinectData" ] && [ ! -L "$kinectData" ]; then
  # A folder of the prefix itself, from before recordings had a folder of their own: left as it is, and used.
  pavoret_log "recordings (C:\\KinectData): $kinectData (a folder of the prefix; move it to $recordings to keep it)"
else
  ln -sfn "$recordings" "$kinectData" || exit 1
  pavoret_log "recordings (C:\\KinectData): $recordings"
fi
earlier="$PAVORET_ROOT/build/windows/wineprefix/drive_c/KinectData"
if [ -d "$earlier" ] && [ -n "$(ls -A "$earlier" 2>/dev/null)" ]; then
  pavoret_log "earlier recordings, and the tests' runs, are in $earlier"
fi

exe="build/windows/app/$program.exe"
driver="build/windows/tools/pavoret-driver.exe"
if [ -n "$replay" ]; then
  case "$replay" in
    [A-Za-z]:\\*|[A-Za-z]:/*) folder="$replay" ;;
    *)
      if [ ! -d "$replay" ]; then
        pavoret_log "--replay: $replay is not a folder"
        exit 2
      fi
      folder="$("$PAVORET_WINE" winepath -w "$(realpath "$replay")" 2>/dev/null)"
      ;;
  esac
  PAVORET_SIMULATION="$PAVORET_ROOT/build/windows/replay-scenario.txt"
  printf 'sensor replay replay="%s" loop=yes\n' "$folder" >"$PAVORET_SIMULATION"
fi
if [ -n "${PAVORET_SIMULATION:-}" ]; then
  PAVORET_SIMULATION="$("$PAVORET_WINE" winepath -w "$(realpath "$PAVORET_SIMULATION")" 2>/dev/null)"
  export PAVORET_SIMULATION
fi
"$PAVORET_WINE" "$exe" "${arguments[@]}" &
pid=$!

if [ -n "$headless" ]; then
  # What a person would see: the X server's picture of the display, and of each window cut from it.
  shots="$PAVORET_ROOT/build/windows/screenshots/$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$shots"
  "$PAVORET_WINE" "$driver" wait "Kinect Window" 60000 >/dev/null 2>&1
  # Let the views' frame-rate badges count a couple of seconds of frames.
  sleep 2
  for caption in "Pavoret - Console" "Kinect Window"; do
    name="$(echo "$caption" | tr -c 'A-Za-z0-9\n' '-' | tr -s '-')"
    "$PAVORET_WINE" "$driver" screenshot "$caption" "$("$PAVORET_WINE" winepath -w "$shots/$name.png")" \
      >/dev/null 2>&1
  done
  "$PAVORET_WINE" "$driver" screenshot --xdisplay "$("$PAVORET_WINE" winepath -w "$shots/display.png")" >/dev/null 2>&1
  pavoret_log "screenshots from the X display: $shots"
fi

if [ -n "$seconds" ]; then
  sleep "$seconds"
  for caption in "Pavoret - Console" "Kinect Window"; do
    "$PAVORET_WINE" "$driver" close "$caption" >/dev/null 2>&1
  done
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
fi
wait "$pid"
rc=$?
pavoret_log "Pavoret ended with exit code $rc"
exit "$rc"
