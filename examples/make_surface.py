#!/usr/bin/env python3
"""Writes the pattern files surface.train and surface.test beside this script:
samples of the smooth surface z = 0.5 + 0.4 sin(pi x) cos(pi y) over the unit
square. The training set is the grid of step 0.1 (121 points, the edges
included); the test set is the grid of the midpoints between them (100 points),
none of which the network sees while it learns.

Run once: python3 examples/make_surface.py
"""
import math
import os


def surface(x, y):
    return 0.5 + 0.4 * math.sin(math.pi * x) * math.cos(math.pi * y)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sets = (
        ("surface.train", [i / 10 for i in range(11)]),
        ("surface.test", [(2 * i + 1) / 20 for i in range(10)]),
    )
    for name, points in sets:
        with open(os.path.join(here, name), "w", newline="\n") as out:
            out.write("* x, y, then z = 0.5 + 0.4 sin(pi x) cos(pi y)\n")
            for x in points:
                for y in points:
                    out.write("%.2f %.2f   %.4f\n" % (x, y, surface(x, y)))


if __name__ == "__main__":
    main()
