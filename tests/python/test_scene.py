"""Scenes, conductor and ensemble handles, project files and the errors of the engine."""

import gc
import math

import numpy as np
import pytest

import orbweave


def test_conductor_handle():
    scene = orbweave.Scene()
    coil = scene.add_conductor("Solenoid 64 20 10 0 2", current=2,
                               placement=[1, 2, 3, 0, 0, 0, 1, 1, 1])
    assert (coil.index, coil.line, len(coil), coil.current) == (0, "Solenoid 64 20 10 0 2",
                                                                640, 2.0)
    assert coil.placement == [1, 2, 3, 0, 0, 0, 1, 1, 1]
    e = coil.elements
    assert e.start.shape == e.direction.shape == (640, 3)
    # A helix of radius 20 around the placed axis through (1, 2), 20 mm high, centred on z = 3.
    np.testing.assert_allclose(np.hypot(e.start[:, 0] - 1, e.start[:, 1] - 2), 20, rtol=1e-12)
    assert e.start[:, 2].min() == pytest.approx(3 - 10, abs=1e-9)
    # Placing again moves the elements.
    coil.place([0, 0, 0, 0, 0, 0, 2, 2, 1])
    np.testing.assert_allclose(np.hypot(coil.elements.start[:, 0], coil.elements.start[:, 1]),
                               40, rtol=1e-12)
    assert [c.index for c in scene.conductors] == [0]


def mutual_of_coaxial_loops(r1, r2, d):
    """Maxwell's mutual inductance of two coaxial circular loops (mm) in µH:
    µ0 sqrt(r1 r2) ((2/k - k) K(k) - (2/k) E(k)), k² = 4 r1 r2 / ((r1 + r2)² + d²),
    with K and E from the arithmetic-geometric mean."""
    k2 = 4 * r1 * r2 / ((r1 + r2) ** 2 + d ** 2)
    a, b, c2sum, power = 1.0, math.sqrt(1 - k2), k2 / 2, 1.0  # c0² / 2 with c0 = k
    while abs(a - b) > 1e-16 * a:
        c = (a - b) / 2
        a, b = (a + b) / 2, math.sqrt(a * b)
        power *= 2
        c2sum += power / 2 * c * c
    K = math.pi / (2 * a)
    E = K * (1 - c2sum)
    k = math.sqrt(k2)
    return 4e-7 * math.pi * math.sqrt(r1 * r2) * 1e-3 * ((2 / k - k) * K - 2 / k * E) * 1e6


def test_coil_electrics():
    scene = orbweave.Scene()
    a = scene.add_conductor("Solenoid 720 10 1 0 0")
    b = scene.add_conductor("Solenoid 720 15 1 0 0", placement=[0, 0, 5, 0, 0, 0, 1, 1, 1])
    # One turn of radius 10 mm in 720 elements: the wire runs from element start to element
    # start, the inscribed polygon.
    assert a.length() == pytest.approx(2 * 720 * 10 * math.sin(math.pi / 720), rel=1e-12)
    # Copper: 0,017 Ohm mm²/m over the wire's cross-section.
    assert a.resistance(0.5) == pytest.approx(0.017 / (math.pi * 0.25 ** 2) * a.length() / 1000,
                                              rel=1e-9)
    assert a.resistance(0.5, strands=4) == pytest.approx(a.resistance(0.5) / 4, rel=1e-12)
    assert a.resistance() == a.resistance(0.5)  # the tube diameter is 0,5 mm
    M = a.mutual_inductance(b)
    assert M == pytest.approx(mutual_of_coaxial_loops(10, 15, 5), rel=1e-4)
    assert M == pytest.approx(b.mutual_inductance(a), rel=1e-12)
    assert 0 < M < min(a.inductance(), b.inductance())
    assert a.coupling(b) == pytest.approx(M / math.sqrt(a.inductance() * b.inductance()),
                                          rel=1e-9)


@pytest.mark.parametrize("current, waveform, at_sample", [
    (2.5, None, {0: 2.5, 7: 2.5}),
    ("2,5", None, {0: 2.5, 7: 2.5}),
    ("3 250000 0", None, {0: 0.0, 1: 3.0, 2: 0.0}),           # a sine of four samples
    ("x*2", "formula", {0: 0.0, 3: 6.0}),
    ("x", "dc", {0: 0.0, 5: 0.0}),                               # a dc word is evaluated once
    ("1 2 0 4 1 0", "sine_sum", {0: 0.0}),
])
def test_current_waveforms(current, waveform, at_sample):
    scene = orbweave.Scene()
    scene.sampling_rate = 1000000
    unit = scene.field([[0.0, 0.0, 0.0]], gradients=False)  # no conductors yet: zero
    assert not unit.any()
    coil = scene.add_conductor("Solenoid 64 20 1 0 0", current=1)
    one = scene.field([[0.0, 0.0, 0.0]], gradients=False)[0, 2]
    coil.set_current(current, waveform)
    for sample, amps in at_sample.items():
        bz = scene.field([[0.0, 0.0, 0.0]], sample=sample, gradients=False)[0, 2]
        assert bz == pytest.approx(amps * one, abs=1e-9 * abs(one))


