"""What the module's tests share: the real programs beside the module, and
sessions of the real qnet run in a scratch folder."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import qnet

# build/python/qnet/__init__.py: the programs are in build/.
BUILD_DIR = Path(qnet.__file__).resolve().parents[2]


def program(name):
    """A program of the build that made the module (ctest names them)."""
    path = Path(os.environ.get(name.upper().replace("-", "_") + "_BINARY", BUILD_DIR / name))
    if not path.is_file():
        pytest.fail(f"{path} is not there: build it first")
    return path


def pattern_text(X, targets):
    """Rows as qnet's rt reads them: every float with nine significant
    digits, which read back as the same float, then the class number or the
    target values."""
    lines = []
    for inputs, target in zip(np.asarray(X, dtype=np.float32), targets):
        values = [f"{float(v):.9g}" for v in inputs]
        if np.ndim(target) == 0 and isinstance(target, (int, np.integer)):
            values.append(str(int(target)))
        else:
            values += [f"{float(v):.9g}" for v in np.atleast_1d(np.float32(target))]
        lines.append(" ".join(values))
    return "\n".join(lines) + "\n"


def run_qnet(folder, commands):
    """Runs the command lines as a batch session of the real qnet in folder;
    gives its standard output."""
    session = Path(folder) / "session"
    session.write_text("\n".join(commands) + "\nq\n")
    done = subprocess.run(
        [str(program("qnet")), "--batch", "session"],
        cwd=folder,
        capture_output=True,
        text=True,
        timeout=300,
        env={**os.environ, "QNET_HISTORY": ""},
    )
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def weight_file(path):
    """A weight file as (its header up to the data file's name, its weight lines)."""
    lines = Path(path).read_text().split("\n")
    header, _, _ = lines[0].partition("  file = ")
    return header, lines[1:]
