"""What the peer benches share: Debian's packages under Debian's python3."""

import os
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"


def ensure(packages, program):
    """Runs this script again under Debian's python3 when another one runs
    it (Debian's packages serve Debian's interpreter, not one found first on
    PATH), after installing those of `packages` that are missing."""
    missing = []
    for package in packages:
        status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", package],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not status.stdout.startswith(b"ii"):
            missing.append(package)
    if not missing:
        if os.path.exists(DEBIAN_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(
            DEBIAN_PYTHON
        ):
            os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing:", " ".join(missing), flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update"], check=True, env=env)
    subprocess.run(
        sudo + ["apt-get", "install", "-y", "--no-install-recommends"] + missing,
        check=True,
        env=env,
    )
    if not os.path.exists(DEBIAN_PYTHON):
        sys.exit(program + ": no " + DEBIAN_PYTHON + " after the install")
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
