"""Traceback entries of a failed import of the numeric module: the entry's
name, file, line and globals, the native-line suffix and its switch
ext_runtime.cline_in_traceback, and the cache that gives repeated failures at
one place one code object. Each case runs in a fresh interpreter."""
import _imp
import importlib
import json
import sys
import textwrap
import unittest

import alloc
import facts
import support

N = support.NUMFUNCS
SRC = "velmor/kestin/Math/numfuncs"
NATIVE = SRC + ".cpp"
INIT = "init " + N


def step_line(call):
    return facts.of_module(N).in_file(NATIVE).step(call)


def suffixed(line):
    return "%s (%s:%d)" % (INIT, NATIVE, line)


class Refused(LookupError):
    pass


class Collider:
    """A module-table key with the numeric module's hash that refuses to be
    compared while the module's exec slot runs. Its registration step then
    fails after the module was recorded, at the same place every time and
    without touching the allocator; the import system's own lookups of the
    name are left alone. Keeps the exceptions it raised and the module objects
    being executed."""

    def __init__(self):
        self.raised = []
        self.modules = []

    def __hash__(self):
        return hash(N)

    def __eq__(self, other):
        caller = sys._getframe(1)
        if caller.f_code.co_name == "_call_with_frames_removed" and caller.f_locals.get("f") is _imp.exec_dynamic:
            self.modules.append(caller.f_locals["args"][0])
            self.raised.append(Refused("the module table refuses " + N))
            raise self.raised[-1]
        return NotImplemented


def install_collider():
    collider = Collider()
    sys.modules[collider] = None
    return collider


def failing_import(collider):
    """Imports the numeric module, which fails at its registration step; returns
    a description of the exception and of the module's traceback entry."""
    sys.modules.pop(N, None)
    try:
        importlib.import_module(N)
    except Refused as e:
        exc = e
    else:
        raise AssertionError("the import succeeded")
    tbs = []
    tb = exc.__traceback__
    while tb is not None:
        tbs.append(tb)
        tb = tb.tb_next
    # The module's entry sits where the exec slot called into the collider.
    tb = tbs[-2]
    code = tb.tb_frame.f_code
    return {"ours": exc is collider.raised[-1], "context": repr(exc.__context__), "cause": repr(exc.__cause__),
            "name": code.co_name, "file": code.co_filename, "line": tb.tb_lineno,
            "globals": tb.tb_frame.f_globals is vars(collider.modules[-1]),
            "entries": sum(t.tb_frame.f_code.co_filename == SRC for t in tbs), "code": code}


def runtime():
    """ext_runtime, made here as the interpreter would make it if absent."""
    import types
    return sys.modules.setdefault("ext_runtime", types.ModuleType("ext_runtime"))


class FailingTwin(str):
    """A key equal in hash to the one it is made of whose comparison fails."""
    __hash__ = str.__hash__

    def __eq__(self, other):
        raise ZeroDivisionError("no comparison")


class RaisingTruth:
    calls = 0

    def __bool__(self):
        type(self).calls += 1
        raise ZeroDivisionError("no truth value")


def child(testcase, code):
    """Runs code in a fresh interpreter with this file importable as t; the
    last line of its output is JSON."""
    out = support.run_ok(testcase, "import json, sys\nimport test_traceback as t\n" + textwrap.dedent(code))
    return json.loads(out.splitlines()[-1])


def report(entry):
    """The JSON-able part of a failing_import description."""
    return {k: v for k, v in entry.items() if k != "code"}


REGISTER = step_line("register_module()")


def expected_entry(name):
    return {"ours": True, "context": "None", "cause": "None", "name": name, "file": SRC, "line": 1,
            "globals": True, "entries": 1}


class FirstFailure(unittest.TestCase):
    def test_first_failed_import_sets_the_switch_off(self):
        r = child(self, """
            absent = "ext_runtime" not in sys.modules
            entry = t.failing_import(t.install_collider())
            rt = sys.modules["ext_runtime"]
            print(json.dumps({"absent": absent, "entry": t.report(entry),
                              "switch": repr(vars(rt).get("cline_in_traceback", "unset"))}))
        """)
        self.assertEqual(r, {"absent": True, "entry": expected_entry(INIT), "switch": "False"})


