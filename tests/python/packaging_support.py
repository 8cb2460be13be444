"""What the packaging tests share: the build's install step into a temporary
prefix, and where the package tree lands below it."""
import os
import re
import shutil
import subprocess

BUILD = os.environ.get("VELMOR_BUILD") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
SOURCE = os.environ.get("VELMOR_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
CMAKE = shutil.which("cmake")


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            found = re.match(r"%s:\w+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if found:
                return found.group(1)
    raise KeyError(name)


def cmake(*args):
    """Runs cmake; raises AssertionError with its output unless it succeeds."""
    proc = subprocess.run([CMAKE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if proc.returncode != 0:
        raise AssertionError("cmake %s failed:\n%s" % (" ".join(args), proc.stdout))
    return proc.stdout


def install(prefix, component=None):
    """`cmake --install` of this build into prefix; returns the folder that holds
    the package tree."""
    extra = ["--component", component] if component else []
    cmake("--install", BUILD, "--prefix", prefix, *extra)
    return os.path.join(prefix, cache_value("VELMOR_INSTALL_PYTHONDIR"))
