"""The month module's import under allocation failure: every injection point,
failing once or failing for good, ends in an interpreter exception that names
the module and the failing step where it should, and the next import in the
same process works."""
import os
import shutil
import site
import subprocess
import sys
import sysconfig
import textwrap
import unittest

import alloc
import facts
import support
from months_sites import (BASE_CLASS_LINE, BODY_LINES, CLASS_LINE, GLOBALS_LINE, INT_ENUM_LINE,
                          ORDERED_DICT_LINE, PAIR_LINES, PUBLISH_LINES, UNPICKLE_LINE)
from months_support import MONTH_NAMES as NAMES

M = support.MONTHS
STRINGSOURCE = support.STRINGSOURCE
SRC = "velmor/tradingday/Enums/Months"
NATIVE = SRC + ".cpp"
INIT = "init " + M
ENUMS = "velmor.tradingday.Enums"

SETUP = """
import importlib, importlib._bootstrap, importlib.util, pickle, sys, types
import velmor.tradingday.Enums  # the namespace packages above are not under test
NAME = %r
# The month module is the only one here that makes ext_runtime: finding it
# after a failed attempt tells that the exec phase had recorded the module.
assert "ext_runtime" not in sys.modules

def import_again():
    # The injection can make the import system's own clean-up fail; the next
    # attempt starts without whatever entry that left.
    sys.modules.pop(NAME, None)
    m = importlib.import_module(NAME)
    return {"members": [[x.name, int(x)] for x in m.Months],
            "globals": [getattr(m, x.name) is x for x in m.Months],
            "pickled": pickle.loads(pickle.dumps(m.March)) is m.March}
""" % M

OPS = alloc.import_ops(M)
CHECK = """
result = {"recorded": "ext_runtime" in sys.modules, "import": import_again()}
"""
WORKING = {"members": [[n, v] for v, n in enumerate(NAMES, 1)], "globals": [True] * 12,
           "pickled": True}

# Exceptions the interpreter raises in place of the injected MemoryError, in
# code that our steps call, with the lines of the steps that meet them:
# - the import system's module lock, taken by the from-imports of collections
#   and enum although both are loaded already;
# - OrderedDict's update, which reads a failure of its own check whether the
#   list has "keys" (or "items") as a yes and then asks the list for them.
# What differs by line: the lock's message, the standard enum's own messages
# while the class is made, and the interpreter losing the exception of a
# failed allocation (in the code any step calls).
SUBSTITUTES = {
    ("AttributeError", "'list' object has no attribute 'keys'"): {CLASS_LINE},
    ("AttributeError", "'list' object has no attribute 'items'"): {CLASS_LINE},
}
SUBSTITUTES.update({key: {ORDERED_DICT_LINE, INT_ENUM_LINE} for key in alloc.LOCK_ERRORS})
SUBSTITUTES.update({key: {INT_ENUM_LINE if key[0] == "RuntimeError" else CLASS_LINE}
                    for key in alloc.ENUM_ERRORS})
SUBSTITUTES.update({key: BODY_LINES for key in alloc.LOST_ERRORS})
# ... and before the module is reached, or with no module recorded.
OUTSIDE = {("MemoryError", ""), ("ImportError", INIT)} | alloc.LOCK_ERRORS | alloc.LOST_ERRORS

# The interpreter's own library, and what its site folders hook into the
# import system (a distribution's interpreter may have a finder of its own
# there, as Debian's setuptools does).
STDLIB = (sysconfig.get_paths()["stdlib"],) + tuple(site.getsitepackages())

SWITCH_ON = """
sys.modules.setdefault("ext_runtime", types.ModuleType("ext_runtime")).cline_in_traceback = True
"""

