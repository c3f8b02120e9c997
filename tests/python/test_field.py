"""scene.field and scene.slice: the physics, the array layout, the currents at a sample."""

import gc
import math

import numpy as np
import pytest

import orbweave
from numpy_biot_savart import biot_savart

MU0 = 4e-7 * math.pi


@pytest.mark.parametrize("radius, current", [
    (10.0, 2.0),      # the everyday coil
    (0.01, 1.0),      # ten micrometres: ten times the minimum distance
    (1e5, -3.0),      # a hundred metres, reversed current
])
def test_loop_field_on_its_axis(radius, current):
    scene = orbweave.Scene()
    line = f"Solenoid 3600 {radius:g} 1 0 0".replace(".", ",")
    scene.add_conductor(line, current=current)
    z = radius * np.array([0.0, 0.3, 1.0, 4.0])
    B = scene.field(np.column_stack([0 * z, 0 * z, z]), gradients=False)
    # µ0 I R² / (2 (R² + z²)^3/2) with lengths in m, in µT; at the centre µ0 I / (2R). The
    # generator winds its helices so that a positive current points +z.
    R, Z = radius * 1e-3, z * 1e-3
    expected = MU0 * current * R ** 2 / (2 * (R ** 2 + Z ** 2) ** 1.5) * 1e6
    np.testing.assert_allclose(B[:, 2], expected, rtol=1e-6)
    assert np.abs(B[:, :2]).max() <= 1e-9 * np.abs(expected).max()


def test_gradients_are_free_of_divergence():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 3600 40 1 0 0", current=5)
    scene.add_conductor("Solenoid 360 30 10 0 2", current=-3, placement=[5, 0, 0, 0, 90, 0, 1, 1, 1])
    points = np.random.default_rng(11).uniform(-5, 5, (200, 3))
    _, G = scene.field(points)
    # div B = 0, up to the central differences' error over ±1 mm at 20 mm or more from
    # the wires, (1/20)² relative.
    assert np.abs(G.sum(axis=1)).max() < 5e-3 * np.abs(G).max()


@pytest.fixture
def two_coils():
    scene = orbweave.Scene()
    a = scene.add_conductor("Solenoid 64 20 10 0 2", current=2.5)
    b = scene.add_conductor("SaddleCoil 32 80 45 120 6 1 0", current=-1.5,
                            placement=[3, -4, 10, 30, 0, 15, 1, 1, 1])
    return scene, a, b


def test_field_is_the_biot_savart_sum_of_the_placed_elements(two_coils):
    scene, a, b = two_coils
    rng = np.random.default_rng(7)
    points = rng.uniform(-30, 30, size=(300, 3))
    B = scene.field(points, gradients=False)
    expected = sum(biot_savart(c.elements.start, c.elements.direction, points, c.current)
                   for c in (a, b))
    assert B.shape == (300, 3)
    np.testing.assert_allclose(B, expected, rtol=1e-9, atol=1e-9 * np.abs(expected).max())


def test_gradients_are_the_field_query_central_differences(two_coils):
    scene, _, _ = two_coils
    points = np.array([[1.0, 2.0, 3.0], [-5.0, 0.5, 12.0]])
    B, G = scene.field(points)
    for axis in range(3):
        step = np.zeros(3)
        step[axis] = 1.0
        minus = scene.field(points - step, gradients=False)
        plus = scene.field(points + step, gradients=False)
        np.testing.assert_array_equal(G[:, axis], (minus[:, axis] - plus[:, axis]) / 2000)
    np.testing.assert_array_equal(B, scene.field(points, gradients=False))


def test_layouts_of_points_and_results(two_coils):
    scene, _, _ = two_coils
    points = np.arange(30, dtype=np.float64).reshape(10, 3) - 12
    B = scene.field(points, gradients=False)
    # Fortran order, integers, strided and reversed views all read as the same points.
    for same in (np.asfortranarray(points), points.astype(np.int64),
                 np.hstack([points, points])[:, :3], points[::-1, ::-1][::-1, ::-1]):
        np.testing.assert_array_equal(scene.field(same, gradients=False), B)
    np.testing.assert_array_equal(scene.field(points[::-1], gradients=False), B[::-1])
    # Broadcast rows (stride 0) are read in place: one point many times.
    many = scene.field(np.broadcast_to(points[2], (5, 3)), gradients=False)
    np.testing.assert_array_equal(many, np.broadcast_to(B[2], (5, 3)))
    # One point as (3,) gives (3,) results.
    b, g = scene.field(points[4])
    assert b.shape == g.shape == (3,)
    np.testing.assert_array_equal(b, B[4])
    assert scene.field(points[4], gradients=False).shape == (3,)
    # No points: empty results of the right shape.
    assert scene.field(np.empty((0, 3)), gradients=False).shape == (0, 3)
    B0, G0 = scene.field(np.empty((0, 3)))
    assert B0.shape == G0.shape == (0, 3)


def test_a_field_larger_than_memory_is_refused_before_it_starts():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2")
    points = np.broadcast_to(np.zeros(3), (2 ** 40, 3))  # no memory of its own
    with pytest.raises(orbweave.Error, match="refused: the field at 1099511627776 points"):
        scene.field(points, gradients=False)


@pytest.mark.parametrize("points", [np.zeros((4, 2)), np.zeros(4), np.zeros((2, 3, 3)),
                                    [["a", "b", "c"]]])
