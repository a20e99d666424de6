"""Runs pytest on the test files named; where pytest or scikit-learn is
missing, says so and ends with status 77, which ctest counts as skipped.
pytest's own status stands otherwise: 5, for a file in which it found no
test, is a failure."""

import sys

try:
    import pytest
    import sklearn  # noqa: F401
except ImportError as missing:
    print(
        f"skipped: {missing.name} is not installed for {sys.executable} "
        "(on Debian: apt-get install python3-pytest python3-sklearn)"
    )
    sys.exit(77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
