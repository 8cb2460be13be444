"""The numeric module's import under allocation failure: every injection point,
failing once or failing for good, ends in an interpreter exception that names
the module where it should, and the next import in the same process works."""
import unittest

import alloc
import facts
import support

N = support.NUMFUNCS
SRC = "velmor/kestin/Math/numfuncs"
NATIVE = SRC + ".cpp"
INIT = "init " + N

SETUP = """
import ctypes, importlib, importlib._bootstrap, importlib.util, sys, types
import velmor.kestin.Math  # the namespace packages above are not under test
NAME = %r
_sign = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double)

def _pointer(capsule, name):
    # Loaded only once an attempt is over: a module loaded before would
    # change what the attempts' steps find in the interpreter's free lists.
    from capi import capsule_pointer
    return capsule_pointer(capsule, name)

def import_again():
    # The injection can make the import system's own clean-up fail; the next
    # attempt starts without whatever entry that left.
    sys.modules.pop(NAME, None)
    m = importlib.import_module(NAME)
    capi = m.__pyx_capi__
    return {"capi": list(capi), "sign": _sign(_pointer(capi["sign"], b"double (double)"))(-2.0)}
""" % N

SWITCH_ON = """
sys.modules.setdefault("ext_runtime", types.ModuleType("ext_runtime")).cline_in_traceback = True
"""

OPS = alloc.import_ops(N)
CHECK = "result = import_again()"
WORKING = {"capi": ["sign", "consecutive_int_sum"], "sign": -1.0}

# Failures before the switch can be read: no runtime-support reference yet
# (builtins step of a first attempt, runtime-support step), or no interned
# name of the switch yet (the step between them and the string table, and the
# string table's first entry).
OWN = facts.of_module(N).in_file(NATIVE)
BEFORE_SWITCH = {OWN.step(s) for s in (
    "take_builtins()", "take_runtime()", "set_builtins_attr()", "init_strings()")}
STRINGS = OWN.step("init_strings()")
TEST_DICT = OWN.step("set_test_dict()")
REGISTER = OWN.step("register_module()")
# The export table's rows, each reporting its own line.
EXPORT_ROWS = {OWN.row("sign"), OWN.row("consecutive_int_sum")}


def run_sweep(mode, history, setup=""):
    return alloc.sweep(SETUP + setup, check_code=CHECK, mode=mode, history=history, **OPS[mode])


@support.needs(support.ALLOCATOR_HOOK, "an allocator hook (PyMem_SetAllocator)")
class ImportUnderAllocationFailure(unittest.TestCase):
    def check_sweep(self, sweep, name, suffixed_lines):
        """Checks every attempt of the sweep, suffixed entries only at
        suffixed_lines (None: anywhere); returns the native lines seen."""
        seen = set()

        def check_one(rec):
            # After a success too: the check then imports the module the
            # attempt made, so a module that lost a function shows here.
            self.assertEqual(rec["check"], {"outcome": "succeeded", "result": WORKING})
            if rec["outcome"] == "raised":
                line = self.check_failure(rec, suffixed_lines)
                if line:
                    seen.add(line)

        alloc.check_attempts(self, sweep, check_one, name)
        return seen

    def check_failure(self, rec, suffixed_lines):
        ours = alloc.module_entries(rec, SRC)
        if not ours:
            # Before the module was recorded, or the entry itself could not be made.
            # (the import system's module lock before the module is reached;
            # the interpreter losing the exception, by line)
            self.assertIn(alloc.interpreter_error(rec), {("MemoryError", ""), ("ImportError", INIT)}
                          | alloc.LOCK_ERRORS | alloc.LOST_ERRORS, rec)
            return None
        self.assertEqual(ours, rec["entries"][-1:], rec)
        entry = ours[0]
        func, src, line = alloc.split_name(entry.name)
        self.assertEqual((rec["type"], func, entry.line, entry.globals_name),
                         ("MemoryError", INIT, 1, N), rec)
        if alloc.FAILED_MODULE_ALIVE:
            self.assertTrue(entry.module_namespace, rec)
        if line is not None:
            self.assertEqual(src, NATIVE)
            if suffixed_lines is not None:
                self.assertIn(line, suffixed_lines, rec)
        return line

    def test_sweeps(self):
        for mode, history in support.part(alloc.MODES):
            with self.subTest(mode=mode, history=history):
                sweep = run_sweep(mode, history)
                self.check_sweep(sweep, "numfuncs import", BEFORE_SWITCH)
                if mode == "single":
                    # The sweep did reach the exec phase's failure exit.
                    self.assertTrue(any(alloc.module_entries(r, SRC) for r in sweep.records))

    def test_every_failure_site_is_reached(self):
        # With the suffix on, each entry names its failure site. Every step
        # that allocates is reached, the registration too: its lookup of the
        # entry that the import system made already makes the key, and a
        # failed lookup fails the import.
        sweep = run_sweep("single", "fresh", SWITCH_ON)
        seen = self.check_sweep(sweep, "numfuncs import, every failure site", None)
        lines = [alloc.split_name(e.name)[2] for r in sweep.records for e in alloc.module_entries(r, SRC)]
        self.assertNotIn(None, lines)
        frame_steps = BEFORE_SWITCH | {REGISTER, TEST_DICT}
        # On 3.11 and 3.15 the __test__ step makes no allocation of its own:
        # its dict comes from the interpreter's free list, which the import
        # fills again, and the namespace has room for the entry.
        test_dict_allocates = not (alloc.lines((3, 11), (3, 11)) or alloc.lines((3, 15)))
        reached = frame_steps - (set() if test_dict_allocates else {TEST_DICT})
        self.assertLessEqual(reached, seen)
        # The two export rows, each at its own line, between the string
        # table and __test__: a failure of the second one's lookup of
        # __pyx_capi__ among them, after which no module may lose "sign".
        exports = seen - frame_steps
        self.assertEqual(exports, EXPORT_ROWS, seen)
        at = [i for i, line in enumerate(lines) if line in exports]
        self.assertGreater(min(at), max(i for i, line in enumerate(lines) if line == STRINGS))
        self.assertLess(max(at), min((i for i, line in enumerate(lines) if line == TEST_DICT),
                                     default=len(lines)))


if __name__ == "__main__":
    unittest.main()
