#!/usr/bin/env bash
# pavoret-export against the same export written with numpy and Pillow (bench/export_numpy.py: a pool of one process
# per core, Pillow's PNG writer at the exporter's zlib level), side by side in one run, on every core the shell may
# use and pinned to two (taskset -c 0,1): 300 raw depth frames at 640 x 480 into 16-bit PNG pictures and PLY point
# clouds, and 300 colour bitmaps into RGB PNG pictures, as the simulated room draws them and with a camera's noise
# over them (target: at least twice as fast as the peer, files no larger); and the skeleton table of a ten-minute run (target: under 2 s). The runs are written by the recorder
# itself (export_bench_fixture). Each command runs RUNS times (default 5), the two programs in turn, each into a
# fresh folder; min/median/max of the wall-clock seconds are printed, with the load average before and after. Then
# both exports are checked to hold the same values, and their sizes are compared. Beside them, each format's cost
# per frame: the skeleton CSV and the motion files (C3D, TRC, BVH) of the ten-minute run, and the colour run as PNG
# pictures and as the video, without and with the skeleton overlay.
#
#   bench/export-bench.sh [RUNS]        folder: $PAVORET_BENCH_DIR, or build/bench/export-bench
set -euo pipefail

# shellcheck source=../scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$PAVORET_ROOT"
runs="${1:-5}"

# numpy and Pillow are Debian's; only this benchmark needs them.
PAVORET_PACKAGES+=(python3-numpy python3-pil)
pavoret_install_packages
pavoret_build bench >/dev/null

folder="${PAVORET_BENCH_DIR:-$PAVORET_ROOT/build/bench/export-bench}"
mkdir -p "$folder"
exporter="$PAVORET_ROOT/build/bench/export/pavoret-export"
python=/usr/bin/python3
peer="$PAVORET_ROOT/bench/export_numpy.py"
pavoret_log "writing the runs into $folder"
build/bench/bench/export_bench_fixture "$folder"

# seconds COMMAND...: runs it into a fresh "$folder/out" and prints its wall-clock seconds.
seconds() {
  rm -rf "$folder/out"
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v end="$EPOCHREALTIME" -v start="$start" 'BEGIN { printf "%.6f\n", end - start }'
}

# spread: min/median/max of the numbers on standard input.
spread() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f", v[1], m, v[NR] }'
}

# compare LABEL PIN OURS-ARGS -- PEER-ARGS: both commands RUNS times in turn under PIN (empty, or a taskset
# command), then one line: cores, min/median/max of each, and how many times as fast the export is (medians).
compare() {
  local label="$1" pin="$2"
  shift 2
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local a=() b=() i
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086
    a+=("$(seconds $pin "$exporter" "${ours[@]}")")
    # shellcheck disable=SC2086
    b+=("$(seconds $pin "$python" "$peer" "${theirs[@]}")")
  done
  local sa sb cores
  sa=$(printf '%s\n' "${a[@]}" | spread)
  sb=$(printf '%s\n' "${b[@]}" | spread)
  # shellcheck disable=SC2086
  cores=$($pin nproc)
  read -r a1 a2 a3 <<<"$sa"
  read -r b1 b2 b3 <<<"$sb"
  printf '%-34s %5s   %6.3f %6.3f %6.3f   %6.3f %6.3f %6.3f   %5.1f x\n' "$label" "$cores" "$a1" "$a2" "$a3" \
    "$b1" "$b2" "$b3" "$(awk -v x="$b2" -v y="$a2" 'BEGIN { print x / y }')"
}

depth=("$folder/depth-run" "$folder/out")
color=("$folder/color-run" "$folder/out")
noisy=("$folder/noisy-color-run" "$folder/out")
echo "load average before: $(uptime | sed 's/.*load average: //'), $(nproc) cores usable of $(nproc --all)"
echo "wall-clock seconds over $runs runs (min median max)   cores   pavoret-export         numpy + Pillow        export's speed"
for pin in "" "taskset -c 0,1"; do
  compare "300 depth frames to PNG and PLY" "$pin" "${depth[@]}" --depth --cloud --quiet -- "${depth[@]}" --depth --cloud
  compare "300 colour bitmaps to PNG" "$pin" "${color[@]}" --color --quiet -- "${color[@]}" --color
  compare "300 noisy colour bitmaps to PNG" "$pin" "${noisy[@]}" --color --quiet -- "${noisy[@]}" --color
