#!/usr/bin/env python3
"""qnet-prep's memory on a large CSV file: makes a file of numbers and class
labels of about the size asked for, runs qnet-prep on it (a training split,
then --apply) under /usr/bin/time -v, and prints the largest resident size
of each run beside the file's size and their ratio.

usage: bench/prep_memory.py [build] [megabytes]   (build, 300)
"""
import os
import random
import subprocess
import sys
import tempfile


def make_csv(path, megabytes):
    random.seed(1)
    labels = ["alpha", "beta", "gamma"]
    with open(path, "w") as out:
        out.write(",".join(f"m{i}" for i in range(12)) + ",class\n")
        while out.tell() < megabytes * 1_000_000:
            rows = []
            for _ in range(10000):
                c = random.randrange(3)
                rows.append(",".join("%.3f" % (random.gauss(c, 1) * 10 + 50) for _ in range(12)) +
                            "," + labels[c])
            out.write("\n".join(rows) + "\n")


def peak_kb(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise RuntimeError("no resident size in: " + result.stderr)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    prep = os.path.join(build, "qnet-prep")
    with tempfile.TemporaryDirectory() as folder:
        csv = os.path.join(folder, "big.csv")
        make_csv(csv, megabytes)
        size = os.path.getsize(csv)
        prefix = os.path.join(folder, "big")
        runs = [("prepare", [prep, "--init", "random", "--tune", "none", "--out", prefix, csv]),
                ("--apply", [prep, "--apply", prefix + ".scale", "--out", prefix + "-again", csv])]
        print(f"{'run':10} {'file MB':>8} {'peak MB':>8} {'ratio':>6}")
        for name, command in runs:
            peak = peak_kb(command) * 1024
            print(f"{name:10} {size / 1e6:8.0f} {peak / 1e6:8.0f} {peak / size:6.2f}")


if __name__ == "__main__":
    main()
