#!/usr/bin/env python3
"""Orbweave's signal chain against a NumPy peer, both in one run.

The scene of the receive-signal benchmarks (bench/signals_bench.cpp): three drive solenoids
along z, x and y with sines of 25, 24 and 26 kHz (20 A), one receive coil, 1000 Langevin
particles (a 10 x 10 x 10 cuboid 20 mm up), delay 1.

  1. The data set: Orbweave's run (Scene.dataset, particle by particle on the worker pool)
     against NumPy, vectorised over particles and samples as a researcher would write it:
     the particles' unit fields of every drive conductor and the receive coil's sensitivity
     taken from the engine (Scene.field with one conductor at 1 A), the currents from the
     sine formula, then per stretch of samples B = sum of unit field x current, |B|, the
     Langevin function 1/tanh(x) - 1/x and the projection on the sensitivity, summed over the
     particles.
  2. One "Fourier data" system-matrix column: Orbweave's run over a few voxels (time per
     voxel) against the same model for one particle and numpy.fft.fft.

Both sides are checked against each other (relative to the largest value) before their
times are compared. Prints NumPy's version and build (its BLAS), the times and the ratios.

  PYTHONPATH=build/release/python /usr/bin/python3 bench/peers/numpy_signal_chain.py \\
      [--samples 200000] [--repeat 3] [--chunk 2000]
"""

import argparse
import io
import math
import os
import sys
import time
from contextlib import redirect_stdout

import numpy as np
import orbweave as ow

DRIVES = [  # generator line, placement rotations rx, ry, sine "A f phi"
    ("Solenoid 32 60 10 0 4", 0, 0, "20 25000 0"),  # z
    ("Solenoid 32 50 10 0 4", 0, 90, "20 24000 0"),  # x
    ("Solenoid 32 40 10 0 4", 90, 0, "20 26000 0"),  # y
]
RECEIVE = "Solenoid 32 70 5 0 4"
DELAY = 1


def placement(tx=0.0, ty=0.0, tz=0.0, rx=0.0, ry=0.0, rz=0.0):
    return [tx, ty, tz, rx, ry, rz, 1.0, 1.0, 1.0]


def make_scene(ensemble_line):
    scene = ow.Scene()
    drives = [scene.add_conductor(line, current=cur, placement=placement(rx=rx, ry=ry))
              for line, rx, ry, cur in DRIVES]
    rx = scene.add_conductor(RECEIVE, receive=True, mode=0, model=2)
    ens = scene.add_ensemble(ensemble_line, placement=placement(tz=20))
    return scene, drives, rx, ens


def unit_fields(scene, conductors, points):
    """The field of each conductor alone at 1 A (µT per A) at the points, (c, n, 3). A
    receive coil carries no current, so it is made a plain conductor for its own field
    (the receive coil's field per ampere is its sensitivity)."""
    receiving = [(c, c.data_mode, c.model) for c in conductors if c.receive]
    for c, _, _ in receiving:
        c.set_receive(False)
    out = []
    for i, c in enumerate(conductors):
        for j, other in enumerate(conductors):
            other.set_current(1.0 if i == j else 0.0)
        out.append(np.array(scene.field(points, sample=None, gradients=False)))
    for c in conductors:
        c.set_current(0.0)
    for c, mode, model in receiving:
        c.set_receive(True, mode=mode, model=model)
    return np.stack(out)


def numpy_dataset(U, S, currents, b, alpha, chunk):
    """sum over particles of b L(alpha |B|) (B/|B| . S), B = sum_c U[c] I_c[n]:
    U (c, p, 3) unit fields, S (p, 3) sensitivities, currents (c, n)."""
    n_total = currents.shape[1]
    out = np.empty(n_total)
    for n0 in range(0, n_total, chunk):
        I = currents[:, n0:n0 + chunk]                     # (c, m)
        B = np.einsum("cpk,cm->pmk", U, I)                 # (p, m, 3)
        m = np.linalg.norm(B, axis=2)                      # (p, m)
        x = alpha * m
        with np.errstate(divide="ignore", invalid="ignore"):
            L = np.where(x > 1e-9, 1.0 / np.tanh(x) - 1.0 / x, 0.0)
            proj = np.einsum("pmk,pk->pm", B, S) / m
        proj = np.where(m > 0, proj, 0.0)
        out[n0:n0 + chunk] = (b * L * proj).sum(axis=0)
    return out


def sine_currents(sr, n_total, delay):
    s = np.arange(n_total, dtype=np.float64) - delay
    rows = []
    for _, _, _, cur in DRIVES:
        a, f, phi = (float(w) for w in cur.split())
        rows.append(a * np.sin(2 * np.pi / sr * s * f + phi * np.pi / 180))
    return np.array(rows)