# Two steps take their objects from the interpreter's free lists while those
# hold any: the pairs of the months, and the unpickling function's function
# object. The sweep that looks for every failure site empties both lists:
# the pairs' list before each attempt and again when IntEnum is taken; the
# functions' list fills again from every bound method the import system makes
# and drops, so a stand-in enum empties it when the month module takes
# IntEnum from it, the step right before the function is made.
DRAIN = """
drained = [(i, i) for i in range(2100)]
"""
DRAINING = """
import enum as _standard, types
_held = []

class Draining(types.ModuleType):
    @property
    def IntEnum(self):
        # No bound method may be made and dropped after the draining. The
        # pairs' list is emptied here too: the import can give back enough
        # pairs before this step (3.10 does) to make all twelve.
        _held[len(_held):] = [[[].append for _ in range(300)], [(x, x) for x in [None] * 2100]]
        return _standard.IntEnum
"""
# The stand-in's own body makes no function: where a function that fails to
# be made drops a reference of its code object (interpreter_faults,
# function_code_reference), the sweep child holds only the code objects that
# exist before the attempts, and the stand-in's are made in the attempt.
DRAINING_ENUM = """
import sys, _velmor_draining
sys.modules[__name__].__class__ = _velmor_draining.Draining
"""
IN_COPY = """
assert importlib.util.find_spec(NAME).origin.startswith(%r)
import _velmor_draining
"""


def run_sweep(mode, history, setup="", prepare="", **kw):
    op = dict(OPS[mode])
    op["prepare_code"] = op.get("prepare_code", "") + prepare
    return alloc.sweep(SETUP + setup, check_code=CHECK, mode=mode, history=history, **op, **kw)


def summary(label, sweep):
    if "-v" in sys.argv or "--verbose" in sys.argv:
        print("\n  %s: %d injection points" % (label, sweep.covered), file=sys.stderr)


