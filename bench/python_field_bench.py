"""scene.field timed three ways on the same conductor and points: through the Python
module, from C++ (the same evaluation, python/field_points_timing.cpp), and against a
vectorised NumPy Biot–Savart (bench/numpy_biot_savart.py).

    PYTHONPATH=build/release/python python3 bench/python_field_bench.py \\
        [--cpp build/release/orbweave_field_points_timing] [--axis 100] [--numpy-points 4096]

The conductor is "Solenoid 1000 20 20 0 2" (20000 elements); the points are the grid
x, y, z = -30 + 0,6 i, i < axis (axis³ points, 1e6 by default), x fastest, as the C++
program builds them. NumPy (two ways of writing it) is timed on the first --numpy-points of
them (it would need minutes for the whole grid) and so is the module, side by side. Prints wall times (best and
median of --repeat, the module and the C++ program taking turns), element-point pairs
per second, and the least processor time of all the process's threads, which a busy
machine disturbs less than the wall time.
"""

import argparse
import pathlib
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import orbweave  # noqa: E402
from numpy_biot_savart import biot_savart, biot_savart_cross  # noqa: E402

LINE = "Solenoid 1000 20 20 0 2"


def grid(axis):
    i = np.arange(axis, dtype=np.float64)
    c = -30.0 + 0.6 * i
    z, y, x = np.meshgrid(c, c, c, indexing="ij")
    return np.column_stack([x.ravel(), y.ravel(), z.ravel()])


def timed(work, repeat):
    """The least wall time and the least processor time of `repeat` runs, and the result."""
    seconds, cpu = [], []
    result = None
    for _ in range(repeat):
        cpu_start, start = time.process_time(), time.perf_counter()
        result = work()
        seconds.append(time.perf_counter() - start)
        cpu.append(time.process_time() - cpu_start)
    return min(seconds), min(cpu), result


def main():
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpp", default=str(here / "build/release/orbweave_field_points_timing"))
    parser.add_argument("--axis", type=int, default=100)
    parser.add_argument("--numpy-points", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    scene = orbweave.Scene()
    coil = scene.add_conductor(LINE)
    elements = len(coil)
    points = grid(args.axis)
    n = len(points)
    print(f"kernel {orbweave.field_kernel()}, {elements} elements, {n} points")

    # The module and the C++ program take turns, so that a change of the machine's load
    # during the run falls on both alike.
    module, cpp, module_cpu, cpp_cpu = [], [], [], []
    for _ in range(args.repeat):
        cpu_start, start = time.process_time(), time.perf_counter()
        B = scene.field(points, gradients=False)
        module.append(time.perf_counter() - start)
        module_cpu.append(time.process_time() - cpu_start)
        out = subprocess.run([args.cpp, LINE, str(args.axis), "1"], capture_output=True,
                             text=True, check=True).stdout
        values = dict(line.split(": ") for line in out.strip().splitlines())
        cpp.append(float(values["best"]))
        cpp_cpu.append(float(values["cpu best"]))
        check = float(values["check"])
        assert abs(B[n // 2, 2] - check) <= 1e-12 * max(1.0, abs(check)), (B[n // 2, 2], check)
        del B
    for name, seconds, cpu in (("module  scene.field  ", module, module_cpu),
                               ("C++     FieldAtPoints", cpp, cpp_cpu)):
        seconds = sorted(seconds)
        print(f"{name} best {seconds[0]:8.3f} s  median {seconds[len(seconds) // 2]:8.3f} s  "
              f"{elements * n / seconds[0] / 1e9:6.3f} G pairs/s  processor time {min(cpu):8.3f} s")
    print(f"module / C++: best {min(module) / min(cpp):.3f}, "
          f"median {sorted(module)[len(module) // 2] / sorted(cpp)[len(cpp) // 2]:.3f}, "
          f"processor time {min(module_cpu) / min(cpp_cpu):.3f}")

    m = min(args.numpy_points, n)
    subset = np.ascontiguousarray(points[:m])
    e = coil.elements
    obest, ocpu, ours = timed(lambda: scene.field(subset, gradients=False), args.repeat)
    pairs = elements * m
    print(f"{m} points: module {obest:.4f} s ({pairs / obest / 1e9:.3f} G pairs/s), "
          f"processor time {ocpu:.4f} s")
    for name, numpy_field in (("NumPy, matrix-vector", biot_savart),
                              ("NumPy, np.cross", biot_savart_cross)):
        nbest, ncpu, reference = timed(
            lambda: numpy_field(e.start, e.direction, subset, coil.current, scene.min_distance), 1)
        error = np.abs(ours - reference).max() / np.abs(reference).max()
        print(f"{m} points: {name} {nbest:.3f} s ({pairs / nbest / 1e6:.1f} M pairs/s), "
              f"processor time {ncpu:.3f} s; the module {nbest / obest:.0f} times faster "
              f"({ncpu / ocpu:.0f} times per processor second); largest difference "
              f"{error:.1e} of max |B|")

if __name__ == "__main__":
    main()
