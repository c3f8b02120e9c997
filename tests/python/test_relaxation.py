"""orbweave.relaxation_response: one particle's Fokker–Planck relaxation from Python, and
the example that compares the point-spread functions of relaxing particles."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest

import orbweave
from conftest import EXAMPLES

KB = 1.380649e-23


def tesla_for(xi, core_nm=25.0, msat=480.0, temperature=300.0):
    mu = msat * 1e3 * math.pi / 6 * (core_nm * 1e-9) ** 3
    return xi * KB * temperature / mu


@pytest.mark.parametrize("model", ["brownian", "neel"])
def test_a_constant_field_keeps_the_langevin_equilibrium(model):
    b_uT = tesla_for(2.0) * 1e6
    B = np.tile([0.0, b_uT * 0.6, b_uT * 0.8], (50, 1))
    m = orbweave.relaxation_response(B, 1e7, model, core_diameter_nm=25, degree=12)
    assert m.shape == (50, 3)
    langevin = 1 / math.tanh(2.0) - 1 / 2.0
    assert np.allclose(np.linalg.norm(m, axis=1), langevin, atol=1e-9)
    assert np.allclose(m[:, 1] / m[:, 2], 0.75)


def test_brownian_relaxes_with_tau_b_from_the_hydrodynamic_diameter():
    # Switched off after the equilibrium of sample 0: the moment decays as exp(-t/τ_B).
    eta, dh = 1e-3, 40.0
    tau = 3 * eta * math.pi / 6 * (dh * 1e-9) ** 3 / (KB * 300)
    sr = 2000 / tau
    B = np.zeros((1001, 3))
    B[0, 2] = tesla_for(1.0) * 1e6
    B[1, 2] = 0  # the field falls to 0 within the first sample interval
    m = orbweave.relaxation_response(B, sr, "brownian", core_diameter_nm=25,
                                     hydro_diameter_nm=dh, viscosity_Pa_s=eta)
    ratio = m[1000, 2] / m[500, 2]
    assert ratio == pytest.approx(math.exp(-500 / 2000), rel=1e-5)


def test_bad_arguments_are_refused():
    B = np.zeros((3, 3))
    with pytest.raises(orbweave.Error, match="is not \"brownian\" or \"neel\""):
        orbweave.relaxation_response(B, 1e6, "langevin", core_diameter_nm=25)
    with pytest.raises(orbweave.Error, match="damping must be a positive number"):
        orbweave.relaxation_response(B, 1e6, "neel", core_diameter_nm=25, damping=0)
    with pytest.raises(orbweave.Error, match="shape"):
        orbweave.relaxation_response(np.zeros((3, 2)), 1e6, "neel", core_diameter_nm=25)
    with pytest.raises(TypeError):
        orbweave.relaxation_response(B, 1e6, "neel")  # the core diameter has no default


def test_the_example_shows_relaxation_broadening_and_shifting_the_psf(tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, str(EXAMPLES / "python" / "relaxation_psf.py"),
                           str(tmp_path)], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    for name in ["relaxation_psf.png", "relaxation_loops.png"]:
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 5000, name
    rows = {}
    for line in done.stdout.splitlines():
        if ":" in line and not line.startswith("model"):
            name, values = line.split(":", 1)
            rows[name.split(",")[0]] = [float(v) for v in values.split(",")]
    peak_l, width_l, _ = rows["Langevin (equilibrium)"]
    peak_b, width_b, height_b = rows["Brownian"]
    peak_n, width_n, height_n = rows["Néel"]
    peak_k, _, _ = rows["Néel with a barrier"]
    assert abs(peak_l) < 0.2            # the equilibrium curve peaks at zero field
    assert peak_b > 2 and width_b > 1.5 * width_l and height_b < 0.8
    # τ_N0 ≈ 2,7 µs: broader, lower and shifted in the sweep direction as well
    assert peak_n > 1 and width_n > 1.15 * width_l and height_n < 0.9
    assert peak_k > 0.5                 # the barrier's switching comes late in the sweep


def test_an_ensemble_of_a_scene_relaxes_by_brownian_rotation(make_scanner, tmp_path):
    # The scanner's particles (20 nm cores) in a weak 25 kHz drive: with a hydrodynamic
    # diameter of 40 nm, τ_B = 3ηV_h/(k_B T) ≈ 22 µs and ωτ_B ≈ 3,4. The signal's fundamental
    # then lags the equilibrium one by Debye's atan(ωτ_B), and the relaxation damps the
    # harmonics more than the fundamental.
    scene, rx = make_scanner(size=400)
    ensemble = scene.ensembles[0]
    assert ensemble.relaxation["model"] == "off"
    plain = scene.dataset(rx)
    ensemble.set_relaxation("brownian", hydro_diameter_nm=40)
    assert ensemble.relaxation["model"] == "brownian"
    assert ensemble.relaxation["hydro_diameter_nm"] == 40
    relaxed = scene.dataset(rx)
    P, R = np.fft.rfft(plain), np.fft.rfft(relaxed)
    tau = 3 * 8.9e-4 * np.pi / 6 * 40e-9 ** 3 / (1.380649e-23 * 300)
    debye = np.arctan(2 * np.pi * 25e3 * tau)
    lag = np.angle(P[10]) - np.angle(R[10])
    assert abs(lag / debye - 1) < 0.05, (lag, debye)
    assert abs(R[30] / R[10]) < 0.5 * abs(P[30] / P[10])
    # A relaxing ensemble is written as version 25 and read back with its setting.
    path = tmp_path / "relaxing.orb5"
    scene.save(str(path))
    assert path.read_text().startswith("Version: 5.25")
    again = orbweave.Scene.load(str(path))
    assert again.ensembles[0].relaxation == ensemble.relaxation
    # A refused setting changes nothing; "off" gives the receive coil's own model back.
    with pytest.raises(orbweave.Error, match="damping must be a positive number"):
        ensemble.set_relaxation("neel", damping=0)
    with pytest.raises(orbweave.Error, match="is not \"brownian\", \"neel\" or \"off\""):
        ensemble.set_relaxation("langevin")
    assert ensemble.relaxation["model"] == "brownian"
    ensemble.set_relaxation("off")
    np.testing.assert_array_equal(scene.dataset(rx), plain)