@support.needs(support.ALLOCATOR_HOOK, "an allocator hook (PyMem_SetAllocator)")
class ImportUnderAllocationFailure(unittest.TestCase):
    def check_sweep(self, sweep, name, recorded_is_known=True, also_from=()):
        """Checks every attempt of the sweep; returns the module's entries
        seen, as (file, line, native line) with native line None unsuffixed."""
        # In mode 'single' an attempt that got past the module's recording can
        # end without the module's entry only in the import system's
        # bookkeeping after a successful exec phase: after every attempt that
        # failed inside the exec phase. With every allocation from N on failing
        # the entry itself (its frame, its traceback object) cannot be made.
        last_inside = max([rec["n"] for rec in sweep.records if self.module_entries(rec)], default=-1)
        mode, history = sweep.mode, sweep.history
        seen = set()

        def check_one(rec):
            check = rec["check"]
            # After a success too: the check then imports the module the
            # attempt made, so a module that lost a member shows here.
            self.assertEqual(check["result"]["import"], WORKING, rec)
            if rec["outcome"] != "raised":
                return
            ours = self.module_entries(rec)
            if not ours:
                self.assertIn(alloc.interpreter_error(rec), OUTSIDE, rec)
                if mode == "single" and history == "fresh" and recorded_is_known \
                        and check["result"]["recorded"]:
                    self.assertGreater(rec["n"], last_inside, rec)
                return
            seen.add(self.check_entry(rec, ours, also_from))

        alloc.check_attempts(self, sweep, check_one, name)
        return seen

    @staticmethod
    def module_entries(rec):
        return [e for e in rec.get("entries", ()) if e.file in (SRC, STRINGSOURCE)]

    def check_entry(self, rec, ours, also_from):
        entry = ours[0]
        func, src, native = alloc.split_name(entry.name)
        self.assertEqual((func, entry.globals_name), (INIT, M), rec)
        if alloc.FAILED_MODULE_ALIVE:
            self.assertTrue(entry.module_namespace, rec)
        if src is not None:
            self.assertEqual(src, NATIVE, rec)
        if entry.file == SRC:
            self.assertEqual(entry.line, 1, rec)
        else:
            self.assertIn(entry.line, BODY_LINES, rec)
        # Deeper than the failure exit's entry only the code that the failing
        # step called: the metaclass's initialiser while the fallback base is
        # made, and the interpreter's own library.
        for inner in ours[1:]:
            self.assertEqual((entry.line, inner.file), (BASE_CLASS_LINE, STRINGSOURCE), rec)
            self.assertEqual(inner.globals_name, M, rec)
            if alloc.FAILED_MODULE_ALIVE:
                self.assertTrue(inner.module_namespace, rec)
            self.assertTrue(inner.name.startswith("EnumBase.__Pyx_EnumMeta.__init__"), rec)
        at = rec["entries"].index(entry)
        for inner in rec["entries"][at + 1:]:
            if inner not in ours:
                self.assertTrue(inner.file.startswith(("<frozen importlib.",) + STDLIB + tuple(also_from)), rec)
        key = alloc.interpreter_error(rec)
        if key != ("MemoryError", ""):
            self.assertIn(key, SUBSTITUTES, rec)
            self.assertIn(entry.line, SUBSTITUTES[key], rec)
        return entry.file, entry.line, native

    def test_sweeps(self):
        for mode, history in support.part(alloc.MODES):
            with self.subTest(mode=mode, history=history):
                sweep = run_sweep(mode, history)
                summary("import, mode %s, history %s" % (mode, history), sweep)
                seen = self.check_sweep(sweep, "months import")
                if mode == "single":
                    # The sweep did reach the exec phase's failure exit,
                    # in the frame steps and in the body.
                    self.assertIn((SRC, 1, None), seen)
                    self.assertIn((STRINGSOURCE, CLASS_LINE, None), seen)
                if (mode, history) == ("single", "fresh"):
                    # ... up to the last publication.
                    self.assertIn((STRINGSOURCE, max(PUBLISH_LINES), None), seen)

    def test_every_failure_site_is_reached(self):
        # With the suffix on, each entry names its native line too: a frame
        # step's is the line of the step in the module's source, a body step's
        # the line of its failing check.
        root = support.package_copy()
        try:
            folder = os.path.join(root, *ENUMS.split("."))
            standin = os.path.join(folder, "enum.py")
            with open(standin, "w") as f:
                f.write(textwrap.dedent(DRAINING_ENUM))
            with open(os.path.join(root, "_velmor_draining.py"), "w") as f:
                f.write(textwrap.dedent(DRAINING))
            # Compiling a source under allocation failure aborts the 3.6
            # interpreter; the sweep is about the month module, so the
            # stand-in comes as bytecode.
            subprocess.run([support.PYTHON, "-m", "py_compile", standin], check=True)
            sweep = run_sweep("single", "fresh", setup=IN_COPY % root + SWITCH_ON, prepare=DRAIN,
                              path=root, env={"VELMOR_PKG": root})
            summary("import, every failure site", sweep)
            seen = self.check_sweep(sweep, "months import, every failure site", recorded_is_known=False,
                                   also_from=(root,))
        finally:
            shutil.rmtree(root)
        self.assertNotIn(None, {native for _, _, native in seen})
        own = facts.of_module(M).in_file(NATIVE)
        frame_steps, checks = own.lines("step"), own.lines("check")
        for file, line, native in seen:
            with self.subTest(file=file, line=line, native=native):
                self.assertIn(native, frame_steps if file == SRC else checks)
        body = {line for file, line, _ in seen if file == STRINGSOURCE}
        if "-v" in sys.argv or "--verbose" in sys.argv:
            print("\n  body lines reached: %s" % sorted(body), file=sys.stderr)
        self.assertLessEqual({ORDERED_DICT_LINE, BASE_CLASS_LINE, INT_ENUM_LINE, GLOBALS_LINE, UNPICKLE_LINE,
                              CLASS_LINE}, body)
        self.assertTrue(body.intersection(PAIR_LINES), body)
        self.assertTrue(body.intersection(PUBLISH_LINES), body)


if __name__ == "__main__":
    unittest.main()
