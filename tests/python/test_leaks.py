"""Leak checks of both modules' imports and of the month module's
interpreter-visible functions.

Memory is measured with tracemalloc: the bytes held by every block that the
interpreter's allocators (raw, mem and object domains) handed out and that are
still allocated. Unlike the resident size it is exact and does not move with
the C library's arenas, so a small fixed slack is enough. Each check runs in a
fresh process: it warms up first (so every static the modules keep by design,
the code-object cache of traceback entries, the interpreter's own caches and
free lists are in place), collects the garbage, reads the traced size, runs
its loop, collects again and reads the size once more. The difference must
stay within a small fixed slack.

Every failing call builds a traceback; `except ...: pass` drops the exception
at the end of the handler, so the frames are released on every iteration."""
import concurrent.futures
import json
import os
import shutil
import tempfile
import unittest

import support

SLACK = 64 * 1024
# An import allocates hundreds of objects, a leak of any one of them over the
# loop passes 16 KiB; what stays is a one-off resize of the import system's
# tables.
IMPORT_SLACK = 16 * 1024
CALLS = 100000
WARMUP = 1000
IMPORTS = 1000
IMPORT_WARMUP = 50
# From 3.10 the interpreter's own tables of an import (a failed one's
# traceback, the import system's bookkeeping) keep growing in steps over the
# first couple of thousand imports and then stay: measured growth over 1000
# failed imports of the month module after 50, 1000 and 2000 of them is
# 35-52, 2-14 and 2-4 KiB on 3.10-3.13, and the same after 50 over 2000
# failures as over 1000; over 1000 imports of the numeric module on 3.10,
# 12-17 KiB after 50 and 1 KiB after 2000.
def import_warmup(line=support.LINE):
    return IMPORT_WARMUP if line < (3, 10) else 2000


# Each check is a run of leaks_child.py.
CHILD = os.path.join(support.HERE, "leaks_child.py")

NO_UNPICKLE = "del Months.__pyx_unpickle___Pyx_EnumMeta"