done
declare -a skeleton c3d trc bvh png video overlay
for ((i = 0; i < runs; i++)); do
  c3d+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --c3d --quiet)")
  trc+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --trc --quiet)")
  bvh+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --bvh --quiet)")
  png+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --color --quiet)")
  video+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --video --quiet)")
  overlay+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --video --overlay --quiet)")
  skeleton+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --skeleton --quiet)")
done

# figures NAME FRAMES SECONDS...: min/median/max of the seconds, and the median's cost per frame.
figures() {
  local name="$1" frames="$2" low middle high
  shift 2
  read -r low middle high <<<"$(printf '%s\n' "$@" | spread)"
  awk -v name="$name" -v frames="$frames" -v a="$low" -v m="$middle" -v b="$high" \
    'BEGIN { printf "  %-28s %7.3f / %7.3f / %7.3f s   %8.1f us a frame\n", name, a, m, b, m / frames * 1e6 }'
}
echo "cost per frame of each format (min / median / max of $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)):"
figures "skeleton.csv" 18000 "${skeleton[@]}"
figures "skeleton.c3d" 18000 "${c3d[@]}"
figures "skeleton.trc" 18000 "${trc[@]}"
figures "skeleton_P*.bvh" 18000 "${bvh[@]}"
figures "color/*.png" 300 "${png[@]}"
figures "color.avi" 300 "${video[@]}"
figures "color.avi --overlay" 300 "${overlay[@]}"
echo "load average after: $(uptime | sed 's/.*load average: //')"

# The same values both ways, and the sizes of the files each wrote.
rm -rf "$folder/out" "$folder/out-numpy" "$folder/out-noisy" "$folder/out-noisy-numpy"
"$exporter" "$folder/depth-run" "$folder/out" --depth --cloud --quiet
"$exporter" "$folder/color-run" "$folder/out" --color --quiet
"$exporter" "$folder/noisy-color-run" "$folder/out-noisy" --color --quiet
"$python" "$peer" "$folder/depth-run" "$folder/out-numpy" --depth --cloud
"$python" "$peer" "$folder/color-run" "$folder/out-numpy" --color
"$python" "$peer" "$folder/noisy-color-run" "$folder/out-noisy-numpy" --color
"$python" - "$folder/out" "$folder/out-numpy" "$folder/out-noisy" "$folder/out-noisy-numpy" <<'PYTHON'
import os, sys
import numpy as np
from PIL import Image
ours, theirs, noisy_ours, noisy_theirs = sys.argv[1:5]
def size(root, kind):
    return sum(os.path.getsize(os.path.join(root, kind, n)) for n in os.listdir(os.path.join(root, kind)))
for label, kind, a_root, b_root in (("depth", "depth", ours, theirs), ("colour", "color", ours, theirs),
                                    ("noisy colour", "color", noisy_ours, noisy_theirs)):
    names = sorted(os.listdir(os.path.join(b_root, kind)))
    assert names == sorted(os.listdir(os.path.join(a_root, kind))), "different %s files" % label
    for name in names:
        a = np.array(Image.open(os.path.join(a_root, kind, name)))
        b = np.array(Image.open(os.path.join(b_root, kind, name)))
        assert a.shape == b.shape and (a == b).all(), label + " " + name
        if kind == "depth":
            cloud = name.replace(".png", ".ply")
            pa = open(os.path.join(a_root, "cloud", cloud), "rb").read()
            pb = open(os.path.join(b_root, "cloud", cloud), "rb").read()
            assert pa[pa.index(b"end_header\n"):] == pb[pb.index(b"end_header\n"):], "cloud " + cloud
    print("%-12s %d pictures, the same both ways: pavoret-export %.2f MB, numpy + Pillow %.2f MB (%.3f of it)"
          % (label, len(names), size(a_root, kind) / 1e6, size(b_root, kind) / 1e6,
             size(a_root, kind) / size(b_root, kind)))
print("cloud        the same points both ways: pavoret-export %.1f MB, numpy + Pillow %.1f MB"
      % (size(ours, "cloud") / 1e6, size(theirs, "cloud") / 1e6))
PYTHON
rm -rf "$folder/out" "$folder/out-numpy" "$folder/out-noisy" "$folder/out-noisy-numpy"
