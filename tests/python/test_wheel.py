"""The wheel the backend writes for this build's line: exactly the package
tree and its metadata, tags that this line's pip accepts, a RECORD that
verifies, and parent folders that stay namespace packages next to another
distribution's velmor subpackages."""
import base64
import csv
import email.parser
import hashlib
import io
import os
import re
import shutil
import sys
import sysconfig
import tempfile
import textwrap
import unittest
import zipfile

from packaging_support import SOURCE, install
from support import run_ok

sys.path.insert(0, os.path.join(SOURCE, "backend"))
import velmor_backend  # noqa: E402

LINE = sys.version_info[:2]
# Interpreter and ABI tags: cpXY-cpXY<flags>, the flags in the interpreter's
# order: 'd' for a debug build, 't' for a free-threaded one, and 'm' (pymalloc)
# on the lines before 3.8, which dropped it.
FLAGS = (("d" if sysconfig.get_config_var("Py_DEBUG") else "")
         + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
         + ("m" if LINE < (3, 8) else ""))
TAG = "cp%d%d-cp%d%d%s" % (LINE + LINE + (FLAGS,))
if sys.implementation.name == "pypy":
    # PyPy's interpreter tag is ppXY, its ABI tag its SOABI (pypy311-pp80).
    TAG = "pp%d%d-%s" % (LINE + (sysconfig.get_config_var("SOABI").replace("-", "_"),))
MODULES = [("velmor/kestin/Math", "numfuncs"), ("velmor/tradingday/Enums", "Months")]


def supported_tags():
    """The tags this interpreter's pip installs, as 'python-abi-platform'; None
    where the interpreter has no pip (Debian's, without python3-pip)."""
    try:
        import pip  # noqa: F401
    except ImportError:
        # A distribution's interpreter may come without pip, but with the
        # wheel of the pip that its virtual environments get.
        try:
            import ensurepip
            with ensurepip._get_pip_whl_path_ctx() as wheel:
                sys.path.insert(0, str(wheel))
                import pip  # noqa: F401
        except (ImportError, AttributeError):
            return None
    try:
        from pip._vendor.packaging.tags import sys_tags
        return {str(t) for t in sys_tags()}
    except ImportError:
        pass
    try:  # pip 18
        from pip._internal.pep425tags import get_supported
    except ImportError:
        return None
    return {"-".join(t) for t in get_supported()}


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-wheel-")
        tree = install(os.path.join(cls.tmp, "stage"), component="python")
        cls.path = os.path.join(cls.tmp, velmor_backend.write_wheel(tree, cls.tmp))
        with zipfile.ZipFile(cls.path) as wheel:
            cls.files = {i.filename: wheel.read(i) for i in wheel.infolist()}
        cls.info = "velmor_native-%s.dist-info" % velmor_backend.version()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_contents_are_the_package_tree_and_metadata(self):
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        expected = {self.info + "/" + name for name in ("METADATA", "WHEEL", "RECORD")}
        for folder, stem in MODULES:
            expected |= {"%s/%s%s" % (folder, stem, suffix), "%s/%s.pyi" % (folder, stem),
                         folder + "/py.typed"}
        # The package that says where the consumer header and its build files are.
        expected |= {"velmor_native/" + name for name in (
            "__init__.py", "__main__.py", "_version.py", "py.typed",
            "include/velmor/kestin/Math/numfuncs.h", "include/velmor/kestin/Math/numfuncs.hpp",
            "share/cmake/velmor_numfuncs/velmor_numfuncsConfig.cmake",
            "share/cmake/velmor_numfuncs/velmor_numfuncsConfigVersion.cmake",
            "share/pkgconfig/velmor_numfuncs.pc")}
        self.assertEqual(set(self.files), expected)
        for header in ("numfuncs.h", "numfuncs.hpp"):
            with open(os.path.join(SOURCE, "velmor", "kestin", "Math", header), "rb") as f:
                self.assertEqual(self.files["velmor_native/include/velmor/kestin/Math/" + header], f.read())

    def test_tag_is_the_lines_and_pip_accepts_it(self):
        tag = "%s-linux_%s" % (TAG, os.uname().machine)
        self.assertEqual(os.path.basename(self.path),
                         "velmor_native-%s-%s.whl" % (velmor_backend.version(), tag))
        wheel = email.parser.Parser().parsestr(self.files[self.info + "/WHEEL"].decode())
        self.assertEqual((wheel["Wheel-Version"], wheel["Root-Is-Purelib"], wheel.get_all("Tag")),
                         ("1.0", "false", [tag]))
        tags = supported_tags()
        if tags is not None:
            self.assertIn(tag, tags)

    def test_record_verifies(self):
        rows = list(csv.reader(io.StringIO(self.files[self.info + "/RECORD"].decode())))
        self.assertEqual(sorted(r[0] for r in rows), sorted(self.files))
        for name, digest, size in rows:
            with self.subTest(name=name):
                if name == self.info + "/RECORD":
                    self.assertEqual((digest, size), ("", ""))
                else:
                    data = self.files[name]
                    sha = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
                    self.assertEqual((digest, size), ("sha256=" + sha.decode(), str(len(data))))

    def test_metadata_is_the_project_table(self):
        meta = email.parser.Parser().parsestr(self.files[self.info + "/METADATA"].decode())
        with open(os.path.join(SOURCE, "pyproject.toml")) as f:
            version = re.search(r'^version = "(.+)"$', f.read(), re.M).group(1)
        self.assertEqual((meta["Name"], meta["Version"], meta["Requires-Python"], meta["License"]),
                         ("velmor-native", version, ">=3.6", "Proprietary"))
        lines = [c for c in meta.get_all("Classifier") if c.startswith("Programming Language :: Python :: 3.")]
        self.assertEqual(lines, ["Programming Language :: Python :: 3.%d" % m for m in range(6, 16)])
        self.assertEqual(velmor_backend.lines(), [(3, m) for m in range(6, 16)])

    def test_description_is_the_readme(self):
        meta = email.parser.Parser().parsestr(self.files[self.info + "/METADATA"].decode("utf-8"))
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        self.assertEqual((meta["Description-Content-Type"], meta.get_payload()),
                         ("text/markdown; charset=UTF-8", readme))

    def test_installs_next_to_another_velmor_distribution(self):
        # The other distribution: a regular subpackage of its own and a module
        # in a folder it shares with ours.
        other = {"velmor/reports/__init__.py": "KIND = 'reports'\n",
                 "velmor/tradingday/holidays.py": "DAYS = ('New Year',)\n"}
        # (layout, folder of ours, folder of theirs, sys.path order)
        layouts = [("one site folder", "site", "site", ["site"]),
                   ("ours first", "ours", "theirs", ["ours", "theirs"]),
                   ("theirs first", "ours", "theirs", ["theirs", "ours"])]
        for name, ours, theirs, path in layouts:
            with self.subTest(layout=name):
                root = tempfile.mkdtemp(prefix="velmor-namespace-", dir=self.tmp)
                with zipfile.ZipFile(self.path) as wheel:
                    wheel.extractall(os.path.join(root, ours))
                for rel, text in other.items():
                    target = os.path.join(root, theirs, rel)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target, "w") as f:
                        f.write(text)
                run_ok(self, """
                    import os, velmor
                    from velmor.tradingday.Enums.Months import March
                    import velmor.kestin.Math.numfuncs as numfuncs
                    import velmor.reports, velmor.tradingday.holidays
                    assert int(March) == 3 and set(numfuncs.__pyx_capi__) == {"sign", "consecutive_int_sum"}
                    assert velmor.reports.KIND == "reports" and velmor.tradingday.holidays.DAYS
                    assert getattr(velmor, "__file__", None) is None, velmor
                    assert numfuncs.__file__.startswith(%r), numfuncs.__file__
                    """ % os.path.join(root, ours, "velmor"),
                    path=os.pathsep.join(os.path.join(root, p) for p in path))