def best_of(repeat, fn):
    """The least wall time and the least processor time (every thread of this process) of
    `repeat` calls, and the last call's value."""
    wall, cpu, value = math.inf, math.inf, None
    for _ in range(repeat):
        t0, c0 = time.perf_counter(), time.process_time()
        value = fn()
        wall = min(wall, time.perf_counter() - t0)
        cpu = min(cpu, time.process_time() - c0)
    return wall, cpu, value


def numpy_build():
    text = io.StringIO()
    with redirect_stdout(text):
        np.show_config()
    blas = [line.strip() for line in text.getvalue().splitlines()
            if "libraries" in line or "name" in line]
    return f"NumPy {np.__version__} ({', '.join(blas[:4]) or 'no BLAS information'})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--samples", type=int, default=200000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--chunk", type=int, default=2000, help="samples per NumPy stretch")
    ap.add_argument("--voxels", type=int, default=48, help="voxels of the Orbweave column run")
    args = ap.parse_args()
    N = args.samples

    print(numpy_build())
    print(f"orbweave {ow.__version__}, field kernel {ow.field_kernel()}, "
          f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.2f}")

    # --- 1. The data set --------------------------------------------------------------------
    scene, drives, rx, ens = make_scene("CUBOID 10 10 10 1 1 1")
    sr = scene.sampling_rate
    P = len(ens)
    t_ow, c_ow, series_ow = best_of(args.repeat, lambda: np.array(
        scene.dataset(rx, samples=N, delay=DELAY)))
    pos = np.array(ens.positions)
    U = unit_fields(scene, drives + [rx], pos)
    S = U[-1]
    for c, (_, _, _, cur) in zip(drives, DRIVES):
        c.set_current(cur)
    alpha = 3.033157e-10 * ens.radius ** 3 * ens.msat / ens.temperature
    b = ens.msat * ens.concentration
    currents = sine_currents(sr, N + DELAY, DELAY)
    t_np, c_np, full = best_of(args.repeat, lambda: numpy_dataset(U[:-1], S, currents, b, alpha,
                                                             args.chunk))
    series_np = full[DELAY:]
    err = np.max(np.abs(series_np - series_ow)) / np.max(np.abs(series_ow))
    items = P * (N + DELAY)
    print(f"data set: {P} particles x {N + DELAY} samples, sampling rate {sr}")
    print(f"  orbweave  {t_ow:8.3f} s wall {items / t_ow / 1e6:8.1f} M/s | "
          f"{c_ow:8.3f} s processor {items / c_ow / 1e6:8.1f} M/s")
    print(f"  numpy     {t_np:8.3f} s wall {items / t_np / 1e6:8.1f} M/s | "
          f"{c_np:8.3f} s processor {items / c_np / 1e6:8.1f} M/s")
    print(f"  ratio     {t_np / t_ow:8.1f} wall, {c_np / c_ow:.1f} processor time "
          f"(largest difference {err:.1e} of the peak)")

    # --- 2. One "Fourier data" column -------------------------------------------------------
    scene2, drives2, rx2, ens2 = make_scene(f"CUBOID {args.voxels} 1 1 1 1 1")
    V = len(ens2)
    t_ow2, c_ow2, M = best_of(args.repeat, lambda: np.array(
        scene2.system_matrix(rx2, kind="Fourier data", samples=N, delay=DELAY)))
    pos2 = np.array(ens2.positions)[:1]
    U2 = unit_fields(scene2, drives2 + [rx2], pos2)
    alpha2 = 3.033157e-10 * ens2.radius ** 3 * ens2.msat / ens2.temperature
    b2 = ens2.msat * ens2.concentration

    def numpy_column():
        series = numpy_dataset(U2[:-1], U2[-1], currents, b2, alpha2, args.chunk)[DELAY:]
        return np.fft.fft(series)

    t_np2, c_np2, col = best_of(args.repeat, numpy_column)
    err2 = np.max(np.abs(col - M[:, 0])) / np.max(np.abs(M[:, 0]))
    per_voxel, cpu_voxel = t_ow2 / V, c_ow2 / V
    print(f"Fourier data column: {N} samples ({V} voxels in the Orbweave run, the matrix "
          f"returned as a NumPy array included)")
    print(f"  orbweave  {per_voxel * 1e3:8.2f} ms wall per voxel | "
          f"{cpu_voxel * 1e3:8.2f} ms processor")
    print(f"  numpy     {t_np2 * 1e3:8.2f} ms wall per column | {c_np2 * 1e3:8.2f} ms processor")
    print(f"  ratio     {t_np2 / per_voxel:8.1f} wall, {c_np2 / cpu_voxel:.1f} processor time "
          f"(largest difference {err2:.1e} of the peak)")
    ok = err < 1e-9 and err2 < 1e-9
    if not ok:
        print("the two sides do not agree", file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
