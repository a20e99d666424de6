"""The module's own promises: errors as Python's exceptions, weight files
read back, shares that sum to 1, Ctrl-C between passes, other threads free
to run while the engine works."""

import os
import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from sklearn.datasets import load_iris
from sklearn.preprocessing import StandardScaler

import qnet
from sessions import pattern_text, run_qnet


@pytest.fixture(scope="module")
def iris():
    X, y = load_iris(return_X_y=True)
    return StandardScaler().fit_transform(X).astype(np.float32), y


BAD_PARAMETERS = [
    dict(middle_units=0),
    dict(middle_units=32768),
    dict(middle_units=2.5),
    dict(init="prototypes"),
    dict(init_range=-0.1),
    dict(init_range=float("nan")),
    dict(seed=-1),
    dict(seed=32768),
    dict(schedule=[]),
    dict(schedule=5),
    dict(schedule=[(0, 0.5, 0.5)]),
    dict(schedule=[(10, -0.5, 0.5)]),
    dict(schedule=[(10, 0.5)]),
    dict(schedule=[(10.5, 0.5, 0.5)]),
    dict(tolerance=0.0),
    dict(tolerance=1.0),
    dict(threads=0),
    dict(engine="gpu"),
]


@pytest.mark.parametrize("make", [qnet.Classifier, qnet.Regressor])
@pytest.mark.parametrize("params", BAD_PARAMETERS, ids=repr)
def test_a_bad_parameter_is_a_value_error_at_fit(make, params, iris):
    X, y = iris
    estimator = make(**params)
    with pytest.raises(ValueError):
        estimator.fit(X, y)
    assert not hasattr(estimator, "_session")


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda X: X.__setitem__((3, 1), -40000.0), "-32767"),
        (lambda X: X.__setitem__((3, 1), 1e39), "infinity|finite"),
    ],
    ids=["below -32767", "beyond a float"],
)
def test_values_qnet_cannot_take_are_value_errors(change, message, iris):
    X, y = iris
    X = X.astype(np.float64)
    change(X)
    with pytest.raises(ValueError, match=message):
        qnet.Classifier().fit(X, y)
    fitted = qnet.Classifier(schedule=[(1, 0.5, 0.5)]).fit(*iris)
    with pytest.raises(ValueError, match=message):
        fitted.predict(X)


def test_rows_of_another_width_are_a_value_error(iris):
    X, y = iris
    fitted = qnet.Regressor(schedule=[(1, 0.5, 0.5)]).fit(X, y)
    with pytest.raises(ValueError, match="4 features"):
        fitted.predict(X[:, :3])


def test_files_that_cannot_be_used_are_os_errors(tmp_path, iris):
    fitted = qnet.Classifier(schedule=[(2, 0.5, 0.5)]).fit(*iris)
    with pytest.raises(OSError, match="cannot open"):
        fitted.save_weights(tmp_path / "no such folder" / "weights")
    with pytest.raises(OSError, match="cannot open"):
        qnet.Classifier().load_weights(tmp_path / "missing")
    (tmp_path / "text").write_text("not a weight file\n")
    with pytest.raises(OSError):
        qnet.Classifier().load_weights(tmp_path / "text")
    # A header, then fewer weights than its sizes need.
    (tmp_path / "short").write_text("3r  m 2 2 1  file = x\n  1.0e+00  1 1 to 2 1\n")
    with pytest.raises(OSError, match="ran out of weights"):
        qnet.Classifier().load_weights(tmp_path / "short")
    (tmp_path / "two layers").write_text("3r  m 2 2  file = x\n" + "  1.0e+00  1 1 to 2 1\n" * 4)
    with pytest.raises(ValueError, match="2 layers"):
        qnet.Regressor().load_weights(tmp_path / "two layers")
    # None of it touched the fitted estimator.
    assert fitted.pass_count_ == 2


def test_load_weights_takes_a_file_of_the_program(tmp_path, iris):
    X, y = iris
    (tmp_path / "train.pat").write_text(pattern_text(X, y + 1))
    run_qnet(tmp_path, ["f p c", "m 4 12 3", "rt train.pat", "s 5", "ci 0.3", "r 7 7", "sw w"])
    loaded = qnet.Classifier().load_weights(tmp_path / "w")
    assert (loaded.n_features_in_, loaded.middle_units_, loaded.pass_count_) == (4, 12, 7)
    assert list(loaded.classes_) == [1, 2, 3]
    # The same network fitted here: the file's seven digits give its answers.
    fitted = qnet.Classifier(init="random", middle_units=12, seed=5, init_range=0.3,
                             schedule=[(7, 0.5, 0.5)])
    fitted.fit(X, np.array(["a", "b", "c"])[y])
    np.testing.assert_allclose(loaded.predict_proba(X), fitted.predict_proba(X), atol=1e-5)
    # A fitted classifier of as many classes keeps its labels.
    assert list(fitted.load_weights(tmp_path / "w").classes_) == ["a", "b", "c"]


