"""What the tests of the Python module share: the checkout's folders, the command-line
program to compare with, the NumPy reference field and a small scanner."""

import os
import pathlib
import subprocess
import sys

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = CHECKOUT / "examples"

sys.path.insert(0, str(CHECKOUT / "bench"))

import orbweave  # noqa: E402  (the module from PYTHONPATH, build/<preset>/python)


@pytest.fixture(scope="session")
def cli():
    """Runs orbweave-cli (ORBWEAVE_CLI, which CTest sets) with the given arguments and
    returns its standard output; a failure ends the test with its standard error."""
    program = os.environ.get("ORBWEAVE_CLI")
    if not program:
        pytest.skip("ORBWEAVE_CLI names no orbweave-cli program")

    def run(*args):
        done = subprocess.run([program, "--quiet", *args], capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run


@pytest.fixture
def make_scanner():
    """Makes the command line's data-set example: a drive solenoid with a 25 kHz sine at
    1 MHz (bin 10 of 400 samples), a receive solenoid and 27 particles on a cube. Returns
    the scene and its receive coil."""

    def make(size=400, mode=0, model=0, amplitude="20"):
        scene = orbweave.Scene()
        scene.add_conductor("Solenoid 64 40 10 0 4",
                            current=amplitude + "*sin(2*pi*x*25000/SR)", waveform="formula")
        rx = scene.add_conductor("Solenoid 64 30 20 0 2", receive=True, mode=mode,
                                 model=model)
        scene.add_ensemble("Cuboid 3 3 3 1 1 1")
        scene.data_size = size
        return scene, rx

    return make
