#!/usr/bin/env python3
"""Draws the console's two pictures and writes them as 24-bit bitmaps beside this script:

  console-header.bmp  bitmap 131, the console's header: a sensor watching a walking figure, and the name
  sensor.bmp          bitmap 132, 99 x 32: the picture beside every sensor in the console's sensor list

Only the standard library is used; run it again after changing a drawing and commit the bitmaps."""

import math
import os
import struct

SUPERSAMPLE = 4


class Canvas:
    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.pixels = [list(background) for _ in range(width * height)]

    def paint(self, inside, colour, bounds):
        """Blends `colour` over the pixels by the share of their sub-samples for which inside(x, y) holds."""
        left, top, right, bottom = bounds
        for py in range(max(0, int(top) - 1), min(self.height, int(bottom) + 2)):
            for px in range(max(0, int(left) - 1), min(self.width, int(right) + 2)):
                hits = 0
                for sy in range(SUPERSAMPLE):
                    for sx in range(SUPERSAMPLE):
                        if inside(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE):
                            hits += 1
                if hits:
                    share = hits / (SUPERSAMPLE * SUPERSAMPLE)
                    pixel = self.pixels[py * self.width + px]
                    for i in range(3):
                        pixel[i] = pixel[i] * (1 - share) + colour[i] * share

    def line(self, a, b, thickness, colour):
        (ax, ay), (bx, by) = a, b
        radius = thickness / 2
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            cx, cy = ax + t * dx - x, ay + t * dy - y
            return cx * cx + cy * cy <= radius * radius

        self.paint(inside, colour, (min(ax, bx) - radius, min(ay, by) - radius, max(ax, bx) + radius,
                                    max(ay, by) + radius))

    def polyline(self, points, thickness, colour):
        for a, b in zip(points, points[1:]):
            self.line(a, b, thickness, colour)

    def disc(self, centre, radius, colour):
        cx, cy = centre
        self.paint(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius, colour,
                   (cx - radius, cy - radius, cx + radius, cy + radius))

    def rounded_bar(self, left, top, right, bottom, colour):
        radius = (bottom - top) / 2
        self.line((left + radius, top + radius), (right - radius, top + radius), 2 * radius, colour)

    def write_bmp(self, path):
        row_bytes = (self.width * 3 + 3) & ~3
        image_size = row_bytes * self.height
        with open(path, "wb") as out:
            out.write(b"BM" + struct.pack("<IHHI", 14 + 40 + image_size, 0, 0, 14 + 40))
            out.write(struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, image_size, 2835, 2835, 0,
                                  0))
            for y in reversed(range(self.height)):
                row = bytearray()
                for x in range(self.width):
                    r, g, b = (max(0, min(255, round(c))) for c in self.pixels[y * self.width + x])
                    row += bytes((b, g, r))
                out.write(row + b"\0" * (row_bytes - len(row)))


WHITE = (255, 255, 255)
BODY = (38, 41, 48)
LENS = (20, 22, 26)
LENS_RING = (92, 98, 110)
IR_RED = (196, 44, 44)
ACCENT = (0, 120, 200)
FIGURE = (60, 64, 72)


def draw_sensor(canvas, left, top, scale):
    """A depth sensor: a bar with an infrared projector, a colour camera and a depth camera, on a small stand."""
    def at(x, y):
        return (left + x * scale, top + y * scale)

    stand_x = 49
    canvas.line(at(stand_x, 17), at(stand_x, 26), 6 * scale, BODY)
    canvas.rounded_bar(*at(33, 26), *at(65, 30), BODY)
    canvas.rounded_bar(*at(3, 4), *at(95, 18), BODY)
    for x, ring in ((22, LENS_RING), (44, LENS_RING), (72, LENS_RING)):
        canvas.disc(at(x, 11), 4.2 * scale, ring)
        canvas.disc(at(x, 11), 3.0 * scale, LENS)
    canvas.disc(at(44, 11), 1.2 * scale, ACCENT)
    canvas.disc(at(86, 11), 1.3 * scale, IR_RED)


# Capital letters as strokes on a 4 x 6 grid.
def ellipse(cx, cy, rx, ry, steps=24):
    return [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
            for i in range(steps + 1)]


BOWL = [(0, 6), (0, 0), (3, 0), (4, 0.8), (4, 2.2), (3, 3), (0, 3)]
LETTERS = {
    "P": [BOWL],
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.8, 4), (3.2, 4)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "O": [ellipse(2, 3, 2, 3)],
    "R": [BOWL, [(2, 3), (4, 6)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
}


def draw_word(canvas, word, left, top, height, colour):
    unit = height / 6
    x = left
    for letter in word:
        for stroke in LETTERS[letter]:
            canvas.polyline([(x + px * unit, top + py * unit) for px, py in stroke], unit * 0.9, colour)
        x += 5.6 * unit


def draw_walker(canvas, left, top, scale):
    """A walking person mid-stride, with the joints a skeleton tracker would see."""
    def at(x, y):
        return (left + x * scale, top + y * scale)

    joints = {
        "head": (10, 3), "neck": (10, 8), "hip": (9, 20),
        "elbow_l": (5, 13), "hand_l": (3, 19), "elbow_r": (14, 13), "hand_r": (17, 17),
        "knee_l": (5, 27), "foot_l": (2, 34), "knee_r": (13, 27), "foot_r": (15, 34),
    }
    bones = [("neck", "hip"), ("neck", "elbow_l"), ("elbow_l", "hand_l"), ("neck", "elbow_r"),
             ("elbow_r", "hand_r"), ("hip", "knee_l"), ("knee_l", "foot_l"), ("hip", "knee_r"), ("knee_r", "foot_r")]
    for a, b in bones:
        canvas.line(at(*joints[a]), at(*joints[b]), 2.2 * scale, FIGURE)
    canvas.disc(at(*joints["head"]), 3.2 * scale, FIGURE)
    for name, point in joints.items():
        if name != "head":
            canvas.disc(at(*point), 1.3 * scale, ACCENT)


def main():
    here = os.path.dirname(os.path.abspath(__file__))

    sensor = Canvas(99, 32, WHITE)
    draw_sensor(sensor, 0, 0, 1.0)
    sensor.write_bmp(os.path.join(here, "sensor.bmp"))

    # 119 x 44 dialog units of the console's 8-point dialog font.
    header = Canvas(178, 72, WHITE)
    draw_sensor(header, 2, 4, 0.5)
    for radius in (9, 15, 21):
        arc = [(27 + radius * math.cos(a / 10), 13 + radius * math.sin(a / 10)) for a in range(2, 13)]
        header.polyline(arc, 1.2, ACCENT)
    draw_walker(header, 40, 20, 1.4)
    draw_word(header, "PAVORET", 76, 30, 15, BODY)
    header.line((76, 53), (172, 53), 2, ACCENT)
    header.write_bmp(os.path.join(here, "console-header.bmp"))


if __name__ == "__main__":
    main()
