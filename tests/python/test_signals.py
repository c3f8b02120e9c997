"""scene.dataset and scene.system_matrix: the signals of a small scanner."""

import numpy as np
import pytest

import orbweave


def test_spectrum_of_a_sine_drive_has_odd_harmonics_only(make_scanner):
    scene, rx = make_scanner(size=400)
    series = scene.dataset(rx)
    assert series.shape == (400,) and series.dtype == np.float64
    spectrum = np.abs(np.fft.rfft(series))
    fundamental = spectrum[10]  # 25 kHz at 1 MHz over 400 samples
    assert fundamental > 0
    odd = spectrum[[10, 30, 50]]
    even = spectrum[[0, 20, 40, 60, 80]]
    others = np.delete(spectrum, np.arange(0, len(spectrum), 10))
    # The particles' magnetization is odd in the field: the third and fifth harmonics carry
    # signal, even harmonics and bins between harmonics only rounding.
    assert (odd[1:] > 1e-4 * fundamental).all()
    assert even.max() < 1e-9 * fundamental
    assert others.max() < 1e-9 * fundamental


def test_the_engine_spectrum_is_the_transform_of_the_series(make_scanner):
    scene, rx = make_scanner(size=400)
    series, spectrum = scene.dataset(rx, spectrum=True)
    assert spectrum.dtype == np.complex128 and len(spectrum) >= 201
    reference = np.fft.fft(series)[:len(spectrum)]
    np.testing.assert_allclose(spectrum, reference, rtol=0, atol=1e-12 * np.abs(reference).max())
    # The same run again (the particles reset) gives the same series.
    np.testing.assert_array_equal(scene.dataset(rx), series)


def test_samples_and_delay_apply_to_one_run_only(make_scanner):
    # The first derivative shows the delay: without it the first difference starts from
    # nothing, with it from the sample run before.
    scene, rx = make_scanner(size=400, mode=1)
    long = scene.dataset(rx, samples=800, delay=0)
    assert long.shape == (800,)
    assert scene.data_size == 400 and scene.data_delay == 1
    delayed = scene.dataset(rx)
    assert long[0] == 0 and delayed[0] > 1e-3 * np.abs(delayed).max()
    np.testing.assert_array_equal(delayed[1:], long[1:400])


def test_derivative_passes_take_forward_differences(make_scanner):
    # Each pass replaces a[i] by a[i+1] - a[i] and repeats the new next-to-last value.
    scene, rx = make_scanner(size=200)
    assert scene.derivative_passes == 0
    plain = scene.dataset(rx)
    for passes in (1, 2):
        scene.derivative_passes = passes
        assert scene.derivative_passes == passes
        derived = scene.dataset(rx)
        expected = np.diff(plain, n=passes)
        np.testing.assert_allclose(derived[:200 - passes], expected, rtol=0,
                                   atol=1e-12 * np.abs(expected).max())
        assert derived[-1] == derived[-2]
    with pytest.raises(orbweave.Error, match="derivative passes must be 0"):
        scene.derivative_passes = 3
    assert scene.derivative_passes == 2


def test_vector_modes_give_one_series_per_particle(make_scanner):
    scene, rx = make_scanner(size=64, mode=2)
    vectors = scene.dataset(rx)
    assert vectors.shape == (27, 64, 3)
    rx.set_receive(mode=3)
    magnitudes = scene.dataset(rx)
    assert magnitudes.shape == (27, 64)
    np.testing.assert_allclose(magnitudes, np.linalg.norm(vectors, axis=-1), rtol=1e-12)
    assert np.ptp(vectors[:, :, 2]) > 0


def test_time_data_columns_add_up_to_the_data_set(make_scanner):
    scene, rx = make_scanner(size=200)
    time = scene.system_matrix(rx, kind="Time data")
    assert time.shape == (200, 27) and time.dtype == np.float64
    series = scene.dataset(rx, samples=200)
    # The data set is the sum of the particles' signals (summed in another order).
    np.testing.assert_allclose(time.sum(axis=1), series, rtol=0,
                               atol=1e-10 * np.abs(series).max())
    # Particles differ by their place: the columns are not all the same.
    assert np.abs(time[:, 0] - time[:, 13]).max() > 1e-6 * np.abs(time).max()


def test_fourier_data_is_the_transform_of_the_time_data(make_scanner):
    scene, rx = make_scanner(size=200)
    time = scene.system_matrix(rx, kind="Time data")
    fourier = scene.system_matrix(rx, kind=1)
    # The full transform of every voxel's series, N bins.
    assert fourier.shape == (200, 27) and fourier.dtype == np.complex128
    np.testing.assert_allclose(fourier, np.fft.fft(time, axis=0), rtol=0,
                               atol=1e-11 * np.abs(fourier).max())


def test_system_matrix_rows_are_complex_pairs(make_scanner):
    scene, rx = make_scanner(size=200)
    # FTSM imgX imgY from to: the bins 1 … 40 of every voxel, real and imaginary part.
    matrix = scene.system_matrix(rx, settings="FTSM 3 9 1 40")
    assert matrix.dtype == np.complex128 and matrix.shape[1] == 27
    fourier = scene.system_matrix(rx, kind="Fourier data")
    # Each bin's spectrum is a row of the matrix up to a common factor.
    k = matrix.shape[0]
    ratio = matrix[:, 0] / fourier[1:k + 1, 0]
    assert np.abs(matrix).max() > 0
    np.testing.assert_allclose(matrix, ratio[:, None] * fourier[1:k + 1], rtol=1e-9,
                               atol=1e-12 * np.abs(matrix).max())


@pytest.mark.parametrize("call, text", [
    (lambda s, drive, rx: s.dataset(drive), "is not a used receive coil"),
    (lambda s, drive, rx: s.dataset(99), "no conductor \\[99\\]"),
    (lambda s, drive, rx: s.dataset(rx, samples=0), "data size: 0 is outside 1 … 100000000"),
    (lambda s, drive, rx: s.system_matrix(rx, kind="Frequency data"), "is not \"Time data\""),
    (lambda s, drive, rx: s.system_matrix(rx, kind=5), "unknown kind \\[5\\]"),
    (lambda s, drive, rx: s.system_matrix(rx, settings="XYSM 1 2"), "XYSM"),
    (lambda s, drive, rx: s.system_matrix(rx, settings="FTSM 3 3 1 900"), "FTSM"),
    (lambda s, drive, rx: s.system_matrix(drive, kind="Time data"), "is not a used receive coil"),
    (lambda s, drive, rx: s.system_matrix(rx, kind=0, ordering=3), "ordering"),
])
def test_refused_runs_raise_the_engine_text(make_scanner, call, text):
    scene, rx = make_scanner(size=200)
    drive = scene.conductors[0]
    with pytest.raises(orbweave.Error, match=text):
        call(scene, drive, rx)
    # The scene's settings stay as they were.
    assert scene.data_size == 200


def test_a_coil_of_another_scene_is_refused(make_scanner):
    scene, _ = make_scanner()
    _, other_rx = make_scanner()
    with pytest.raises(orbweave.Error, match="another scene"):
        scene.dataset(other_rx)
