"""The Biot–Savart sum of straight current elements written with NumPy, vectorised over
elements and over blocks of points: what a researcher would write in a notebook, and the
reference the Python module's field is measured and tested against.

The elements are given by their start points and segment vectors (mm); the field at P
(µT for lengths in mm and currents in A, µ0/4π = 1e-7 T·m/A) is

    B(P) = 100 · I · Σ dir × r / |r|³,   r = start − P,

over the elements whose start lies farther than `min_distance` from P, which is the
engine's convention (r from the point to the element).

A block of points makes (block × elements) arrays of r / |r|³; the cross products with
the element vectors are then six matrix-vector products. Blocks of some 64 points keep
those arrays in the cache: four times faster than blocks of a thousand, or than np.cross
over (block, elements, 3) arrays.
"""

import numpy as np


def biot_savart(start, direction, points, current=1.0, min_distance=0.001, block=64):
    """B in µT at `points` ((n, 3), mm) of elements `start`, `direction` ((m, 3), mm)
    carrying `current` A."""
    start = np.asarray(start, dtype=np.float64)
    direction = np.asarray(direction, dtype=np.float64)
    sx, sy, sz = (np.ascontiguousarray(start[:, k]) for k in range(3))
    dx, dy, dz = (np.ascontiguousarray(direction[:, k]) for k in range(3))
    points = np.atleast_2d(np.asarray(points, dtype=np.float64))
    out = np.empty_like(points)
    for first in range(0, len(points), block):
        p = points[first:first + block]
        rx = sx - p[:, 0:1]
        ry = sy - p[:, 1:2]
        rz = sz - p[:, 2:3]
        d2 = rx * rx + ry * ry + rz * rz
        far = d2 > min_distance * min_distance
        k = np.zeros_like(d2)
        np.divide(1.0, d2 * np.sqrt(d2), out=k, where=far)
        rx *= k
        ry *= k
        rz *= k
        out[first:first + block, 0] = rz @ dy - ry @ dz
        out[first:first + block, 1] = rx @ dz - rz @ dx
        out[first:first + block, 2] = ry @ dx - rx @ dy
    return 100.0 * current * out


def biot_savart_cross(start, direction, points, current=1.0, min_distance=0.001, block=64):
    """The same sum written the first way that comes to mind: (block, elements, 3) arrays
    and np.cross. Same values; the benchmark shows what the rearrangement above gains."""
    start = np.asarray(start, dtype=np.float64)
    direction = np.asarray(direction, dtype=np.float64)
    points = np.atleast_2d(np.asarray(points, dtype=np.float64))
    out = np.empty_like(points)
    for first in range(0, len(points), block):
        r = start[None, :, :] - points[first:first + block, None, :]
        d2 = np.einsum("bmk,bmk->bm", r, r)
        with np.errstate(divide="ignore"):
            k = np.where(d2 > min_distance * min_distance, d2 ** -1.5, 0.0)
        out[first:first + block] = np.einsum("bmk,bm->bk", np.cross(direction[None], r), k)
    return 100.0 * current * out
