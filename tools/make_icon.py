#!/usr/bin/python3
"""Generate resources/icon.ico, the installer's window icon.

One 256 x 256 image, 32-bit RGBA, stored as PNG inside an ICO container with
a single directory entry (width and height bytes 0 mean 256).

The picture is drawn here: a blue planet bearing a bright letter O, an
amber ring tilted across it, and two four-pointed stars.  Edges are
anti-aliased from signed distances, so no supersampling is needed.
Pillow (Debian's python3-pil) encodes the PNG, with the same bytes on every
run; the ICO container around it is the six-byte header and one directory
entry, written here.
"""

import io
import math
import os
import struct

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "icon.ico")
SIZE = 256


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def cover(d):
    """Coverage of a pixel whose centre lies at signed distance d (pixels,
    negative inside) from an edge."""
    return clamp(0.5 - d)


def over(dst, src):
    """Porter-Duff 'over' for straight (non-premultiplied) RGBA floats."""
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    oa = sa + da * (1.0 - sa)
    if oa <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    k = da * (1.0 - sa)
    return ((sr * sa + dr * k) / oa, (sg * sa + dg * k) / oa,
            (sb * sa + db * k) / oa, oa)


CX, CY = 128.0, 132.0
PLANET_R = 84.0
TILT = math.radians(-20.0)
RING_A, RING_B = 122.0, 34.0      # ring ellipse half-axes
RING_W = 9.0                      # ring band half-width (in ellipse units)


def ring_distance(x, y):
    """Approximate signed distance to the ring band, and whether the point
    lies on the front (lower) half of the ring."""
    dx, dy = x - CX, y - CY
    c, s = math.cos(TILT), math.sin(TILT)
    u = dx * c + dy * s
    v = -dx * s + dy * c
    # Normalised radius of the ellipse through the point.
    q = math.sqrt((u / RING_A) ** 2 + (v / RING_B) ** 2)
    if q == 0.0:
        return 1e9, False
    # Gradient length turns the level-set difference into pixels.
    gu, gv = u / (RING_A ** 2 * q), v / (RING_B ** 2 * q)
    g = math.sqrt(gu * gu + gv * gv) or 1e-9
    d_centre = (q - 1.0) / g
    return abs(d_centre) - RING_W / 2.0 * (1.0 + 0.6 * abs(v) / RING_B), v > 0


def star(x, y, sx, sy, r):
    """A four-pointed sparkle: bright where |dx|*|dy| is small near the
    centre."""
    dx, dy = abs(x - sx), abs(y - sy)
    if dx > r or dy > r:
        return 0.0
    arms = max(clamp(1.0 - dx / r) * clamp(1.0 - dy / (r * 0.12)),
               clamp(1.0 - dy / r) * clamp(1.0 - dx / (r * 0.12)))
    core = clamp(1.0 - math.hypot(dx, dy) / (r * 0.25))
    return clamp(max(arms, core))


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    out = (0.0, 0.0, 0.0, 0.0)
    ring_d, front = ring_distance(x, y)
    ring_alpha = cover(ring_d)
    ring_col = (1.0, 0.72, 0.28)

    # Ring half behind the planet.
    if ring_alpha > 0 and not front:
        out = over(out, ring_col + (ring_alpha * 0.85,))

    # Planet: radial shading lit from the upper left.
    dp = math.hypot(x - CX, y - CY) - PLANET_R
    pa = cover(dp)
    if pa > 0:
        lx, ly = (x - (CX - 30)) / PLANET_R, (y - (CY - 34)) / PLANET_R
        light = clamp(1.0 - 0.55 * math.hypot(lx, ly))
        r = 0.06 + 0.20 * light
        g = 0.18 + 0.42 * light
        b = 0.42 + 0.50 * light
        # Faint cloud bands.
        band = 0.5 + 0.5 * math.sin((y - CY) * 0.16 + math.sin(x * 0.05) * 1.4)
        r, g, b = r + 0.05 * band, g + 0.06 * band, b + 0.05 * band
        out = over(out, (clamp(r), clamp(g), clamp(b), pa))
        # The letter O on the planet's face.
        ro = math.hypot((x - CX) / 1.0, (y - CY) / 1.12)
        do = abs(ro - 44.0) - 11.0
        oa = cover(do) * pa
        if oa > 0:
            out = over(out, (0.96, 0.98, 1.0, oa))
        # Thin dark outline around the planet.
        rim = cover(abs(dp + 1.0) - 1.2)
        if rim > 0:
            out = over(out, (0.02, 0.05, 0.14, rim * 0.8))

    # Ring half in front of the planet.
    if ring_alpha > 0 and front:
        out = over(out, ring_col + (ring_alpha,))
        edge = cover(abs(ring_d + 1.0) - 0.8)
        if edge > 0:
            out = over(out, (0.55, 0.30, 0.05, edge * 0.6))

    # Sparkles.
    for sx, sy, sr in ((212.0, 40.0, 30.0), (44.0, 214.0, 18.0),
                       (34.0, 54.0, 10.0)):
        a = star(x, y, sx, sy, sr) ** 0.6
        if a > 0:
            out = over(out, (1.0, 0.97, 0.85, a))
    return out


def render():
    """The picture as a Pillow RGBA image."""
    data = bytearray()
    for py in range(SIZE):
        for px in range(SIZE):
            r, g, b, a = pixel(px, py)
            if a <= 0.0:
                data += b"\x00\x00\x00\x00"
                continue
            data += bytes((int(round(clamp(r) * 255)), int(round(clamp(g) * 255)),
                           int(round(clamp(b) * 255)), int(round(clamp(a) * 255))))
    return Image.frombytes("RGBA", (SIZE, SIZE), bytes(data))


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=9)
    return out.getvalue()


def ico(image):
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def check(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind, count) == (0, 1, 1)
    w, h, colors, res, planes, bits, size, offset = struct.unpack_from(
        "<BBBBHHII", data, 6)
    assert (w, h, colors, res, planes, bits) == (0, 0, 0, 0, 1, 32)
    assert offset == 22 and offset + size == len(data)
    image = data[offset:]
    assert image[:8] == b"\x89PNG\r\n\x1a\n"
    width, height, depth, ctype = struct.unpack_from(">IIBB", image, 16)
    assert (width, height, depth, ctype) == (SIZE, SIZE, 8, 6)
    # Decode the pixels again and make sure the picture is not empty.
    with Image.open(io.BytesIO(image)) as decoded:
        assert (decoded.format, decoded.size, decoded.mode) == ("PNG", (SIZE, SIZE), "RGBA")
        alpha = decoded.getchannel("A").histogram()
    opaque, clear = alpha[255], alpha[0]
    assert opaque > SIZE * SIZE // 5 and clear > SIZE * SIZE // 5
    return opaque, clear


def main():
    data = ico(png(render()))
    opaque, clear = check(data)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(data)
    print("icon.ico: %d bytes, 256x256 RGBA PNG (%d opaque, %d clear pixels)"
          % (len(data), opaque, clear))


if __name__ == "__main__":
    main()
