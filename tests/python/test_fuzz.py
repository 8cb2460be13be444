"""Seeded random calls to the month module's interpreter-visible functions:
the fallback metaclass and its __init__, __iter__, __getitem__, __reduce__
and __setstate__, the fallback base's __new__, __repr__ and __str__, and the
reconstruction function.

Arguments are drawn at random: numbers of every kind, texts and their
subclasses, containers, classes, members, and objects whose comparison, truth,
conversion or hash raises or calls back into the function under test. Calls
are made with 0 to 5 positional arguments and random keywords; keywords that
are not str go through the interpreter's C API, since its call syntax refuses
them. Between calls the fuzzer replaces the member mappings of its classes
with odd objects, rebinds the module global the reduce method looks up and
swaps the builtins module's class for ones whose lookups misbehave. Some
keywords are str subclasses whose comparison and hash change the caller's
keyword dict during binding; they and the hostile builtins also swap the
metaclass of classes in use for a fresh one and run collections.

The child programs are fuzz_calls_child.py and, for the imports,
fuzz_imports_child.py, each run with its parameters as JSON.

Some of the hostile comparisons, hashes, conversions and lookups raise a
KeyboardInterrupt or SystemExit of the fuzzer's own instead, as a user's
Ctrl-C or exit would arrive. The imports are fuzzed the same way: the month
module and the numeric module until each import succeeds, then a native
consumer of the numeric module again and again, each attempt with keys in the
module table that collide with the names the imports look up, and with the
shared-type registry, the builtins module, the numeric module and its table
hooked.

Only four things are checked: the process does not die, every failure is an
ordinary interpreter exception (SystemError means the native code returned a
failure without an exception, or a result with one), no planted interrupt
comes out renamed (chained to another exception, or as the NameError of a
builtin whose lookup it interrupted), and afterwards Months, a new class made
with the metaclass, and the consumer still behave. Each target is fuzzed in a
fresh process, for a fixed list of seeds, a bounded number of calls per seed,
and within a time budget.

Faults the fuzzer cannot run into without killing its process are pinned in
KnownFaults below."""
import json
import textwrap
import unittest

import support

SEEDS = (1, 7, 42, 1009, 65537)
CALLS_PER_SEED = 20000
IMPORTS_PER_SEED = 400
BUDGET_SECONDS = 20



# PyPy's C API ends the process when an error is set aside at the recursion
# limit: there the fuzzer's values recurse only so deep.
UNBOUNDED_RECURSION = support.survives_errors_set_aside_at_the_recursion_limit()


class Fuzz(unittest.TestCase):
    def fuzz(self, target, calls=CALLS_PER_SEED):
        params = {"target": target, "seeds": SEEDS, "calls": calls, "budget": BUDGET_SECONDS,
                  "unbounded_recursion": UNBOUNDED_RECURSION}
        child = "fuzz_imports_child" if target == "import" else "fuzz_calls_child"
        code = "import %s\n%s.main([%r])\n" % (child, child, json.dumps(params))
        proc = support.run(code, timeout=BUDGET_SECONDS * 10)
        lines = proc.stdout.splitlines()
        self.assertEqual((proc.returncode, lines[-1:]), (0, ["done"]),
                         "fuzz child died:\n%s\n%s" % (proc.stdout[-3000:], proc.stderr[-3000:]))
        result = json.loads(lines[-2])
        self.assertGreater(result["calls"], 0)
        self.assertEqual(result["faults"], [], "SystemError from %d calls" % result["fault_count"])
        self.assertEqual(result["renamed"], [], "%d interrupts renamed" % result["renamed_count"])
        return result

    def test_imports(self):
        result = self.fuzz("import", IMPORTS_PER_SEED)
        self.assertTrue(result["consumer"], "the build has no example consumer")
        self.assertGreater(result["interrupts"], 0)

    def test_metaclass(self):
        self.fuzz("metaclass")

    def test_init(self):
        self.fuzz("__init__")

    def test_iter(self):
        self.fuzz("__iter__")

    def test_getitem(self):
        self.fuzz("__getitem__")

    def test_reduce(self):
        self.fuzz("__reduce__")

    def test_setstate(self):
        self.fuzz("__setstate__")

    def test_new(self):
        self.fuzz("__new__")

    def test_repr(self):
        self.fuzz("__repr__")

    def test_str(self):
        self.fuzz("__str__")

    def test_unpickle(self):
        self.fuzz("unpickle")


# Faults the fuzzer once found, kept as regressions: each reproducer used to
# kill its process and must end with an interpreter exception.
FAULT_PRELUDE = """
from months_support import CHECKSUM, fallback_classes
Months, Base, Meta = fallback_classes()
"""

FAULTS = {
    # f(**kwargs) hands the caller's own dict to the function, and the
    # comparison releases the values __new__ took from it.
    "keyword value released during __new__": """
        Sample = Meta("Sample", (Base,), {})
        Sample(1, "One"); Sample(2, "Two")
        class Clearer:
            def __eq__(self, other):
                kwargs.clear()
                return False
        kwargs = {"value": Clearer()}
        try:
            Base.__new__(Sample, **kwargs)
        except ValueError:
            pass
        """,
    # The same for the reconstruction function: the checksum's __int__
    # releases the type and the state it took from the keywords.
    "keyword values released during the checksum conversion": """
        class Checksum:
            def __int__(self):
                kwargs.clear()
                return CHECKSUM
        class Odd:
            pass
        kwargs = {"__pyx_type": Odd(), "__pyx_checksum": Checksum(), "__pyx_state": Odd()}
        try:
            Months.__pyx_unpickle___Pyx_EnumMeta(**kwargs)
        except TypeError:
            pass
        """,
    # __getitem__ calls the members object's subscript slot directly: a class
    # that is its own members object recurses in native code.
    "class as its own members object": """
        Sample = Meta("Sample", (), {})
        Sample.__members__ = Sample
        try:
            Sample["January"]
        except RecursionError:
            pass
        """,
}


class KnownFaults(unittest.TestCase):
    def check(self, name):
        # The debug allocator overwrites freed memory, so a read of a released
        # object fails every time rather than now and then.
        proc = support.run(FAULT_PRELUDE + textwrap.dedent(FAULTS[name]) + "print('done')\n",
                           env={"PYTHONMALLOC": "debug"})
        self.assertEqual((proc.returncode, proc.stdout.splitlines()[-1:]), (0, ["done"]),
                         proc.stderr[-2000:])

    def test_keyword_value_released_during_new(self):
        self.check("keyword value released during __new__")

    def test_keyword_values_released_during_checksum_conversion(self):
        self.check("keyword values released during the checksum conversion")

    def test_class_as_its_own_members(self):
        self.check("class as its own members object")


if __name__ == "__main__":
    unittest.main()
