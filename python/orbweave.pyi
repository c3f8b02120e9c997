"""Orbweave's engine for scripts: scenes of conductors and particle ensembles, their
fields, data sets and system matrices as NumPy arrays.

Lengths are millimetres, fields µT, gradients T/m, currents A, inductances µH. Texts the
engine reads (generator lines, distribution lines, waveforms, formulas) use its own
language and the decimal comma ("0,5").
"""

from __future__ import annotations

from typing import Literal, Sequence, overload

import numpy as np
import numpy.typing as npt

__version__: str

ArrayLike = npt.ArrayLike
FloatArray = npt.NDArray[np.float64]
ComplexArray = npt.NDArray[np.complex128]
Placement = Sequence[float]
"""Nine values tx ty tz rx ry rz sx sy sz (mm, degrees, factors)."""
Waveform = Literal["dc", "sine", "sine_sum", "sine_product", "formula", "sequence", "rect",
                   "smooth_rect", "data"] | int
MatrixKind = Literal["Time data", "Fourier data", "SystemMatrix"] | int

class Error(Exception):
    """An error of the engine; str() of it is the engine's message."""

class Elements:
    """The placed elements of a conductor."""

    @property
    def start(self) -> FloatArray:
        """Start point of every element, (n, 3), mm."""
    @property
    def direction(self) -> FloatArray:
        """Segment vector of every element, (n, 3), mm."""

class Conductor:
    """A conductor of a scene; it keeps its scene alive."""

    @property
    def index(self) -> int:
        """The conductor's index in its scene."""
    @property
    def name(self) -> str:
        """The conductor's name."""
    @property
    def line(self) -> str:
        """The generator line it was built from."""
    def __len__(self) -> int:
        """The number of elements."""
    @property
    def elements(self) -> Elements:
        """The placed elements (copies): .start and .direction, (n, 3) arrays in mm."""
    def length(self) -> float:
        """The wire length in mm as the coil-electrics panel takes it."""
    def inductance(self) -> float:
        """The self-inductance in µH."""
    def mutual_inductance(self, other: Conductor) -> float:
        """The mutual inductance in µH with another conductor of the same scene."""
    def coupling(self, other: Conductor) -> float:
        """The coupling coefficient k = |M / sqrt(La Lb)| with another conductor."""
    def resistance(self, diameter: float | None = None, strands: float = 1.0) -> float:
        """The copper resistance in Ohm for a wire of `diameter` mm (default: the tube
        diameter) of `strands` strands."""
    @property
    def current(self) -> float:
        """The present current in A."""
    def set_current(self, current: float | str, waveform: Waveform | None = None) -> None:
        """Sets the current waveform: a number (constant, A, 15 significant digits) or the
        waveform's text. `waveform` names its kind ("dc", "sine", "sine_sum",
        "sine_product", "formula", "sequence", "rect", "smooth_rect", "data", or 0 … 8).
        Without it, a text of one number is constant, of three numbers a sine ("A f phi"),
        and a text with a word that is no number a formula of x and SR (a sequence when it
        holds ':'); any other count of numbers, such as the six of a sum or product of two
        sines, raises Error ("… fit several waveforms: name one with waveform=")."""
    @property
    def placement(self) -> list[float]:
        """The nine placement values tx ty tz rx ry rz sx sy sz."""
    def place(self, placement: Placement) -> None:
        """Places the conductor: tx ty tz rx ry rz sx sy sz."""
    used: bool
    """Whether the conductor takes part (carries current, receives)."""
    @property
    def receive(self) -> bool:
        """Whether the conductor is a receive coil."""
    @property
    def data_mode(self) -> int:
        """0 magnetization, 1 first derivative, 2 B-field (x,y,z), 3 B-field (abs)."""
    @property
    def model(self) -> int:
        """The magnetization model 0 … 9."""
    @property
    def ppi(self) -> int:
        """Particle-particle interaction 0 none, 1 aligning, 2 dipole, 3 both."""
    def set_receive(self, receive: bool = True, *, mode: int | None = None,
                    model: int | None = None, ppi: int | None = None) -> None:
        """Makes the conductor a receive coil (or not) with its data mode, model and
        particle interaction; values not given stay."""

