#!/usr/bin/python3
"""An independent reckoning of the 3D brain view's placed layout in numpy
float32, for the C++ model's test to compare against.

Usage: brain_view_oracle.py COUNT
The graph is COUNT nodes; node i has kind i % 5 and weight (i % 7) * 0.4.
Prints one line per drawn node, "node i x y z size", then for each pair of
neighbouring drawn nodes "ctl i x y z", the control point of the arc from
node i to node i + 1, and last "pair a b x y z" for a few far-apart pairs.
"""
import sys

import numpy as np

f32 = np.float32
M32 = 0xFFFFFFFF


def hash32(x):
    x &= M32
    x ^= x >> 16
    x = (x * 2146121005) & M32
    x ^= x >> 15
    x = (x * 2221713035) & M32
    x ^= x >> 16
    return x


def unit(x):
    return f32(hash32(x)) / f32(4294967296.0)


def positions(count):
    n = min(count, 400)
    out = []
    for i in range(n):
        kind = i % 5
        weight = f32((i % 7) * 0.4)
        v = min((f32(i) + f32(0.5)) / f32(n), f32(1.0))
        radius = (f32(0.16) + f32(0.84) * np.sqrt(v)) * f32(2.65)
        s = (49407 - i * 1640531527) & M32
        a = unit(s - 7614)
        b = unit(s - 28434)
        c = unit(s)
        angle = (f32(0.85) * radius + f32(kind) * f32(1.2566371) + f32(i) * f32(2.3999631) * f32(0.015)
                 + (a - f32(0.5)) * f32(0.28))
        rest = f32(1.0) - v
        x = radius * np.cos(angle)
        z = radius * np.sin(angle)
        y = (c - f32(0.5)) * f32(0.16) * (rest * rest) + (f32(0.4) + f32(0.6) * rest) * (b - f32(0.5)) * f32(0.42)
        w = min(max(weight, f32(0.15)), f32(2.5))
        size = f32(0.022) + f32(0.048) * np.sqrt(w)
        out.append((np.array([x, y, z], dtype=f32), size))
    return out


def is_long(p0, p1):
    d = abs(np.arctan2(p1[2], p1[0]) - np.arctan2(p0[2], p0[0]))
    if d > f32(np.pi):
        d = f32(2.0 * np.pi) - d
    return d > f32(0.85)


def control_point(p0, p1):
    delta = p1 - p0
    length = np.sqrt(np.dot(delta, delta))
    m = (p0 + p1) * f32(0.5)
    far = is_long(p0, p1)
    d = np.array([0, 1, 0], dtype=f32) if length < f32(1e-6) else delta / length
    q = np.dot(m, d) * d - m
    ql = np.sqrt(np.dot(q, q))
    nrm = np.array([0, 1, 0], dtype=f32) if ql < f32(1e-6) else q / ql
    f, lo, hi = (f32(0.10), f32(0.05), f32(0.28)) if far else (f32(0.18), f32(0.08), f32(0.42))
    bend = min(hi, max(lo, f * length))
    c = m + bend * nrm
    c[1] -= f32(0.1) * min(abs(m[1]), f32(0.22))
    return c


def main():
    count = int(sys.argv[1])
    nodes = positions(count)
    for i, (p, size) in enumerate(nodes):
        print(f"node {i} {p[0]:.9g} {p[1]:.9g} {p[2]:.9g} {size:.9g}")
    for i in range(len(nodes) - 1):
        c = control_point(nodes[i][0], nodes[i + 1][0])
        print(f"ctl {i} {c[0]:.9g} {c[1]:.9g} {c[2]:.9g}")
    half = len(nodes) // 2
    for a, b in ((0, len(nodes) - 1), (1, half), (0, 0)):
        c = control_point(nodes[a][0], nodes[b][0])
        print(f"pair {a} {b} {c[0]:.9g} {c[1]:.9g} {c[2]:.9g}")


if __name__ == "__main__":
    main()