def test_points_of_another_shape_are_refused(points):
    scene = orbweave.Scene()
    with pytest.raises(orbweave.Error, match="shape|numbers"):
        scene.field(points)


def test_currents_follow_the_sample():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2", current="10 25000 0")  # A f phi: a sine
    unit = orbweave.Scene()
    unit.add_conductor("Solenoid 64 20 10 0 2", current=1)
    p = [[0.0, 1.0, 2.0]]
    B1 = unit.field(p, gradients=False)[0]
    for s in (0, 3, 10, 17):
        amps = orbweave.evaluate("10*sin(2*pi*25000*x/SR)", s, 0, 0, scene.sampling_rate)
        np.testing.assert_allclose(scene.field(p, sample=s, gradients=False)[0], amps * B1,
                                   rtol=1e-12, atol=1e-12)
    # None keeps the present current (the waveform's value at sample 0 after setting it).
    assert scene.conductors[0].current == pytest.approx(0.0, abs=1e-12)
    np.testing.assert_allclose(scene.field(p, sample=None, gradients=False), 0.0, atol=1e-12)
    # An evaluation at a sample leaves the present current as it was.
    scene.field(p, sample=10)
    assert scene.conductors[0].current == pytest.approx(0.0, abs=1e-12)


def test_receive_coils_and_unused_conductors_add_nothing():
    scene = orbweave.Scene()
    drive = scene.add_conductor("Solenoid 64 20 10 0 2", current=3)
    rx = scene.add_conductor("Solenoid 64 10 10 0 2", current=5, receive=True)
    p = np.array([[0.0, 0.0, 1.0]])
    alone = orbweave.Scene()
    alone.add_conductor("Solenoid 64 20 10 0 2", current=3)
    np.testing.assert_array_equal(scene.field(p, gradients=False), alone.field(p, gradients=False))
    drive.used = False
    np.testing.assert_array_equal(scene.field(p, gradients=False), np.zeros((1, 3)))
    assert rx.receive


def test_a_point_on_the_wire_gives_a_finite_field():
    scene = orbweave.Scene()
    c = scene.add_conductor("Solenoid 64 20 10 0 2")
    starts = c.elements.start[:5]
    B, G = scene.field(starts)
    assert np.isfinite(B).all() and np.isfinite(G).all()


def test_results_outlive_their_scene(make_scanner):
    scene, rx = make_scanner(size=200)
    points = np.random.default_rng(1).uniform(-5, 5, (1000, 3))
    results = [scene.field(points, gradients=False), *scene.field(points),
               scene.slice(size=16), *scene.dataset(rx, spectrum=True),
               scene.system_matrix(rx, kind="Fourier data")]
    copies = [r.copy() for r in results]
    del scene, rx
    gc.collect()
    # Other allocations would reuse freed memory; the arrays must still hold their values.
    junk = [np.full((1000, 3), 7.0) for _ in range(50)]
    for r, c in zip(results, copies):
        np.testing.assert_array_equal(r, c)
    assert len(junk) == 50


def test_field_views_own_their_memory():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2")
    B = scene.field(np.zeros((5, 3)), gradients=False)
    # A view of engine records: it does not own its data, it is kept alive by its base.
    assert not B.flags.owndata and B.base is not None
    B2 = B[1:3]
    del B
    gc.collect()
    np.testing.assert_array_equal(B2, scene.field(np.zeros((2, 3)), gradients=False))


def slice_samples(translation, sx, sy, n):
    """The sample points of an unrotated slice: the 10 mm plane scaled by sx, sy, with
    sample (i, j) at the corner plus (1 + 10 j) / n along x and (1 + 10 i) / n along y, as
    the slice grid places them."""
    i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    x = -5 * sx + sx * (1 + 10 * j) / n
    y = -5 * sy + sy * (1 + 10 * i) / n
    return np.stack([x, y, np.zeros_like(x)], axis=-1) + np.asarray(translation, float)


def test_slice_rows_are_y_and_columns_x():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2", current=2, placement=[1, 2, 0, 90, 0, 0, 1, 1, 1])
    n = 7
    placement = [0.5, -1, 3, 0, 0, 0, 4, 2, 1]
    points = slice_samples(placement[:3], 4, 2, n).reshape(-1, 3)
    B = scene.field(points, gradients=False).reshape(n, n, 3)
    for component, expected in (("abs", np.linalg.norm(B, axis=-1)), ("x", B[..., 0]),
                                ("y", B[..., 1]), (3, B[..., 2])):
        plane = scene.slice(placement, size=n, component=component)
        assert plane.shape == (n, n) and plane.flags.c_contiguous
        np.testing.assert_allclose(plane, expected, rtol=1e-12, atol=1e-12)
    # The temporary slice is gone again: the scene has no slice 0.
    with pytest.raises(orbweave.Error, match="no slice"):
        scene.slice(index=0)


@pytest.mark.parametrize("kwargs, text", [
    ({"size": 0}, "1 … 4096"),
    ({"component": "w"}, "abs, x, y or z"),
    ({"component": 7}, "not 0 … 3"),
    ({"placement": [0] * 9, "index": 0}, "not both"),
])
def test_slice_refusals(kwargs, text):
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2")
    with pytest.raises(orbweave.Error, match=text):
        scene.slice(**kwargs)
