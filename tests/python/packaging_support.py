"""What the packaging tests share: the build's install step into a temporary
prefix, and where the package tree lands below it; the wheel of that tree
installed into a fresh virtual environment."""
import os
import re
import shutil
import subprocess
import sys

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


def wheel(folder):
    """The wheel of this build's `python` component, written into folder by the
    backend's own writer; returns its path."""
    sys.path.insert(0, os.path.join(SOURCE, "backend"))
    import velmor_backend
    tree = install(os.path.join(folder, "stage"), component="python")
    return os.path.join(folder, velmor_backend.write_wheel(tree, folder))


def venv(folder):
    """A fresh virtual environment of the build's interpreter, with pip where the
    line can give it one: Debian's interpreters lack ensurepip without their -venv
    package, and then the environment has none. Returns (its interpreter, its
    site-packages, whether it has pip)."""
    python = os.environ.get("VELMOR_PYTHON") or sys.executable
    with_pip = subprocess.run([python, "-m", "venv", folder], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).returncode == 0
    if not with_pip:
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([python, "-m", "venv", "--without-pip", folder], check=True)
    venv_python = os.path.join(folder, "bin", "python")
    site = subprocess.run([venv_python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                          check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
    return venv_python, site, with_pip


def install_wheel(python, site, with_pip, path):
    """Installs the wheel at path: with pip where the environment has it, else by
    unpacking it into site-packages as an installer does."""
    if with_pip:
        pip(python, "install", "--quiet", path)
    else:
        import zipfile
        with zipfile.ZipFile(path) as wheel:
            wheel.extractall(site)


def pip(python, *args):
    """pip of that interpreter with no index; raises AssertionError with its output
    unless it succeeds."""
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    proc = subprocess.run([python, "-m", "pip"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, env=env)
    if proc.returncode != 0:
        raise AssertionError("pip %s failed:\n%s" % (" ".join(args), proc.stdout))
    return proc.stdout


def venv_with_wheel(folder):
    """This build's wheel installed into a fresh virtual environment below folder;
    returns (its interpreter, its site-packages)."""
    python, site, with_pip = venv(os.path.join(folder, "venv"))
    install_wheel(python, site, with_pip, wheel(os.path.join(folder, "wheel")))
    return python, site
