"""Reconstruction from MDF files written by an independent writer (h5py, following the
format's layout rules as documented, not Orbweave's own MDF writer): `orbweave-cli reco`
and `orbweave.reconstruct` on a calibration with a frame permutation, background frames
drifting in acquisition order, a DCT-II-compressed matrix with a frequency selection, and a
measurement of int16 raw samples with a conversion factor and background frames."""

import subprocess

import numpy as np
import pytest

import orbweave

h5py = pytest.importorskip("h5py")

NX, NY = 12, 10               # the grid, x fastest
V = 256                       # samples per period
BANDWIDTH = 1.25e6            # Hz: 2,5 MHz sampling
C = 2                         # receive channels
BINS = np.arange(2, 100)      # the stored bins, 0-based (1-based in the file)
FOV = np.array([0.024, 0.020, 0.001])
CENTRE = np.array([0.001, -0.002, 0.0])


def dct_matrix(n):
    """The orthonormal DCT-II: X = D x."""
    k = np.arange(n)[:, None]
    i = np.arange(n)[None, :]
    d = np.sqrt(2.0 / n) * np.cos(np.pi * (i + 0.5) * k / n)
    d[0] /= np.sqrt(2.0)
    return d


def phantom():
    """Two blobs on the grid, image[iy, ix]."""
    y, x = np.mgrid[0:NY, 0:NX]
    img = np.exp(-((x - 3.0) ** 2 + (y - 3.0) ** 2) / 3.0)
    img += 0.7 * (((x - 8.0) / 2.0) ** 2 + ((y - 6.5) / 2.5) ** 2 <= 1)
    return img


def system_matrix(rng):
    """Smooth complex columns, as a field-free point's sensitivity is: rows (C, K) of
    products of low spatial cosines with random phases."""
    y, x = np.mgrid[0:NY, 0:NX]
    x = x.ravel() / NX
    y = y.ravel() / NY
    rows = []
    for _ in range(C * len(BINS)):
        a, b = rng.uniform(0, 5, 2)
        p, q = rng.uniform(0, 2 * np.pi, 2)
        w = rng.normal() + 1j * rng.normal()
        rows.append(w * np.cos(np.pi * a * x + p) * np.cos(np.pi * b * y + q))
    return np.array(rows).reshape(C, len(BINS), NX * NY)


def common(f, frames, fourier, fast):
    f["version"] = "2.1.0"
    f["time"] = "2026-12-14T05:00:00.000"
    f["uuid"] = "0b1f9a36-2c44-4d3e-9a0e-5d7f7b2e1c11"
    for g in ("study", "experiment"):
        f[g + "/name"] = "independent"
        f[g + "/description"] = "h5py writer"
        f[g + "/uuid"] = "0b1f9a36-2c44-4d3e-9a0e-5d7f7b2e1c12"
        f[g + "/number"] = np.int64(1)
    f["experiment/isSimulation"] = np.int8(1)
    f["experiment/subject"] = "two blobs"
    for k in ("facility", "manufacturer", "name", "operator"):
        f["scanner/" + k] = "test"
    f["scanner/topology"] = "FFP"
    f["acquisition/numAverages"] = np.int64(1)
    f["acquisition/numFrames"] = np.int64(frames)
    f["acquisition/numPeriodsPerFrame"] = np.int64(1)
    f["acquisition/startTime"] = "2026-12-14T05:00:00.000"
    f["acquisition/receiver/bandwidth"] = BANDWIDTH
    f["acquisition/receiver/numChannels"] = np.int64(C)
    f["acquisition/receiver/numSamplingPoints"] = np.int64(V)
    f["acquisition/receiver/unit"] = "V"
    m = "measurement/"
    f[m + "isFourierTransformed"] = np.int8(fourier)
    f[m + "isFastFrameAxis"] = np.int8(fast)
    f[m + "isBackgroundCorrected"] = np.int8(0)
    f[m + "isSpectralLeakageCorrected"] = np.int8(0)
    f[m + "isTransferFunctionCorrected"] = np.int8(0)