def test_receive_settings():
    scene = orbweave.Scene()
    rx = scene.add_conductor("Solenoid 64 30 20 0 2", receive=True, mode=2, model=8, ppi=1)
    assert (rx.receive, rx.data_mode, rx.model, rx.ppi) == (True, 2, 8, 1)
    rx.set_receive(mode=1)
    assert (rx.data_mode, rx.model, rx.ppi) == (1, 8, 1)
    with pytest.raises(orbweave.Error, match="data component must be 0 … 9"):
        rx.set_receive(model=10)
    assert rx.model == 8  # nothing changed
    rx.set_receive(False)
    assert not rx.receive


def test_ensemble_from_points_and_lines():
    scene = orbweave.Scene()
    points = np.array([[0.5, 1.0, -2.0], [3.0, 0.0, 0.0], [1.0 / 3.0, 2e-7, 12345.678]])
    e = scene.add_ensemble(points=points, radius=15, temperature=310)
    assert len(e) == 3 and e.line.startswith("Custom 3 ")
    # Taken with 15 significant digits (the line holds them).
    np.testing.assert_allclose(e.positions, points, rtol=1e-14)
    assert (e.radius, e.temperature, e.msat) == (15.0, 310.0, 480000.0)
    grid = scene.add_ensemble("Cuboid 3 3 3 1 1 1", placement=[10, 0, 0, 0, 0, 0, 1, 1, 1])
    assert grid.positions.shape == (27, 3)
    np.testing.assert_allclose(grid.positions.mean(axis=0), [10, 0, 0], atol=1e-12)
    grid.place([0, 0, 0, 0, 0, 0, 2, 2, 2])
    assert np.ptp(grid.positions, axis=0) == pytest.approx([4, 4, 4])
    assert [x.index for x in scene.ensembles] == [0, 1]


def test_ensemble_parameters_change_the_signal(make_scanner):
    scene, rx = make_scanner(size=200)
    before = scene.dataset(rx)
    ensemble = scene.ensembles[0]
    ensemble.radius = 2 * ensemble.radius
    after = scene.dataset(rx)
    assert np.abs(after - before).max() > 1e-3 * np.abs(before).max()
    ensemble.used = False
    assert not scene.dataset(rx).any()


@pytest.mark.parametrize("name, value, text", [
    ("radius", 0, "more than 0"),
    ("temperature", -1, "more than 0"),
    ("relax", -0.5, "0 or more"),
    ("relax2", 2.5, "whole number"),
    ("msat", float("nan"), "finite"),
])
def test_ensemble_parameters_are_checked(name, value, text):
    scene = orbweave.Scene()
    e = scene.add_ensemble("Cuboid 2 2 2 1 1 1")
    before = getattr(e, name)
    with pytest.raises(orbweave.Error, match=text):
        setattr(e, name, value)
    assert getattr(e, name) == before or math.isnan(before)
    with pytest.raises(orbweave.Error, match=text):
        scene.add_ensemble("Cuboid 2 2 2 1 1 1", **{name: value})
    assert len(scene.ensembles) == 1  # the refused one was not added


@pytest.mark.parametrize("action, text", [
    (lambda s: s.add_conductor("Solenoid 64 0.5 10 0 2"),
     "'0.5' is not a valid floating point value"),
    (lambda s: s.add_conductor("Spiral 3 4"), "'Spiral' is not a shape of the generator"),
    (lambda s: s.add_conductor("   "), "generator line is empty"),
    (lambda s: s.add_conductor("Solenoid 64"), "Solenoid 64\" was refused"),
    (lambda s: s.add_conductor("Solenoid 0 20 0 0 2"), "built no elements"),
    (lambda s: s.add_conductor("Solenoid 64 20 10 0 2", current="1/0", waveform="formula"),
     "formula not valid"),
    (lambda s: s.add_conductor("Solenoid 64 20 10 0 2", current="1 2 3 4"), "name one with"),
    (lambda s: s.add_conductor("Solenoid 64 20 10 0 2", current=1, waveform="square"),
     "unknown waveform \"square\""),
    (lambda s: s.add_conductor("Solenoid 64 20 10 0 2", current="1 2", waveform="sine"),
     "does not fit the waveform 1: \\[3\\]"),
    (lambda s: s.add_conductor("Solenoid 64 20 10 0 2", mode=9), "data mode must be 0 … 3"),
    (lambda s: s.add_ensemble("Cuboid 2 2"), "makes no particles"),
    (lambda s: s.add_ensemble("Cuboid 2 2 2 1 1 1", points=[[0, 0, 0]]), "one of them"),
    (lambda s: s.add_ensemble(points=[[0, 0, np.inf]]), "not finite"),
    (lambda s: setattr(s, "sampling_rate", 0), "Samplingrate \\(global\\): 0 is outside"),
    (lambda s: setattr(s, "min_distance", -1), "min distance \\[mm\\] must be 0 or more"),
])
def test_errors_carry_the_engine_text(action, text):
    scene = orbweave.Scene()
    with pytest.raises(orbweave.Error, match=text):
        action(scene)
    # A refused action adds nothing to the scene.
    assert scene.conductors == [] and scene.ensembles == []


