#!/usr/bin/python3
"""qnet's evaluation beside FAISS's exact IndexFlatL2 search for the three
nearest prototypes plus numpy's inverse-distance weighting, over the same
prototypes and queries.

Recall in qnet answers with the outgoing weights of the three prototypes
nearest to the input, weighted by their inverse distances (each floored at
1e-6) normalised to sum to 1.  The peer computes the same: IndexFlatL2's
3-nearest search over the prototypes, then the coefficients and the
weighted sums of the picked prototypes' outgoing weights in numpy.  Both
evaluate 10,000 queries against 1,000 prototypes with 10 outputs:

  digits   scikit-learn's digits (8x8, values / 16) at 64 inputs, and the
           same images enlarged to 28x28 by linear interpolation at 784;
           the prototypes are learned from all 1,797 images by
           qnet.Classifier(middle_units=1000), the queries are the images
           moved by up to half a pixel and given a little noise.
  uniform  prototypes and queries drawn uniformly from [0, 1], the
           outgoing weights one-hot to a random class.

qnet is timed in this process through its Python module, the session's
outputs() on the whole query array (the rows copied in, then the outputs
the program's `t` computes for a test set): the evaluation alone, without
a process start or a file to read, as the peer is timed.  The peer
is timed from the query array to the outputs, search and weighting.  One
core: this process pinned to one processor, qnet on one thread, FAISS's
OpenMP and OpenBLAS's pools limited to one thread.  All cores: qnet's
default thread count beside two forms of FAISS: its own threading (OpenMP
and BLAS on a thread a core), and the queries split in even parts over one
Python thread a core, each searching single-threaded; the faster is the
peer's figure.  The forms run in interleaved rounds, each in a new order;
each figure is the least of the rounds, and every ratio is of one run.

Both must give the same answers: qnet's picks are read from a session over
the same prototypes whose output layer holds one unit per prototype (its
output is the prototype's coefficient), and compared with FAISS's; the
outputs must agree to float rounding.  Each line gives the seconds of qnet,
of FAISS (on one thread; on all cores with its own threading) and of the
split form, the queries whose picks differ, how many of those are ties (the
same exact distances to within rounding: FAISS computes |x|^2 + |y|^2 - 2xy
in float32, qnet sums the squared differences in order), the queries whose
outputs differ beyond 1e-5 and the largest difference; on all cores the
counts are the worse of the two forms.

Usage: bench/peer_faiss.py [--build DIR] [--inputs 64,784]
       [--data digits,uniform] [--rounds N] [--core N] [--cores LIST]
It runs under Debian's python3 and installs python3-faiss, python3-sklearn,
python3-numpy, python3-scipy, python3-threadpoolctl and libopenblas0-pthread
with apt-get when they are missing.  The build must have the Python module.
"""

import argparse
import concurrent.futures
import os
import random
import sys
import time

import debian_packages

PACKAGES = [
    "python3-faiss",
    "python3-sklearn",
    "python3-numpy",
    "python3-scipy",
    "python3-threadpoolctl",
    "libopenblas0-pthread",
]

PROTOTYPES = 1000
QUERIES = 10000
OUTPUTS = 10
DISTANCE_FLOOR = 1.0e-6


def ensure_packages():
    debian_packages.ensure(PACKAGES, "peer_faiss")


def pin(cores):
    """Every thread of this process on these cores: the pools made before
    (OpenMP's, OpenBLAS's, qnet's) as well as those made after."""
    for task in os.listdir("/proc/self/task"):
        try:
            os.sched_setaffinity(int(task), cores)
        except ProcessLookupError:
            pass


# The data sets: prototypes (PROTOTYPES x inputs), their outgoing weights
# (OUTPUTS x PROTOTYPES) as a qnet session holding them, and the queries.


def digit_images(np, inputs, seed):
    from scipy import ndimage
    from sklearn.datasets import load_digits

    digits = load_digits()
    images = digits.images / 16.0
    generator = np.random.default_rng(seed)
    picked = generator.integers(0, len(images), QUERIES)
    moves = generator.uniform(-0.5, 0.5, (QUERIES, 2))
    queries = np.stack(
        [ndimage.shift(images[i], move, order=1, mode="constant") for i, move in zip(picked, moves)]
    )
    queries = np.clip(queries + generator.normal(0.0, 0.03, queries.shape), 0.0, 1.0)
    if inputs == 784:
        images = ndimage.zoom(images, (1, 3.5, 3.5), order=1)
        queries = ndimage.zoom(queries, (1, 3.5, 3.5), order=1)
    elif inputs != 64:
        sys.exit("peer_faiss: the digits come at 64 or 784 inputs")
    flat = lambda rows: np.ascontiguousarray(rows.reshape(len(rows), -1), dtype=np.float32)
    return flat(images), digits.target, flat(queries)