class ProjectTable(unittest.TestCase):
    """The backend's reader of pyproject.toml, which has no tomllib before 3.11."""

    def test_reads_the_subset(self):
        text = """
            # leading comment
            [build-system]
            requires = ["not this one"]

            [project]   # the table
            name = "a-b"  # trailing comment
            escaped = "quote \\" back \\\\ tab \\t \\u00e9 # not a comment"
            license = {text = "Proprietary", file = "x"}
            empty = []
            classifiers = [
                "One",   # comment in the array
                # a line of its own
                "Two, with a comma",
            ]
            last = "x"

            [tool.other]
            name = "not this one"
            """
        project = velmor_backend.read_toml_table(textwrap.dedent(text), "project")
        self.assertEqual(project, {"name": "a-b", "escaped": 'quote " back \\ tab \t \u00e9 # not a comment',
                                   "license": {"text": "Proprietary", "file": "x"}, "empty": [],
                                   "classifiers": ["One", "Two, with a comma"], "last": "x"})

    def test_refuses_what_it_does_not_read(self):
        for text in ('[project]\nname = 1\n', '[project]\nname = "a" "b"\n', '[project]\nx = ["a" "b"]\n',
                     '[project]\nx = ["a",\n', '[project]\njust words\n'):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    velmor_backend.read_toml_table(text, "project")

    def test_agrees_with_the_interpreters_reader(self):
        # tomllib exists from 3.11 on; before that the table above stands alone.
        try:
            import tomllib
        except ImportError:
            tomllib = None
        if tomllib:
            with open(os.path.join(SOURCE, "pyproject.toml"), "rb") as f:
                self.assertEqual(velmor_backend.project(), tomllib.load(f)["project"])


if __name__ == "__main__":
    unittest.main()
