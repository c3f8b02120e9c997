#!/usr/bin/env python3
"""Writes examples/phantom.stl: a closed ellipsoid (semi-axes 10, 6 and 4 mm) made of
440 triangles, wound counter-clockwise seen from outside, as an ASCII STL file.

    python3 examples/make_phantom_stl.py [OUT.stl]
"""
import math
import sys

A, B, C = 10.0, 6.0, 4.0  # semi-axes in mm along x, y, z
STACKS, SLICES = 12, 20   # rings from pole to pole, segments around


def point(i, j):
    """Corner j of ring i; ring 0 and ring STACKS are the poles."""
    if i == 0:
        return (0.0, 0.0, C)
    if i == STACKS:
        return (0.0, 0.0, -C)
    theta = math.pi * i / STACKS
    phi = 2 * math.pi * (j % SLICES) / SLICES
    return (A * math.sin(theta) * math.cos(phi), B * math.sin(theta) * math.sin(phi),
            C * math.cos(theta))


def normal(a, b, c):
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n)


def triangles():
    for i in range(STACKS):
        for j in range(SLICES):
            p00, p01 = point(i, j), point(i, j + 1)
            p10, p11 = point(i + 1, j), point(i + 1, j + 1)
            if i > 0:
                yield (p00, p10, p01)
            if i < STACKS - 1:
                yield (p01, p10, p11)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "examples/phantom.stl"
    fmt = lambda p: " ".join("%.6f" % (x + 0.0) for x in p)
    lines = ["solid phantom"]
    count = 0
    for a, b, c in triangles():
        lines.append("  facet normal " + fmt(normal(a, b, c)))
        lines.append("    outer loop")
        for p in (a, b, c):
            lines.append("      vertex " + fmt(p))
        lines.append("    endloop")
        lines.append("  endfacet")
        count += 1
    lines.append("endsolid phantom")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d triangles" % (out, count))


if __name__ == "__main__":
    main()
