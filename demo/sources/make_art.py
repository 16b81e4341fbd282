#!/usr/bin/env python3
"""Draws the demo's pictures and its model into a source folder that gamecore-tool then builds.

    make_art.py OUT_DIR

Everything is drawn from code (no image library needed): the world's terrain slices, the hero's
and the wolf's frames, the imp skeleton's atlas page, decorations, damage digits, HUD pieces, the
effect textures and a skinned crystal as glTF. The same run always writes the same bytes.
"""
import base64
import json
import math
import os
import struct
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else "art_out"

# The world: 2560 x 1024 pixels in slices of 128 (20 x 8), zone cells of 60 x 30 (43 x 35).
WORLD_W, WORLD_H, SLICE = 2560, 1024, 128
CELL_W, CELL_H = 60, 30
ZONES_X, ZONES_Y = -(-WORLD_W // CELL_W), -(-WORLD_H // CELL_H)
# The pond, in zone cells (world y up): blocked, drawn as water.
POND = (20, 13, 25, 24)   # x0, y0, x1, y1 inclusive


def png(path, width, height, pixel):
    """Writes an RGBA PNG; pixel(x, y) gives (r, g, b, a), y counted downwards."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def noise(x, y, seed=0):
    n = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n >> 16) & 0xFF


def in_pond(wx, wy):
    cx, cy = wx // CELL_W, wy // CELL_H
    x0, y0, x1, y1 = POND
    return x0 <= cx <= x1 and y0 <= cy <= y1


def world_pixel(wx, wy):
    """The ground at world pixel (wx, wy), y up: grass, a dirt road and the pond."""
    if in_pond(wx, wy):
        wave = 12 if (wx + 2 * wy) % 23 < 3 else 0
        return (40 + wave, 90 + wave, 170 + wave, 255)
    road = abs(wy - 300 - int(60 * math.sin(wx / 180.0))) < 26
    n = noise(wx // 4, wy // 4) % 24
    if road:
        return (150 + n, 120 + n, 80 + n // 2, 255)
    return (50 + n, 120 + n + (wx // 64 + wy // 64) % 2 * 6, 45 + n // 2, 255)


def slices():
    # The ground is drawn in blocks of 4 pixels: cheap to compute, and it reads as texture.
    for row in range(1, WORLD_H // SLICE + 1):
        for column in range(1, WORLD_W // SLICE + 1):
            x0, top = (column - 1) * SLICE, row * SLICE - 1
            blocks = {}
            def pixel(x, y):
                key = (x // 4, y // 4)
                if key not in blocks:
                    blocks[key] = world_pixel(x0 + key[0] * 4, top - key[1] * 4)
                return blocks[key]
            png(f"{OUT}/map/slices/{row:02d}{column:02d}.png", SLICE, SLICE, pixel)


def zone_rows():
    rows = []
    for y in range(ZONES_Y):
        rows.append("".join("0" if POND[0] <= x <= POND[2] and POND[1] <= y <= POND[3] else "1" for x in range(ZONES_X)))
    return rows


def figure(width, height, body, skin, frame, legs_swing):
    """A small standing figure: head, body, two legs; a light mark moves with the frame."""
    def pixel(x, y):
        if y < 8:
            return skin if width // 2 - 4 <= x <= width // 2 + 3 else (0, 0, 0, 0)
        if y < 20:
            if 11 <= y <= 12 and 3 + 2 * frame <= x <= 4 + 2 * frame:
                return (255, 255, 255, 255)
            return body if 3 <= x <= width - 4 else (0, 0, 0, 0)
        s = legs_swing
        if (5 + s <= x <= 7 + s) or (width - 8 - s <= x <= width - 6 - s):
            return (40, 30, 30, 255)
        return (0, 0, 0, 0)
    return pixel


def hero():
    for i, swing in enumerate([-2, 0, 2, 0]):
        png(f"{OUT}/hero/walk{i}.png", 18, 28, figure(18, 28, (40, 70, 220, 255), (255, 210, 160, 255), i, swing))
    for i in range(2):
        png(f"{OUT}/hero/idle{i}.png", 18, 28, figure(18, 28, (40, 70, 220, 255), (255, 210, 160, 255), i * 3, 0))


def wolf():
    for i in range(3):
        def pixel(x, y, i=i):
            leg = y >= 12 and ((x in (3 + i, 4 + i)) or (x in (17 - i, 18 - i)))
            if 4 <= y < 12 and 2 <= x <= 20:
                return (120, 120, 130, 255)
            if 0 <= y < 7 and 17 <= x <= 23:
                return (150, 150, 160, 255) if (x, y) != (21, 2) else (255, 40, 40, 255)
            return (70, 70, 80, 255) if leg else (0, 0, 0, 0)
        png(f"{OUT}/wolf/run{i}.png", 24, 16, pixel)


def imp_page():
    """The imp's atlas page (64 x 32): body red with a dark top, head green, arm purple."""
    def pixel(x, y):
        if x < 16:
            return (80, 0, 0, 255) if y < 4 else (220, 40, 30, 255)
        if x < 24 and y < 16:
            return (60, 220, 60, 255)
        if 32 <= x < 40 and y < 24:
            return (160, 60, 200, 255)
        return (0, 0, 0, 0)
    png(f"{OUT}/imp/page.png", 64, 32, pixel)


def decorations():
    def tree(x, y):
        if y >= 40:
            return (100, 60, 30, 255) if 13 <= x <= 18 else (0, 0, 0, 0)
        d = (x - 16) ** 2 + (y - 20) ** 2
        return (30 + noise(x, y) % 30, 100 + noise(y, x) % 40, 30, 255) if d < 19 * 19 else (0, 0, 0, 0)
    png(f"{OUT}/decor/tree.png", 32, 52, tree)
    for i, colour in enumerate([(230, 40, 40, 255), (250, 200, 40, 255), (230, 110, 30, 255)]):
        png(f"{OUT}/decor/flag{i}.png", 14, 30,
            lambda x, y, c=colour, i=i: (80, 50, 20, 255) if x < 2 else (c if y < 8 + (x + i) % 3 else (0, 0, 0, 0)))


# Seven-segment digits for the damage numbers: segments a..g.
DIGITS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digits():
    w, h, t = 12, 18, 3
    for n, segs in enumerate(DIGITS):
        def pixel(x, y, segs=segs):
            on = (("a" in segs and y < t) or ("d" in segs and y >= h - t) or ("g" in segs and h // 2 - 1 <= y <= h // 2 + 1)
                  or ("f" in segs and x < t and y < h // 2) or ("b" in segs and x >= w - t and y < h // 2)
                  or ("e" in segs and x < t and y >= h // 2) or ("c" in segs and x >= w - t and y >= h // 2))
            return (255, 230, 60, 255) if on else (0, 0, 0, 0)
        png(f"{OUT}/digits/dmg_{n}.png", w, h, pixel)


def hud():
    png(f"{OUT}/ui/bar_back.png", 24, 24, lambda x, y: (20, 20, 20, 220) if 2 <= x < 22 and 2 <= y < 22 else (200, 200, 200, 255))
    png(f"{OUT}/ui/bar_hp.png", 24, 24, lambda x, y: (200 + (y < 10) * 40, 40, 40, 255))
    png(f"{OUT}/ui/bar_mp.png", 24, 24, lambda x, y: (40, 80 + (y < 10) * 40, 220, 255))
    png(f"{OUT}/ui/button.png", 48, 48, lambda x, y: (120, 80, 40, 255) if 3 <= x < 45 and 3 <= y < 45 else (230, 200, 120, 255))
    png(f"{OUT}/ui/button_down.png", 48, 48, lambda x, y: (90, 60, 30, 255) if 3 <= x < 45 and 3 <= y < 45 else (250, 230, 150, 255))
    png(f"{OUT}/ui/chat_back.png", 24, 24, lambda x, y: (10, 10, 30, 170))
    # The settings screen: its panel, the check boxes with their tick and the radio rings with their dot.
    png(f"{OUT}/ui/panel.png", 48, 48, lambda x, y: (20, 28, 48, 235) if 3 <= x < 45 and 3 <= y < 45 else (150, 160, 210, 255))
    edge = lambda x, y, n: x < 3 or y < 3 or x >= n - 3 or y >= n - 3
    png(f"{OUT}/ui/box.png", 36, 36, lambda x, y: (230, 230, 230, 255) if edge(x, y, 36) else (30, 40, 60, 255))
    png(f"{OUT}/ui/tick.png", 22, 22, lambda x, y: (60, 210, 90, 255))
    ring = lambda x, y, r_out, r_in: r_in <= math.hypot(x - 17.5, y - 17.5) <= r_out
    png(f"{OUT}/ui/ring.png", 36, 36, lambda x, y: (230, 230, 230, 255) if ring(x, y, 17, 14) else (0, 0, 0, 0))
    png(f"{OUT}/ui/dot.png", 16, 16, lambda x, y: (255, 190, 40, 255) if math.hypot(x - 7.5, y - 7.5) <= 7 else (0, 0, 0, 0))


def effect_textures():
    def flare(x, y):
        d = math.hypot(x - 15.5, y - 15.5) / 16
        a = max(0.0, 1 - d) ** 1.5
        return (255, 255, 255, int(255 * a))
    png(f"{OUT}/effect/texture/flare.png", 32, 32, flare)
    png(f"{OUT}/effect/texture/trail.png", 16, 16, lambda x, y: (255, 255, 255, int(255 * (1 - abs(y - 7.5) / 8))))
    rows = [(120, 220, 255, 255), (180, 120, 255, 255), (80, 160, 255, 255), (255, 255, 255, 255)]
    png(f"{OUT}/effect/texture/crystal.png", 4, 4, lambda x, y: rows[y])


def crystal_gltf():
    """A two-bone crystal shard (a lower and an upper joint) whose top sways in "action"."""
    positions = [(-8, 0, 0), (8, 0, 0), (-12, 30, 0), (12, 30, 0), (-8, 60, 0), (8, 60, 0), (0, 80, 0)]
    uvs = [(0, 1), (1, 1), (0, 0.6), (1, 0.6), (0, 0.3), (1, 0.3), (0.5, 0)]
    weights = [(1, 0), (1, 0), (0.5, 0.5), (0.5, 0.5), (0, 1), (0, 1), (0, 1)]
    indices = [0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6]
    blob = bytearray()
    views = []
    def view(data):
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        blob.extend(data)
        while len(blob) % 4:
            blob.append(0)
    f = lambda values: struct.pack("<%df" % len(values), *values)
    view(f([c for p in positions for c in p]))
    view(f([c for uv in uvs for c in uv]))
    view(f([c for w in weights for c in (w[0], w[1], 0, 0)]))
    view(bytes([b for _ in positions for b in (0, 1, 0, 0)]))
    view(f([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] + [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -30, 0, 1]))
    view(f([0, 1, 2]))
    s = math.sin(math.radians(15)), math.cos(math.radians(15))
    view(f([0, 0, s[0], s[1], 0, 0, -s[0], s[1], 0, 0, s[0], s[1]]))
    view(struct.pack("<%dH" % len(indices), *indices))
    n = len(positions)
    doc = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 2]}],
        "nodes": [{"name": "base", "children": [1]}, {"name": "tip", "translation": [0, 30, 0]},
                  {"name": "crystal", "mesh": 0, "skin": 0}],
        "meshes": [{"name": "crystal", "primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1, "WEIGHTS_0": 2,
                                                                      "JOINTS_0": 3}, "indices": 7}]}],
        "skins": [{"joints": [0, 1], "inverseBindMatrices": 4}],
        "animations": [{"name": "action", "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                        "samplers": [{"input": 5, "output": 6, "interpolation": "LINEAR"}]}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode()}],
        "bufferViews": views,
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": n, "type": "VEC3", "min": [-12, 0, 0], "max": [12, 80, 0]},
            {"bufferView": 1, "componentType": 5126, "count": n, "type": "VEC2"},
            {"bufferView": 2, "componentType": 5126, "count": n, "type": "VEC4"},
            {"bufferView": 3, "componentType": 5121, "count": n, "type": "VEC4"},
            {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"},
            {"bufferView": 5, "componentType": 5126, "count": 3, "type": "SCALAR", "min": [0], "max": [2]},
            {"bufferView": 6, "componentType": 5126, "count": 3, "type": "VEC4"},
            {"bufferView": 7, "componentType": 5123, "count": len(indices), "type": "SCALAR"}],
    }
    os.makedirs(f"{OUT}/models", exist_ok=True)
    with open(f"{OUT}/models/crystal.gltf", "w") as out:
        json.dump(doc, out, separators=(",", ":"))


def world_description():
    """The map description: its zone grid follows the pond the slices show."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "map", "world.json")) as f:
        desc = json.load(f)
    desc["zones"] = {"zone": zone_rows()}
    with open(f"{OUT}/map/world.json", "w") as out:
        json.dump(desc, out, indent=1)


if __name__ == "__main__":
    slices()
    hero()
    wolf()
    imp_page()
    decorations()
    digits()
    hud()
    effect_textures()
    crystal_gltf()
    world_description()
