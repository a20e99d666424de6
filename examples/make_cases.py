#!/usr/bin/env python3
"""Writes the golden end-to-end case of every example:
tests/e2e/cases/example_<name>.case holds copies of the example's command
file and of the pattern files it reads, and, as expected output, the complete
screen and the weight file that the program leaves when it runs the example in
a folder holding those files (as `qnet <name>` run in examples/).

Run it after changing an example or the program's output, from the repository
root, with the program built:  python3 examples/make_cases.py build/qnet
A unit test checks that the copies in the cases equal the files here.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Each example: its command file, the files it reads, the weight file it saves.
EXAMPLES = {
    "xor": ([], "xor.weights"),
    "iris": (["iris.train", "iris.test"], "iris.weights"),
    "surface": (["surface.train", "surface-between.pat"], "surface.weights"),
}


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/qnet")
    here = os.path.dirname(os.path.abspath(__file__))
    cases = os.path.join(os.path.dirname(here), "tests", "e2e", "cases")
    for name, (inputs, weights) in EXAMPLES.items():
        work = tempfile.mkdtemp()
        try:
            for file in [name] + inputs:
                shutil.copy(os.path.join(here, file), work)
            shown = subprocess.run([binary, name], cwd=work, stdin=subprocess.DEVNULL,
                                   capture_output=True, check=True).stdout.decode()
            with open(os.path.join(work, weights)) as saved:
                weight_text = saved.read()
        finally:
            shutil.rmtree(work)
        with open(os.path.join(cases, "example_%s.case" % name), "w", newline="\n") as case:
            case.write("The example %s run as `qnet %s` in a folder holding its files\n" % (name, name))
            case.write("(examples/make_cases.py writes this file; a unit test keeps the copies\n")
            case.write("equal to the files in examples/).\n")
            case.write("--- args\n%s\n" % name)
            for file in [name] + inputs:
                with open(os.path.join(here, file)) as source:
                    case.write("--- file %s\n%s" % (file, source.read()))
            case.write("--- stdout\n%s" % shown)
            case.write("--- expect-file %s\n%s" % (weights, weight_text))


if __name__ == "__main__":
    main()