def digits_case(np, qnet, inputs, seed):
    images, classes, queries = digit_images(np, inputs, seed)
    model = qnet.Classifier(middle_units=PROTOTYPES).fit(images, classes)
    session = model._session
    return session.weights(2)[:, :-1].copy(), session.weights(3)[:, :-1].copy(), queries


def uniform_case(np, qnet, inputs, seed):
    generator = np.random.default_rng(seed)
    prototypes = generator.uniform(0.0, 1.0, (PROTOTYPES, inputs)).astype(np.float32)
    outgoing = np.zeros((OUTPUTS, PROTOTYPES), dtype=np.float32)
    outgoing[generator.integers(0, OUTPUTS, PROTOTYPES), np.arange(PROTOTYPES)] = 1.0
    queries = generator.uniform(0.0, 1.0, (QUERIES, inputs)).astype(np.float32)
    return prototypes, outgoing, queries


def session_of(np, qnet, prototypes, outgoing, threads):
    from qnet import _qnet

    units, inputs = prototypes.shape
    session = _qnet.Session()
    if threads is not None:
        session.set_threads(threads)
    session.make_network(inputs, units, outgoing.shape[0])
    with_bias = lambda weights: np.hstack([weights, np.zeros((len(weights), 1), np.float32)])
    session.set_weights(2, with_bias(prototypes))
    session.set_weights(3, with_bias(outgoing))
    return session


# The peer.


def weighted(np, outgoing_rows, distances, picks):
    """qnet's recall from the three nearest: squared distances to distances,
    the floor, the normalised inverses, the weighted sums."""
    distance = np.sqrt(np.maximum(distances, 0.0, dtype=np.float64))
    inverse = 1.0 / np.maximum(distance, DISTANCE_FLOOR)
    coefficients = inverse / inverse.sum(axis=1, keepdims=True)
    return np.einsum("qk,qko->qo", coefficients, outgoing_rows[picks]).astype(np.float32)


class Peer:
    def __init__(self, np, faiss, prototypes, outgoing, workers):
        self.np, self.faiss = np, faiss
        self.index = faiss.IndexFlatL2(prototypes.shape[1])
        self.index.add(prototypes)
        self.outgoing_rows = np.ascontiguousarray(outgoing.T, dtype=np.float64)
        self.pool = None
        if workers > 1:
            # omp_set_num_threads holds for the thread that calls it.
            self.pool = concurrent.futures.ThreadPoolExecutor(
                workers, initializer=lambda: faiss.omp_set_num_threads(1)
            )
            self.workers = workers
            list(self.pool.map(lambda _: None, range(workers)))

    def evaluate(self, queries):
        distances, picks = self.index.search(queries, 3)
        return weighted(self.np, self.outgoing_rows, distances, picks), picks

    def evaluate_split(self, queries):
        parts = self.np.array_split(queries, self.workers)
        done = list(self.pool.map(self.evaluate, parts))
        return self.np.concatenate([d[0] for d in done]), self.np.concatenate([d[1] for d in done])

    def close(self):
        if self.pool is not None:
            self.pool.shutdown()


def qnet_picks(np, qnet, prototypes, queries):
    """The three units qnet picks for each query, in the order of their
    numbers: those with an output in a layer of one unit per prototype,
    its weight 1 from that prototype alone (the output is its coefficient)."""
    session = session_of(np, qnet, prototypes, np.eye(len(prototypes), dtype=np.float32), None)
    picks = []
    for first in range(0, len(queries), 2000):
        outputs = session.outputs(queries[first : first + 2000])
        chosen = np.argsort(-outputs, axis=1, kind="stable")[:, :3]
        picks.append(np.sort(chosen, axis=1))
        if np.any(np.count_nonzero(outputs, axis=1) != 3):
            sys.exit("peer_faiss: a query with other than three coefficients in qnet")
    return np.concatenate(picks)


