#!/usr/bin/env python3
"""Writes data/surface.csv and data/surface-between.csv beside this script:
samples of the smooth surface z = 0.5 + 0.4 sin(pi x) cos(pi y) over the unit
square. surface.csv is the grid of step 0.1 (121 points, the edges included),
for training; surface-between.csv holds the 100 midpoints between them, none
of which the network sees while it learns. qnet-prep turns them into pattern
files (see README.md).

Run once: python3 examples/make_surface.py
"""
import math
import os


def surface(x, y):
    return 0.5 + 0.4 * math.sin(math.pi * x) * math.cos(math.pi * y)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    sets = (
        ("surface.csv", [i / 10 for i in range(11)]),
        ("surface-between.csv", [(2 * i + 1) / 20 for i in range(10)]),
    )
    for name, points in sets:
        with open(os.path.join(here, name), "w", newline="\n") as out:
            out.write("x,y,z\n")
            for x in points:
                for y in points:
                    out.write("%.2f,%.2f,%.4f\n" % (x, y, surface(x, y)))


if __name__ == "__main__":
    main()