class Switch(unittest.TestCase):
    VALUES = [("True", True), ("1", True), ("False", False), ("0", False), ("''", False),
              ("None", False), ("t.RaisingTruth()", False)]

    def test_values(self):
        # Where the interpreter cannot have an error set aside safely (PyPy),
        # the switch is read with the reported error pending, so no code of
        # the user's runs: a switch of a class of the user's reads as off, its
        # truth untested.
        truth_tested = support.survives_errors_set_aside_at_the_recursion_limit()
        for value, on in self.VALUES:
            with self.subTest(value=value):
                r = child(self, """
                    value = %s
                    t.runtime().cline_in_traceback = value
                    entry = t.failing_import(t.install_collider())
                    print(json.dumps({"entry": t.report(entry), "truth_tests": t.RaisingTruth.calls,
                                      "kept": sys.modules["ext_runtime"].cline_in_traceback is value}))
                """ % value)
                self.assertEqual(r["entry"], expected_entry(suffixed(REGISTER) if on else INIT))
                # The report only reads the switch; a failing truth test is
                # discarded (the entry above still carries the import's own
                # exception, with no context).
                self.assertEqual((r["kept"], r["truth_tests"] > 0),
                                 (True, value.startswith("t.") and truth_tested))

    def test_a_lookup_of_the_switch_that_fails_reads_as_off(self):
        # The lookup's error is discarded: the entry carries the import's own
        # exception, with no context.
        r = child(self, """
            vars(t.runtime())[t.FailingTwin("cline_in_traceback")] = True
            print(json.dumps(t.report(t.failing_import(t.install_collider()))))
        """)
        self.assertEqual(r, expected_entry(INIT))

    def test_a_runtime_that_is_no_module(self):
        # CPython's module table puts a new module in place of what is no
        # module; PyPy's keeps it, and its switch then reads as off, unread.
        # Either way the entry carries the import's own exception.
        r = child(self, """
            class Runtime:
                __slots__ = ()
                cline_in_traceback = True
            sys.modules["ext_runtime"] = Runtime()
            print(json.dumps(t.report(t.failing_import(t.install_collider()))))
        """)
        self.assertEqual(r, expected_entry(INIT))

    def test_a_runtime_module_without_a_dict(self):
        # A module made without its __init__ has no dict on the older lines
        # (later, its __new__ makes one): the switch is then the module's
        # attribute, here its class's; in a dict, only an entry is.
        r = child(self, """
            import types
            class Runtime(types.ModuleType):
                cline_in_traceback = True
            rt = Runtime.__new__(Runtime)
            no_dict = vars(rt) is None
            sys.modules["ext_runtime"] = rt
            print(json.dumps([no_dict, t.report(t.failing_import(t.install_collider()))]))
        """)
        no_dict, entry = r
        self.assertEqual(entry, expected_entry(suffixed(REGISTER) if no_dict else INIT))

    def test_change_between_failures_takes_effect_at_once(self):
        steps = [("True", True), ("False", False), ("1", True), ("del", False), ("True", True),
                 ("t.RaisingTruth()", False), ("True", True)]
        r = child(self, """
            rt, collider, out = t.runtime(), t.install_collider(), []
            for value in %r:
                if value == "del":
                    del rt.cline_in_traceback
                else:
                    rt.cline_in_traceback = eval(value)
                out.append([t.failing_import(collider)["name"], repr(vars(rt).get("cline_in_traceback"))])
            print(json.dumps(out))
        """ % [v for v, _ in steps])
        self.assertEqual([name for name, _ in r], [suffixed(REGISTER) if on else INIT for _, on in steps])
        # A report that finds no switch sets it to False.
        self.assertEqual(r[3][1], "False")