class Ensemble:
    """A particle ensemble of a scene; it keeps its scene alive."""

    @property
    def index(self) -> int:
        """The ensemble's index in its scene."""
    @property
    def name(self) -> str:
        """The ensemble's name."""
    @property
    def line(self) -> str:
        """The distribution line it was made from."""
    def __len__(self) -> int:
        """The number of particles."""
    @property
    def positions(self) -> FloatArray:
        """The placed particle positions (a copy), (n, 3) in mm."""
    def place(self, placement: Placement) -> None:
        """Places the ensemble: tx ty tz rx ry rz sx sy sz."""
    used: bool
    """Whether the ensemble takes part in data sets and system matrices."""
    def set_relaxation(self, model: Literal["brownian", "neel", "off"], *,
                       hydro_diameter_nm: float | None = None, viscosity_Pa_s: float = 8.9e-4,
                       anisotropy_J_per_m3: float = 0,
                       easy_axis: tuple[float, float, float] = (0, 0, 1),
                       random_easy_axis: bool = False, damping: float = 0.1,
                       degree: int = 20) -> None:
        """Lets the ensemble relax by the Fokker–Planck equation (Brownian or Néel), in place
        of the receive coil's model; "off" restores that model. Resets the model state."""
    @property
    def relaxation(self) -> dict[str, object]:
        """The relaxation setting: model and the values of set_relaxation."""
    concentration: float
    """Concentration c in mol/l. Setting it resets the model state."""
    msat: float
    """Saturation magnetization in A/m (more than 0)."""
    radius: float
    """Particle radius in nm (more than 0)."""
    temperature: float
    """Temperature in K (more than 0)."""
    relax: float
    """Spread of the relaxation variable (0 or more)."""
    relax2: float
    """History length of the model state per particle (whole, 1 or more)."""
    zeta_inv: float
    """Inverse friction of the Langevin equations."""
    brown: float
    """Brownian term of the Langevin equations."""
    spin_t1: float
    """Spin ensembles: T1 in ms."""
    spin_t2: float
    """Spin ensembles: T2 in ms."""
    spin_gamma: float
    """Spin ensembles: gamma in Hz/µT."""

