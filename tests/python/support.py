"""Shared helpers of the behaviour tests: where the built package tree is, and
fresh interpreter processes for anything that depends on process state."""
import importlib.machinery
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

# What the running interpreter line itself does differently; the modules'
# own behaviour is the same on every line.
LINE = sys.version_info[:2]
LINES = [(3, minor) for minor in range(6, 16)]
# From 3.11 the stdlib IntEnum's str is the member's int value.
INT_ENUM_STR_IS_VALUE = LINE >= (3, 11)
# 3.15 dropped the old line-number table from code objects (co_linetable stays).
CODE_HAS_LNOTAB = LINE < (3, 15)
# From 3.15 %-formatting says how many arguments it wanted and got.
FORMAT_COUNT_SUFFIX = LINE >= (3, 15)


# What some tests need from the interpreter and PyPy's lacks, each found out
# here rather than assumed from the interpreter's name; a test that needs one
# says which it misses when it cannot run.
# The allocator hook that the sweeps' injector installs (configure asks the
# C API for PyMem_SetAllocator).
ALLOCATOR_HOOK = os.environ.get("VELMOR_ALLOCATOR_HOOK", "1") == "1"
# Reference counts that Python code can read.
REFCOUNTS = hasattr(sys, "getrefcount")
# Modules of the stable ABI (.abi3.so) that the importer loads.
STABLE_ABI_MODULES = ".abi3.so" in importlib.machinery.EXTENSION_SUFFIXES


