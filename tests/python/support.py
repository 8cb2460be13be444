"""Shared helpers of the behaviour tests: where the built package tree is, and
fresh interpreter processes for anything that depends on process state."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import traceback

PKG = os.environ.get("VELMOR_PKG") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "pkg")
# The interpreter of the build, and the folder the other lines live in (their
# prefixes side by side, as pyenv keeps them).
PYTHON = os.environ.get("VELMOR_PYTHON") or sys.executable
PYTHON_VERSIONS = (os.environ.get("VELMOR_PYTHON_VERSIONS")
                   or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(PYTHON)))))
HERE = os.path.dirname(os.path.abspath(__file__))

NUMFUNCS = "velmor.kestin.Math.numfuncs"
MONTHS = "velmor.tradingday.Enums.Months"

if PKG not in sys.path:
    sys.path.insert(0, PKG)


def interpreter(minor):
    """Path of the pyenv interpreter 3.<minor>, or None."""
    root = PYTHON_VERSIONS
    for name in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        if name.startswith("3.%d." % minor):
            exe = os.path.join(root, name, "bin", "python3.%d" % minor)
            if os.path.exists(exe):
                return exe
    return None


def run(code, python=None, path=None, env=None, timeout=300):
    """Run code in a fresh interpreter with the package tree (or path) first on
    sys.path; returns the CompletedProcess with text output."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join([path or PKG, HERE])
    if env:
        full_env.update(env)
    return subprocess.run([python or PYTHON, "-c", textwrap.dedent(code)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, env=full_env,
                          timeout=timeout)


def run_ok(testcase, code, **kw):
    """run() and fail the test with the child's output unless it exits 0;
    returns its standard output."""
    proc = run(code, **kw)
    testcase.assertEqual(proc.returncode, 0, "child failed:\n%s\n%s" % (proc.stdout, proc.stderr))
    return proc.stdout


def tb_entries(exc):
    """(function name, file name, line, frame globals) of each traceback entry."""
    out = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        out.append((code.co_name, code.co_filename, tb.tb_lineno, tb.tb_frame.f_globals))
        tb = tb.tb_next
    return out


def last_entry(exc):
    return tb_entries(exc)[-1]


def package_copy():
    """A temporary copy of the built package tree, for package-local stand-ins.
    Returns its root; the caller removes it with shutil.rmtree."""
    root = tempfile.mkdtemp(prefix="velmor-pkg-")
    shutil.copytree(os.path.join(PKG, "velmor"), os.path.join(root, "velmor"))
    return root
