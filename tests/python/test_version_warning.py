"""The numeric module built for 3.6, imported into later interpreters under a
plain .so name: it warns of the version mismatch once per successful import."""
import glob
import json
import os
import shutil
import unittest

import support

N = support.NUMFUNCS
MESSAGE = "compiletime version 3.6 of module '%s' does not match runtime version %%s" % N
SIGNATURES = {"sign": "double (double)", "consecutive_int_sum": "double (double, double)"}

# Runs in the interpreter under test, which has none of the test helpers.
CHILD = """
import ctypes, importlib, importlib.util, json, sys, traceback, warnings
N = %r
capsule_name = ctypes.pythonapi.PyCapsule_GetName
capsule_name.restype = ctypes.c_char_p
capsule_name.argtypes = (ctypes.py_object,)

def failed(load):
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        try:
            load()
        except RuntimeWarning as e:
            return {"message": str(e), "frames": [f.name for f in traceback.extract_tb(e.__traceback__)],
                    "entry": N in sys.modules}

def first_attempt():
    spec = importlib.util.find_spec(N)
    first.append(importlib.util.module_from_spec(spec))
    spec.loader.exec_module(first[0])

first = []
out = {"import": failed(lambda: importlib.import_module(N)), "exec": failed(first_attempt)}
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    m = importlib.import_module(N)
    del sys.modules[N]
    again = importlib.import_module(N)
out["warnings"] = [(w.category.__name__, str(w.message)) for w in seen]
out["same"] = again is m
out["new"] = not first or m is not first[0]
out["capi"] = {k: capsule_name(v).decode() for k, v in m.__pyx_capi__.items()}
print(json.dumps(out))
""" % N


class VersionWarning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = support.package_copy()
        built, = glob.glob(os.path.join(cls.root, "velmor", "kestin", "Math", "numfuncs.*.so"))
        os.rename(built, os.path.join(os.path.dirname(built), "numfuncs.so"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def run_child(self, python):
        out = support.run_ok(self, CHILD, python=python, path=self.root)
        return json.loads(out.splitlines()[-1])

    def test_mismatch_warns_once_per_import(self):
        # The whole minor number is named: 3.10 is not read as "3.1".
        for minor, runtime in ((7, "3.7"), (10, "3.10")):
            with self.subTest(runtime="3.%d" % minor):
                python = support.interpreter(minor)
                if python is None:
                    self.skipTest("no 3.%d interpreter" % minor)
                r = self.run_child(python)
                message = MESSAGE % runtime
                for attempt in ("import", "exec"):
                    failure = r[attempt]
                    self.assertIsNotNone(failure, attempt)
                    self.assertEqual(failure["message"], message)
                    self.assertNotIn("init " + N, failure["frames"])
                    self.assertFalse(failure["entry"])
                # A failed attempt leaves nothing behind: the next one builds a new
                # module and checks again; the re-import after it does not.
                self.assertEqual(r["warnings"], [["RuntimeWarning", message]])
                self.assertTrue(r["same"])
                self.assertTrue(r["new"])
                self.assertEqual(r["capi"], SIGNATURES)

    def test_matching_version_is_silent(self):
        r = self.run_child(support.PYTHON)
        self.assertEqual((r["import"], r["exec"], r["warnings"]), (None, None, []))
        self.assertEqual(r["capi"], SIGNATURES)


if __name__ == "__main__":
    unittest.main()
