#!/usr/bin/python3
"""The depth export written with numpy and Pillow, as a researcher would write it by hand: each raw depth frame of a
run into a 16-bit greyscale PNG of millimetres (depth/NNNNNN.png) and a binary little-endian PLY point cloud in
metres (cloud/NNNNNN.ply), with the same projection and rounding as pavoret-export, so the two can be timed side by
side.

    export_numpy.py RUN_FOLDER OUT_FOLDER
"""
import os
import sys

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 640, 480
FRAME_BYTES = WIDTH * HEIGHT * 2
ANGLE = float(np.float32(0.003501))


def main(run, out):
    depth_folder = os.path.join(run, "Depth")
    os.makedirs(os.path.join(out, "depth"), exist_ok=True)
    os.makedirs(os.path.join(out, "cloud"), exist_ok=True)
    rows, columns = np.mgrid[0:HEIGHT, 0:WIDTH]
    column_factor = (columns - 320) * 0.5 * ANGLE
    row_factor = (rows - 240) * 0.5 * -ANGLE
    frame = 0
    k = 0
    while os.path.exists(os.path.join(depth_folder, "Depth_Raw_%d.binary" % k)):
        data = np.fromfile(os.path.join(depth_folder, "Depth_Raw_%d.binary" % k), dtype="<u2")
        for start in range(0, data.size - WIDTH * HEIGHT + 1, WIDTH * HEIGHT):
            frame += 1
            mm = data[start:start + WIDTH * HEIGHT].reshape(HEIGHT, WIDTH)
            Image.fromarray(mm).save(os.path.join(out, "depth", "%06d.png" % frame))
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
        k += 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
