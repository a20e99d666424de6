"""A fit from a random start is the qnet session it stands for: the same
weight file, line for line, as the real program writes after the same
commands on the same rows."""

import numpy as np
import pytest
from sklearn.datasets import load_diabetes, load_iris, load_linnerud, load_wine
from sklearn.preprocessing import MinMaxScaler, StandardScaler

import qnet
from sessions import run_qnet, session_for, weight_file


def standardised(X):
    return StandardScaler().fit_transform(X).astype(np.float32)


def iris_species():
    X, y = load_iris(return_X_y=True)
    return standardised(X), np.array(["setosa", "versicolor", "virginica"])[y]


def wine():
    X, y = load_wine(return_X_y=True)
    return standardised(X), y + 10


def iris_setosa_or_not():
    # Easy enough that every row is soon right by a wide tolerance: the run
    # stops early, as r does.
    X, y = load_iris(return_X_y=True)
    return standardised(X), np.where(y == 0, "setosa", "other")


def diabetes():
    X, y = load_diabetes(return_X_y=True)
    return standardised(X), MinMaxScaler().fit_transform(y[:, None]).ravel()


def linnerud():
    X, y = load_linnerud(return_X_y=True)
    return standardised(X), MinMaxScaler().fit_transform(y)


CASES = {
    "iris, the starter's schedule": (qnet.Classifier, iris_species, dict(init="random")),
    "wine, every parameter": (
        qnet.Classifier,
        wine,
        dict(
            middle_units=20,
            init="random",
            init_range=0.5,
            seed=7,
            schedule=[(15, 0.3, 0.2), (10, 0.05, 0.02)],
            tolerance=0.3,
            engine="reference",
            threads=2,
        ),
    ),
    "iris, done early": (
        qnet.Classifier,
        iris_setosa_or_not,
        dict(init="random", middle_units=20, tolerance=0.8,
             schedule=[(2, 0.1, 0.1), (300, 0.1, 0.1)]),
    ),
    "diabetes, the starter's schedule": (qnet.Regressor, diabetes, dict(init="random")),
    "linnerud, three targets": (
        qnet.Regressor,
        linnerud,
        dict(init="random", middle_units=6, seed=3, schedule=[(20, 0.4, 0.3), (20, 0.1, 0.1)],
             threads=1),
    ),
}


@pytest.mark.parametrize("case", CASES)
def test_fit_writes_the_weights_of_its_session(case, tmp_path):
    make, data, params = CASES[case]
    X, y = data()
    estimator = make(**params).fit(X, y)
    estimator.save_weights(tmp_path / "module.weights")

    # The program runs its fast path: a fit on the plain loops gives its bits too.
    run_qnet(tmp_path, session_for(tmp_path, estimator, X, y) + ["sw qnet.weights"])

    module_header, module_weights = weight_file(tmp_path / "module.weights")
    qnet_header, qnet_weights = weight_file(tmp_path / "qnet.weights")
    assert module_header == qnet_header
    assert module_weights == qnet_weights
    assert module_header.startswith(f"{estimator.pass_count_}r  m ")
    if case == "iris, done early":
        assert 2 < estimator.pass_count_ < 302
