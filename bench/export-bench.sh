#!/usr/bin/env bash
# pavoret-export against the same depth conversion written with numpy and Pillow (bench/export_numpy.py), side by
# side in one run: 300 raw depth frames at 640 x 480 into 16-bit PNG pictures and PLY point clouds (target: at least
# twice as fast), and the skeleton table of a ten-minute run (target: under 2 s). The runs are written by the
# recorder itself (export_bench_fixture). Each command runs RUNS times (default 5), in turn, into a fresh folder;
# the medians of the wall-clock times are printed. Then both exports are checked to hold the same values. Beside
# them, each format's cost per frame: the skeleton CSV and the motion files (C3D, TRC, BVH) of the ten-minute run,
# and the colour run (300 bitmaps) as PNG pictures and as the video, without and with the skeleton overlay.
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
pavoret_log "writing the runs into $folder"
build/bench/bench/export_bench_fixture "$folder"

# seconds COMMAND...: runs it into a fresh "$folder/out" and prints its wall-clock seconds.
seconds() {
  rm -rf "$folder/out"
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v end="$EPOCHREALTIME" -v start="$start" 'BEGIN { printf "%.6f\n", end - start }' 
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a all one numpy skeleton c3d trc bvh png video overlay
for ((i = 0; i < runs; i++)); do
  c3d+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --c3d --quiet)")
  trc+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --trc --quiet)")
  bvh+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --bvh --quiet)")
  png+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --color --quiet)")
  video+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --video --quiet)")
  overlay+=("$(seconds "$exporter" "$folder/color-run" "$folder/out" --video --overlay --quiet)")
  all+=("$(seconds "$exporter" "$folder/depth-run" "$folder/out" --depth --cloud --quiet)")
  one+=("$(seconds "$exporter" "$folder/depth-run" "$folder/out" --depth --cloud --quiet --jobs 1)")
  numpy+=("$(seconds "$python" bench/export_numpy.py "$folder/depth-run" "$folder/out")")
  skeleton+=("$(seconds "$exporter" "$folder/skeleton-run" "$folder/out" --skeleton --quiet)")
done
m_all=$(printf '%s\n' "${all[@]}" | median)
m_one=$(printf '%s\n' "${one[@]}" | median)
m_numpy=$(printf '%s\n' "${numpy[@]}" | median)
m_skeleton=$(printf '%s\n' "${skeleton[@]}" | median)

echo "300 depth frames to 16-bit PNG and PLY, median of $runs runs ($(nproc) cores):"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
printf '  pavoret-export            %6.3f s   %s x as fast as numpy + Pillow\n' "$m_all" "$(ratio "$m_numpy" "$m_all")"
printf '  pavoret-export --jobs 1   %6.3f s   %s x as fast as numpy + Pillow\n' "$m_one" "$(ratio "$m_numpy" "$m_one")"
printf '  numpy + Pillow            %6.3f s\n' "$m_numpy"
printf 'skeleton.csv of a ten-minute run (18000 frames): %.3f s\n' "$m_skeleton"

# min/median/max of a list of seconds, and the median's cost per frame.
figures() {
  local name="$1" frames="$2"
  shift 2
  printf '%s\n' "$@" | sort -g | awk -v name="$name" -v frames="$frames" '
    { v[NR] = $1 }
    END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "  %-28s %7.3f / %7.3f / %7.3f s   %8.1f us a frame\n", name, v[1], m, v[NR], m / frames * 1e6
    }'
}
echo "cost per frame of each format (min / median / max of $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)):"
figures "skeleton.csv" 18000 "${skeleton[@]}"
figures "skeleton.c3d" 18000 "${c3d[@]}"
figures "skeleton.trc" 18000 "${trc[@]}"
figures "skeleton_P*.bvh" 18000 "${bvh[@]}"
figures "color/*.png" 300 "${png[@]}"
figures "color.avi" 300 "${video[@]}"
figures "color.avi --overlay" 300 "${overlay[@]}"

# The same values both ways: every depth picture's millimetres and every cloud's points.
rm -rf "$folder/out" "$folder/out-numpy"
"$exporter" "$folder/depth-run" "$folder/out" --depth --cloud --quiet
"$python" bench/export_numpy.py "$folder/depth-run" "$folder/out-numpy"
"$python" - "$folder/out" "$folder/out-numpy" <<'PYTHON'
import os, sys
import numpy as np
from PIL import Image
ours, theirs = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(os.path.join(theirs, "depth")))
assert names == sorted(os.listdir(os.path.join(ours, "depth"))), "different depth files"
for name in names:
    a = np.array(Image.open(os.path.join(ours, "depth", name)))
    b = np.array(Image.open(os.path.join(theirs, "depth", name)))
    assert a.shape == b.shape and (a == b).all(), "depth " + name
    cloud = name.replace(".png", ".ply")
    pa = open(os.path.join(ours, "cloud", cloud), "rb").read()
    pb = open(os.path.join(theirs, "cloud", cloud), "rb").read()
    assert pa[pa.index(b"end_header\n"):] == pb[pb.index(b"end_header\n"):], "cloud " + cloud
print("both exports hold the same millimetres and points (%d frames)" % len(names))
PYTHON
rm -rf "$folder/out" "$folder/out-numpy"