def test_error_is_one_class_with_the_message():
    assert issubclass(orbweave.Error, Exception)
    with pytest.raises(orbweave.Error) as caught:
        orbweave.evaluate("1/0")
    assert str(caught.value) == "formula not valid"


def test_save_and_load(tmp_path):
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 64 20 10 0 2", current="10 25000 0",
                        placement=[0, 0, 5, 90, 0, 0, 1, 1, 1])
    scene.add_conductor("Solenoid 64 30 20 0 2", receive=True, mode=0, model=2)
    scene.add_ensemble("Cuboid 3 3 3 1 1 1", radius=12)
    scene.data_size = 300
    written = scene.save(str(tmp_path / "study"))
    assert written.endswith("study.orb5")
    loaded = orbweave.Scene.load(written)
    assert [c.line for c in loaded.conductors] == [c.line for c in scene.conductors]
    assert loaded.conductors[1].receive and loaded.conductors[1].model == 2
    assert loaded.ensembles[0].radius == 12 and loaded.data_size == 300
    points = np.random.default_rng(3).uniform(-10, 10, (50, 3))
    for sample in (0, 5):
        np.testing.assert_array_equal(loaded.field(points, sample=sample, gradients=False),
                                      scene.field(points, sample=sample, gradients=False))
    np.testing.assert_array_equal(loaded.dataset(1), scene.dataset(1))


@pytest.mark.parametrize("content, text", [
    (None, "missing.orb5"),
    ("Version: 5.24\n** Orbweave **\ncomment\n[global settings]\nSR=1000000\nmin_distance=0.001\n",
     "line 6: '0.001' is not a valid floating point value"),
    ("Version: 5.99\n", "use newer software version!"),
])
def test_load_errors(tmp_path, content, text):
    path = tmp_path / "missing.orb5"
    if content is not None:
        path.write_bytes(content.replace("\n", "\r\n").encode())
    with pytest.raises(orbweave.Error, match=text):
        orbweave.Scene.load(str(path))


def test_scenes_share_nothing():
    a, b = orbweave.Scene(), orbweave.Scene()
    a.add_conductor("Solenoid 64 20 10 0 2")
    a.sampling_rate = 2500000
    assert b.conductors == [] and b.sampling_rate == 1000000
    assert not b.field([[0.0, 0.0, 0.0]], gradients=False).any()


def test_handles_keep_their_scene_alive():
    scene = orbweave.Scene()
    coil = scene.add_conductor("Solenoid 64 20 10 0 2", current=2)
    ensemble = scene.add_ensemble("Cuboid 2 2 2 1 1 1")
    length, positions = coil.length(), ensemble.positions
    del scene
    gc.collect()
    junk = [orbweave.Scene() for _ in range(3)]
    assert coil.length() == length and coil.line == "Solenoid 64 20 10 0 2"
    np.testing.assert_array_equal(ensemble.positions, positions)
    coil.set_current(3)
    assert coil.current == 3 and len(junk) == 3


def test_messages_of_the_engine():
    scene = orbweave.Scene()
    with pytest.raises(orbweave.Error):
        scene.add_conductor("Solenoid 64")
    assert scene.messages, "the generator said why it refused the line"
    scene.clear_messages()
    assert scene.messages == []


@pytest.mark.parametrize("x, expected", [
    (2.0, 4.0),
    (np.array([1.0, 2.0, 3.0]), np.array([2.0, 4.0, 6.0])),
])
def test_evaluate_scalars_and_arrays(x, expected):
    np.testing.assert_array_equal(orbweave.evaluate("x*2", x), expected)
    assert isinstance(orbweave.evaluate("x*2", 2.0), float)
    # Broadcast: a column of x against a row of y.
    grid = orbweave.evaluate("x+10*y", np.arange(3)[:, None], np.arange(2)[None, :])
    np.testing.assert_array_equal(grid, [[0, 10], [1, 11], [2, 12]])


@pytest.mark.parametrize("formula, args, text", [
    ("1/x", (0.0,), "formula not valid"),          # fails the check at x = 0
    ("sqrt(2-x)", (3.0,), "not valid at these values"),  # valid at 0, fails at 3
    ("5%x", (0.0,), "formula not valid"),
])
def test_evaluate_refusals(formula, args, text):
    with pytest.raises(orbweave.Error, match=text):
        orbweave.evaluate(formula, *args)