def test_shares_are_the_outputs_made_to_sum_to_one(iris):
    X, y = iris
    fitted = qnet.Classifier(init="random", middle_units=9, schedule=[(3, 0.5, 0.5)]).fit(X, y)
    outputs = fitted._session.outputs(X).astype(np.float64)
    assert (outputs < 0).any(), "a fixture with negative outputs shows the clipping"
    shares = fitted.predict_proba(X)
    clipped = np.clip(outputs, 0, None)
    np.testing.assert_allclose(shares, clipped / clipped.sum(axis=1, keepdims=True))
    np.testing.assert_array_equal(fitted.predict(X), np.argmax(outputs, axis=1))


def test_a_row_without_a_positive_output_has_its_share_on_the_predicted_class(iris):
    X, y = iris
    # No training: every output weight is a random number from -1 to 1.
    fitted = qnet.Classifier(init="random", middle_units=3, init_range=1.0, seed=5, tolerance=0.99,
                             schedule=[(1, 0.0, 0.0)]).fit(X, y)
    outputs = fitted._session.outputs(X)
    none = (outputs <= 0).all(axis=1)
    assert none.any(), "a fixture with rows of no positive output"
    shares = fitted.predict_proba(X[none])
    np.testing.assert_array_equal(shares.sum(axis=1), 1.0)
    np.testing.assert_array_equal(np.argmax(shares, axis=1), fitted.predict(X[none]))


CHILD = """
import sys, numpy as np, qnet
rows = np.random.RandomState(0).standard_normal((2000, 8)).astype(np.float32)
labels = np.arange(2000) % 7
estimator = qnet.Classifier(middle_units=400, tolerance=0.01, schedule=[(30000, 0.5, 0.5)])
print("fitting", flush=True)
try:
    estimator.fit(rows, labels)
    print("finished", estimator.pass_count_)
except KeyboardInterrupt:
    # A loaded machine may deliver the signal before the first pass.
    passes = getattr(estimator, "pass_count_", 0)
    print("interrupted", passes)
    if passes:
        estimator.save_weights(sys.argv[1])
"""


def test_ctrl_c_stops_a_fit_between_passes_and_keeps_them(tmp_path):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, str(tmp_path / "w")],
        stdout=subprocess.PIPE,
        text=True,
        env={**os.environ, "QNET_THREADS": "1"},
    )
    try:
        assert child.stdout.readline() == "fitting\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    word, passes = out.split()
    assert word == "interrupted" and 0 <= int(passes) < 30000
    assert child.returncode == 0
    if int(passes):
        assert (tmp_path / "w").read_text().startswith(f"{passes}r  m 8 400 7")


def test_other_threads_run_while_the_engine_works():
    rows = np.random.RandomState(1).standard_normal((3000, 16)).astype(np.float32)
    # Half a second or so of passes.
    estimator = qnet.Regressor(middle_units=500, tolerance=0.001, schedule=[(100, 0.5, 0.5)],
                               threads=1)

    def tick():
        # Pure Python work, which needs the interpreter's lock.
        sum(range(1000))

    def rate_alone():
        start = time.perf_counter()
        for _ in range(2000):
            tick()
        return 2000 / (time.perf_counter() - start)

    before = rate_alone()
    fit = threading.Thread(target=estimator.fit, args=(rows, rows[:, 0]))
    ticks = 0
    start = time.perf_counter()
    fit.start()
    while fit.is_alive():
        tick()
        ticks += 1
    fitting = time.perf_counter() - start
    fit.join()
    # The slower of the two rates, so that a load that changes meanwhile
    # does not count against the fit.
    alone = min(before, rate_alone())
    assert estimator.pass_count_ == 100
    # Holding the lock through the passes, the fit would leave this thread
    # only the moments around them: a tenth of the time or less.
    assert ticks > alone * fitting / 4

@pytest.mark.parametrize("make", [qnet.Classifier, qnet.Regressor])
def test_a_pickle_keeps_the_network_bit_for_bit(make, tmp_path, iris):
    X, y = iris
    fitted = make(schedule=[(5, 0.5, 0.5)]).fit(X, y)
    copy = pickle.loads(pickle.dumps(fitted))
    for layer in (2, 3):
        np.testing.assert_array_equal(copy._session.weights(layer), fitted._session.weights(layer))
    np.testing.assert_array_equal(copy.predict(X), fitted.predict(X))
    fitted.save_weights(tmp_path / "fitted")
    copy.save_weights(tmp_path / "copy")
    assert (tmp_path / "copy").read_bytes() == (tmp_path / "fitted").read_bytes()


def test_a_start_on_the_rows_needs_as_many_rows_as_prototypes(iris):
    X, y = iris
    with pytest.raises(ValueError):
        qnet.Classifier(middle_units=151).fit(X, y)
    assert qnet.Classifier(middle_units=151, init="random", schedule=[(1, 0.5, 0.5)]).fit(X, y)


def test_a_fit_that_fails_leaves_the_last_one_whole(iris):
    X, y = iris
    fitted = qnet.Classifier(middle_units=20, schedule=[(2, 0.5, 0.5)]).fit(X, y)
    before = fitted.predict(X)
    with pytest.raises(ValueError, match="middle units"):
        fitted.fit(X[:12], np.arange(12) % 5)
    assert list(fitted.classes_) == [0, 1, 2]
    np.testing.assert_array_equal(fitted.predict(X), before)
