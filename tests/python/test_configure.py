"""What configure says and leaves out: without GoogleTest everything else builds
and tests, and configure says so in one line with the packages that bring it;
every test of the build carries exactly one of the suite's labels."""
import json
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

from packaging_support import BUILD, CMAKE, SOURCE, cmake
import support
from support import PYTHON

LABELS = {"unit", "behaviour", "sweep", "fuzz"}
# What a test may carry beside its layer: "toolchain", for the tests that
# build with the machine's own compiler (an emulated cross-built line leaves
# them out).
TAGS = {"toolchain"}
NO_GTEST = ("-- Native tests are off: GoogleTest not found "
            "(Debian: apt install libgtest-dev libgmock-dev)")
# Where the interpreter cannot be embedded (PyPy), configure says that
# instead and never looks for GoogleTest.
NOT_EMBEDDABLE = "-- Native tests are off: %s cannot be embedded" % PYTHON


def cache_entry(build, name):
    """The value of a CMakeCache.txt entry of that build folder, or None."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


def ctest_tests(build):
    """name -> labels of every test of that build folder."""
    ctest = os.path.join(os.path.dirname(CMAKE), "ctest")
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    found = {}
    for test in json.loads(shown)["tests"]:
        found[test["name"]] = [label for p in test.get("properties", []) if p["name"] == "LABELS"
                               for label in p["value"]]
    return found


def other_line():
    """An interpreter of another supported line than the build's, or None."""
    for minor in range(6, 16):
        if (3, minor) == sys.version_info[:2]:
            continue
        found = support.interpreter(minor) or shutil.which("python3.%d" % minor)
        if found:
            return found
    return None


def python2_7():
    """A Python 2.7 interpreter of the machine that runs (PATH may hold a
    pyenv shim that does not), or None."""
    root = support.PYTHON_VERSIONS
    found = [os.path.join(root, name, "bin", "python2.7")
             for name in (sorted(os.listdir(root)) if os.path.isdir(root) else []) if name.startswith("2.7.")]
    for python in found + [shutil.which("python2.7")]:
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "pass"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


