#!/usr/bin/env python3
"""Converts Fisher's Iris data (CSV with a header line, the species last) into
the pattern files iris.train and iris.test beside this script.

Each of the four measurements is scaled to [0, 1] by its least and greatest
value over all 150 flowers; the species becomes the class number 1, 2 or 3 in
the order in which the species first appear. Every third flower goes to the
test set, the others to the training set, so both hold all three species.

Run once: python3 examples/make_iris.py /path/to/iris.csv
"""
import csv
import os
import sys


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "iris.csv"
    with open(source, newline="") as handle:
        rows = list(csv.reader(handle))
    header, flowers = rows[0], [row for row in rows[1:] if row]
    measures = [[float(value) for value in row[:4]] for row in flowers]
    species = []
    for row in flowers:
        if row[4] not in species:
            species.append(row[4])
    lowest = [min(m[i] for m in measures) for i in range(4)]
    highest = [max(m[i] for m in measures) for i in range(4)]

    def pattern(index):
        scaled = [(measures[index][i] - lowest[i]) / (highest[i] - lowest[i]) for i in range(4)]
        values = " ".join("%.4f" % value for value in scaled)
        return "%s   %d\n" % (values, species.index(flowers[index][4]) + 1)

    here = os.path.dirname(os.path.abspath(__file__))
    for name, keep in (("iris.train", lambda i: i % 3 != 2), ("iris.test", lambda i: i % 3 == 2)):
        with open(os.path.join(here, name), "w", newline="\n") as out:
            out.write("* Fisher's Iris data, UCI Machine Learning Repository, CC BY 4.0\n")
            out.write("* %s scaled to [0, 1], then the class:\n" % ", ".join(header[:4]))
            out.write("* %s\n" % ", ".join("%d %s" % (n + 1, s) for n, s in enumerate(species)))
            for index in range(len(flowers)):
                if keep(index):
                    out.write(pattern(index))


if __name__ == "__main__":
    main()
