#!/usr/bin/python3
"""The Python module's fit and predict beside scikit-learn's
KNeighborsClassifier on the same rows, and the module beside the qnet
program on the same session.

Two data sets, each standardised on its training rows: scikit-learn's
digits (1,797 rows of 64 inputs, 10 classes, 70 % to train) and clusters
of our own (20,000 training and 10,000 test rows of 64 inputs, 10 classes).
qnet.Classifier() runs with its defaults (prototypes that start on
training rows, qnet-prep's schedule of 100 passes, a middle unit for every
three training rows up to 1000), beside
KNeighborsClassifier(n_neighbors=3, weights="distance"), which fits by
keeping the rows and predicts by searching them: with its default search
(predict) and with algorithm="brute" on the BLAS (brute). Each figure is the least
of a few runs, in seconds, with the test set's accuracy.

The module's overhead: a fit from a random start (init="random") as the
session it stands for, run by
the qnet program as a whole process (`qnet --batch` reading the training
rows from a pattern file), against fit and save_weights in this process.
Both must write the same weights, which is checked.

One core: this process and qnet pinned to one processor, QNET_THREADS=1
and the peer's BLAS and OpenMP pools limited to one thread; all cores:
as each runs by default.

Usage: bench/peer_python.py [build folder] [--cores one|all|both] [--runs N]
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]


def least_time(runs, work):
    best = float("inf")
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def data_sets(np):
    from sklearn.datasets import load_digits
    from sklearn.model_selection import train_test_split
    from sklearn.preprocessing import StandardScaler

    def standardised(train, test):
        scaler = StandardScaler().fit(train)
        return (scaler.transform(train).astype(np.float32), scaler.transform(test).astype(np.float32))

    X, y = load_digits(return_X_y=True)
    X_train, X_test, y_train, y_test = train_test_split(X, y, train_size=0.7, random_state=1, stratify=y)
    yield "digits", (*standardised(X_train, X_test), y_train, y_test)

    random = np.random.default_rng(7)
    centres = random.standard_normal((10, 64))

    def around(count):
        classes = np.arange(count) % 10
        return centres[classes] + 1.5 * random.standard_normal((count, 64)), classes

    X_train, y_train = around(20000)
    X_test, y_test = around(10000)
    yield "clusters", (*standardised(X_train, X_test), y_train, y_test)


def compare(np, name, data, one_core, runs, sessions):
    import qnet
    from sklearn.neighbors import KNeighborsClassifier

    X_train, X_test, y_train, y_test = data
    threads = 1 if one_core else None
    module = qnet.Classifier(threads=threads)
    fit, _ = least_time(runs, lambda: module.fit(X_train, y_train))
    predict, predicted = least_time(runs, lambda: module.predict(X_test))
    peer = KNeighborsClassifier(n_neighbors=3, weights="distance")
    peer_fit, _ = least_time(runs, lambda: peer.fit(X_train, y_train))
    peer_predict, peer_predicted = least_time(runs, lambda: peer.predict(X_test))
    brute = KNeighborsClassifier(n_neighbors=3, weights="distance", algorithm="brute")
    brute.fit(X_train, y_train)
    brute_predict, _ = least_time(runs, lambda: brute.predict(X_test))
    rows = f"{len(X_train)}/{len(X_test)}"
    print(
        f"{name:9} {rows:>11} {module.middle_units_:6} {fit:9.3f} {predict:9.4f} "
        f"{np.mean(predicted == y_test):6.1%}   {peer_fit:9.4f} {peer_predict:9.4f} "
        f"{brute_predict:9.4f} {np.mean(peer_predicted == y_test):6.1%}",
        flush=True,
    )

    # qnet's session starts with ci: the random start.
    module = qnet.Classifier(init="random", threads=threads).fit(X_train, y_train)
    with tempfile.TemporaryDirectory() as folder:
        commands = sessions.session_for(folder, module, X_train, y_train) + ["sw qnet.weights"]
        environment = {"QNET_THREADS": "1"} if one_core else {}
        program, _ = least_time(runs, lambda: sessions.run_qnet(folder, commands, environment))
        module_path = os.path.join(folder, "module.weights")

        def module_session():
            module.fit(X_train, y_train)
            module.save_weights(module_path)

        in_process, _ = least_time(runs, module_session)
        same = sessions.weight_file(module_path) == sessions.weight_file(os.path.join(folder, "qnet.weights"))
        if not same:
            sys.exit(f"peer_python: {name}: the module's weights differ from qnet's")
    return name, program, in_process


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(SOURCE / "build"))
    parser.add_argument("--cores", choices=["one", "all", "both"], default="both")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    sys.path.insert(0, str(Path(options.build).resolve() / "python"))
    sys.path.insert(0, str(SOURCE / "tests" / "python"))
    import numpy as np
    import sessions
    from threadpoolctl import threadpool_limits

    every = os.sched_getaffinity(0)
    for cores in ["one", "all"] if options.cores == "both" else [options.cores]:
        one_core = cores == "one"
        os.sched_setaffinity(0, {min(every)} if one_core else every)
        print(f"\n{'one core' if one_core else f'all {len(every)} cores'}: seconds, least of {options.runs}")
        print(f"{'':9} {'':>11} {'':6} {'qnet.Classifier':^26}   {'KNeighborsClassifier(3)':^36}")
        print(f"{'data':9} {'train/test':>11} {'middle':>6} {'fit':>9} {'predict':>9} {'right':>6}   "
              f"{'fit':>9} {'predict':>9} {'brute':>9} {'right':>6}")
        overheads = []
        with threadpool_limits(1 if one_core else None):
            for name, data in data_sets(np):
                overheads.append(compare(np, name, data, one_core, options.runs, sessions))
        print(f"\n{'data':9} {'qnet --batch':>12} {'module':>9} {'ratio':>6}   (the same session, same weights)")
        for name, program, in_process in overheads:
            print(f"{name:9} {program:12.3f} {in_process:9.3f} {in_process / program:6.2f}")


if __name__ == "__main__":
    main()