# (case, expression, exception it raises or None, extra setup, calls)
CALL_CASES = [
    # The metaclass itself: class creation, type's refusals, a refused __init__.
    ("Meta: new class", 'Meta("Leak", (Base,), {})', None),
    ("Meta: one argument short", 'Meta("Leak", (Base,))', "TypeError"),
    ("Meta: unknown keyword", 'Meta("Leak", (Base,), {}, bogus=1)', "TypeError"),
    ("Meta: __members__ refused", 'Refusing("Leak", (Base,), {})', "AttributeError"),

    ("__init__", 'Meta.__init__(Other, "Other", (Base,), {})', None),
    ("__init__ by keyword", 'Meta.__init__(Other, name="Other", parents=(Base,), dct={})', None),
    ("__init__: too few", 'Meta.__init__(Other, "Other", (Base,))', "TypeError"),
    ("__init__: too many", 'Meta.__init__(Other, "Other", (Base,), {}, {})', "TypeError"),
    ("__init__: dct missing", 'Meta.__init__(Other, name="Other", parents=(Base,))', "TypeError"),
    ("__init__: dct twice", 'Meta.__init__(Other, "Other", (Base,), {}, dct={})', "TypeError"),
    ("__init__: unknown keyword", 'Meta.__init__(Other, "Other", (Base,), {}, bogus=1)',
     "TypeError"),
    ("__init__: non-str key", 'call(Meta.__init__, (Other, "Other", (Base,), {}), {1: 2})',
     "TypeError"),

    ("__iter__", "Meta.__iter__(Sample)", None),
    ("__iter__: no __members__", "Meta.__iter__(Bare)", "AttributeError"),
    ("__iter__: members without values", "Meta.__iter__(Plain)", "AttributeError"),

    ("__getitem__", 'Sample["March"]', None),
    ("__getitem__: no such name", 'Sample["Nope"]', "KeyError"),
    ("__getitem__: unhashable key", "Sample[[]]", "TypeError"),
    ("__getitem__: sequence members", "Seq[-1]", None),
    ("__getitem__: index too large", "Seq[2 ** 70]", "IndexError"),
    ("__getitem__: index not an integer", 'Seq["x"]', "TypeError"),
    ("__getitem__: members not subscriptable", 'Plain["x"]', "TypeError"),
    ("__getitem__: no __members__", 'Bare["x"]', "AttributeError"),
    ("sequence item", "seq_item(Seq, -1)", None),
    ("sequence item: no such key", "seq_item(Sample, 0)", "KeyError"),

    ("__reduce__: with state", "Meta.__reduce__(Sample)", None),
    ("__reduce__: __dict__ None", "Meta.__reduce__(Dictless)", None),
    ("__reduce__: __dict__ missing", "Meta.__reduce__(Missing)", None),
    ("__reduce__: __dict__ refused", "Meta.__reduce__(Refused)", "LookupError"),
    ("__reduce__: no global, with state", "Meta.__reduce__(Sample)", "NameError", NO_UNPICKLE),
    ("__reduce__: no global, without state", "Meta.__reduce__(Dictless)", "NameError",
     NO_UNPICKLE),

    ("__setstate__: empty", "Meta.__setstate__(Sample, ())", None),
    ("__setstate__: merged", 'Meta.__setstate__(WithDict, ({"a": 1}, 2))', None),
    ("__setstate__: None", "Meta.__setstate__(Sample, None)", "TypeError"),
    ("__setstate__: list", "Meta.__setstate__(Sample, [])", "TypeError"),
    ("__setstate__: no update", 'Meta.__setstate__(Sample, ({"a": 1},))', "AttributeError"),
    ("__setstate__: no argument", "Meta.__setstate__(Sample)", "TypeError"),

    ("__new__: existing value", "Sample(3)", None),
    ("__new__: existing value, new name", 'Sample(3, "Other")', None),
    ("__new__: new member", 'Base.__new__(Sample, 99, "Extra")', None),
    ("__new__: new member by keyword", 'Base.__new__(cls=Sample, value=99, name="Extra")', None),
    ("__new__: unknown value", "Sample(99)", "ValueError"),
    ("__new__: unknown str-subclass value", 'Sample(Text("x"))', "ValueError"),
    ("__new__: unknown pair", "Sample((98, 99))", "TypeError"),
    ("__new__: too few", "Base.__new__(Sample)", "TypeError"),
    ("__new__: too many", 'Base.__new__(Sample, 1, "a", 4)', "TypeError"),
    ("__new__: value twice", "Base.__new__(Sample, 1, value=1)", "TypeError"),
    ("__new__: unknown keyword", "Base.__new__(Sample, 1, bogus=1)", "TypeError"),
    ("__new__: cls missing", "Base.__new__(value=1)", "TypeError"),
    ("__new__: non-str key", 'call(Base.__new__, (Sample, 1), {b"name": 1})', "TypeError"),
    ("__new__: name not a str", "Base.__new__(Sample, 99, 5)", "TypeError"),
    ("__new__: cls not iterable", "Base.__new__(5, 1)", "TypeError"),
    ("__new__: members without values", 'Base.__new__(Plain, 1, "x")', "AttributeError"),
    ("__new__: comparison raises", "Sample(RaisingEq())", "LookupError"),
    ("__new__: truth test raises", "Sample(RaisingBoolEq())", "LookupError"),

    ("__repr__", "repr(member)", None),
    ("__repr__: no name", "Base.__repr__(nameless)", "AttributeError"),
    ("__repr__: no argument", "Base.__repr__()", "TypeError"),
    ("__repr__: two arguments", "Base.__repr__(member, 1)", "TypeError"),
    ("__repr__: keyword", "Base.__repr__(member, x=1)", "TypeError"),
    ("__str__", "str(member)", None),
    ("__str__: no name", "Base.__str__(nameless)", "AttributeError"),
    ("__str__: two arguments", "Base.__str__(member, 1)", "TypeError"),

    # A matching checksum always fails at the metaclass's creation.
    ("unpickle: matching checksum", "unpickle(Meta, CHECKSUM, None)", "TypeError"),
    ("unpickle: by keyword",
     "unpickle(__pyx_type=Meta, __pyx_checksum=CHECKSUM, __pyx_state=None)", "TypeError"),
    # Each mismatch imports pickle, package-relative first, which searches
    # the package folder on every call: 20,000 calls keep the case short.
    ("unpickle: checksum mismatch", "unpickle(Meta, 0, None)", "PickleError", "", 20000),
    ("unpickle: too few", "unpickle(Meta, 0)", "TypeError"),
    ("unpickle: too many", "unpickle(Meta, 0, None, 4)", "TypeError"),
    ("unpickle: state missing", "unpickle(Meta, __pyx_checksum=0)", "TypeError"),
    ("unpickle: type twice", "unpickle(Meta, 0, None, __pyx_type=Meta)", "TypeError"),
    ("unpickle: unknown keyword", "unpickle(Meta, 0, None, bogus=1)", "TypeError"),
    ("unpickle: non-str key", "call(unpickle, (Meta, 0, None), {1: 2})", "TypeError"),
    ("unpickle: checksum a str", 'unpickle(Meta, "x", None)', "TypeError"),
    ("unpickle: checksum too large", "unpickle(Meta, 2 ** 70, None)", "PickleError", "", 20000),
    ("unpickle: checksum NaN", 'unpickle(Meta, float("nan"), None)', "ValueError"),
    ("unpickle: __int__ returns str", "unpickle(Meta, IntReturnsStr(), None)", "TypeError"),
    ("unpickle: state a list", "unpickle(Meta, CHECKSUM, [])", "TypeError"),
]