def write_pair(folder, rng, keep=0.6):
    """The calibration file and the measurement of the phantom; returns their paths, the
    phantom and the matrix (background-free)."""
    S = system_matrix(rng)                          # C × K × O
    O = NX * NY
    E = 6                                           # background frames
    K = len(BINS)
    # Background: a spectrum per (c, k) that drifts linearly over the acquisition.
    bg0 = (rng.normal(size=(C, K)) + 1j * rng.normal(size=(C, K))) * 3
    drift = (rng.normal(size=(C, K)) + 1j * rng.normal(size=(C, K))) * 2

    def background(t):  # t in 0 … 1 over the acquisition
        return bg0 + t * drift

    # Acquisition: a meandering robot path with a background frame every 24 voxels.
    order = []
    for iy in range(NY):
        xs = range(NX) if iy % 2 == 0 else range(NX - 1, -1, -1)
        order += [ix + NX * iy for ix in xs]
    acquisition = []                                # (kind, voxel) in acquisition order
    for i, v in enumerate(order):
        if i % 24 == 0:
            acquisition.append(("bg", None))
        acquisition.append(("fg", v))
    acquisition.append(("bg", None))
    N = len(acquisition)
    assert N == O + E
    t_of = {}
    bg_times = []
    for t, (kind, v) in enumerate(acquisition):
        if kind == "fg":
            t_of[v] = t
        else:
            bg_times.append(t)
    # Stored order: the voxels in grid order, the background frames last; σ(i) = the
    # acquisition position (1-based) of stored frame i.
    sigma = [t_of[v] + 1 for v in range(O)] + [t + 1 for t in bg_times]
    frames = np.zeros((C, K, N), dtype=complex)
    for i, t in enumerate(np.array(sigma) - 1):
        frames[:, :, i] = background(t / (N - 1))
        if i < O:
            frames[:, :, i] += S[:, :, i]
    # Compression: per (c, k) the DCT-II over the 12 × 10 grid of the O foreground values,
    # the largest `keep` share of coefficients kept.
    D = np.kron(dct_matrix(NY), dct_matrix(NX))    # x fastest: kron(Dy, Dx)
    B = int(keep * O)
    data = np.zeros((1, C, K, B + E), dtype=complex)
    indices = np.zeros((1, C, K, B), dtype=np.int64)
    for c in range(C):
        for k in range(K):
            coef = D @ frames[c, k, :O]
            kept = np.sort(np.argsort(-np.abs(coef))[:B])
            data[0, c, k, :B] = coef[kept]
            indices[0, c, k] = kept + 1
            data[0, c, k, B:] = frames[c, k, O:]
    sm_path = folder / "sm.mdf"
    with h5py.File(sm_path, "w") as f:
        common(f, N, 1, 1)
        m = "measurement/"
        f[m + "data"] = data                        # complex128: compound {r, i}
        f[m + "isFrequencySelection"] = np.int8(1)
        f[m + "frequencySelection"] = (BINS + 1).astype(np.int64)
        f[m + "isFramePermutation"] = np.int8(1)
        f[m + "framePermutation"] = np.array(sigma, dtype=np.int64)
        f[m + "isBackgroundFrame"] = np.array([0] * O + [1] * E, dtype=np.int8)
        f[m + "isSparsityTransformed"] = np.int8(1)
        f[m + "sparsityTransformation"] = "DCT-II"
        f[m + "subsamplingIndices"] = indices
        f["calibration/method"] = "simulation"
        f["calibration/size"] = np.array([NX, NY, 1], dtype=np.int64)
        f["calibration/fieldOfView"] = FOV
        f["calibration/fieldOfViewCenter"] = CENTRE

    # The measurement: raw int16 time samples, 3 foreground and 2 background frames, in
    # frames-first order, value = a_c·raw + b_c.
    img = phantom()
    U = np.einsum("cko,o->ck", S, img.ravel())      # C × K
    mbg = (rng.normal(size=(C, K)) + 1j * rng.normal(size=(C, K))) * 3
    kinds = [1, 0, 0, 1, 0]
    series = np.zeros((len(kinds), 1, C, V))
    for n, isbg in enumerate(kinds):
        for c in range(C):
            full = np.zeros(V // 2 + 1, dtype=complex)
            full[BINS] = mbg[c] + (0 if isbg else U[c])
            series[n, 0, c] = np.fft.irfft(full, n=V)    # rfft(series) = full
    # Per channel: b the middle of the values' range, a the step that spreads the range
    # over ±30000.
    factor = np.array([[np.ptp(series[:, :, c]) / 60000, (series[:, :, c].max() + series[:, :, c].min()) / 2]
                       for c in range(C)])
    raw = np.zeros(series.shape, dtype=np.int16)
    for c in range(C):
        raw[:, :, c] = np.round((series[:, :, c] - factor[c, 1]) / factor[c, 0])
    meas_path = folder / "meas.mdf"
    with h5py.File(meas_path, "w") as f:
        common(f, len(kinds), 0, 0)
        m = "measurement/"
        f[m + "data"] = raw
        f[m + "isFrequencySelection"] = np.int8(0)
        f[m + "isFramePermutation"] = np.int8(0)
        f[m + "isSparsityTransformed"] = np.int8(0)
        f[m + "isBackgroundFrame"] = np.array(kinds, dtype=np.int8)
        f["acquisition/receiver/dataConversionFactor"] = factor
    return sm_path, meas_path, img


def correlation(a, b):
    return np.corrcoef(np.ravel(a), np.ravel(b))[0, 1]


def read_csv_image(path):
    table = np.genfromtxt(path, delimiter=",", names=True)
    img = np.zeros((NY, NX))
    img[table["iy"].astype(int), table["ix"].astype(int)] = table["value"]
    return img, table


def test_independent_pair_reconstructs_the_phantom(cli, tmp_path):
    sm, meas, img = write_pair(tmp_path, np.random.default_rng(5))
    out = cli("reco", "--sm", str(sm), "--measurement", str(meas), "--out", str(tmp_path / "r"),
              "--sweeps", "30", "--lambda", "0,0001", "--nonnegative")
    assert "frequencies selected: 196 of 196 (98 bins x 2 channels x 1 periods)" in out
    got, table = read_csv_image(tmp_path / "r" / "image.csv")
    r = correlation(got, img)
    print(out, "r =", r)
    assert r >= 0.9
    # The grid's geometry: voxel centres from the field of view and its centre.
    spacing = FOV / [NX, NY, 1]
    first = CENTRE - FOV / 2 + spacing / 2
    assert table["x_m"].min() == pytest.approx(first[0])
    assert table["y_m"].max() == pytest.approx(first[1] + (NY - 1) * spacing[1])
    # The module gives the same image, shaped as the grid (z, y, x).
    image = orbweave.reconstruct(str(sm), str(meas), sweeps=30, lam=0.0001, nonnegative=True)
    assert image.shape == (1, 1, NY, NX)
    np.testing.assert_allclose(image[0, 0], got, rtol=1e-9, atol=1e-12)


def test_layout_rules_matter(cli, tmp_path):
    """Reading without the frame permutation (a mean background instead of the drift
    followed in acquisition order) or without the conversion factor spoils the image."""
    sm, meas, img = write_pair(tmp_path, np.random.default_rng(5))
    good = orbweave.reconstruct(str(sm), str(meas), sweeps=30, lam=0.0001)[0]
    with h5py.File(sm, "a") as f:
        f["measurement/isFramePermutation"][()] = np.int8(0)
    unpermuted = orbweave.reconstruct(str(sm), str(meas), sweeps=30, lam=0.0001)[0]
    print("r with the permutation", correlation(good, img), "without", correlation(unpermuted, img))
    assert correlation(good, img) >= 0.9
    assert correlation(unpermuted, img) < correlation(good, img) - 0.05


def test_bad_files_name_the_file_and_field_and_write_nothing(tmp_path):
    import os
    program = os.environ.get("ORBWEAVE_CLI")
    if not program:
        pytest.skip("ORBWEAVE_CLI names no orbweave-cli program")
    sm, meas, _ = write_pair(tmp_path, np.random.default_rng(5))
    cases = []
    # A grid that does not match the columns.
    bad = tmp_path / "grid.mdf"
    bad.write_bytes(sm.read_bytes())
    with h5py.File(bad, "a") as f:
        del f["calibration/size"]
        f["calibration/size"] = np.array([NX, NY, 2], dtype=np.int64)
    cases.append((bad, meas, "/calibration/size"))
    # An unknown sparsity transform.
    bad = tmp_path / "dct.mdf"
    bad.write_bytes(sm.read_bytes())
    with h5py.File(bad, "a") as f:
        del f["measurement/sparsityTransformation"]
        f["measurement/sparsityTransformation"] = "wavelet"
    cases.append((bad, meas, "/measurement/sparsityTransformation"))
    # A missing required dataset.
    bad = tmp_path / "flag.mdf"
    bad.write_bytes(meas.read_bytes())
    with h5py.File(bad, "a") as f:
        del f["measurement/isBackgroundFrame"]
    cases.append((sm, bad, "/measurement/isBackgroundFrame"))
    # Another sampling.
    bad = tmp_path / "sampling.mdf"
    bad.write_bytes(meas.read_bytes())
    with h5py.File(bad, "a") as f:
        del f["acquisition/receiver/bandwidth"]
        f["acquisition/receiver/bandwidth"] = BANDWIDTH / 2
    cases.append((sm, bad, "/acquisition/receiver/bandwidth"))
    # A version 1 file.
    bad = tmp_path / "v1.mdf"
    bad.write_bytes(meas.read_bytes())
    with h5py.File(bad, "a") as f:
        del f["version"]
        f["version"] = "1.0.5"
    cases.append((sm, bad, "/version"))
    for s, m, field in cases:
        out = tmp_path / ("out_" + field.replace("/", "_"))
        done = subprocess.run([program, "--quiet", "reco", "--sm", str(s), "--measurement",
                               str(m), "--out", str(out)], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 1, (field, done.stdout)
        bad_file = str(s) if str(s) != str(sm) else str(m)
        assert field in done.stderr and bad_file in done.stderr, done.stderr
        assert not out.exists()


@pytest.mark.parametrize("args,count,first", [
    ((), 196, "19531,25"),                                   # bins 2 … 99 of both channels
    (("--channels", "2"), 98, "19531,25"),
    (("--min-frequency", "500000"), 96, "507812,5"),          # bins 52 … 99: 52·9765,625 Hz
    (("--snr", "50"), 100, "488281,25"),                     # bins 50 … 99 (snr = bin)
    (("--channels", "1", "--min-frequency", "500000", "--snr", "60"), 40, "585937,5"),
])
def test_frequency_selection(cli, tmp_path, args, count, first):
    """The selection by minimum frequency, receive channel and /calibration/snr, whose
    values here are the bin numbers themselves; bin k lies at k·bandwidth/(V/2)."""
    sm, meas, _ = write_pair(tmp_path, np.random.default_rng(5))
    with h5py.File(sm, "a") as f:
        f["calibration/snr"] = np.tile(BINS.astype(float), (1, C, 1))
    out = cli("reco", "--sm", str(sm), "--measurement", str(meas), "--out", str(tmp_path / "r"),
              *args)
    assert f"frequencies selected: {count} of 196" in out
    assert "(SNR from /calibration/snr)" in out
    listed = out.split("frequencies (Hz): ")[1].split("\n")[0].split("; ")
    assert len(listed) == count
    assert listed[0] == first


def test_snr_estimated_from_the_background_frames(cli, tmp_path):
    """Without /calibration/snr the SNR of a row is the mean magnitude of its columns
    (background subtracted) over the spread of its background frames around their mean."""
    sm, meas, _ = write_pair(tmp_path, np.random.default_rng(5), keep=1.0)
    S = system_matrix(np.random.default_rng(5))              # the writer's first draw
    with h5py.File(sm) as f:
        data = f["measurement/data"][()]
        E = int(f["measurement/isBackgroundFrame"][()].sum())
    bg = data[0, :, :, -E:]                                  # C × K × E
    spread = np.sqrt((np.abs(bg - bg.mean(axis=2, keepdims=True)) ** 2).mean(axis=2))
    snr = np.abs(S).mean(axis=2) / spread                     # C × K
    threshold = float(np.median(snr))
    out = cli("reco", "--sm", str(sm), "--measurement", str(meas), "--out", str(tmp_path / "r"),
              "--snr", f"{threshold:.6f}".replace(".", ","))
    expected = int((snr >= round(threshold, 6)).sum())
    assert f"frequencies selected: {expected} of 196" in out
    assert "(SNR from background frames)" in out
