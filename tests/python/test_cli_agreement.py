"""The module and orbweave-cli run the same engine operations: the same project gives the
same numbers."""

import re

import numpy as np
import pytest

import orbweave
from conftest import EXAMPLES


def read_sm(path):
    """A .sm file: int32 rows, int32 columns, then the rows of doubles (little-endian)."""
    raw = path.read_bytes()
    rows, cols = np.frombuffer(raw[:8], dtype="<i4")
    return np.frombuffer(raw[8:], dtype="<f8").reshape(rows, cols)


def test_data_set_of_a_project(cli, tmp_path):
    project = EXAMPLES / "ffp_scanner.orb5"
    cli("dataset", str(project), "--coil", "4", "--out", str(tmp_path), "--name", "rx")
    expected = np.fromfile(tmp_path / "rx.dbl", dtype="<f8")
    scene = orbweave.Scene.load(str(project))
    series = scene.dataset(4)
    assert len(expected) == scene.data_size == 16320
    np.testing.assert_array_equal(series, expected)


def test_system_matrix_of_a_project(cli, tmp_path):
    project = EXAMPLES / "mdf" / "grid.orb5"
    settings = "FTSM 3 3 1 100"
    cli("sm", str(project), "--coil", "4", "--settings", settings, "--out", str(tmp_path))
    expected = read_sm(tmp_path / "FTSM.sm")
    matrix = orbweave.Scene.load(str(project)).system_matrix(4, settings=settings)
    assert matrix.shape == (expected.shape[0] // 2, expected.shape[1])
    np.testing.assert_array_equal(matrix.real, expected[0::2])
    np.testing.assert_array_equal(matrix.imag, expected[1::2])


def test_fourier_data_of_a_project(cli, tmp_path):
    project = EXAMPLES / "mdf" / "grid.orb5"
    cli("sm", str(project), "--coil", "4", "--kind", "Fourier data", "--out", str(tmp_path))
    scene = orbweave.Scene.load(str(project))
    fourier = scene.system_matrix(4, kind="Fourier data")
    assert fourier.shape == (scene.data_size, 9)
    for voxel in range(fourier.shape[1]):
        values = np.fromfile(tmp_path / f"cdata{voxel:05d}.dbl", dtype="<f8")
        np.testing.assert_array_equal(fourier[:, voxel], values[0::2] + 1j * values[1::2])


def cli_numbers(text):
    """The numbers of the command line's output (decimal comma) in their order."""
    return [float(w.replace(",", ".")) for w in re.findall(r"-?\d+(?:,\d+)?(?:E[-+]?\d+)?", text)]


def test_field_and_gradients_at_a_point(cli):
    lines = ["Solenoid 64 20 10 0 2", "SaddleCoil 32 80 45 120 6 1 0"]
    currents = [2.0, -1.5]
    at = [1.0, 2.0, 3.0]
    out = cli("field", "--conductor", lines[0], "--conductor", lines[1],
              "--current", "2 -1,5", "--at", "1 2 3")
    scene = orbweave.Scene()
    for line, amps in zip(lines, currents):
        scene.add_conductor(line, current=amps)
    B, G = scene.field([at])
    # "B: |B| µT", "Bx: … | Gx: … T/m", "By: …", "Bz: …", every number to 0.000.
    printed = cli_numbers(out)
    ours = [np.linalg.norm(B[0]), B[0, 0], G[0, 0], B[0, 1], G[0, 1], B[0, 2], G[0, 2]]
    assert np.abs(B).max() > 1  # large enough for three decimals to mean something
    np.testing.assert_allclose(ours, printed, rtol=0, atol=5e-4 + 1e-12)


@pytest.mark.parametrize("formula, args", [
    ("10*sin(2*pi*x*25000/SR)", ["1", "1", "1", "1000000"]),
    ("2^3^2", ["0", "0", "0", "1"]),
    ("x*-1+y%3", ["4,5", "7", "0", "1"]),
    ("sqrt(x+1)*ln(y+1)+z", ["2", "3", "-0,25", "1"]),
])
def test_evaluate(cli, formula, args):
    expected = cli_numbers(cli("eval", formula, *args))[0]
    x, y, z, sr = (float(a.replace(",", ".")) for a in args)
    assert orbweave.evaluate(formula, x, y, z, int(sr)) == pytest.approx(expected, rel=1e-14)


def test_electrics_of_a_coil(cli):
    line = "Solenoid 256 10 20 0 1"
    out = cli("electrics", "--conductor", line, "--diameter", "0,3")
    coil = orbweave.Scene().add_conductor(line)
    # "wire length [mm]: 0.######", "<R> Ohm" and "self [0]: <L> µH" to 0.000.
    wire = cli_numbers(re.search(r"wire length \[mm\]: (.*)", out).group(1))[0]
    ohm = cli_numbers(re.search(r"([-\d,E]+) Ohm", out).group(1))[0]
    self_inductance = cli_numbers(re.search(r"self \[0\]: (.*)", out).group(1))[-1]
    assert coil.length() == pytest.approx(wire, abs=5e-7)
    assert coil.resistance(0.3) == pytest.approx(ohm, abs=5e-4)
    assert coil.inductance() == pytest.approx(self_inductance, abs=5e-4)
    assert self_inductance > 1


def test_main_job_writes_what_the_command_line_writes(cli, tmp_path):
    """Scene.run and `orbweave-cli run` are one job: the same files, the same data and
    spectra to the byte, the same report but for the lines that name the folder or time."""
    project = EXAMPLES / "ffp_scanner.orb5"
    by_cli, by_module = tmp_path / "cli", tmp_path / "module"
    cli("run", str(project), "--out", str(by_cli))
    report = orbweave.Scene.load(str(project)).run(str(by_module))

    assert sorted(p.name for p in by_cli.iterdir()) == sorted(p.name for p in by_module.iterdir())
    for name in ["receive_x.dbl", "spectrum_receive_x.csv", "slice_0_centre_xz.png"]:
        assert (by_cli / name).read_bytes() == (by_module / name).read_bytes(), name
    written = (by_module / "report.txt").read_text().splitlines()
    assert written == report

    def comparable(lines):
        return [l for l in lines if str(tmp_path) not in l and "time" not in l
                and not l.startswith(("load:", "total:"))
                and not l.startswith("slice [")]
    assert comparable(report) == comparable((by_cli / "report.txt").read_text().splitlines())
    assert any(l.startswith("  data set: ") for l in report)