def child(kind, **params):
    """The command line of a leaks_child.py run."""
    return [CHILD, kind, json.dumps(params)]


def last_json(testcase, kind, params, **kw):
    """The result of a leaks_child.py run that must succeed."""
    out = support.run_ok(testcase, None, script=child(kind, **params), timeout=600, **kw)
    return json.loads(out.splitlines()[-1])


@support.needs(support.importable("_tracemalloc"), "the tracing of its allocations (tracemalloc)")
class Calls(unittest.TestCase):
    def test_calls_do_not_grow_memory(self):
        def run_case(case):
            name, expr, expected, setup, count = case + ("", CALLS)[len(case) - 3:]
            return support.run(None, script=child("call", setup=setup, expr=expr, expected=expected,
                                                  count=count, warmup=WARMUP), timeout=600)

        cases = support.part(CALL_CASES)
        workers = max(1, min(4, (os.cpu_count() or 2) // 2))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            procs = list(pool.map(run_case, cases))
        for case, proc in zip(cases, procs):
            name, expected = case[0], case[2]
            with self.subTest(name):
                self.assertEqual(proc.returncode, 0, "child failed:\n%s\n%s" % (proc.stdout, proc.stderr))
                result = json.loads(proc.stdout.splitlines()[-1])
                self.assertEqual(result["outcome"], expected)
                self.assertLessEqual(result["growth"], SLACK)


@support.needs(support.importable("_tracemalloc"), "the tracing of its allocations (tracemalloc)")
class Imports(unittest.TestCase):
    def test_months_imports(self):
        root = support.package_copy()
        try:
            r = last_json(self, "months_import", params={"count": IMPORTS, "warmup": IMPORT_WARMUP,
                                                         "failed_warmup": import_warmup()},
                          path=root, env={"VELMOR_PKG": root})
        finally:
            shutil.rmtree(root)
        self.assertFalse(r["left"])
        self.assertEqual(r["members"], 12)
        self.assertLessEqual(r["failed"], IMPORT_SLACK)
        self.assertLessEqual(r["imported"], IMPORT_SLACK)

    def test_numfuncs_imports_at_the_target_version(self):
        r = last_json(self, "numfuncs_import", params={
            "fail": False, "count": IMPORTS, "warmup": import_warmup()})
        self.assertEqual(r["exports"], ["consecutive_int_sum", "sign"])
        self.assertLessEqual(r["imported"], IMPORT_SLACK)

    def test_create_and_exec_again(self):
        # Each module_from_spec + exec_module after the first import used to
        # leave one block behind, an empty one that the traced size misses:
        # 10,000 over these calls. The interpreter's own tables grow by some
        # hundred blocks over the first thousands of imports from 3.10.
        for module in (support.MONTHS, support.NUMFUNCS):
            with self.subTest(module=module):
                r = last_json(self, "create_and_exec",
                              params={"module": module, "count": 10000, "warmup": import_warmup()})
                self.assertLess(r["blocks"], 1000)

    def test_numfuncs_failed_imports_at_a_later_version(self):
        scratch = tempfile.mkdtemp(prefix="velmor-lines-")
        try:
            rows = support.version_mismatches(scratch, every=False)
            if not rows:
                self.skipTest("no interpreter of a later line than %s"
                              % support.line_text(support.LINE))
            _, pkg, runtime, python, _ = rows[0]
            root = support.numeric_copy(pkg)
            try:
                r = last_json(self, "numfuncs_import", params={
                    "fail": True, "count": IMPORTS, "warmup": IMPORT_WARMUP,
                    "failed_warmup": import_warmup(runtime)}, python=python, path=root)
            finally:
                shutil.rmtree(root)
        finally:
            shutil.rmtree(scratch)
        self.assertFalse(r["left"])
        self.assertEqual(r["exports"], ["consecutive_int_sum", "sign"])
        self.assertLessEqual(r["failed"], IMPORT_SLACK)
        self.assertLessEqual(r["imported"], IMPORT_SLACK)


if __name__ == "__main__":
    unittest.main()
