"""Every tool in tools/ answers --help (and -h) with its usage, exit status 0,
and does nothing else: no build folder, no clone, no root."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from packaging_support import SOURCE

TOOLS = os.path.join(SOURCE, "tools")
# The Python tools run with this interpreter; the others are programs.
PYTHON_TOOLS = {"coverage_table.py", "memcheck_modules.py", "readme_snippets.py", "wheel_check.py"}
# What the first lines of each tool's help show: its usage.
USAGE = {
    "bullseye_proof": "tools/bullseye_proof [--aarch64] [WHEEL | FOLDER]",
    "bullseye_sdist": "tools/bullseye_sdist",
    "coverage": "tools/coverage PYTHON [BUILD_DIR [CTEST_ARGS...]]",
    "coverage_table.py": "python3 tools/coverage_table.py SOURCE_DIR BUILD_DIR [--missed]",
    "cross": "tools/cross [ARCH-]LINE ",
    "distroot": "tools/distroot SUITE [COMMAND ...]",
    "memcheck": "tools/memcheck [--python PYTHON] [BUILD_DIR]",
    "memcheck_modules.py": "Drives the native code of both modules for tools/memcheck",
    "pip_roundtrip": "tools/pip_roundtrip /path/to/python3.X",
    "pypy_wheel_proof": "tools/pypy_wheel_proof [/path/to/pypy3]",
    "readme_snippets.py": "tools/readme_snippets.py NAME",
    "sanitize": "tools/sanitize [BUILD_DIR [CTEST_ARGS...]]",
    "wheel_check.py": "python tools/wheel_check.py SITE_PACKAGES",
    "wheels": "tools/wheels [-o DIR] [-j N] [LINE ...]",
}


class Help(unittest.TestCase):
    def test_every_tool_is_in_the_table(self):
        found = {name for name in os.listdir(TOOLS)
                 if os.path.isfile(os.path.join(TOOLS, name))
                 and (name.endswith(".py") or os.access(os.path.join(TOOLS, name), os.X_OK))}
        self.assertEqual(found, set(USAGE))

    def test_help_is_the_usage_and_nothing_else(self):
        for name, usage in sorted(USAGE.items()):
            for flag in ("--help", "-h"):
                with self.subTest(tool=name, flag=flag):
                    # A temporary folder of its own and an empty path for its
                    # children: whatever the tool made or started would show.
                    tmp = tempfile.mkdtemp(prefix="velmor-tools-")
                    self.addCleanup(shutil.rmtree, tmp)
                    path = os.path.join(TOOLS, name)
                    command = [sys.executable, path] if name in PYTHON_TOOLS else [path]
                    env = dict(os.environ, TMPDIR=tmp)
                    proc = subprocess.run(command + [flag], cwd=tmp, env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
                    self.assertEqual((proc.returncode, proc.stderr), (0, ""), proc.stdout)
                    self.assertIn(usage, proc.stdout)
                    self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()
