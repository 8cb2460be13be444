"""The README's commands and snippets, run as printed. Every fenced block carries
a marker that names its runner (tools/readme_snippets.py); the ones for a user
after a pip install (files, shell commands, Python, their output) run here, on
this build's line, in a fresh folder with $PY the interpreter of a fresh
virtual environment that holds this build's wheel, both below a folder whose
name has a space, as a user's may. The ci and roundtrip blocks
run in .ci/run and tools/pip_roundtrip; here they must exist under the names
those runners ask for. velmor_native --help, which an installed wheel shows
instead of the examples folder, shows the README's consumer CMake lines."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from packaging_support import SOURCE, venv_with_wheel

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import readme_snippets  # noqa: E402

# `print(...)  # what it prints`, the comment after two spaces at least.
PRINT_COMMENT = re.compile(r"^\s*print\(.*\)\s{2,}# (.*)$")


# The README shows what CPython prints; where the interpreter running the
# tests prints otherwise, what it prints. PyPy writes a capsule without the
# angle brackets.
CAPSULE_REPR_BRACKETED = sys.implementation.name != "pypy"


def as_this_interpreter_prints(expected):
    if not CAPSULE_REPR_BRACKETED:
        expected = re.sub(r"<(capsule object .*)>", r"\1", expected)
    return expected


def pattern(expected):
    """The printed text as a regular expression: "…" stands for any text."""
    expected = as_this_interpreter_prints(expected)
    return "^" + ".*".join(re.escape(part) for part in expected.split("…")) + "$"


def user_env(python):
    env = dict(os.environ, PY=python)
    # The wheel's modules, not the build tree's.
    env.pop("PYTHONPATH", None)
    return env


class Markers(unittest.TestCase):
    def parse(self, text):
        folder = tempfile.mkdtemp(prefix="velmor-readme-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "README.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        return readme_snippets.blocks(path)

    def test_the_readme_marks_every_block_and_names_the_runners_blocks(self):
        blocks = readme_snippets.blocks()
        for kind, names in readme_snippets.NAMED.items():
            self.assertEqual(tuple(b.name for b in blocks if b.kind == kind), names)
        for before, block in zip(blocks, blocks[1:]):
            if block.kind == "output":
                self.assertIn(before.kind, ("shell", "python"), block)
        files = [b.name for b in blocks if b.kind == "file"]
        self.assertEqual(len(files), len(set(files)), files)

    def test_unmarked_and_indented_code_is_refused(self):
        cases = [
            ("no marker", "Text\n\n```sh\nmake\n```\n", "without a `<!-- run"),
            ("unknown kind", "<!-- run: maybe -->\n```sh\nmake\n```\n", "unknown kind"),
            ("indented code", "Run this:\n\n    make all\n", "indented code block"),
            ("not closed", "<!-- run: shell -->\n```sh\nmake\n", "not closed"),
        ]
        for name, text, message in cases:
            with self.subTest(case=name):
                with self.assertRaisesRegex(readme_snippets.ReadmeError, re.escape(message)):
                    self.parse(text)
        # A list item's continuation is text, not code.
        self.assertEqual(self.parse("- item\n    continued\n\n<!-- run: shell -->\n```sh\ntrue\n```\n")[0].text,
                         "true\n")


class AsPrinted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-readme-")
        cls.python, cls.site = venv_with_wheel(os.path.join(cls.tmp, "my dir"))
        cls.blocks = readme_snippets.blocks()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def run_block(self, block, cwd):
        if block.kind == "shell":
            command, stdin = ["bash", "-euo", "pipefail", "-c", block.text], None
        else:
            command, stdin = [self.python, "-"], block.text
        proc = subprocess.run(command, input=stdin, cwd=cwd, env=user_env(self.python), timeout=600,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(proc.returncode, 0, "%r failed:\n%s" % (block, proc.stdout))
        return proc.stdout

    def test_user_blocks(self):
        folder = os.path.join(self.tmp, "user")
        os.makedirs(folder)
        for block in self.blocks:
            if block.kind == "file":
                with open(os.path.join(folder, block.name), "w", encoding="utf-8") as f:
                    f.write(block.text)
        ran = None
        for block in self.blocks:
            if block.kind in ("shell", "python"):
                ran = (block, self.run_block(block, folder))
                if block.kind == "python":
                    expected = [m.group(1) for m in map(PRINT_COMMENT.match, block.text.splitlines()) if m]
                    self.check_output(block, ran[1], expected)
            elif block.kind == "output":
                # The last lines: a build prints its progress first.
                expected = block.text.rstrip("\n").split("\n")
                self.check_output(ran[0], "\n".join(ran[1].splitlines()[-len(expected):]), expected)

    def check_output(self, block, out, expected):
        lines = out.splitlines()
        self.assertEqual(len(lines), len(expected), "%r printed:\n%s" % (block, out))
        for line, text in zip(lines, expected):
            self.assertRegex(line, pattern(text), block)

    def test_myext_compiles_without_warnings(self):
        # The README's consumer is what users copy: it must be clean under
        # the warnings they are likely to build with, with each compiler.
        source = next(b for b in self.blocks if b.kind == "file" and b.name == "myext.cpp")
        folder = tempfile.mkdtemp(prefix="myext-", dir=self.tmp)
        path = os.path.join(folder, "myext.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source.text)
        includes = subprocess.run([self.python, "-m", "velmor_native", "--includes"], check=True,
                                  stdout=subprocess.PIPE, universal_newlines=True).stdout
        compilers = [c for c in ("g++", "clang++") if shutil.which(c)]
        self.assertTrue(compilers)
        for compiler in compilers:
            with self.subTest(compiler=compiler):
                proc = subprocess.run([compiler, "-std=c++11", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"] +
                                      shlex.split(includes) + [path], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, universal_newlines=True)
                self.assertEqual(proc.returncode, 0, proc.stdout)

    def test_help_shows_the_readme_cmake_lines(self):
        help_text = subprocess.run([self.python, "-m", "velmor_native", "--help"], check=True,
                                   stdout=subprocess.PIPE, universal_newlines=True).stdout
        cmake_file = next(b for b in self.blocks if b.kind == "file" and b.name == "CMakeLists.txt")

        def commands(text):
            # CMake commands of the text, whitespace aside, after the project line.
            calls = re.findall(r"\b(find_package|Python_add_library|target_link_libraries)\(([^)]*)\)", text)
            return [(name, " ".join(args.split())) for name, args in calls]

        self.assertEqual(commands(help_text), commands(cmake_file.text))
        self.assertEqual(len(commands(help_text)), 4, help_text)
        self.assertIn("examples/consumer", help_text)


if __name__ == "__main__":
    unittest.main()
