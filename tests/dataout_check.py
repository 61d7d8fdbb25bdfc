#!/usr/bin/python3
"""Reads what `pavoret-export --c3d --trc --bvh --video` made of a recorded run with tools of its own and compares it
with the recorded files: skeleton.c3d with a C3D reader written here from the format's description, skeleton.trc
with pandas, color.avi with ffprobe and ffmpeg's decoder, the BVH files with Blender's own importer where Blender is
installed (it is skipped, with a message, elsewhere).

    dataout_check.py RUN_FOLDER EXPORT_FOLDER

Exit status 0 when everything holds; each failure is printed.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys

run, out = sys.argv[1], sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL: " + text, flush=True)
    return condition


# --- the recorded skeleton frames, as recording/README.md reads them
skel = os.path.join(run, "Skel")
pos = open(os.path.join(skel, "Joint_Position.binary"), "rb").read()
ts = open(os.path.join(skel, "liTimeStamp.binary"), "rb").read()
count = min(len(pos) // 1920, len(ts) // 40)
recorded = []
for k in range(count):
    _, number, _, _, stamp = struct.unpack_from("<qQqQq", ts, k * 40)
    slots = []
    for s in range(6):
        slots.append([struct.unpack_from("<4f", pos, k * 1920 + s * 320 + j * 16) for j in range(20)])
    recorded.append((number, stamp, slots))
check(count > 0, "the run has skeleton frames")
numbers = [r[0] for r in recorded]
steps = numbers[-1] - numbers[0] + 1
tracked = sorted({s for r in recorded for s in range(6) if any(j[3] > 0 for j in r[2][s])})
check(len(tracked) > 0, "someone is tracked in the run")
NAMES = ["HipCenter", "Spine", "ShoulderCenter", "Head", "ShoulderLeft", "ElbowLeft", "WristLeft", "HandLeft",
         "ShoulderRight", "ElbowRight", "WristRight", "HandRight", "HipLeft", "KneeLeft", "AnkleLeft", "FootLeft",
         "HipRight", "KneeRight", "AnkleRight", "FootRight"]
labels = ["P%d_%s" % (s + 1, n) for s in tracked for n in NAMES]
duration = (recorded[-1][1] - recorded[0][1]) / 1000.0
rate = (steps - 1) / duration if duration > 0 else 30.0


def expected_points(step):
    """The recorded points of a frame step (from 0) in millimetres, right-handed; None where not measured."""
    number = numbers[0] + step
    frame = next((r for r in recorded if r[0] == number), None)
    points = []
    for s in tracked:
        for j in range(20):
            if frame is None or frame[2][s][j][3] == 0:
                points.append(None)
            else:
                x, y, z, _ = frame[2][s][j]
                points.append((-x * 1000.0, y * 1000.0, z * 1000.0))
    return points


# --- C3D, read from the format's description: a header block, a parameter section of groups and parameters, then
# the frames of points (floats when POINT:SCALE is negative), each X, Y, Z and a residual (negative: invalid).
data = open(os.path.join(out, "skeleton.c3d"), "rb").read()
parameter_block, key = data[0], data[1]
check(key == 0x50, "C3D: the header's key is 0x50")
points, analog, first, last = struct.unpack_from("<HHHH", data, 2)
scale, = struct.unpack_from("<f", data, 12)
data_start, = struct.unpack_from("<H", data, 16)
header_rate, = struct.unpack_from("<f", data, 20)
section = (parameter_block - 1) * 512
check(data[section + 3] == 84, "C3D: Intel (PC) layout")
groups, parameters, at = {}, {}, section + 4
while True:
    length = abs(struct.unpack_from("<b", data, at)[0])
    if length == 0:
        break
    gid = struct.unpack_from("<b", data, at + 1)[0]
    name = data[at + 2:at + 2 + length].decode("ascii")
    offset_at = at + 2 + length
    step, = struct.unpack_from("<H", data, offset_at)
    if gid < 0:
        groups[-gid] = name
    else:
        q = offset_at + 2
        kind = struct.unpack_from("<b", data, q)[0]
        dims = list(data[q + 2:q + 2 + data[q + 1]])
        q += 2 + len(dims)
        n = 1
        for d in dims:
            n *= d
        parameters[(gid, name)] = (kind, dims, data[q:q + n * abs(kind)])
    if step == 0:
        break
    at = offset_at + step
named = {groups[g] + ":" + n: v for (g, n), v in parameters.items()}


def texts(value):
    kind, dims, raw = value
    width = dims[0]
    return [raw[i:i + width].decode("ascii").rstrip() for i in range(0, len(raw), width)]


check(scale < 0, "C3D: float point data")
check(analog == 0, "C3D: no analog data")
check(abs(header_rate - rate) < 0.5 and abs(struct.unpack("<f", named["POINT:RATE"][2])[0] - header_rate) < 1e-6,
      "C3D: POINT:RATE %.3f is the recorded rate %.3f" % (header_rate, rate))
check(texts(named["POINT:UNITS"]) == ["mm"], "C3D: POINT:UNITS is mm")
check(texts(named["POINT:LABELS"]) == labels, "C3D: a labelled point per tracked person and joint")
check(points == len(labels) and first == 1 and last == steps,
      "C3D: %d points in frames %d to %d (expected %d in 1 to %d)" % (points, first, last, len(labels), steps))
worst = 0.0
at = (data_start - 1) * 512
for step in range(last - first + 1):
    expected = expected_points(step)
    for p in range(points):
        x, y, z, residual = struct.unpack_from("<4f", data, at)
        at += 16
        if expected[p] is None:
            check(residual < 0, "C3D: step %d point %s is invalid" % (step, labels[p]))
        elif check(residual >= 0, "C3D: step %d point %s is valid" % (step, labels[p])):
            worst = max(worst, max(abs(a - b) for a, b in zip((x, y, z), expected[p])))
check(worst <= 1.0, "C3D: points within 1 mm of the recorded joints (worst %.4f mm)" % worst)
print("C3D: %d points, %d frames at %.2f a second, worst %.4f mm" % (points, last, header_rate, worst))

# --- TRC with pandas
import pandas as pd

trc_path = os.path.join(out, "skeleton.trc")
header = open(trc_path).read().split("\n")[:5]
markers = header[3].split("\t")[2::3]
trc = pd.read_csv(trc_path, sep="\t", skiprows=5, header=None)
check(markers == labels, "TRC: the markers are the tracked people's joints")
check(header[2].split("\t")[2] == str(steps) and len(trc) == steps, "TRC: %d frames" % steps)
check(abs(float(header[2].split("\t")[0]) - rate) < 0.5, "TRC: DataRate is the recorded rate")
worst = 0.0
for step in range(len(trc)):
    row = trc.iloc[step].tolist()
    expected = expected_points(step)
    for p, e in enumerate(expected):
        got = row[2 + 3 * p:5 + 3 * p]
        if e is None:
            check(all(math.isnan(v) for v in got), "TRC: step %d marker %s is missing" % (step, labels[p]))
        else:
            worst = max(worst, max(abs(a - b) for a, b in zip(got, e)))
check(worst <= 1.0, "TRC: markers within 1 mm of the recorded joints (worst %.4f mm)" % worst)
print("TRC: %d markers, %d frames, worst %.4f mm" % (len(markers), len(trc), worst))

# --- the video with ffprobe and ffmpeg
summary = json.load(open(os.path.join(out, "export.json")))
video = os.path.join(out, "color.avi")
probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", video],
                                  check=True, capture_output=True, text=True).stdout)["streams"][0]
color_index = [l.split(",") for l in open(os.path.join(run, "Color", "Color_Index.csv")).read().splitlines()[1:] if l]
stream = [l for l in color_index if l[8] != "background"]
repeated = sum(g["missing"] for g in summary["kinds"]["video"]["repeated"])
check(probe["width"] == 640 and probe["height"] == 480, "video: 640 x 480")
check(int(probe["nb_read_frames"]) == len(stream) + repeated,
      "video: %s frames for %d colour frames and %d repeated" % (probe["nb_read_frames"], len(stream), repeated))
num, den = (int(v) for v in probe["r_frame_rate"].split("/"))
check(abs(num / den - summary["kinds"]["video"]["rate"]) < 1e-6, "video: at the recorded rate")


def psnr(frame_index, bitmap):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vf", "select=eq(n\\,%d)" % frame_index, "-vframes", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    bmp = open(os.path.join(run, "Color", bitmap), "rb").read()[54:]
    total = 0
    for i in range(640 * 480):
        for c in range(3):
            d = raw[3 * i + c] - bmp[4 * i + 2 - c]
            total += d * d
    mse = total / (640 * 480 * 3)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


middle = len(stream) // 2
if repeated == 0:
    value = psnr(middle, stream[middle][0])
    check(value >= 30, "video: frame %d matches %s at %.1f dB" % (middle, stream[middle][0], value))
    print("video: %s frames, %s, frame %d at %.1f dB" % (probe["nb_read_frames"], probe["r_frame_rate"], middle, value))

# --- the BVH files in Blender, where it is installed
bvh = summary["kinds"]["bvh"]
check(len(bvh["files"]) == len(tracked), "BVH: one file per tracked person")
blender = shutil.which("blender")
if not blender:
    print("SKIPPED: blender is not installed, so the BVH files were not imported (apt-get install blender)")
else:
    for entry in bvh["files"]:
        # Debian's Blender 3.4 runs on Python 3.11, which refuses the open mode "rU" that its BVH importer asks
        # for; the importer runs with that mode read as "r" (what "U" always meant).
        script = ("import bpy, builtins\n"
                  "_open = builtins.open\n"
                  "builtins.open = lambda f, m='r', *a, **k: _open(f, m.replace('U', ''), *a, **k)\n"
                  "bpy.ops.import_anim.bvh(filepath=%r, update_scene_fps=True, update_scene_duration=True)\n"
                  "s, o = bpy.context.scene, bpy.context.object\n"
                  "first, last = o.animation_data.action.frame_range\n"
                  "print('BLENDER', round(last - first) + 1, s.render.fps / s.render.fps_base, len(o.data.bones))\n"
                  ) % os.path.join(out, entry["file"])
        result = subprocess.run([blender, "-b", "--factory-startup", "--python-expr", script], capture_output=True,
                                text=True, timeout=600)
        line = next((l for l in result.stdout.splitlines() if l.startswith("BLENDER")), "")
        if check(line, "BVH: Blender imports %s (%s)" % (entry["file"], result.stderr[-400:])):
            frames, fps, bones = line.split()[1:]
            check(int(frames) == steps, "BVH: %s has %s frames in Blender (expected %d)" % (entry["file"], frames, steps))
            check(abs(float(fps) - rate) < 0.5, "BVH: %s plays at %s a second in Blender" % (entry["file"], fps))
            check(int(bones) == 20, "BVH: %s has 20 bones in Blender" % entry["file"])
            print("BVH: Blender imported %s: %s frames at %s a second, %s bones" % (entry["file"], frames, fps, bones))

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
