"""A wheel build that cannot go on says so in one line on stderr, naming what is
missing, or for a failing CMake step the first error and the log with CMake's
whole output, and exits 1: no traceback, no page of CMake output. Each case runs
the backend's wheel hook, or setup.py's install command as 3.6's pip runs it,
with a PATH and a temporary folder of its own; only a failed CMake step leaves a
folder there, the one that holds its log."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from packaging_support import SOURCE

FAKE_OLD_CMAKE = "#!/bin/sh\necho 'cmake version 3.16.3'\n"
# A compiler that fails every compile, with its reason on stderr.
REASON = "cc1plus: fatal error: no licence for this host"
FAKE_BROKEN_COMPILER = "#!/bin/sh\necho '%s' >&2\nexit 1\n" % REASON


class BuildFailures(unittest.TestCase):
    def run_hook(self, tools, env=None, prelude="", entry="hook", scripts=None):
        """Runs build_wheel (entry "hook") or `setup.py install` (entry
        "setup.py") with only `tools` on PATH and only `scripts` in the
        interpreter's scripts folder (a Debian interpreter's is /usr/bin): name ->
        real program to link, or the text of a script of that name; `prelude`
        runs first in the child. Returns the one line of stderr and what the
        temporary folder holds."""
        tmp = tempfile.mkdtemp(prefix="velmor-fail-")
        self.addCleanup(shutil.rmtree, tmp)
        bin_dir = os.path.join(tmp, "bin")
        scripts_dir = os.path.join(tmp, "scripts")
        for folder, programs in ((bin_dir, tools), (scripts_dir, scripts or {})):
            os.makedirs(folder)
            for name, what in programs.items():
                path = os.path.join(folder, name)
                if what.startswith("#!"):
                    with open(path, "w") as f:
                        f.write(what)
                    os.chmod(path, 0o755)
                else:
                    os.symlink(shutil.which(what), path)
        prelude = textwrap.dedent("""
            import sysconfig
            get_path = sysconfig.get_path
            sysconfig.get_path = lambda name, *a, **k: %r if name == "scripts" else get_path(name, *a, **k)
            """ % scripts_dir) + textwrap.dedent(prelude)
        temp = os.path.join(tmp, "temp")
        os.makedirs(temp)
        full_env = {"PATH": bin_dir, "TMPDIR": temp}
        full_env.update(env or {})
        if entry == "hook":
            code = "import sys; sys.path.insert(0, %r); import velmor_backend as b; b.build_wheel(%r)" % (
                os.path.join(SOURCE, "backend"), os.path.join(tmp, "wheels"))
        else:
            setup = os.path.join(SOURCE, "setup.py")
            code = ("import runpy, sys; sys.argv = ['setup.py', 'install', '--record', %r, '--root', %r]; "
                    "runpy.run_path(%r, run_name='__main__')"
                    % (os.path.join(tmp, "record"), os.path.join(tmp, "wheels"), setup))
        proc = subprocess.run([sys.executable, "-c", prelude + "\n" + code],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                              env=full_env, timeout=300, cwd=SOURCE)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        lines = proc.stderr.splitlines()
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(tmp, "wheels")))
        return lines[0], sorted(os.listdir(temp))

    def test_missing_tools_named(self):
        ok = {"cmake": "cmake", "g++": "g++", "ninja": "ninja"}
        cases = [
            ("no cmake", {"g++": "g++", "ninja": "ninja"},
             r"velmor-native: CMake 3\.18 or later is needed and not on PATH \(Debian: apt install cmake; "
             r"or CMake's own wheel: \S+ -m pip install cmake\)$"),
            ("old cmake", dict(ok, cmake=FAKE_OLD_CMAKE),
             r"velmor-native: CMake 3\.18 or later is needed; \S+/cmake is 3\.16 "
             r"\(a newer one: \S+ -m pip install cmake\)$"),
            ("no compiler", {"cmake": "cmake", "ninja": "ninja"},
             r"velmor-native: a C\+\+20 compiler is needed \(g\+\+ 9 or clang 9 or later; Debian: apt install g\+\+\)$"),
            ("no build tool", {"cmake": "cmake", "g++": "g++"},
             r"velmor-native: a build tool is needed: ninja \(Debian: apt install ninja-build\) or make$"),
        ]
        for name, tools, expected in cases:
            for entry in ("hook", "setup.py"):
                with self.subTest(case=name, entry=entry):
                    line, left = self.run_hook(tools, entry=entry)
                    self.assertRegex(line, expected)
                    self.assertEqual(left, [])

    def test_cmake_of_the_interpreters_own_scripts_comes_first(self):
        # The fix the CMake messages name: `python -m pip install cmake` puts a
        # newer CMake into the interpreter's scripts folder, which PATH (an
        # environment not activated) may lack, ahead of an old one on PATH. The
        # build then gets past the CMake check and stops at the missing compiler.
        line, left = self.run_hook({"cmake": FAKE_OLD_CMAKE, "ninja": "ninja"}, scripts={"cmake": "cmake"})
        self.assertRegex(line, r"^velmor-native: a C\+\+20 compiler is needed")
        self.assertEqual(left, [])

    def test_missing_headers_name_the_lines_own_package(self):
        # The interpreter's headers moved away, as if it came without them:
        # (where it is installed, its ABI flags, what the line says to do).
        line = "%d.%d" % sys.version_info[:2]
        cases = [("/usr", "", r"\(Debian: apt install python%s-dev\)$" % re.escape(line)),
                 ("/usr", "d", r"\(Debian: apt install python%s-dbg\)$" % re.escape(line)),
                 ("/opt/own", "", r"\(no package has them: the interpreter below /opt/own is a build of its "
                  r"own, whose install puts them into its include folder; reinstall it \(pyenv: pyenv "
                  r"install --force %s\)\)$" % re.escape(sys.version.split()[0]))]
        tools = {"cmake": "cmake", "g++": "g++", "ninja": "ninja"}
        for base, abiflags, expected in cases:
            with self.subTest(base=base, abiflags=abiflags):
                prelude = """
                    import sys, sysconfig
                    paths, config = sysconfig.get_paths(), sysconfig.get_config_var
                    paths["include"] = "/nonexistent/include"
                    sysconfig.get_paths = lambda *a, **k: dict(paths)
                    sysconfig.get_config_var = lambda name: %r if name == "ABIFLAGS" else config(name)
                    sys.base_prefix = %r
                    """ % (abiflags, base)
                line, left = self.run_hook(tools, prelude=prelude)
                self.assertRegex(line, r"^velmor-native: the headers of \S+ are needed and "
                                       r"/nonexistent/include/Python\.h is missing " + expected)
                self.assertEqual(left, [])

    def test_unsupported_line_named(self):
        # The running line as if it were one the distribution is not for.
        prelude = """
            import sys
            real = sys.version_info
            class Info(tuple):
                major, minor = 3, 99
            sys.version_info = Info((3, 99) + tuple(real[2:]))
            """
        line, left = self.run_hook({}, prelude=prelude)
        self.assertEqual(line, "velmor-native: Python 3.99 is not a supported line (3.6 to 3.15)")
        self.assertEqual(left, [])

    def test_compiler_without_the_standard(self):
        # A g++ that CMake takes for 4.3, which knows no C++ standard since 98.
        tools = {"cmake": "cmake", "ninja": "ninja", "as": "as", "ld": "ld",
                 "g++": "#!/bin/sh\nexec %s -U__GNUC__ -D__GNUC__=4 -U__GNUC_MINOR__ -D__GNUC_MINOR__=3 \"$@\"\n"
                        % shutil.which("g++")}
        line, left = self.run_hook(tools, env={"CXX": "g++"})
        self.assertRegex(line, r'^velmor-native: configuring the modules with CMake failed: CMake Error in '
                               r'\S*CMakeLists\.txt: Target "\w+" requires the language dialect "CXX\d+" \.  But '
                               r'the current compiler "GNU" does not support this, or CMake does not know the '
                               r"flags to enable it\.; CMake's output is in \S+/temp/velmor-build-\w+/cmake\.log$")
        self.assertEqual(len(left), 1, left)

    def test_failing_cmake_step_names_its_error_and_log(self):
        for entry in ("hook", "setup.py"):
            with self.subTest(entry=entry):
                line, left = self.run_hook({"cmake": "cmake", "ninja": "ninja", "g++": FAKE_BROKEN_COMPILER},
                                           env={"CXX": "g++"}, entry=entry)
                found = re.match(r"velmor-native: configuring the modules with CMake failed: (CMake Error .+); "
                                 r"CMake's output is in (\S+)$", line)
                self.assertTrue(found, line)
                with open(found.group(2)) as log:
                    text = " ".join(log.read().split())
                # The reported error is the log's first, location and detail
                # both, and then the reason from the compiler's output it quotes.
                location, detail = found.group(1).split(": ", 1)
                self.assertTrue(detail.endswith(" " + REASON), detail)
                self.assertIn(location, text)
                self.assertIn(detail[:-len(REASON)].strip(), text)
                # The log's folder stays, and nothing else.
                self.assertEqual(len(left), 1, left)
                self.assertTrue(left[0].startswith("velmor-build-"), left)
                self.assertEqual(os.path.dirname(os.path.dirname(found.group(2))).rpartition(os.sep)[2], "temp")


if __name__ == "__main__":
    unittest.main()
