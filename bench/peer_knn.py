#!/usr/bin/python3
"""qnet's evaluation of a test set beside a brute-force 3-nearest-neighbour
regression on a tuned BLAS, over the same prototypes and patterns.

Recall in qnet answers with the outgoing weights of the three prototypes
nearest to the input, weighted by their inverse distances: what
scikit-learn's KNeighborsRegressor(n_neighbors=3, weights='distance',
algorithm='brute') predicts when it is fitted on the prototypes with their
outgoing weights as targets.  Both evaluate 10,000 patterns against 1,000
prototypes of 64 and of 784 inputs, with 10 outputs, on one core and on all
cores.

qnet is timed as whole processes: a command file that restores the weights,
reads the test set and evaluates it once, against one that evaluates it
1 + R times; the difference over R is one evaluation.  The peer is timed
inside this process, predict() alone (fitting a brute-force model only keeps
the data), in float32 (the data qnet has) and in float64 (the faster of the
two is the peer's figure).  One core: both are pinned to one processor, qnet
with QNET_THREADS=1 and the peer with its BLAS and OpenMP pools limited to
one thread.

Usage: bench/peer_knn.py [path to qnet] [--inputs 64,784] [--core N]
It runs under Debian's python3 and installs python3-sklearn, python3-numpy,
python3-threadpoolctl and libopenblas0-pthread with apt-get when they are
missing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import debian_packages

PACKAGES = ["python3-sklearn", "python3-numpy", "python3-threadpoolctl", "libopenblas0-pthread"]

PROTOTYPES = 1000
PATTERNS = 10000
CLASSES = 10


def ensure_packages():
    debian_packages.ensure(PACKAGES, "peer_knn")


def make_data(numpy, inputs, seed):
    """Clustered patterns and prototypes on a grid of 1/10,000, so that the
    text both sides read gives both the same floats."""
    random = numpy.random.default_rng(seed)
    centres = random.uniform(0.0, 1.0, (CLASSES, inputs))

    def around(count):
        classes = numpy.arange(count) % CLASSES
        values = centres[classes] + random.uniform(-0.25, 0.25, (count, inputs))
        return numpy.rint(values * 10000.0) / 10000.0, classes

    prototypes, prototype_classes = around(PROTOTYPES)
    patterns, pattern_classes = around(PATTERNS)
    # Each prototype's outgoing weights point at its class, as learning leaves them.
    outgoing = numpy.zeros((PROTOTYPES, CLASSES))
    outgoing[numpy.arange(PROTOTYPES), prototype_classes] = 1.0
    return prototypes, outgoing, patterns, pattern_classes


def value_lines(numpy, rows):
    """Eight values a line (a line holds at most 256 characters)."""
    width = rows.shape[1]
    per_line = 8
    text = []
    for row in rows:
        formatted = ["%.4f" % value for value in row]
        text.append(
            "\n".join(" ".join(formatted[i : i + per_line]) for i in range(0, width, per_line))
        )
    return text


def write_files(numpy, folder, prototypes, outgoing, patterns, pattern_classes):
    inputs = prototypes.shape[1]
    with open(os.path.join(folder, "peer.weights"), "w") as weights:
        weights.write("0r  m %d %d %d  file = peer\n" % (inputs, PROTOTYPES, CLASSES))
        for unit in range(PROTOTYPES):
            for source in range(inputs):
                weights.write(
                    "%.4f  1 %d to 2 %d\n" % (prototypes[unit, source], source + 1, unit + 1)
                )
        for unit in range(CLASSES):
            for source in range(PROTOTYPES):
                weights.write("%.1f  2 %d to 3 %d\n" % (outgoing[source, unit], source + 1, unit + 1))
    with open(os.path.join(folder, "peer.test"), "w") as test:
        for row, cls in zip(value_lines(numpy, patterns), pattern_classes):
            test.write(row + "\n" + str(cls + 1) + "\n")


def command_file(folder, inputs, evaluations):
    name = os.path.join(folder, "evaluate%d" % evaluations)
    with open(name, "w") as commands:
        commands.write("f p c\nm %d %d %d\nrw peer.weights\nf e -\ntf peer.test\n" % (
            inputs, PROTOTYPES, CLASSES))
        commands.write("t 0\n" * evaluations)
        commands.write("q\n")
    return name


def run_qnet(qnet, folder, commands, one_core, core):
    env = dict(os.environ)
    command = [qnet, commands]
    if one_core:
        env["QNET_THREADS"] = "1"
        command = ["taskset", "-c", str(core)] + command
    else:
        env.pop("QNET_THREADS", None)
    start = time.perf_counter()
    done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return time.perf_counter() - start, done.stdout.decode()


def qnet_seconds(qnet, folder, inputs, one_core, core, trials):
    """Seconds of one evaluation: the median of whole runs with 1 + R
    evaluations less the median of runs with one, over R."""
    once = command_file(folder, inputs, 1)
    twice = command_file(folder, inputs, 2)
    base, output = run_qnet(qnet, folder, once, one_core, core)
    more, _ = run_qnet(qnet, folder, twice, one_core, core)
    # As many evaluations as fill about four seconds, at least three.
    estimate = max(more - base, 1e-3)
    extra = max(3, min(200, int(4.0 / estimate)))
    many = command_file(folder, inputs, 1 + extra)
    short, long = [], []
    for _ in range(trials):
        short.append(run_qnet(qnet, folder, once, one_core, core)[0])
        long.append(run_qnet(qnet, folder, many, one_core, core)[0])
    return (statistics.median(long) - statistics.median(short)) / extra, output


def error_per_unit(text):
    for line in text.splitlines():
        if "(TOL)" in line and "err/unit" in line:
            return float(line.split()[-2])
    return float("nan")


def peer_seconds(numpy, model, patterns, trials):
    model.predict(patterns[:100])
    times = []
    for _ in range(trials):
        start = time.perf_counter()
        predicted = model.predict(patterns)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times), predicted


def main():
    ensure_packages()
    import numpy
    from sklearn.neighbors import KNeighborsRegressor
    from threadpoolctl import threadpool_info, threadpool_limits

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("qnet", nargs="?", default="build/qnet")
    parser.add_argument("--inputs", default="64,784")
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--trials", type=int, default=5)
    arguments = parser.parse_args()
    qnet = os.path.abspath(arguments.qnet)
    if not os.access(qnet, os.X_OK):
        sys.exit("peer_knn: no program " + qnet + " (build it first)")
    if shutil.which("taskset") is None:
        sys.exit("peer_knn: taskset (util-linux) is needed to pin to one core")
    cores = len(os.sched_getaffinity(0))
    for pool in threadpool_info():
        print("peer pool: %s %s %s, %d threads" % (
            pool.get("internal_api"), pool.get("version"), pool.get("architecture", ""),
            pool.get("num_threads")))
    print("%-11s %-6s %14s %14s %14s %10s %10s" % (
        "inputs", "cores", "qnet s/eval", "peer f32", "peer f64", "qnet/peer", "err check"))
    for inputs in [int(n) for n in arguments.inputs.split(",")]:
        prototypes, outgoing, patterns, pattern_classes = make_data(numpy, inputs, 20240601 + inputs)
        targets = numpy.zeros((PATTERNS, CLASSES))
        targets[numpy.arange(PATTERNS), pattern_classes] = 1.0
        with tempfile.TemporaryDirectory(prefix="peer_knn.") as folder:
            write_files(numpy, folder, prototypes, outgoing, patterns, pattern_classes)
            for one_core in (True, False):
                qnet_time, output = qnet_seconds(qnet, folder, inputs, one_core, arguments.core,
                                                 arguments.trials)
                affinity = os.sched_getaffinity(0)
                if one_core:
                    os.sched_setaffinity(0, {arguments.core})
                peer = {}
                try:
                    with threadpool_limits(1 if one_core else None):
                        for dtype in (numpy.float32, numpy.float64):
                            model = KNeighborsRegressor(n_neighbors=3, weights="distance",
                                                        algorithm="brute")
                            model.fit(prototypes.astype(dtype), outgoing.astype(dtype))
                            peer[dtype] = peer_seconds(numpy, model, patterns.astype(dtype),
                                                       arguments.trials)
                finally:
                    os.sched_setaffinity(0, affinity)
                best = min(peer[numpy.float32][0], peer[numpy.float64][0])
                predicted = peer[numpy.float32][2]
                peer_error = float(numpy.abs(targets - predicted).mean())
                qnet_error = error_per_unit(output)
                check = "same" if abs(peer_error - qnet_error) < 1e-4 else "DIFFER"
                print("%-11d %-6s %14.4f %14.4f %14.4f %10.2f %10s" % (
                    inputs, "1" if one_core else str(cores), qnet_time,
                    peer[numpy.float32][0], peer[numpy.float64][0], qnet_time / best, check),
                    flush=True)
                if check != "same":
                    print("  error per unit: qnet %.6f, peer %.6f" % (qnet_error, peer_error))


if __name__ == "__main__":
    main()