class Configure(unittest.TestCase):
    def test_without_googletest_the_rest_builds(self):
        tmp = tempfile.mkdtemp(prefix="velmor-configure-")
        self.addCleanup(shutil.rmtree, tmp)
        build = os.path.join(tmp, "build")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        out = cmake("-S", SOURCE, "-B", build, *generator, "-DPython_EXECUTABLE=" + PYTHON,
                    "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DVELMOR_BENCHMARKS=OFF")
        if cache_entry(build, "VELMOR_PYTHON_EMBEDDABLE") == "1":
            said = [line for line in out.splitlines() if "GoogleTest" in line or "GTest" in line]
            self.assertEqual(said, [NO_GTEST], out)
        else:
            self.assertIn(NOT_EMBEDDABLE, out.splitlines())
        cmake("--build", build)
        suffix = subprocess.run([PYTHON, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                                check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
        for module in ("velmor/kestin/Math/numfuncs", "velmor/tradingday/Enums/Months"):
            self.assertTrue(os.path.isfile(os.path.join(build, "pkg", module + suffix)), module)
        tests = ctest_tests(build)
        self.assertEqual([t for t in tests if t.startswith("native.")], [])
        self.assertIn("example.demo", tests)
        self.assertIn("py.test_months", tests)

    def test_a_debug_interpreter_needs_headers_that_define_py_debug(self):
        # With the compiler resolving system header paths, a Python.h that is
        # a symlink into a release include folder finds the release
        # pyconfig.h beside its target: configure must refuse to build a debug
        # line's modules as release code, and only then.
        include = sysconfig.get_paths()["include"]
        python_h = os.path.join(include, "Python.h")
        elsewhere = os.path.dirname(os.path.realpath(python_h)) != os.path.realpath(include)
        refused = hasattr(sys, "gettotalrefcount") and elsewhere
        tmp = tempfile.mkdtemp(prefix="velmor-configure-")
        self.addCleanup(shutil.rmtree, tmp)
        args = [CMAKE, "-S", SOURCE, "-B", os.path.join(tmp, "build"), "-DPython_EXECUTABLE=" + PYTHON,
                "-DVELMOR_HAVE_NO_CANONICAL_SYSTEM_HEADERS=OFF", "-DVELMOR_BENCHMARKS=OFF"]
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        said = "is a debug interpreter, but its headers in" in " ".join(proc.stdout.split())
        self.assertEqual((proc.returncode != 0, said), (refused, refused), proc.stdout[-3000:])

    def test_a_folder_configured_anew_for_another_line_keeps_none_of_its_files(self):
        # The Quick start's one folder, configured for one interpreter and then
        # for this one: the other line's modules must go, or every import in
        # the folder's package tree finds two and the install goes to the
        # other line's site-packages.
        tmp = tempfile.mkdtemp(prefix="velmor-configure-")
        self.addCleanup(shutil.rmtree, tmp)
        build = os.path.join(tmp, "build")
        common = ["-S", SOURCE, "-B", build, "-DBUILD_TESTING=OFF", "-DVELMOR_BENCHMARKS=OFF"]
        other = other_line()
        if other:
            cmake(*common, "-DPython_EXECUTABLE=" + other)
            other_suffix = cache_entry(build, "VELMOR_CONFIGURED_LINE").split("|")[1]
            self.assertEqual(cache_entry(build, "VELMOR_CONFIGURED_LINE"), other + "|" + other_suffix)
            planted = []
        else:
            # No second line on this machine: the folder says it was for one.
            other_suffix = ".cpython-39-x86_64-linux-gnu.so"
            planted = ["-DVELMOR_CONFIGURED_LINE=/elsewhere/python3.9|" + other_suffix,
                       "-DVELMOR_INSTALL_PYTHONDIR=lib/python3.9/site-packages",
                       "-D_VELMOR_DEFAULT_PYTHONDIR=lib/python3.9/site-packages"]
        stale = [os.path.join(build, "pkg", m + other_suffix)
                 for m in ("velmor/kestin/Math/numfuncs", "velmor/tradingday/Enums/Months")]
        for path in stale:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        kept = os.path.join(build, "pkg", "velmor", "kestin", "Math", "numfuncs.pyi")
        open(kept, "w").close()
        out = cmake(*common + planted, "-DPython_EXECUTABLE=" + PYTHON)
        self.assertIn("-- This build folder was for ", out)
        self.assertEqual([p for p in stale if os.path.exists(p)], [])
        self.assertTrue(os.path.exists(kept))
        own = subprocess.run([PYTHON, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                             check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
        self.assertEqual(cache_entry(build, "VELMOR_CONFIGURED_LINE"), PYTHON + "|" + own)
        self.assertEqual(cache_entry(build, "VELMOR_INSTALL_PYTHONDIR"),
                         cache_entry(build, "_VELMOR_DEFAULT_PYTHONDIR"))

    def test_a_given_interpreter_is_refused_with_the_reason(self):
        # Python 2.7 has no sys.implementation, and its print is a statement:
        # where the machine has none, an interpreter that answers as 2.7 does.
        tmp = tempfile.mkdtemp(prefix="velmor-configure-")
        self.addCleanup(shutil.rmtree, tmp)

        def script(name, text):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + text)
            os.chmod(path, 0o755)
            return path

        # The stand-in is of this implementation.
        real = python2_7()
        implementation = "PyPy" if not real and sys.implementation.name == "pypy" else "CPython"
        python27 = real or script("python2.7", """exec "%s" -c '
import platform, sys
del sys.implementation
sys.version_info = (2, 7, 18, "final", 0)
exec(sys.argv[1])' "$2"
""" % PYTHON)
        cases = [
            ("no such file", os.path.join(tmp, "python3.99"), "no such file."),
            ("not an interpreter", script("broken", "exit 1\n"), "does not run as an interpreter."),
            ("Python 2.7", python27, "is %s 2.7, not CPython or PyPy of 3.6-3.15." % implementation),
            ("another implementation", script("other", "echo other 3.12\n"),
             "is other 3.12, not CPython or PyPy of 3.6-3.15."),
        ]
        for name, python, message in cases:
            with self.subTest(case=name):
                proc = subprocess.run([CMAKE, "-S", SOURCE, "-B", os.path.join(tmp, "build-" + name.replace(" ", "-")),
                                       "-DPython_EXECUTABLE=" + python, "-DBUILD_TESTING=OFF"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn("Python_EXECUTABLE=%s: %s" % (python, message), " ".join(proc.stdout.split()))

    def test_every_test_has_one_label(self):
        tests = ctest_tests(BUILD)
        self.assertIn("typecheck.pyright", tests)
        unlabelled = {name: labels for name, labels in tests.items()
                      if len([l for l in labels if l in LABELS]) != 1 or not set(labels) <= LABELS | TAGS}
        self.assertEqual(unlabelled, {})
        self.assertEqual(tests["py.test_consumers"], ["behaviour", "toolchain"])


if __name__ == "__main__":
    unittest.main()
