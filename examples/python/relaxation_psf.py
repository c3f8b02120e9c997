"""The 1-D point-spread function of relaxing particles: Langevin (equilibrium), Brownian
and Néel rotation by the Fokker–Planck equation, for a 25 kHz, 12 mT drive.

The drive field sweeps the particle back and forth; the point-spread function is the
derivative of the moment along the sweep, dm/dB, plotted against the field during the
rising half-period (the sweep direction is towards positive field). Relaxation makes the
moment lag the field: the function of a relaxing particle is broader, lower and shifted
in the sweep direction. A Néel particle with an anisotropy barrier shows the barrier's
switching as well: shifted, but narrower.

    python3 relaxation_psf.py [output folder]

Writes into the folder (default: the current one):
    relaxation_psf.png     dm/dB against B on the rising sweep, normalised to the Langevin peak
    relaxation_loops.png   m against B over one period (the relaxing ones open into loops)
and prints each curve's peak position and full width at half maximum.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import orbweave  # noqa: E402

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

F, SR, AMPLITUDE_UT = 25e3, 10e6, 12000.0  # drive frequency, sampling rate, 12 mT in µT
PERIOD = int(round(SR / F))                # 400 samples per period
PERIODS = 4                                 # the last one is the steady state
CORE_NM, MSAT, T = 25.0, 480.0, 300.0

n = PERIODS * PERIOD + 1
t = np.arange(n) / SR
B = np.zeros((n, 3))
B[:, 2] = AMPLITUDE_UT * np.sin(2 * np.pi * F * t)

# Langevin: the equilibrium moment L(ξ), ξ = μB/(k_B T).
mu = MSAT * 1e3 * np.pi / 6 * (CORE_NM * 1e-9) ** 3
xi = mu * B[:, 2] * 1e-6 / (1.380649e-23 * T)
with np.errstate(divide="ignore", invalid="ignore"):
    langevin = np.where(np.abs(xi) < 1e-6, xi / 3, 1 / np.tanh(xi) - 1 / xi)

models = {
    "Langevin (equilibrium)": langevin,
    "Brownian, d_h = 25 nm": orbweave.relaxation_response(
        B, SR, "brownian", core_diameter_nm=CORE_NM, msat_kA_per_m=MSAT, temperature_K=T)[:, 2],
}

# Néel: immobilised particles (no rotation in a fluid), the moment turning inside the core.
# Without anisotropy and with weak damping (α = 0,002: τ_N0 = (1 + α²) μ / (2αγ k_B T)
# ≈ 2,7 µs) the moment lags the field as a Brownian one does. With an anisotropy barrier
# (K = 3 kJ/m³, KV/(k_B T) ≈ 6, α = 0,1, averaged over 12 random easy axes) the barrier's
# own switching shows: the moments of cores with their easy axis near the drive jump over
# the barrier late in the sweep, so the curve is shifted but narrower than the Langevin one
# (a coercive field rather than a blur). Degree 12 suffices for the picture there.
models["Néel, no anisotropy, α = 0,002"] = orbweave.relaxation_response(
    B, SR, "neel", core_diameter_nm=CORE_NM, msat_kA_per_m=MSAT, temperature_K=T,
    damping=0.002)[:, 2]
rng = np.random.default_rng(7)
axes = rng.normal(size=(12, 3))
neel = np.zeros(n)
for axis in axes:
    neel += orbweave.relaxation_response(
        B, SR, "neel", core_diameter_nm=CORE_NM, msat_kA_per_m=MSAT, temperature_K=T,
        anisotropy_J_per_m3=3000, easy_axis=tuple(axis), degree=12)[:, 2]
models["Néel with a barrier, K = 3 kJ/m³, α = 0,1, 12 random easy axes"] = neel / len(axes)

# The last period, its rising half: from the field minimum to the maximum.
last = slice((PERIODS - 1) * PERIOD, n)
field_mT = B[last, 2] / 1000
psf = {}
for name, m in models.items():
    mm = m[last]
    # The rising half runs from sample 3/4 of the period on, wrapping around.
    idx = (np.arange(PERIOD // 2 + 1) + 3 * PERIOD // 4) % PERIOD
    b_half, m_half = field_mT[idx], mm[idx]
    centres = 0.5 * (b_half[1:] + b_half[:-1])
    # Near the turning points the sweep stops while a relaxing moment still moves: dm/dB
    # has no meaning there.
    keep = np.abs(centres) <= 0.95 * AMPLITUDE_UT / 1000
    psf[name] = (centres[keep], (np.diff(m_half) / np.diff(b_half))[keep])

peak = max(v.max() for _, v in psf.values())
fig, ax = plt.subplots(figsize=(7.5, 5.2))
print("model: peak at B [mT], FWHM [mT], height (Langevin = 1)")
for name, (b, v) in psf.items():
    ax.plot(b, v / peak, label=name)
    top = v.argmax()
    above = b[v >= v[top] / 2]
    print(f"{name}: {b[top]:.3f}, {above.max() - above.min():.3f}, {v[top] / peak:.3f}")
ax.set_xlabel("B (mT), rising sweep →")
ax.set_ylabel("dm/dB (normalised)")
ax.set_title("1-D point-spread function, 25 kHz, 12 mT, 25 nm core")
ax.grid(alpha=0.3)
ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, fontsize=8)
fig.tight_layout()
fig.savefig(out / "relaxation_psf.png", dpi=100)

fig, ax = plt.subplots(figsize=(7.5, 5.6))
for name, m in models.items():
    ax.plot(field_mT, m[last], label=name)
ax.set_xlabel("B (mT)")
ax.set_ylabel("m / m_sat")
ax.set_title("Moment over one period")
ax.grid(alpha=0.3)
ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, fontsize=8)
fig.tight_layout()
fig.savefig(out / "relaxation_loops.png", dpi=100)
