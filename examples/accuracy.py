#!/usr/bin/python3
"""Reruns the examples made by qnet-prep and sets each one's test accuracy
beside that of a 3-nearest-neighbour classifier on the same split.

For each NAME it runs `qnet NAME.qnet` in a scratch copy of the example's
files and reads the test report's MAX line (right by the largest output);
then it classifies NAME.test by the 3 nearest patterns of NAME.train
(Euclidean distance on the same scaled values, x read as 0, as the starter
file sets it).

Run it from the repository root, with the programs built:
    examples/accuracy.py build/qnet [NAME...]      (default: iris wine digits)
With --seeds N before the names it first remakes each example from
examples/data/NAME.csv with qnet-prep (beside qnet) for the split seeds 1 to
N, in a scratch folder, and gives the figures of every split and their means.
It needs python3-numpy and python3-sklearn.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from sklearn.neighbors import KNeighborsClassifier

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["iris", "wine", "digits"]


def read_patterns(path, inputs):
    """The inputs and class numbers of a classification pattern file."""
    words = []
    with open(path) as text:
        for line in text:
            words += line.split("*", 1)[0].split()
    values = [0.0 if word == "x" else float(word) for word in words]
    rows = np.array(values).reshape(-1, inputs + 1)
    return rows[:, :inputs], rows[:, inputs].astype(int)


def qnet_accuracy(binary, folder, name):
    """Runs the starter file; returns its inputs count and the test MAX figure."""
    work = tempfile.mkdtemp()
    try:
        for suffix in (".qnet", ".train", ".test", ".init"):
            if os.path.exists(os.path.join(folder, name + suffix)):
                shutil.copy(os.path.join(folder, name + suffix), work)
        shown = subprocess.run([binary, name + ".qnet"], cwd=work, stdin=subprocess.DEVNULL,
                               capture_output=True, check=True, text=True).stdout
    finally:
        shutil.rmtree(work)
    with open(os.path.join(folder, name + ".qnet")) as starter:
        inputs = int(re.search(r"^m (\d+) ", starter.read(), re.M).group(1))
    return inputs, float(re.findall(r"\(MAX\)\s+([\d.]+) %", shown)[-1])


def measure(binary, folder, name, label):
    """Prints one example's line; returns its two figures."""
    inputs, qnet = qnet_accuracy(binary, folder, name)
    train_x, train_y = read_patterns(os.path.join(folder, name + ".train"), inputs)
    test_x, test_y = read_patterns(os.path.join(folder, name + ".test"), inputs)
    peer = 100 * KNeighborsClassifier(n_neighbors=3).fit(train_x, train_y).score(test_x, test_y)
    print("%-15s %8d %8d %12.2f %% %10.2f %%" % (label, len(train_y), len(test_y), qnet, peer))
    return qnet, peer


def main():
    arguments = sys.argv[1:]
    binary = os.path.abspath(arguments.pop(0) if arguments else "build/qnet")
    seeds = 0
    if arguments[:1] == ["--seeds"]:
        seeds = int(arguments[1])
        arguments = arguments[2:]
    names = arguments or NAMES
    print("%-15s %8s %8s %14s %12s" % ("example", "training", "test", "qnet (MAX)", "3-NN"))
    if not seeds:
        for name in names:
            measure(binary, HERE, name, name)
        return
    prep = os.path.join(os.path.dirname(binary), "qnet-prep")
    work = tempfile.mkdtemp()
    try:
        for name in names:
            figures = []
            for seed in range(1, seeds + 1):
                subprocess.run([prep, "--seed", str(seed), "--out", os.path.join(work, name),
                                os.path.join(HERE, "data", name + ".csv")],
                               check=True, stdout=subprocess.DEVNULL)
                figures.append(measure(binary, work, name, "%s seed %d" % (name, seed)))
            print("%-15s %17s %12.2f %% %10.2f %%" % (name + " mean", "",
                                                     sum(f[0] for f in figures) / seeds,
                                                     sum(f[1] for f in figures) / seeds))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
