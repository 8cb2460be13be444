"""Import behaviour of the numeric module: its namespace and export table, and
everything that depends on process state, each in a fresh interpreter."""
import builtins
import importlib
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

import capi
import support

N = support.NUMFUNCS
STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}
SIGNATURES = {"sign": "double (double)", "consecutive_int_sum": "double (double, double)"}
ALREADY = "Module 'numfuncs' has already been imported. Re-initialisation is not supported."
MAIN_FLAG = "__pyx_module_is_main_velmor__kestin__Math__numfuncs"
# tools/sanitize: the sanitizer runtimes become NEEDED entries, and every
# exported global gets an ODR indicator symbol beside it.
SANITIZED = os.environ.get("VELMOR_SANITIZED") == "1"
SANITIZER_LIBS = ("libasan.so.", "libubsan.so.")

from capi import capsule_name


def library_path():
    return importlib.util.find_spec(N).origin


def native_def():
    """The module definition, as the importer gets it from the init export."""
    return capi.init_def(library_path(), "PyInit_numfuncs")


def exec_def(module, moddef):
    """Run the exec slot of the definition on any module object."""
    return capi.exec_def(module, moddef)


def create_from(spec):
    """Run the create slot with any module spec object; the file-based
    importer would need a real origin to find the library."""
    return capi.from_def_and_spec(native_def(), spec, 1013)


def child(testcase, code):
    """Run code in a fresh interpreter with this file importable as t; the
    last line of its output is JSON."""
    out = support.run_ok(testcase, "import test_numfuncs_import as t\n" + textwrap.dedent(code))
    return json.loads(out.splitlines()[-1])


class Namespace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.m = importlib.import_module(N)

    def test_only_standard_attributes_and_the_table(self):
        ns = vars(self.m)
        self.assertEqual(set(ns), STANDARD | {"__builtins__", "__pyx_capi__", "__test__"})
        self.assertIs(ns["__builtins__"], builtins)
        self.assertEqual((type(ns["__test__"]), ns["__test__"]), (dict, {}))
        self.assertIsNone(ns["__doc__"])
        self.assertEqual([k for k, v in ns.items() if callable(v)], [])

    def test_export_table(self):
        capi = self.m.__pyx_capi__
        self.assertIs(type(capi), dict)
        self.assertEqual(list(capi), ["sign", "consecutive_int_sum"])
        for name, sig in SIGNATURES.items():
            with self.subTest(name=name):
                self.assertEqual(type(capi[name]).__name__, "PyCapsule")
                self.assertEqual(capsule_name(capi[name]).decode(), sig)
                # The table is the capsule's only owner.
                if support.REFCOUNTS:
                    self.assertEqual(sys.getrefcount(capi[name]), 2)


