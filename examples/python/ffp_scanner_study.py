"""A field-free-point scanner designed in Python, cell by cell as in a notebook.

Builds the scanner of examples/ffp_scanner.orb5 from its parts (a gradient pair along z,
drive saddle coils on x and y, a receive solenoid along x, an ellipsoid phantom), looks at
its field, runs one data set and shows its spectrum. The pictures go to the folder given
as the first argument (default: results/python):

    PYTHONPATH=build/release/python python3 examples/python/ffp_scanner_study.py

    ffp_field_xz.png       |B| in the x-z plane through the centre: the field-free point
    ffp_gradient_line.png  Bz along z and Bx along x through the centre
    ffp_spectrum.png       the spectrum of the receive coil's data set, log magnitude
    ffp_trajectory.png     the path of the field-free point over one Lissajous period
"""

# %% Setup
import pathlib
import sys

import matplotlib

if "ipykernel" not in sys.modules:
    matplotlib.use("Agg")  # a script writes pictures; a notebook shows them

import matplotlib.pyplot as plt
import numpy as np

import orbweave

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "results/python")
out.mkdir(parents=True, exist_ok=True)

# %% The scanner
# Sampling at 2,5 MHz; the drive periods of 102 and 96 samples (24,5 and 26 kHz) repeat
# together every 1632 samples, which is the length of one data set here.
scene = orbweave.Scene()
scene.sampling_rate = 2500000
scene.data_size = 1632

# Gradient (selection) pair: two solenoids 60 mm apart with opposite currents make a
# field-free point at the centre.
gradient = [
    scene.add_conductor("Solenoid 64 40 20 0 1", current=-60, placement=[0, 0, 30, 0, 0, 0, 1, 1, 1]),
    scene.add_conductor("Solenoid 64 40 20 0 1", current=60, placement=[0, 0, -30, 0, 0, 0, 1, 1, 1]),
]
# Drive saddle coils on x and y; the second one turned by 90° about z.
drive_x = scene.add_conductor("SaddleCoil 32 80 45 120 6 1 0",
                              current="12*sin(2*pi*x/102)", waveform="formula")
drive_y = scene.add_conductor("SaddleCoil 32 80 50 120 6 1 0",
                              current="12*sin(2*pi*x/96)", waveform="formula",
                              placement=[0, 0, 0, 0, 0, 90, 1, 1, 1])
# The receive solenoid along x (turned by 90° about y), first derivative of the
# magnetization (mode 1), Langevin particles (model 2).
receive = scene.add_conductor("Solenoid 64 30 20 0 2", placement=[0, 0, 0, 0, 90, 0, 1, 1, 1],
                              receive=True, mode=1, model=2)
# The phantom: an ellipsoid of 15 nm particles.
phantom = scene.add_ensemble("Ellipsoid 15 15 9 1 1 1 7 5 4", radius=15)

print(f"conductors: {len(scene.conductors)}, particles: {len(phantom)}, "
      f"kernel: {orbweave.field_kernel()}")
for coil in scene.conductors:
    print(f"  [{coil.index}] {coil.line}: {len(coil)} elements, {coil.length():.1f} mm, "
          f"L = {coil.inductance():.2f} µH")

# %% The gradient at the field-free point
B, G = scene.field([0.0, 0.0, 0.0], sample=None)
print(f"B at the centre: {np.linalg.norm(B):.3f} µT, gradients {G} T/m")

# %% |B| on the x-z plane through the centre (60 × 60 mm, inside the coils)
# The slice plane is 10 × 10 mm in its own x-y plane: turned by 90° about x it lies in the
# x-z plane (its rows run along +z), scaled by 6 it spans ±30 mm.
xz = [0, 0, 0, 90, 0, 0, 6, 6, 1]
plane = scene.slice(xz, size=160, sample=None) / 1000  # mT
fig, ax = plt.subplots(figsize=(5, 4.2))
image = ax.imshow(plane, origin="lower", extent=[-30, 30, -30, 30], cmap="viridis",
                  vmax=np.percentile(plane, 99))
ax.contour(plane, levels=[5, 10, 20, 40], origin="lower", extent=[-30, 30, -30, 30],
           colors="white", linewidths=0.6)
ax.set_xlabel("x [mm]")
ax.set_ylabel("z [mm]")
ax.set_title("|B| in the x-z plane: the field-free point")
fig.colorbar(image, label="|B| [mT]")
fig.tight_layout()
fig.savefig(out / "ffp_field_xz.png", dpi=100)
plt.close(fig)

# %% The field along the axes: linear through the field-free point
t = np.linspace(-30, 30, 121)
along_z = scene.field(np.column_stack([0 * t, 0 * t, t]), sample=None, gradients=False)
along_x = scene.field(np.column_stack([t, 0 * t, 0 * t]), sample=None, gradients=False)
fig, ax = plt.subplots(figsize=(5, 3.5))
ax.plot(t, along_z[:, 2] / 1000, label="Bz along z")
ax.plot(t, along_x[:, 0] / 1000, label="Bx along x")
ax.set_xlabel("position [mm]")
ax.set_ylabel("B [mT]")
ax.grid(True, alpha=0.3)
ax.legend()
fig.tight_layout()
fig.savefig(out / "ffp_gradient_line.png", dpi=100)
plt.close(fig)

# %% Where the field-free point goes: the drive field cancels the gradient field
# Near the centre the gradient pair's field is B(x) = -G x (G as the field query reports it,
# minus side first; T/m = 1000 µT/mm), so the point moves to x = B_drive / (1000 G).
samples = np.arange(0, 1632, 4)
centre = np.zeros((1, 3))
drive = np.array([scene.field(centre, sample=int(s), gradients=False)[0] for s in samples])
ffp = drive[:, :2] / (1000 * G[:2])
fig, ax = plt.subplots(figsize=(4.2, 4.2))
ax.plot(ffp[:, 0], ffp[:, 1], lw=0.8)
ax.set_xlabel("x [mm]")
ax.set_ylabel("y [mm]")
ax.set_title("field-free point, one period")
ax.set_aspect("equal")
fig.tight_layout()
fig.savefig(out / "ffp_trajectory.png", dpi=100)
plt.close(fig)

# %% One data set of the receive coil and its spectrum
signal, spectrum = scene.dataset(receive, spectrum=True)
frequencies = np.arange(len(signal)) * scene.sampling_rate / len(signal)
half = len(signal) // 2
magnitude = np.abs(spectrum[:half])
strongest = np.argsort(magnitude)[::-1][:5]
print("strongest lines [kHz]:", ", ".join(f"{frequencies[k] / 1000:.2f}" for k in strongest))
fig, ax = plt.subplots(figsize=(6, 3.5))
ax.semilogy(frequencies[1:half] / 1000, magnitude[1:half] + 1e-30, lw=0.8)
ax.set_xlim(0, 400)
ax.set_ylim(magnitude.max() * 1e-8, magnitude.max() * 2)
ax.set_xlabel("frequency [kHz]")
ax.set_ylabel("|spectrum|")
ax.set_title("receive coil x: drive harmonics and mixing products")
ax.grid(True, which="both", alpha=0.3)
fig.tight_layout()
fig.savefig(out / "ffp_spectrum.png", dpi=100)
plt.close(fig)

print(f"pictures written to {out}")