def disagreements(np, prototypes, queries, qnet_outputs, qnet_sorted_picks, peer_outputs, peer_picks):
    """Queries whose picks differ, those of them that are ties (both sets at
    the same exact distances to within float rounding), queries whose
    outputs differ beyond rounding, and the largest output difference."""
    differ = np.flatnonzero(np.any(qnet_sorted_picks != np.sort(peer_picks, axis=1), axis=1))
    ties = 0
    for q in differ:
        query = queries[q].astype(np.float64)
        exact = [np.sort(((prototypes[p].astype(np.float64) - query) ** 2).sum(axis=1))
                 for p in (qnet_sorted_picks[q], peer_picks[q])]
        ties += bool(np.all(np.abs(exact[0] - exact[1]) <= 1e-5 * exact[0].max()))
    scale = np.maximum(1.0, np.abs(qnet_outputs))
    differ_outputs = int(np.count_nonzero(np.any(np.abs(qnet_outputs - peer_outputs) > 1e-5 * scale, axis=1)))
    largest = float(np.max(np.abs(qnet_outputs - peer_outputs)))
    return len(differ), ties, differ_outputs, largest


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def run_case(np, faiss, qnet, threadpool_limits, name, inputs, prototypes, outgoing, queries,
             options, all_cores):
    one = {options.core}
    sorted_picks = qnet_picks(np, qnet, prototypes, queries)
    qnet_one = session_of(np, qnet, prototypes, outgoing, 1)
    qnet_all = session_of(np, qnet, prototypes, outgoing, None)
    peer_one = Peer(np, faiss, prototypes, outgoing, 1)
    peer_split = Peer(np, faiss, prototypes, outgoing, len(all_cores))

    # Each form: the cores, the peer's pools' threads, the work.
    every = len(all_cores)
    forms = {
        "qnet 1": (one, 1, lambda: qnet_one.outputs(queries)),
        "faiss 1": (one, 1, lambda: peer_one.evaluate(queries)),
        "qnet N": (all_cores, every, lambda: qnet_all.outputs(queries)),
        "faiss own": (all_cores, every, lambda: peer_one.evaluate(queries)),
        "faiss split": (all_cores, 1, lambda: peer_split.evaluate_split(queries)),
    }
    best = {form: float("inf") for form in forms}
    results = {}
    order = list(forms)
    shuffle = random.Random(inputs)
    # The first round warms every pool and is not counted.
    for round_number in range(options.rounds + 1):
        shuffle.shuffle(order)
        for form in order:
            cores, limit, work = forms[form]
            pin(cores)
            faiss.omp_set_num_threads(limit)
            with threadpool_limits(limit):
                seconds, results[form] = timed(work)
            if round_number > 0:
                best[form] = min(best[form], seconds)
    pin(all_cores)
    peer_one.close()
    peer_split.close()

    if not np.array_equal(results["qnet 1"], results["qnet N"]):
        print("  qnet's outputs on one thread and on all differ", flush=True)
    reference = results["qnet 1"]
    for label, qnet_form, peer_forms in (
        ("1", "qnet 1", ["faiss 1"]),
        (str(len(all_cores)), "qnet N", ["faiss own", "faiss split"]),
    ):
        counts = [disagreements(np, prototypes, queries, reference, sorted_picks, *results[f])
                  for f in peer_forms]
        picks, ties, outputs, largest = (max(c[i] for c in counts) for i in range(4))
        peer = min(best[f] for f in peer_forms)
        own = best[peer_forms[0]]
        split = best[peer_forms[1]] if len(peer_forms) > 1 else float("nan")
        print("%-4d %-8s %5s %9.4f %9.4f %9s %7d %5d %7d %9.1e   qnet/faiss %.2f" % (
            inputs, name, label, best[qnet_form], own,
            "%.4f" % split if split == split else "-", picks, ties, outputs, largest,
            best[qnet_form] / peer), flush=True)


def main():
    ensure_packages()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--inputs", default="64,784")
    parser.add_argument("--data", default="digits,uniform")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--cores", default=None,
                        help="the cores for all-core runs, as 5-14 or 0,2,4 (all this process has)")
    options = parser.parse_args()
    module = os.path.join(os.path.abspath(options.build), "python")
    if not os.path.isdir(os.path.join(module, "qnet")):
        sys.exit("peer_faiss: no Python module in " + module + " (build it first, with pybind11-dev"
                 " and python3-dev installed)")
    sys.path.insert(0, module)
    import faiss
    import numpy as np
    import qnet
    from threadpoolctl import threadpool_info, threadpool_limits

    all_cores = set(os.sched_getaffinity(0))
    if options.cores:
        all_cores = set()
        for part in options.cores.split(","):
            first, _, last = part.partition("-")
            all_cores.update(range(int(first), int(last or first) + 1))
    pin(all_cores)
    print("faiss %s, numpy %s, qnet %s; one core: %d, all: %d cores" % (
        faiss.__version__, np.__version__, qnet.__version__, options.core, len(all_cores)))
    for pool in threadpool_info():
        print("peer pool: %s %s %s" % (pool.get("internal_api"), pool.get("version") or "",
                                       pool.get("architecture", "")))
    print("%d queries, %d prototypes, %d outputs; seconds, least of %d interleaved rounds" % (
        QUERIES, PROTOTYPES, OUTPUTS, options.rounds))
    print("%-4s %-8s %5s %9s %9s %9s %7s %5s %7s %9s" % (
        "in", "data", "cores", "qnet", "faiss", "split", "picks≠", "ties", "outs≠", "max diff"))
    makers = {"digits": digits_case, "uniform": uniform_case}
    for inputs in [int(n) for n in options.inputs.split(",")]:
        for name in options.data.split(","):
            if name not in makers:
                sys.exit("peer_faiss: no data set " + name + " (digits, uniform)")
            prototypes, outgoing, queries = makers[name](np, qnet, inputs, 20240601 + inputs)
            run_case(np, faiss, qnet, threadpool_limits, name, inputs, prototypes, outgoing,
                     queries, options, all_cores)


if __name__ == "__main__":
    main()
