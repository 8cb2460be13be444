"""A wheel build that cannot go on says so in one line on stderr, naming what is
missing, or for a failing CMake step the first error and the log with CMake's
whole output, and exits 1: no traceback, no page of CMake output. Each case runs
the backend's wheel hook with a PATH of its own."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from packaging_support import SOURCE

FAKE_OLD_CMAKE = "#!/bin/sh\necho 'cmake version 3.16.3'\n"
FAKE_BROKEN_COMPILER = "#!/bin/sh\nexit 1\n"


class BuildFailures(unittest.TestCase):
    def run_hook(self, tools, env=None):
        """Runs build_wheel with only `tools` on PATH: name -> real program to
        link, or the text of a script of that name."""
        tmp = tempfile.mkdtemp(prefix="velmor-fail-")
        self.addCleanup(shutil.rmtree, tmp)
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        for name, what in tools.items():
            path = os.path.join(bin_dir, name)
            if what.startswith("#!"):
                with open(path, "w") as f:
                    f.write(what)
                os.chmod(path, 0o755)
            else:
                os.symlink(shutil.which(what), path)
        full_env = {"PATH": bin_dir, "TMPDIR": tmp}
        full_env.update(env or {})
        code = "import sys; sys.path.insert(0, %r); import velmor_backend as b; b.build_wheel(%r)" % (
            os.path.join(SOURCE, "backend"), os.path.join(tmp, "wheels"))
        proc = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, env=full_env, timeout=300)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        lines = proc.stderr.splitlines()
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(tmp, "wheels")))
        return lines[0]

    def test_missing_tools_named(self):
        ok = {"cmake": "cmake", "g++": "g++", "ninja": "ninja"}
        cases = [
            ("no cmake", {"g++": "g++", "ninja": "ninja"},
             r"velmor-native: CMake 3\.25 or later is needed and not on PATH \(Debian: apt install cmake\)$"),
            ("old cmake", dict(ok, cmake=FAKE_OLD_CMAKE),
             r"velmor-native: CMake 3\.25 or later is needed; \S+/cmake is 3\.16$"),
            ("no compiler", {"cmake": "cmake", "ninja": "ninja"},
             r"velmor-native: a C\+\+20 compiler is needed \(g\+\+ 12 or later; Debian: apt install g\+\+\)$"),
            ("no build tool", {"cmake": "cmake", "g++": "g++"},
             r"velmor-native: a build tool is needed: ninja \(Debian: apt install ninja-build\) or make$"),
        ]
        for name, tools, expected in cases:
            with self.subTest(case=name):
                self.assertRegex(self.run_hook(tools), expected)

    def test_failing_cmake_step_names_its_error_and_log(self):
        line = self.run_hook({"cmake": "cmake", "ninja": "ninja", "g++": FAKE_BROKEN_COMPILER},
                             env={"CXX": "g++"})
        found = re.match(r"velmor-native: configuring the modules with CMake failed: (CMake Error .+); "
                         r"CMake's output is in (\S+)$", line)
        self.assertTrue(found, line)
        with open(found.group(2)) as log:
            text = log.read()
        # The reported error is the log's first, location and detail both.
        location, detail = found.group(1).split(": ", 1)
        self.assertIn(location, text)
        self.assertIn(detail, text)


if __name__ == "__main__":
    unittest.main()
