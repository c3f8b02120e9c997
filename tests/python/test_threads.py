"""Scenes in Python threads: the calls release the interpreter and run at the same time,
and give what they give one after the other."""

import threading

import numpy as np

import orbweave


def work(scene, rx, points):
    """What each thread does with its own scene: a field, a slice and a data set."""
    return (scene.field(points), scene.slice(size=32),
            scene.dataset(rx, samples=2000), scene.system_matrix(rx, kind="Fourier data",
                                                                  samples=256))


def test_two_scenes_in_two_threads_give_the_sequential_results(make_scanner):
    scenes = [make_scanner(size=2000), make_scanner(size=2000, amplitude="35")]
    points = [np.random.default_rng(seed).uniform(-20, 20, (20000, 3)) for seed in (1, 2)]
    sequential = [work(s, rx, p) for (s, rx), p in zip(scenes, points)]

    results = [None, None]
    errors = []
    start = threading.Barrier(2)

    def run(k):
        try:
            start.wait()
            results[k] = work(*scenes[k], points[k])
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for together, alone in zip(results, sequential):
        (B, G), plane, series, fourier = together
        (B0, G0), plane0, series0, fourier0 = alone
        np.testing.assert_array_equal(B, B0)
        np.testing.assert_array_equal(G, G0)
        np.testing.assert_array_equal(plane, plane0)
        np.testing.assert_array_equal(series, series0)
        np.testing.assert_array_equal(fourier, fourier0)
    # The two scenes differ, so a mix-up between them would show.
    assert not np.array_equal(results[0][2], results[1][2])


def test_calls_on_one_scene_from_two_threads_wait_for_each_other(make_scanner):
    scene, rx = make_scanner(size=1000)
    points = np.random.default_rng(5).uniform(-20, 20, (5000, 3))
    expected_B = scene.field(points, gradients=False).copy()
    expected_series = scene.dataset(rx)
    got = {}

    def fields():
        got["B"] = [scene.field(points, gradients=False) for _ in range(5)]

    def datasets():
        got["series"] = [scene.dataset(rx) for _ in range(5)]

    threads = [threading.Thread(target=fields), threading.Thread(target=datasets)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for B in got["B"]:
        np.testing.assert_array_equal(B, expected_B)
    for series in got["series"]:
        np.testing.assert_array_equal(series, expected_series)


def test_the_interpreter_runs_while_a_scene_computes():
    scene = orbweave.Scene()
    scene.add_conductor("Solenoid 1000 20 20 0 2")
    points = np.random.default_rng(9).uniform(-20, 20, (20000, 3))
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    scene.field(points, gradients=False)  # some 0,1 … 1 s of kernel work
    done.set()
    counter.join()
    # The counting thread got the interpreter while the field was computed.
    assert len(ticks) > 5