class ProcessState(unittest.TestCase):
    def test_reimport_gives_the_same_module(self):
        r = child(self, """
            import importlib, importlib.util, json, sys, warnings
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                m = importlib.import_module(t.N)
                m.marker = 1
                capi = m.__pyx_capi__
                del sys.modules[t.N]
                again = importlib.import_module(t.N)
                created = importlib.util.module_from_spec(importlib.util.find_spec(t.N))
            print(json.dumps({"same": again is m and created is m, "marker": getattr(again, "marker", None),
                              "capi": again.__pyx_capi__ is capi, "warnings": [str(w.message) for w in seen]}))
        """)
        self.assertEqual(r, {"same": True, "marker": 1, "capi": True, "warnings": []})

    def test_exec_on_another_module_object(self):
        r = child(self, """
            import importlib, json, sys, traceback, types
            m = importlib.import_module(t.N)
            capi = m.__pyx_capi__
            moddef = t.native_def()
            same = t.exec_def(m, moddef)
            other = types.ModuleType("numfuncs")
            try:
                t.exec_def(other, moddef)
                error = None
            except RuntimeError as e:
                error = str(e)
                frames = [f.name for f in traceback.extract_tb(e.__traceback__)]
            print(json.dumps({"same": same, "error": error, "frames": frames,
                              "other": sorted(vars(other)), "intact": m.__pyx_capi__ is capi,
                              "keys": list(capi), "table": sys.modules[t.N] is m}))
        """)
        self.assertEqual(r.pop("error"), ALREADY)
        self.assertNotIn("init " + N, r.pop("frames"))
        self.assertEqual(r.pop("other"), sorted(STANDARD - {"__file__"}))
        self.assertEqual(r, {"same": 0, "intact": True, "keys": list(SIGNATURES), "table": True})

    @support.needs(support.importable("_testcapi"), "its C API test module (_testcapi)")
    def test_second_interpreter_is_refused(self):
        r = child(self, """
            import _testcapi, importlib, json, os, tempfile
            m = importlib.import_module(t.N)
            fd, report = tempfile.mkstemp()
            os.close(fd)
            status = _testcapi.run_in_subinterp('''
            try:
                import velmor.kestin.Math.numfuncs
                msg = "imported"
            except ImportError as e:
                msg = "ImportError: " + str(e)
            with open(%r, "w") as f:
                f.write(msg)
            ''' % report)
            with open(report) as f:
                msg = f.read()
            os.remove(report)
            print(json.dumps({"status": status, "msg": msg, "main": importlib.import_module(t.N) is m}))
        """)
        self.assertEqual(r, {"status": 0, "main": True, "msg": "ImportError: Interpreter change detected - "
                             "this module can only be loaded into one interpreter per process."})

    def test_main_program_flag(self):
        # The import system loads the same library handle that ctypes opened.
        for via in ("import", "exec_module"):
            with self.subTest(via=via):
                r = child(self, """
                    import ctypes, importlib, importlib.util, json, sys
                    lib = ctypes.CDLL(t.library_path())
                    ctypes.c_int.in_dll(lib, t.MAIN_FLAG).value = 1
                    if %r == "import":
                        m = importlib.import_module(t.N)
                    else:  # nothing in the module table: the module makes the entry
                        spec = importlib.util.find_spec(t.N)
                        m = importlib.util.module_from_spec(spec)
                        spec.loader.exec_module(m)
                    print(json.dumps({"name": m.__name__, "entry": sys.modules.get(t.N) is m,
                                      "main": sys.modules["__main__"] is m}))
                """ % via)
                self.assertEqual(r, {"name": "__main__", "entry": True, "main": False})

    def test_existing_table_entry_is_kept(self):
        for preset in (True, False):
            with self.subTest(preset=preset):
                r = child(self, """
                    import importlib.util, json, sys
                    spec = importlib.util.find_spec(t.N)
                    m = importlib.util.module_from_spec(spec)
                    sentinel = object()
                    if %r:
                        sys.modules[t.N] = sentinel
                    spec.loader.exec_module(m)
                    entry = sys.modules.get(t.N)
                    print(json.dumps({"entry": "sentinel" if entry is sentinel else "module" if entry is m else repr(entry),
                                      "keys": list(m.__pyx_capi__)}))
                """ % preset)
                self.assertEqual(r, {"entry": "sentinel" if preset else "module", "keys": list(SIGNATURES)})

    def test_module_spec_copied_into_namespace(self):
        # Only the create slot runs: one process serves every case.
        r = child(self, """
            import importlib.machinery as im, json, types
            path = t.library_path()
            loader = im.ExtensionFileLoader(t.N, path)
            package = im.ModuleSpec(t.N, loader, origin=path, is_package=True)
            package.submodule_search_locations = ["/pkgdir"]
            class Raising:
                name = t.N
                @property
                def loader(self):
                    raise AttributeError("loader")
                @property
                def origin(self):
                    raise LookupError("origin")
            specs = {
                "full": im.ModuleSpec(t.N, loader, origin=path),
                "origin None": im.ModuleSpec(t.N, loader, origin=None),
                "package": package,
                "locations None": types.SimpleNamespace(name="x.y", loader=None, origin=path, parent="x",
                                                        submodule_search_locations=None),
                "name only": types.SimpleNamespace(name="other"),
                "origin raises": Raising(),
            }
            keys = ("__name__", "__loader__", "__file__", "__package__", "__path__")
            out = {}
            for case, spec in specs.items():
                try:
                    ns = vars(t.create_from(spec))
                except Exception as e:
                    out[case] = type(e).__name__
                else:
                    out[case] = {k: "<loader>" if ns[k] is loader else ns[k] for k in keys if k in ns}
            print(json.dumps(out))
        """)
        path = library_path()
        full = {"__name__": N, "__loader__": "<loader>", "__file__": path, "__package__": "velmor.kestin.Math"}
        expected = {
            "full": full,
            "origin None": dict(full, __file__=None),
            "package": dict(full, __package__=N, __path__=["/pkgdir"]),
            "locations None": {"__name__": "x.y", "__loader__": None, "__file__": path, "__package__": "x"},
            "name only": {"__name__": "other", "__loader__": None, "__package__": None},
            "origin raises": "LookupError",
        }
        for case in expected:
            with self.subTest(case=case):
                self.assertEqual(r[case], expected[case])


@unittest.skipUnless(shutil.which("nm") and shutil.which("readelf"), "needs nm and readelf")
class Library(unittest.TestCase):
    def tool(self, *args):
        return subprocess.run(args + (library_path(),), stdout=subprocess.PIPE, check=True,
                              universal_newlines=True).stdout

    def test_exports_only_init_and_flag(self):
        names = {line.split()[-1] for line in self.tool("nm", "-D", "--defined-only").splitlines() if line.strip()}
        if SANITIZED:
            names = {n for n in names if not n.startswith("__odr_asan.")}
        self.assertEqual(names, {"PyInit_numfuncs", MAIN_FLAG})

    def test_needs_no_interpreter_library(self):
        needed = {line.split("[")[1].rstrip("]") for line in self.tool("readelf", "-d").splitlines()
                  if "(NEEDED)" in line}
        if SANITIZED:
            needed = {n for n in needed if not n.startswith(SANITIZER_LIBS)}
        # At most the C runtime with its dynamic loader and the threads
        # library (test_elf holds the modules to the C library alone).
        allowed = {"libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libpthread.so.0"}
        self.assertLessEqual(needed, allowed)
        self.assertFalse(any(n.startswith("libpython") for n in needed))


if __name__ == "__main__":
    unittest.main()