def importable(name):
    """Whether the interpreter can import the module name (_testcapi,
    _tracemalloc), checked in a fresh process so that this one stays as it is."""
    if name not in _importable:
        _importable[name] = subprocess.run(
            [PYTHON, "-c", "import " + name], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0
    return _importable[name]


_importable = {}


def survives_errors_set_aside_at_the_recursion_limit():
    """Whether an error set aside and put back (PyErr_Fetch, as a traceback
    entry does) at the end of an unbounded recursion leaves the process
    alive; PyPy's C API ends it there. Checked in a fresh process."""
    code = ("import capi, sys\n"
            "def down():\n    capi.aside(down)\n"
            "try:\n    down()\nexcept RecursionError:\n    print('survived')\n")
    proc = run(code, timeout=120)
    return proc.returncode == 0 and proc.stdout.strip() == "survived"


def needs(capability, missing):
    """Skips the test or class unless capability holds; missing names what
    the interpreter lacks."""
    import unittest
    return unittest.skipUnless(capability, "the interpreter lacks " + missing)


def int_enum_str(member_repr_name, value):
    """str() of a stdlib IntEnum member named "Class.Name" with the given value."""
    return str(value) if INT_ENUM_STR_IS_VALUE else member_repr_name


def empty_code(filename, name, firstlineno):
    """The line's own code object that runs nothing: empty bytecode up to
    3.10, from 3.11 the few instructions every code object must have."""
    import capi
    return capi.code_new_empty(filename, name, firstlineno)


def interpreter(minor):
    """Path of the pyenv interpreter 3.<minor>, or None."""
    root = PYTHON_VERSIONS
    for name in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        if name.startswith("3.%d." % minor):
            exe = os.path.join(root, name, "bin", "python3.%d" % minor)
            if os.path.exists(exe):
                return exe
    return None


def later_interpreter(line=LINE):
    """(line, path) of the first interpreter of a line after the given one
    that the machine has, or None. A module may only be tried in a later line
    than the one it was built for: an earlier one has other object layouts."""
    for later in LINES:
        if later > line and interpreter(later[1]):
            return later, interpreter(later[1])
    return None


def line_text(line):
    return "%d.%d" % line


def numeric_build(line, folder):
    """The package tree of a build of the numeric module alone for the given
    line: this build's when it is the running line, else the folder given by
    VELMOR_BUILD_3_<minor> or, failing that, a build configured in folder.
    Returns the package tree's path, or None when the line is missing."""
    if line == LINE:
        return PKG
    given = os.environ.get("VELMOR_BUILD_%d_%d" % line)
    if given:
        return os.path.join(given, "pkg")
    python = interpreter(line[1])
    if python is None:
        return None
    source = os.environ.get("VELMOR_SOURCE") or os.path.join(HERE, "..", "..")
    for args in (["cmake", "-S", source, "-B", folder, "-G", "Ninja",
                  "-DBUILD_TESTING=OFF", "-DVELMOR_BENCHMARKS=OFF", "-DPython_EXECUTABLE=" + python],
                 ["cmake", "--build", folder, "--target", "numfuncs"]):
        # The build tools are not under test: no preloaded sanitizer runtime.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True, env=env)
        if proc.returncode:
            raise RuntimeError("%s failed:\n%s" % (" ".join(args), proc.stdout[-3000:]))
    return os.path.join(folder, "pkg")


# A build of these lines is refused by every later line's loader, before the
# module runs: the later lines no longer export a call it links to (3.12 has
# no PyCode_New, 3.13 no _PyThreadState_UncheckedGet). Its version check can
# be seen only from a build of another line.
UNLOADABLE_IN_LATER_LINES = {(3, 11): "PyCode_New", (3, 12): "_PyThreadState_UncheckedGet"}

# What code compiled with a debug interpreter's headers (Py_DEBUG) takes from
# that interpreter, and release code never does, by line: every reference
# drop checks for a negative count, and every reference change is counted in
# the interpreter's total, through the variable itself up to 3.11 and through
# a function of each kind from 3.12.
DEBUG_BUILD = hasattr(sys, "gettotalrefcount")
DEBUG_SYMBOLS = {"_Py_NegativeRefcount"} | (
    {"_Py_RefTotal"} if sys.version_info < (3, 12) else {"_Py_INCREF_IncRefTotal", "_Py_DECREF_DecRefTotal"})


def unloadable_in_later_lines(line):
    """The symbols a later line's loader may name first when it refuses this
    build's modules of line, as a tuple, or None when it loads them: a debug
    build's also need the debug interpreter's own reference hooks."""
    missing = ((UNLOADABLE_IN_LATER_LINES[line],) if line in UNLOADABLE_IN_LATER_LINES else ()) + (
        tuple(sorted(DEBUG_SYMBOLS)) if DEBUG_BUILD and line == LINE else ())
    return missing or None


def version_mismatches(scratch, every=True):
    """(built line, package tree, runtime line, its interpreter, the symbols
    the runtime's loader may miss or None) of numeric modules to try in a later
    line: this build's in the next later line the machine has, and a 3.10
    build in 3.11 (where four characters of each version read the same).
    With every False, only the first of them that loads. Builds what it
    needs under the folder scratch."""
    rows = []
    later = later_interpreter()
    if later:
        rows.append((LINE, PKG) + later + (unloadable_in_later_lines(LINE),))
    if (every or all(row[-1] for row in rows)) and LINE != (3, 10) and interpreter(11):
        pkg = numeric_build((3, 10), os.path.join(scratch, "build-3.10"))
        if pkg:
            rows.append(((3, 10), pkg, (3, 11), interpreter(11), None))
    return rows if every else [row for row in rows if not row[-1]][:1]


def numeric_copy(pkg):
    """A temporary tree holding only the numeric module of the package tree
    pkg, under a plain .so name so that any line's interpreter imports it.
    Returns its root; the caller removes it with shutil.rmtree."""
    import glob
    found = glob.glob(os.path.join(pkg, "velmor", "kestin", "Math", "numfuncs.*.so"))
    if len(found) != 1:
        raise RuntimeError("%s should hold the numeric module of one line, and holds %s"
                           % (pkg, sorted(os.path.basename(f) for f in found) or "none"))
    built, = found
    root = tempfile.mkdtemp(prefix="velmor-numeric-")
    try:
        folder = os.path.join(root, "velmor", "kestin", "Math")
        os.makedirs(folder)
        for package in ("velmor", "velmor/kestin", "velmor/kestin/Math"):
            init = os.path.join(pkg, package, "__init__.py")
            if os.path.exists(init):
                shutil.copy(init, os.path.join(root, package, "__init__.py"))
        shutil.copy(built, os.path.join(folder, "numfuncs.so"))
        # PyPy loads only files of its own suffix: the copy keeps its name too.
        if ".so" not in importlib.machinery.EXTENSION_SUFFIXES:
            shutil.copy(built, folder)
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise
    return root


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
