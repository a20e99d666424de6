"""The real qnet beside the module: its programs in the build that made the
module, pattern files of rows, batch sessions in a scratch folder and the
weight files they write. The tests and bench/peer_python.py use it."""

import os
import subprocess
from pathlib import Path

import numpy as np

import qnet

# build/python/qnet/__init__.py: the programs are in build/.
BUILD_DIR = Path(qnet.__file__).resolve().parents[2]


def program(name):
    """A program of the build that made the module (ctest names them)."""
    path = Path(os.environ.get(name.upper().replace("-", "_") + "_BINARY", BUILD_DIR / name))
    if not path.is_file():
        raise FileNotFoundError(f"{path} is not there: build it first")
    return path


def pattern_text(X, targets):
    """Rows as qnet's rt reads them: every float with nine significant
    digits, which read back as the same float, eight values a line (a line
    holds at most 256 characters), then the class number or the targets."""
    rows = []
    for inputs, target in zip(np.asarray(X, dtype=np.float32), targets):
        values = [f"{float(v):.9g}" for v in inputs]
        if np.ndim(target) == 0 and isinstance(target, (int, np.integer)):
            values.append(str(int(target)))
        else:
            values += [f"{float(v):.9g}" for v in np.atleast_1d(np.float32(target))]
        rows.append("\n".join(" ".join(values[i : i + 8]) for i in range(0, len(values), 8)))
    return "\n".join(rows) + "\n"


def run_qnet(folder, commands, environment={}):
    """Runs the command lines as a batch session of the real qnet in folder,
    with the environment's variables added; gives its standard output."""
    session = Path(folder) / "session"
    session.write_text("\n".join(commands) + "\nq\n")
    done = subprocess.run(
        [str(program("qnet")), "--batch", "session"],
        cwd=folder,
        capture_output=True,
        text=True,
        timeout=300,
        env={**os.environ, **environment},
    )
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def weight_file(path):
    """A weight file as (its header up to the data file's name, its weight lines)."""
    lines = Path(path).read_text().split("\n")
    header, _, _ = lines[0].partition("  file = ")
    return header, lines[1:]


def session_for(folder, estimator, X, y):
    """The commands of the qnet session that a fit of the estimator on X and
    y stands for, its training rows written to folder/train.pat."""
    params = estimator.get_params()
    assert params["init"] == "random", "qnet's ci is the random start"
    if isinstance(estimator, qnet.Classifier):
        problem, outputs = "c", len(estimator.classes_)
        targets = np.searchsorted(estimator.classes_, y) + 1
    else:
        problem, outputs = "g", estimator.n_outputs_
        targets = y
    (Path(folder) / "train.pat").write_text(pattern_text(X, targets))
    commands = [
        f"f p {problem}",
        f"m {X.shape[1]} {estimator.middle_units_} {outputs}",
        "rt train.pat",
        f"t {params['tolerance']!r}",
        f"s {params['seed']}",
        f"ci {params['init_range']!r}",
    ]
    for passes, upper, lower in params["schedule"]:
        commands += [f"e {upper!r} {lower!r}", f"r {passes} 10"]
    return commands