class Scene:
    """One simulator workspace: conductors, ensembles, slices and the settings. Two scenes
    share nothing."""

    def __init__(self) -> None:
        """An empty scene with the settings of a new session."""
    @staticmethod
    def load(path: str) -> Scene:
        """A scene loaded from a project file (.orb5)."""
    def save(self, path: str) -> str:
        """Writes the scene as a project file; returns the name written."""
    def run(self, out: str, *, mdf: str = "", fourier: bool = False) -> list[str]:
        """The main job, as `orbweave-cli run` does it, on the scene as it stands: writes the
        picture of every visible slice and, for every used receive coil, its data set, its
        spectrum (CSV and SVG) and its strongest lines into the folder `out`, with
        report.txt; with `mdf` a folder, also the coils' data sets as one MDF measurement
        there, <project name>.mdf ("scene.mdf" for a scene not loaded from a file), in
        Fourier form with `fourier`. Returns the report's lines."""
    @property
    def conductors(self) -> list[Conductor]:
        """The conductors, in list order."""
    @property
    def ensembles(self) -> list[Ensemble]:
        """The particle ensembles, in list order."""
    @property
    def messages(self) -> list[str]:
        """What the engine said (messages and notices), oldest first."""
    def clear_messages(self) -> None:
        """Forgets the messages."""
    sampling_rate: int
    """Samples per second (1 … 2147483647)."""
    data_size: int
    """Samples of a data set (1 … 100000000)."""
    data_delay: int
    """Samples run before the first stored one."""
    derivative_passes: int
    """Derivative passes of scalar data sets and system-matrix series: 0 normal, 1 deriv_1,
    2 deriv_2."""
    min_distance: float
    """Elements whose start lies this close to a field point (mm) add nothing."""
    def add_conductor(self, line: str, *, current: float | str | None = None,
                      waveform: Waveform | None = None, placement: Placement | None = None,
                      receive: bool = False, mode: int | None = None, model: int | None = None,
                      ppi: int | None = None) -> Conductor:
        """Builds a conductor from a generator line and returns its handle. `current` and
        `waveform` as in Conductor.set_current (default 1 A; waveform= without current=
        raises Error); when anything fails the conductor is not added."""
    def add_ensemble(self, line: str | None = None, *, points: ArrayLike | None = None,
                     placement: Placement | None = None, concentration: float = ...,
                     msat: float = ..., radius: float = ..., temperature: float = ...,
                     relax: float = ..., relax2: float = ..., zeta_inv: float = ...,
                     brown: float = ..., spin_t1: float = ..., spin_t2: float = ...,
                     spin_gamma: float = ...) -> Ensemble:
        """Makes a particle ensemble from a distribution line or from points=, (n, 3)."""
    @overload
    def field(self, points: ArrayLike, *, sample: int | None = 0,
              gradients: Literal[True] = True) -> tuple[FloatArray, FloatArray]: ...
    @overload
    def field(self, points: ArrayLike, *, sample: int | None = 0,
              gradients: Literal[False]) -> FloatArray: ...
    def field(self, points: ArrayLike, *, sample: int | None = 0,
              gradients: bool = True) -> FloatArray | tuple[FloatArray, FloatArray]:
        """B in µT at (n, 3) points, and with gradients (Gx, Gy, Gz) in T/m."""
    def slice(self, placement: Placement | None = None, *, size: int = 100,
              component: Literal["abs", "x", "y", "z"] | int = "abs",
              sample: int | None = 0, index: int | None = None) -> FloatArray:
        """The field on a square plane as a size × size array in µT."""
    @overload
    def dataset(self, coil: Conductor | int, *, samples: int | None = None,
                delay: int | None = None, reset: bool | None = None,
                spectrum: Literal[False] = False) -> FloatArray: ...
    @overload
    def dataset(self, coil: Conductor | int, *, samples: int | None = None,
                delay: int | None = None, reset: bool | None = None,
                spectrum: Literal[True]) -> tuple[FloatArray, ComplexArray]: ...
    def dataset(self, coil: Conductor | int, *, samples: int | None = None,
                delay: int | None = None, reset: bool | None = None,
                spectrum: bool = False) -> FloatArray | tuple[FloatArray, ComplexArray]:
        """One data-set run of a receive coil: 1-D series (scalar modes), or
        (particles, samples[, 3]) for the vector modes."""
    def system_matrix(self, coil: Conductor | int, *, kind: MatrixKind = "SystemMatrix",
                      settings: str = "", samples: int | None = None,
                      delay: int | None = None, ordering: int = 0) -> FloatArray | ComplexArray:
        """A system-matrix run kept in memory, rows × voxels (complex for "Fourier data"
        and "SystemMatrix")."""

def evaluate(formula: str, x: ArrayLike = 0.0, y: ArrayLike = 0.0, z: ArrayLike = 0.0,
             sr: ArrayLike = 1) -> float | FloatArray:
    """Evaluates a formula of the engine's language at x, y, z and sr (broadcast)."""

def field_kernel() -> str:
    """The Biot–Savart kernel this process uses: "avx512", "avx2" or "portable"."""

# Reconstruction from MDF files
def reconstruct(sm_path: str, measurement_path: str, *, min_frequency: float = 0.0,
                channels: Sequence[int] = (), snr: float = 0.0, sweeps: int = 10,
                lam: float = 0.0, weighting: str = "none", nonnegative: bool = False,
                real: bool = True, each_frame: bool = False,
                seed: int | None = None) -> FloatArray:
    """The images (images, nz, ny, nx) of an MDF measurement on an MDF system matrix's grid."""

def relaxation_response(B: ArrayLike, SR: float, model: Literal["brownian", "neel"], *,
                        core_diameter_nm: float, hydro_diameter_nm: float | None = None,
                        msat_kA_per_m: float = 480, temperature_K: float = 300,
                        viscosity_Pa_s: float = 8.9e-4, anisotropy_J_per_m3: float = 0,
                        easy_axis: tuple[float, float, float] = (0, 0, 1),
                        damping: float = 0.1, degree: int = 20) -> FloatArray:
    """Mean moment (fraction of saturation), (n, 3), of one particle by the Fokker–Planck
    equation for the field series B (n, 3) in µT sampled at SR Hz, starting from the
    equilibrium of the first sample's field."""
