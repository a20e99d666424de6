"""The module answers as qnet-predict does on the same weight file and rows:
the same labels and the same output values, bit for bit."""

import csv
import subprocess

import numpy as np
import pytest
from sklearn.datasets import load_diabetes, load_iris

import qnet
from sessions import program


def write_csv(path, header, rows):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(header)
        writer.writerows(rows)


def iris():
    X, y = load_iris(return_X_y=True)
    return X, np.array(["setosa", "versicolor", "virginica"])[y]


def diabetes():
    X, y = load_diabetes(return_X_y=True)
    # Four decimals, which a pattern file and a float32 hold alike.
    return np.round(X * 100, 4), np.round(y / 100, 2)


CASES = {
    "iris, labels": (qnet.Classifier, iris, dict(schedule=[(20, 0.5, 0.5)])),
    "iris, a random start": (qnet.Classifier, iris, dict(init="random", seed=4)),
    "diabetes, values": (qnet.Regressor, diabetes, dict(schedule=[(20, 0.5, 0.5)])),
}


@pytest.fixture(scope="module")
def companions():
    try:
        return program("qnet-prep"), program("qnet-predict")
    except FileNotFoundError as missing:
        pytest.skip(f"{missing} (they need libcsv)")


@pytest.mark.parametrize("case", CASES)
def test_predict_agrees_with_qnet_predict(case, companions, tmp_path):
    prep, predict = companions
    make, data, params = CASES[case]
    X, y = data()
    names = [f"x{i}" for i in range(X.shape[1])]
    write_csv(tmp_path / "train.csv", names + ["y"], [[*map(repr, row), label] for row, label in zip(X, y)])
    # The scale file that qnet-predict reads its columns from: inputs as they are.
    subprocess.run(
        [prep, "--scale", "none", "--tune", "none", "train.csv"],
        cwd=tmp_path, check=True, capture_output=True,
    )
    fitted = make(**params).fit(X, y)
    fitted.save_weights(tmp_path / "train.weights")
    fitted.load_weights(tmp_path / "train.weights")

    # Rows between the training rows.
    new = np.round(X[::3] + 0.05, 4)
    write_csv(tmp_path / "new.csv", names, [list(map(repr, row)) for row in new])
    done = subprocess.run(
        [predict, "--scores", "train.weights", "new.csv"],
        cwd=tmp_path, check=True, capture_output=True, text=True,
    )
    answers = list(csv.reader(done.stdout.splitlines()))
    header, rows = answers[0], answers[1:]
    assert len(rows) == len(new)
    outputs = fitted._session.outputs(new.astype(np.float32))
    if make is qnet.Classifier:
        assert header == ["line", "label", *fitted.classes_]
        assert [row[1] for row in rows] == list(fitted.predict(new))
        scores = np.array([row[2:] for row in rows], dtype=np.float32)
    else:
        assert header[-1] == "y (scaled)"
        scores = np.array([row[-1:] for row in rows], dtype=np.float32)
        np.testing.assert_array_equal(fitted.predict(new), scores[:, 0])
    np.testing.assert_array_equal(outputs, scores)
