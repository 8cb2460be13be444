"""Shared helpers of the behaviour tests: where the built package tree is, and
fresh interpreter processes for anything that depends on process state."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import traceback

from months_support import MONTHS

PKG = os.environ.get("VELMOR_PKG") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "pkg")
# The interpreter of the build, and the folder the other lines live in (their
# prefixes side by side, as pyenv keeps them).
PYTHON = os.environ.get("VELMOR_PYTHON") or sys.executable
PYTHON_VERSIONS = (os.environ.get("VELMOR_PYTHON_VERSIONS")
                   or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(PYTHON)))))
HERE = os.path.dirname(os.path.abspath(__file__))

NUMFUNCS = "velmor.kestin.Math.numfuncs"
# The file name in the entries of the modules' own functions.
STRINGSOURCE = "stringsource"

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


def part(cases):
    """The cases of a long table that this process runs. CTest runs the parts
    of one sweep side by side, each with VELMOR_PART="k/n": every n-th case
    from the k-th (counting from 0), so the parts together run each case once.
    Unset, all of them."""
    cases = list(cases)
    spec = os.environ.get("VELMOR_PART")
    if not spec:
        return cases
    k, n = (int(x) for x in spec.split("/"))
    if not 0 <= k < n:
        raise ValueError("VELMOR_PART=%s: part k of n needs 0 <= k < n" % spec)
    return cases[k::n]


def run(code, python=None, path=None, env=None, timeout=300, script=None):
    """Run code (or, with code None, the script: a list of the program's path
    and its arguments) in a fresh interpreter with the package tree (or path)
    first on sys.path; returns the CompletedProcess with text output."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join([path or PKG, HERE])
    if env:
        full_env.update(env)
    args = script if code is None else ["-c", textwrap.dedent(code)]
    return subprocess.run([python or PYTHON] + args, stdout=subprocess.PIPE,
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


def own_entries(exc):
    """(function name, line) of the exception's traceback entries that the
    month module's own functions added, outermost first."""
    return [(name, line) for name, file, line, _ in tb_entries(exc) if file == STRINGSOURCE]


def last_entry(exc):
    return tb_entries(exc)[-1]


def package_copy():
    """A temporary copy of the built package tree, for package-local stand-ins.
    Returns its root; the caller removes it with shutil.rmtree."""
    root = tempfile.mkdtemp(prefix="velmor-pkg-")
    shutil.copytree(os.path.join(PKG, "velmor"), os.path.join(root, "velmor"))
    return root
