"""The source distribution the backend writes: one folder named for the
distribution and version, with PKG-INFO and the files a build needs and no
others; pip installs it offline into a fresh virtual environment of this line;
written again from the unpacked folder (no git there) it holds the same files.
An editable install is refused in one line that says what to do instead, by
this line's pip, and leaves nothing in the source folder. A line whose virtual
environments come without pip takes the backend's hooks directly, as pip would."""
import email.parser
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from packaging_support import SOURCE, install_wheel, pip, venv
from support import run, run_ok

sys.path.insert(0, os.path.join(SOURCE, "backend"))
import velmor_backend  # noqa: E402

# What a build reads, and so what the sdist's top folder holds besides PKG-INFO.
BUILD_NEEDS = {"CMakeLists.txt", "README.md", "pyproject.toml", "setup.py", "backend", "cmake",
               "examples", "extframe", "python", "velmor"}
# What the README's links lead to.
DOCUMENTS = {"docs"}


def members(path):
    with tarfile.open(path) as archive:
        return sorted(m.name for m in archive.getmembers() if m.isfile())


def sdist_of(source, folder):
    """The sdist that the backend below `source` writes into folder."""
    code = "import sys; sys.path.insert(0, %r); import velmor_backend as b; print(b.build_sdist(%r))" % (
        os.path.join(source, "backend"), folder)
    name = subprocess.run([sys.executable, "-c", code], check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.strip()
    return os.path.join(folder, name)


class Sdist(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-sdist-")
        cls.path = sdist_of(SOURCE, os.path.join(cls.tmp, "dist"))
        cls.base = "velmor_native-%s" % velmor_backend.version()
        with tarfile.open(cls.path) as archive:
            archive.extractall(os.path.join(cls.tmp, "unpacked"))
        cls.unpacked = os.path.join(cls.tmp, "unpacked", cls.base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_name_and_contents(self):
        self.assertEqual(os.path.basename(self.path), self.base + ".tar.gz")
        names = members(self.path)
        self.assertTrue(all(n.startswith(self.base + "/") for n in names), names)
        top = {n.split("/")[1] for n in names}
        self.assertEqual(top, BUILD_NEEDS | DOCUMENTS | {"PKG-INFO"})
        # Every link of the README (the description of the sdist and of the
        # wheel) into the source tree leads to a file the sdist holds.
        with open(os.path.join(self.unpacked, "README.md"), encoding="utf-8") as f:
            links = re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", f.read())
        self.assertTrue(links)
        self.assertEqual([l for l in links if not os.path.exists(os.path.join(self.unpacked, l))], [])
        with open(os.path.join(self.unpacked, "PKG-INFO")) as f:
            meta = email.parser.Parser().parse(f)
        self.assertEqual((meta["Metadata-Version"], meta["Name"], meta["Version"]),
                         ("2.1", "velmor-native", velmor_backend.version()))
        # Nothing that is not the source's own: no bytecode, no build output.
        self.assertEqual([n for n in names if re.search(r"__pycache__|\.pyc$|\.so$|/build[^/]*/", n)], [])

    def test_written_again_from_the_unpacked_folder(self):
        again = sdist_of(self.unpacked, os.path.join(self.tmp, "again"))
        self.assertEqual(members(again), members(self.path))

    def test_pip_installs_it_offline(self):
        python, site, with_pip = venv(os.path.join(self.tmp, "venv"))
        if with_pip:
            pip(python, "install", "--quiet", self.path)
        else:
            wheels = os.path.join(self.tmp, "wheels")
            name = run_ok(self, "import velmor_backend as b; print(b.build_wheel(%r))" % wheels,
                          python=python, path=os.path.join(self.unpacked, "backend")).strip()
            install_wheel(python, site, False, os.path.join(wheels, name))
        out = run_ok(self, """
            import velmor_native, velmor.kestin.Math.numfuncs as numfuncs
            from velmor.tradingday.Enums.Months import Months, March
            assert Months(3) is March and set(numfuncs.__pyx_capi__) == {"sign", "consecutive_int_sum"}
            print(numfuncs.__file__)
            print(velmor_native.get_cmake_dir())
            """, python=python, path=self.tmp).splitlines()
        self.assertTrue(out[0].startswith(site + os.sep), out[0])
        self.assertTrue(os.path.isfile(os.path.join(out[1], "velmor_numfuncsConfig.cmake")), out[1])

    def test_editable_install_refused_in_one_line(self):
        source = os.path.join(self.tmp, "editable")
        shutil.copytree(self.unpacked, source)
        before = sorted(os.listdir(source))
        python, _, with_pip = venv(os.path.join(self.tmp, "venv-editable"))
        if with_pip:
            with self.assertRaises(AssertionError) as failed:
                pip(python, "install", "-e", source)
            said = str(failed.exception)
        else:
            # What pip calls first for an editable install.
            proc = run("import velmor_backend as b; b.prepare_metadata_for_build_editable(%r)"
                       % os.path.join(self.tmp, "meta"), python=python, path=os.path.join(source, "backend"))
            self.assertEqual(proc.returncode, 1)
            said = proc.stderr
        lines = [line.strip() for line in said.splitlines() if "velmor-native:" in line]
        self.assertEqual(lines, ["velmor-native: " + velmor_backend.NO_EDITABLE], said)
        self.assertEqual(sorted(os.listdir(source)), before)


if __name__ == "__main__":
    unittest.main()