class CodeObjectCache(unittest.TestCase):
    def test_repeated_failures_share_one_code_object(self):
        # Plain and suffixed entries have keys of their own; a key keeps its
        # code object across switch changes.
        switches = [False, False, True, True, False, True]
        r = child(self, """
            rt, collider, codes = t.runtime(), t.install_collider(), []
            for on in %r:
                rt.cline_in_traceback = on
                codes.append(t.failing_import(collider)["code"])
            print(json.dumps({"same": [[a is b for b in codes] for a in codes],
                              "names": [c.co_name for c in codes]}))
        """ % switches)
        self.assertEqual(r["same"], [[a == b for b in switches] for a in switches])
        self.assertEqual(r["names"], [suffixed(REGISTER) if on else INIT for on in switches])


# Allocation-failure sweeps of the import, starting from a setup in a fresh
# interpreter; every attempt is forked from the state after the setup.
SWEEP_SETUP = """
import sys, types
import test_traceback as t
rt = t.runtime()
rt.cline_in_traceback = %s
"""
IMPORT = "sys.modules.pop(t.N, None)\nimport velmor.kestin.Math.numfuncs"
AFTER_A_FAILED_ATTEMPT = """
collider = t.install_collider()
t.failing_import(collider)
del sys.modules[collider]
"""


def sweep_entries(setup, name):
    """(native line or None, entry, record) of every entry of the module that an
    allocation-failure sweep of the import produced; name: the sweep's name in
    the table of what the interpreter's faults may excuse (alloc.EXCUSED)."""
    sweep = alloc.sweep(setup, IMPORT)
    assert sweep.complete and not alloc.faults(sweep.records), sweep.records[-1]
    excess = alloc.over_excused(sweep, name)
    assert not excess, excess
    return [(alloc.split_name(e.name)[2], e, rec) for rec in sweep.records
            for e in alloc.module_entries(rec, SRC)]


# Up to 3.10 a frame made for an entry links the frame that was running, whose
# importlib locals keep the failed module object alive for the child to see;
# from 3.11 such a frame has no back link, and the module object is gone
# before the child looks (the globals stay the module's, by name).
MODULE_OUTLIVES_THE_IMPORT = support.LINE < (3, 11)


@support.needs(support.ALLOCATOR_HOOK, "an allocator hook (PyMem_SetAllocator)")
class SuffixUnderAllocationFailure(unittest.TestCase):
    def assertEntry(self, entry, rec, name):
        self.assertEqual((entry.name, entry.line, entry.globals_name, entry.module_namespace, rec["type"]),
                         (name, 1, N, MODULE_OUTLIVES_THE_IMPORT, "MemoryError"))

    def test_string_table_failure_with_the_switch_on(self):
        line = step_line("init_strings()")
        found = [(e, rec) for at, e, rec in sweep_entries(SWEEP_SETUP % "True", "numfuncs suffix, switch on")
                 if at == line]
        self.assertTrue(found)
        for entry, rec in found:
            self.assertEntry(entry, rec, suffixed(line))

    def test_failures_before_the_switch_can_be_read(self):
        # Before the runtime-support reference exists (the builtins step of a
        # process's first attempt, the runtime-support step of any attempt) or
        # while the switch's interned name does not (the step in between, and
        # the string table's own first entry), the suffix is on although the
        # switch is off. Every later failure honours the switch.
        cases = [
            ("first attempt", "", ["take_builtins()", "take_runtime()", "set_builtins_attr()",
                                   "init_strings()"]),
            ("after a failed attempt", AFTER_A_FAILED_ATTEMPT, ["take_runtime()", "init_strings()"]),
        ]
        for label, extra, steps in support.part(cases):
            with self.subTest(label):
                entries = sweep_entries(SWEEP_SETUP % "False" + extra, "numfuncs suffix, switch off, " + label)
                lines = {step_line(s) for s in steps}
                self.assertEqual({at for at, _, _ in entries} - {None}, lines)
                self.assertIn(None, {at for at, _, _ in entries})
                for at, entry, rec in entries:
                    self.assertEntry(entry, rec, suffixed(at) if at else INIT)


if __name__ == "__main__":
    unittest.main()
