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
import unittest
import zipfile

from packaging_support import SOURCE, install
from support import run_ok

sys.path.insert(0, os.path.join(SOURCE, "backend"))
import velmor_backend  # noqa: E402

LINE = sys.version_info[:2]
# Interpreter and ABI tags by line: 3.8 dropped the 'm' ABI flag.
TAGS = {(3, 6): "cp36-cp36m", (3, 7): "cp37-cp37m", (3, 8): "cp38-cp38", (3, 9): "cp39-cp39",
        (3, 10): "cp310-cp310", (3, 11): "cp311-cp311", (3, 12): "cp312-cp312",
        (3, 13): "cp313-cp313", (3, 14): "cp314-cp314", (3, 15): "cp315-cp315"}
# A debug interpreter's ABI tag has a 'd' before the 'm' (cp314d, cp36dm).
DEBUG = hasattr(sys, "gettotalrefcount")
MODULES = [("velmor/kestin/Math", "numfuncs"), ("velmor/tradingday/Enums", "Months")]


def supported_tags():
    """The tags this interpreter's pip installs, as 'python-abi-platform'."""
    try:
        import pip  # noqa: F401
    except ImportError:
        # A distribution's interpreter may come without pip, but with the
        # wheel of the pip that its virtual environments get.
        import ensurepip
        with ensurepip._get_pip_whl_path_ctx() as wheel:
            sys.path.insert(0, str(wheel))
            import pip  # noqa: F401
    try:
        from pip._vendor.packaging.tags import sys_tags
        return {str(t) for t in sys_tags()}
    except ImportError:  # pip 18
        from pip._internal.pep425tags import get_supported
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
        self.assertEqual(set(self.files), expected)

    def test_tag_is_the_lines_and_pip_accepts_it(self):
        tags = re.sub(r"(m?)$", r"d\1", TAGS[LINE]) if DEBUG else TAGS[LINE]
        tag = "%s-linux_%s" % (tags, os.uname().machine)
        self.assertEqual(os.path.basename(self.path),
                         "velmor_native-%s-%s.whl" % (velmor_backend.version(), tag))
        wheel = email.parser.Parser().parsestr(self.files[self.info + "/WHEEL"].decode())
        self.assertEqual((wheel["Wheel-Version"], wheel["Root-Is-Purelib"], wheel.get_all("Tag")),
                         ("1.0", "false", [tag]))
        self.assertIn(tag, supported_tags())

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

    def test_metadata(self):
        meta = email.parser.Parser().parsestr(self.files[self.info + "/METADATA"].decode())
        with open(os.path.join(SOURCE, "VERSION")) as f:
            version = f.read().strip()
        self.assertEqual((meta["Name"], meta["Version"], meta["Requires-Python"]),
                         ("velmor-native", version, ">=3.6, <3.16"))
        self.assertTrue(meta["License"])
        lines = [c for c in meta.get_all("Classifier") if c.startswith("Programming Language :: Python :: 3.")]
        self.assertEqual(lines, ["Programming Language :: Python :: 3.%d" % m for m in range(6, 16)])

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


if __name__ == "__main__":
    unittest.main()
