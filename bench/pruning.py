#!/usr/bin/python3
"""What each bound rules out in qnet's evaluation, on the data sets of
bench/peer_faiss.py (the same prototypes and queries): of all units of all
queries, the share the projection onto the units' principal directions
rules out before their distances are computed, the share the approximate
distances' bound rules out then, the share left for an exact distance,
(before them, the milliseconds it takes to find its directions again and
project every unit once all have moved, as after a pass of learning)
the share of queries the projection bounded and the search's time a query
(one thread); then the approximate bound alone (the projection off), what
it leaves and its time.

Usage: bench/pruning.py [--build DIR] [--inputs 64,784] [--data digits,uniform]
It needs what peer_faiss.py needs (it installs the same packages) and the
build's bench_pruning.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import debian_packages
import peer_faiss


def main():
    debian_packages.ensure(peer_faiss.PACKAGES, "pruning")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--inputs", default="64,784")
    parser.add_argument("--data", default="digits,uniform")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    program = os.path.join(build, "bench", "bench_pruning")
    if not os.path.exists(program):
        sys.exit("pruning: no " + program + " (build the benchmarks first)")
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy as np
    import qnet

    makers = {"digits": peer_faiss.digits_case, "uniform": peer_faiss.uniform_case}
    print("%d queries, %d prototypes; shares of all units of all queries" % (
        peer_faiss.QUERIES, peer_faiss.PROTOTYPES))
    print("%-8s %5s %6s %4s %6s %9s %11s %7s %9s %7s | %11s %7s %7s" % (
        "data", "in", "units", "dirs", "ms", "projected", "approximate", "exact", "bounded", "ns",
        "approximate", "exact", "ns"))
    for inputs in [int(n) for n in options.inputs.split(",")]:
        for name in options.data.split(","):
            if name not in makers:
                sys.exit("pruning: no data set " + name + " (digits, uniform)")
            prototypes, _, queries = makers[name](np, qnet, inputs, 20240601 + inputs)
            with tempfile.TemporaryDirectory() as folder:
                files = [os.path.join(folder, n) for n in ("prototypes", "queries")]
                np.ascontiguousarray(prototypes, dtype=np.float32).tofile(files[0])
                np.ascontiguousarray(queries, dtype=np.float32).tofile(files[1])
                line = subprocess.run([program, files[0], files[1], str(inputs)], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
            print("%-8s %s" % (name, line.rstrip("\n")), flush=True)


if __name__ == "__main__":
    main()
