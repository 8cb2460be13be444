"""The numeric module built for one line, imported into a later line's
interpreter under a plain .so name: it warns of the version mismatch once per
successful import, naming both whole versions."""
import json
import shutil
import tempfile
import unittest

import support

N = support.NUMFUNCS
MESSAGE = "compiletime version %s of module '%s' does not match runtime version %s"
SIGNATURES = {"sign": "double (double)", "consecutive_int_sum": "double (double, double)"}

# Runs in the interpreter under test, which has none of the test helpers.
CHILD = """
import ctypes, importlib, importlib.util, json, sys, traceback, warnings
N = %r
try:
    # The build's own interpreter has the helper; a later line has ctypes.
    from capi import capsule_name
except ImportError:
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

# The warning runs Python code before the module is recorded: an import of
# the module from there must not initialise a second one.
NESTED_CHILD = """
import gc, importlib, importlib.util, json, sys, types, warnings
N = %r
nested = []

def show(message, category, filename, lineno, file=None, line=None):
    if nested:
        return
    nested.append(None)
    try:
        spec = importlib.util.find_spec(N)
        spec.loader.exec_module(importlib.util.module_from_spec(spec))
        nested[0] = "initialised"
    except BaseException as e:
        nested[0] = [type(e).__name__, str(e)]

warnings.simplefilter("always")
warnings.showwarning = show
m = importlib.import_module(N)
gc.collect()
modules = [o for o in gc.get_objects() if isinstance(o, types.ModuleType) and vars(o).get("__name__") == N]
del sys.modules[N]
print(json.dumps({"nested": nested and nested[0], "modules": [o is m for o in modules],
                  "again": importlib.import_module(N) is m, "capi": list(m.__pyx_capi__)}))
""" % N


class VersionWarning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="velmor-lines-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def run_child(self, python, pkg=support.PKG):
        root = support.numeric_copy(pkg)
        try:
            out = support.run_ok(self, CHILD, python=python, path=root)
        finally:
            shutil.rmtree(root)
        return json.loads(out.splitlines()[-1])

    def test_mismatch_warns_once_per_import(self):
        rows = support.version_mismatches(self.scratch)
        if not rows:
            self.skipTest("no interpreter of a later line than %s" % support.line_text(support.LINE))
        for built, pkg, runtime, python, missing in rows:
            with self.subTest(built=support.line_text(built), runtime=support.line_text(runtime)):
                if missing:
                    self.assertRefusedByTheLoader(python, pkg, missing)
                    continue
                r = self.run_child(python, pkg)
                message = MESSAGE % (support.line_text(built), N, support.line_text(runtime))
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

    def test_import_from_the_warning_is_refused(self):
        rows = support.version_mismatches(self.scratch, every=False)
        if not rows:
            self.skipTest("no later line loads a build of %s" % support.line_text(support.LINE))
        built, pkg, runtime, python, _ = rows[0]
        root = support.numeric_copy(pkg)
        try:
            r = json.loads(support.run_ok(self, NESTED_CHILD, python=python, path=root).splitlines()[-1])
        finally:
            shutil.rmtree(root)
        self.assertEqual(r, {"nested": ["ImportError", "Module 'numfuncs' is already being initialised. "
                                        "Re-entrant initialisation is not supported."],
                             "modules": [True], "again": True, "capi": list(SIGNATURES)})

    def assertRefusedByTheLoader(self, python, pkg, missing):
        root = support.numeric_copy(pkg)
        try:
            proc = support.run("import " + N, python=python, path=root)
        finally:
            shutil.rmtree(root)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.splitlines()[-1].split(": ", 1)[0], "ImportError")
        self.assertTrue(any(proc.stderr.rstrip().endswith("undefined symbol: " + symbol)
                            for symbol in missing), proc.stderr)

    def test_matching_version_is_silent(self):
        r = self.run_child(support.PYTHON)
        self.assertEqual((r["import"], r["exec"], r["warnings"]), (None, None, []))
        self.assertEqual(r["capi"], SIGNATURES)


if __name__ == "__main__":
    unittest.main()
