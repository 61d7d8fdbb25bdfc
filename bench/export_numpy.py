#!/usr/bin/python3
"""The export written with numpy and Pillow, as a researcher would write it by hand and make it fast: a pool of one
process per core this process may run on, each converting whole frames, with Pillow's PNG writer at zlib level 1 (the
level pavoret-export uses). Depth: each raw depth frame of a run into a 16-bit greyscale PNG of millimetres
(depth/NNNNNN.png) and a binary little-endian PLY point cloud in metres (cloud/NNNNNN.ply), with the same projection
and rounding as pavoret-export. Colour: each colour bitmap into an 8-bit RGB PNG (color/NNNNNN.png).

    export_numpy.py RUN_FOLDER OUT_FOLDER --depth --cloud
    export_numpy.py RUN_FOLDER OUT_FOLDER --color
"""
import multiprocessing
import os
import re
import sys

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 640, 480
FRAME_VALUES = WIDTH * HEIGHT
ANGLE = float(np.float32(0.003501))
COMPRESSION = 1
BITMAP_HEADERS = 54

rows, columns = np.mgrid[0:HEIGHT, 0:WIDTH]
column_factor = (columns - 320) * 0.5 * ANGLE
row_factor = (rows - 240) * 0.5 * -ANGLE


def depth_jobs(run):
    """(raw file, frame's place in it, frame number) of every whole raw depth frame, in the run's order."""
    folder = os.path.join(run, "Depth")
    jobs = []
    k = 0
    while os.path.exists(os.path.join(folder, "Depth_Raw_%d.binary" % k)):
        path = os.path.join(folder, "Depth_Raw_%d.binary" % k)
        for place in range(os.path.getsize(path) // (FRAME_VALUES * 2)):
            jobs.append((path, place, len(jobs) + 1))
        k += 1
    return jobs


def color_jobs(run):
    folder = os.path.join(run, "Color")
    numbers = sorted(int(m.group(1)) for m in (re.fullmatch(r"(\d+)_Color\.bmp", n) for n in os.listdir(folder)) if m)
    return [(os.path.join(folder, "%d_Color.bmp" % n), 0, position + 1) for position, n in enumerate(numbers)]


def export_depth(job, out, cloud):
    path, place, frame = job
    mm = np.fromfile(path, dtype="<u2", count=FRAME_VALUES, offset=place * FRAME_VALUES * 2).reshape(HEIGHT, WIDTH)
    Image.fromarray(mm).save(os.path.join(out, "depth", "%06d.png" % frame), compress_level=COMPRESSION)
    if not cloud:
        return
    seen = mm != 0
    z = (mm[seen] / 1000.0).astype(np.float32)
    x = (column_factor[seen] * z).astype(np.float32)
    y = (row_factor[seen] * z).astype(np.float32)
    points = np.empty((z.size, 3), dtype="<f4")
    points[:, 0], points[:, 1], points[:, 2] = x, y, z
    header = ("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
              "property float z\nend_header\n" % z.size).encode()
    with open(os.path.join(out, "cloud", "%06d.ply" % frame), "wb") as ply:
        ply.write(header)
        ply.write(points.tobytes())


def export_color(job, out):
    path, _, frame = job
    data = np.fromfile(path, dtype=np.uint8)
    width = int.from_bytes(data[18:22].tobytes(), "little", signed=True)
    height = -int.from_bytes(data[22:26].tobytes(), "little", signed=True)
    bgra = data[BITMAP_HEADERS:BITMAP_HEADERS + width * height * 4].reshape(height, width, 4)
    Image.fromarray(np.ascontiguousarray(bgra[:, :, 2::-1])).save(os.path.join(out, "color", "%06d.png" % frame),
                                                                 compress_level=COMPRESSION)


def work(task):
    kind, job, out, cloud = task
    if kind == "depth":
        export_depth(job, out, cloud)
    else:
        export_color(job, out)


def main(run, out, kinds):
    tasks = []
    if "--depth" in kinds:
        os.makedirs(os.path.join(out, "depth"), exist_ok=True)
        if "--cloud" in kinds:
            os.makedirs(os.path.join(out, "cloud"), exist_ok=True)
        tasks += [("depth", job, out, "--cloud" in kinds) for job in depth_jobs(run)]
    if "--color" in kinds:
        os.makedirs(os.path.join(out, "color"), exist_ok=True)
        tasks += [("color", job, out, False) for job in color_jobs(run)]
    with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
        pool.map(work, tasks, chunksize=4)


if __name__ == "__main__":
    if len(sys.argv) < 4 or any(k not in ("--depth", "--cloud", "--color") for k in sys.argv[3:]):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
