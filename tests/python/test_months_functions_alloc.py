"""The month module's interpreter-visible functions under allocation failure:
for every injection point of a call, failing once or failing for good, the
call ends in an interpreter exception that carries the function's entry where
it should, and the next call without injection gives the right result."""
import collections
import re
import sys
import unittest

import alloc
import support
from months_sites import (FUNCTION_LINES, GETITEM, INIT, ITER, NEW, REDUCE, REPR, SET_STATE, SETSTATE,
                          STR, UNPICKLE)
from months_support import REFUSED

M = support.MONTHS
STRINGSOURCE = support.STRINGSOURCE

# Functions of ours that a function calls, whose entries then come deeper.
CALLS = {NEW: {ITER}, SETSTATE: {SET_STATE}}

SETUP = """
import collections, gc, importlib, sys
from pickle import PickleError
from months_support import CHECKSUM, fallback_classes
module, Base, Meta = fallback_classes(%r)
unpickle = module.__pyx_unpickle___Pyx_EnumMeta
NS = vars(module)

Sample = Meta("Sample", (Base,), {})
January = Sample(1, "January")

# Classes of metaclasses derived from ours whose __dict__ is a real dict,
# or none at all.
STORE = {}
class DictMeta(Meta):
    @property
    def __dict__(self):
        return STORE
Holder = DictMeta("Holder", (), {})
class NoDictMeta(Meta):
    @property
    def __dict__(self):
        return None
Bare = NoDictMeta("Bare", (), {})

# What the attempt left in the box, unless it raised.
EMPTY = object()
box, failure = [EMPTY], [None]

def designed(exc):
    # The exception a call is designed to raise, with the module's entries.
    if not isinstance(exc, BaseException):
        return repr(exc)
    entries, tb = [], exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == "stringsource":
            entries.append([code.co_name, tb.tb_lineno, tb.tb_frame.f_globals is NS])
        tb = tb.tb_next
    return [type(exc).__name__, str(exc), entries]
""" % M

CHECK = """
attempt = summarize(box[0]) if box[0] is not EMPTY else None
context = failure[0] is not None and failure[0].__context__
context = designed(context) if context else None
box[0], failure[0] = EMPTY, None
%s
result = {"attempt": attempt, "context": context, "again": summarize(box[0])}
"""


def op_code(call, designed):
    """The op: the call's result, or the exception it is designed to raise,
    goes to box[0]; any other exception to failure[0] on its way out, so
    that the check can see what it replaced."""
    code = "try:\n    box[0] = %s\n" % call
    if designed:
        code += "except %s as e:\n    box[0] = e\n" % designed
    return code + "except BaseException as e:\n    failure[0] = e\n    raise\n"


Case = collections.namedtuple(
    "Case", "label function call summarize expected designed prepare tolerated reached")
Case.__new__.__defaults__ = (None, "", (), True)
Case.__doc__ = """label; the function whose entry a failure carries; the call;
summarize, an expression of its result (or designed exception) x; expected,
its value; designed, the exception the call is designed to raise; prepare, run
before every attempt; tolerated, the other summaries (values or patterns) an
attempt may give when the failed allocation did not fail it; reached, whether
the call allocates inside our function at all."""

# Tolerated outcomes when the one failing allocation was absorbed:
# - the state restore ignores a failure of its first __dict__ lookup by
#   design: nothing is merged, nothing fails;
NOT_MERGED = [True, False]
# - the interpreter's own messages are formatted as the exception is raised,
#   and a failure there leaves the exception without its message;
# - before 3.8 the interpreter's repr slot binds __repr__ to a method object,
#   and falls back to the default representation when it cannot (our
#   function is never called); from 3.8 our functions are called unbound.
DEFAULT_REPR = re.compile(r"<Sample object at 0x[0-9a-f]+>")
BOUND_REPR = alloc.lines((3, 6), (3, 7))

CASES = [
    Case("metaclass __init__", INIT,
         "Meta.__init__(C, *args)",
         "[x is None, type(C.__members__) is collections.OrderedDict, len(C.__members__),"
         " C.__members__ is not old]",
         [True, True, 0, True],
         prepare="C = Meta('C', (Base,), {})\nC(5, 'May')\nold = C.__members__\n"
                 "args = ('C', (Base,), {})"),
    Case("metaclass __iter__", ITER,
         "iter(Sample)", "[m.name for m in x]", ["January"]),
    # A present name is found without a single allocation in our code.
    Case("metaclass __getitem__", GETITEM,
         "Sample['January']", "x is January", True, reached=False),
    Case("metaclass __getitem__ of a missing name", GETITEM,
         "Sample['Nope']", "designed(x)",
         ["KeyError", "'Nope'", [[GETITEM, 22, True]]], designed="KeyError"),
    Case("metaclass __reduce__ of a class", REDUCE,
         "Meta.__reduce__(Sample)",
         "[len(x), x[0] is unpickle, x[1] == (Meta, CHECKSUM, None), type(x[2][0]).__name__,"
         " dict(x[2][0]) == dict(vars(Sample))]",
         [3, True, True, "mappingproxy", True]),
    Case("metaclass __reduce__ without __dict__", REDUCE,
         "Meta.__reduce__(Bare)",
         "[len(x), x[0] is unpickle, x[1] == (NoDictMeta, CHECKSUM, ())]",
         [2, True, True]),
    Case("metaclass __setstate__", SETSTATE,
         "Meta.__setstate__(Holder, state)", "[x is None, STORE == {'a': 1}]",
         [True, True], prepare="STORE.clear()\nstate = ({'a': 1},)", tolerated=(NOT_MERGED,)),
    Case("metaclass __setstate__ of a class", SETSTATE,
         "Meta.__setstate__(Sample, state)", "designed(x)",
         ["AttributeError", "'mappingproxy' object has no attribute 'update'",
          [[SETSTATE, 17, True], [SET_STATE, 13, True]]],
         designed="AttributeError", prepare="state = ({'a': 1},)",
         tolerated=("None", ["AttributeError", "", [[SETSTATE, 17, True], [SET_STATE, 13, True]]])),
    Case("base __new__ making a member", NEW,
         "Sample(2, 'February')",
         "[int(x), x.name, x is Sample.February, Sample.__members__['February'] is x,"
         " [m.name for m in Sample]]",
         [2, "February", True, True, ["January", "February"]]),
    Case("base __new__ finding a member", NEW,
         "Sample(1)", "x is January", True),
    Case("base __new__ with an unknown value", NEW,
         "Sample(7)", "designed(x)",
         ["ValueError", "Unknown enum value: '7'", [[NEW, 33, True]]], designed="ValueError"),
    Case("base __repr__", REPR,
         "repr(January)", "x", "<Sample.January: 1>", tolerated=(DEFAULT_REPR,) if BOUND_REPR else (),
         # Up to 3.10 the repr slot makes its name of __repr__ on first use,
         # and falls back to the default representation when it cannot.
         prepare="repr(January)"),
    Case("base __str__", STR,
         "str(January)", "x", "Sample.January"),
    # pickle is loaded already (the setup imported PickleError from it).
    Case("unpickling with a wrong checksum", UNPICKLE,
         "unpickle(Sample, 0, None)", "designed(x)",
         ["PickleError", REFUSED % 0, [[UNPICKLE, 6, True]]],
         designed="PickleError"),
    Case("unpickling with the checksum", UNPICKLE,
         "unpickle(Meta, CHECKSUM, None)", "designed(x)",
         ["TypeError", "type.__new__() takes exactly 3 arguments (0 given)", [[UNPICKLE, 7, True]]],
         designed="TypeError", tolerated=(["TypeError", "", [[UNPICKLE, 7, True]]],)),
]

# Exceptions the interpreter raises in place of the injected MemoryError in
# code that our functions call, with the innermost entry they come with:
# - the import system's module lock, taken by the import of pickle although
#   it is loaded already;
# - dict's update, which reads a failure of its own check whether its
#   argument has "keys" as a no and takes the dict for a sequence of pairs.
# - by line: the lock's message, and the interpreter losing the exception of
#   a failed allocation in that import.
SUBSTITUTES = {
    ("ValueError", "dictionary update sequence element #0 has length 1; 2 is required"): {(SET_STATE, 13)},
}
SUBSTITUTES.update({key: {(UNPICKLE, 5)} for key in alloc.LOCK_ERRORS | alloc.LOST_ERRORS})
# Calls whose own allocations all come from the interpreter's free lists on
# some lines (the interpreter itself allocating less around them), so that
# with the lists held no single failing allocation is one of ours there.
FREE_LISTS_ONLY = {
    "metaclass __reduce__ without __dict__": alloc.lines((3, 11)),
}


# The interpreter takes small tuples, lists, dicts, frames and bound methods
# from free lists while those hold any, and most of what our functions make
# is such an object. Held, these make the lists empty, so that every one of
# those objects is an allocation an attempt can fail. Pairs stay: the 3.6
# interpreter's OrderedDict iterator, which __iter__ makes, releases itself
# half made, and crashes, when it cannot allocate its pair (plain
# iter(OrderedDict().values()) does the same), and pairs released last keep
# their list filled. The garbage is collected first: a collection that the
# call sets off later (3.14's, incremental, in the middle of it) would
# otherwise free cyclic garbage into the lists just emptied.
DRAIN = """
def _suspended():
    yield
gc.collect()
drained = ([(i,) for i in range(2100)], [(i, i, i) for i in range(2100)],
           [(i, i, i, i) for i in range(2100)], [[i] for i in range(100)],
           [{i: i} for i in range(100)], [[].append for _ in range(300)],
           [January.__repr__ for _ in range(300)], [_suspended() for _ in range(250)])
pairs = [(i, i) for i in range(100)]
del pairs
"""


def run_sweep(case, mode, drain=False):
    setup = SETUP + "def summarize(x):\n    return %s\n" % case.summarize
    op = op_code(case.call, case.designed)
    prepare = "box[0], failure[0] = EMPTY, None\n" + case.prepare + "\n" + (DRAIN if drain else "")
    return alloc.sweep(setup, op_code=op, prepare_code=prepare, check_code=CHECK % op, mode=mode)


def summary(label, sweep, lines):
    if "-v" in sys.argv or "--verbose" in sys.argv:
        reached = ", ".join("%s %d" % (name.rsplit(".", 1)[-1], line) for name, line in lines)
        print("\n  %s: %d injection points; entries: %s" % (label, sweep.covered, reached or "none"),
              file=sys.stderr)


@support.needs(support.ALLOCATOR_HOOK, "an allocator hook (PyMem_SetAllocator)")
class FunctionsUnderAllocationFailure(unittest.TestCase):
    def check_sweep(self, case, sweep, mode, drain):
        reached = [rec["n"] for rec in sweep.records if self.own_entries(rec) or self.in_context(case, rec)]

        def check_one(rec):
            check = rec["check"]
            self.assertEqual(check["result"]["again"], case.expected, rec)
            if rec["outcome"] == "succeeded":
                self.check_result(case, rec, check["result"]["attempt"])
                return
            ours = self.own_entries(rec)
            if ours:
                self.check_entries(case, rec, ours)
                return
            # A failure without our entry is the interpreter's MemoryError,
            # raised where our function could not report it:
            # - before our function ran: the interpreter building the
            #   argument tuple, the bound method or the slot wrapper's
            #   call. Those allocations come before every one of ours.
            # - after it returned: the calling frame's traceback entry,
            #   whose failure chains our exception as the context.
            #   From 3.11 the frame object of that frame can fail too,
            #   and the interpreter then drops our exception
            #   (alloc.ENTRY_FRAME_DROPS): with one failing allocation,
            #   only where it was no allocation failure, in the calls
            #   designed to raise.
            # A failure to make our own entry leaves the reported
            # exception as it was, without the entry. With every
            # allocation from N on failing, no entry can be made at all.
            self.assertEqual((rec["type"], rec["message"]), ("MemoryError", ""), rec)
            if mode == "single" and not self.in_context(case, rec):
                dropped = case.designed and alloc.ENTRY_FRAME_DROPS
                self.assertTrue(dropped or not reached or rec["n"] < reached[0], rec)

        alloc.check_attempts(self, sweep, check_one, "month functions, %s%s"
                             % (case.label, ", free lists drained" if drain else ""))
        if mode == "single":
            expected = case.reached and (drain or not FREE_LISTS_ONLY.get(case.label))
            self.assertEqual(bool(reached), expected, "no failure reached %s" % case.function)

    @staticmethod
    def own_entries(rec):
        return alloc.module_entries(rec, STRINGSOURCE)

    @staticmethod
    def in_context(case, rec):
        """Whether the exception that rec's exception replaced carries the
        function's own entry."""
        context = rec["check"] and rec["check"].get("result", {}).get("context")
        return bool(context and context[2] and context[2][0][0] == case.function)

    def check_result(self, case, rec, attempt):
        if attempt == case.expected:
            return
        # Only an attempt whose failed allocation was absorbed may differ.
        self.assertIsNot(rec["injected"], False, rec)
        for other in case.tolerated:
            if attempt == other or (hasattr(other, "fullmatch") and other.fullmatch(str(attempt))):
                return
        # The designed exception itself, lacking the entries of ours that
        # could not be made.
        if case.designed and isinstance(attempt, list):
            for full in (case.expected,) + tuple(t for t in case.tolerated if isinstance(t, list)):
                if attempt[:2] == full[:2] and self.subsequence(attempt[2], full[2]):
                    return
        self.fail("unexpected result of an attempt: %r" % rec)

    @staticmethod
    def subsequence(part, whole):
        rest = iter(whole)
        return all(any(x == y for y in rest) for x in part)

    def check_entries(self, case, rec, ours):
        outer = ours[0]
        self.assertEqual(outer.name, case.function, rec)
        self.assertIn(outer.line, FUNCTION_LINES[case.function], rec)
        # Deeper only the entries of our functions that this one called; a
        # failure to make such an entry leaves only the outer one.
        for inner in ours[1:]:
            self.assertIn(inner.name, CALLS.get(case.function, ()), rec)
            self.assertIn(inner.line, FUNCTION_LINES[inner.name], rec)
        for e in ours:
            self.assertEqual((e.globals_name, e.module_namespace), (M, True), rec)
        key = alloc.interpreter_error(rec)
        if key != ("MemoryError", ""):
            self.assertIn(key, SUBSTITUTES, rec)
            self.assertIn((ours[-1].name, ours[-1].line), SUBSTITUTES[key], rec)

    def sweep_all(self, mode, drain=False):
        for case in support.part(CASES):
            with self.subTest(case=case.label):
                sweep = run_sweep(case, mode, drain)
                lines = sorted({(e.name, e.line) for rec in sweep.records for e in self.own_entries(rec)})
                summary("%s, mode %s%s" % (case.label, mode, ", free lists drained" if drain else ""),
                        sweep, lines)
                self.check_sweep(case, sweep, mode, drain)

    def test_single_failures(self):
        self.sweep_all("single")

    def test_single_failures_without_free_lists(self):
        self.sweep_all("single", drain=True)

    def test_failing_for_good(self):
        self.sweep_all("from")


# A members mapping whose lookup raises an exception made before the attempt,
# so that raising it allocates nothing: every allocation an attempt can fail
# after the raise is the interpreter's traceback entry of the mapping's frame,
# ours of the metaclass __getitem__ (its strings, code object, frame and the
# entry itself), or the interpreter's of the attempt's own frame.
HOSTILE_SETUP = SETUP + """
RAISED = SystemExit("hostile")
hit, frames = [False], [None, None]
class Hostile:
    def __getitem__(self, key):
        # The frame objects of this frame and the attempt's, made before
        # the raise: failing to make one drops the exception being raised
        # (alloc.ENTRY_FRAME_DROPS).
        frames[:] = sys._getframe(), sys._getframe(1)
        hit[0] = True
        raise RAISED
Sample.__members__ = Hostile()
"""
# The interpreter losing the MemoryError of a failed allocation in the call
# of the mapping's __getitem__, by line (see alloc.LOST_ERRORS).
HOSTILE_LOST = {("SystemError", "<function Hostile.__getitem__> returned NULL without setting an exception")} \
    if alloc.lines((3, 11)) else set()
HOSTILE_OP = op_code("Sample['x']", "SystemExit")
# e is bound beforehand: the op's binding of it then allocates nothing.
HOSTILE_PREPARE = "box[0], failure[0], hit[0], e, frames[:] = EMPTY, None, False, None, ()\n" \
                  "RAISED.__traceback__ = RAISED.__context__ = None\n"
HOSTILE_CHECK = """
names, tb = [], RAISED.__traceback__
while tb is not None:
    names.append(tb.tb_frame.f_code.co_name)
    tb = tb.tb_next
chained, context = [], failure[0]
while context is not None and context not in chained:
    chained.append(context)
    context = context.__context__
result = {"hit": hit[0], "caught": box[0] is RAISED, "names": names, "context": RAISED in chained}
"""

# The mapping raises a bare MemoryError whose context chain holds two more
# bare ones and then the exception that was being handled: what a failure
# met while unwinding from a failed allocation looks like after the frames
# below failed their traceback steps.
SPENT_SETUP = HOSTILE_SETUP + """
RAISED, HANDLED = MemoryError(), KeyError("handled")
"""
# Success when the mapping's exception itself comes out (the sweep's end).
SPENT_OP = """
try:
    box[0] = Sample['x']
except BaseException as e:
    failure[0] = e
    if e is not RAISED:
        raise
"""
SPENT_PREPARE = HOSTILE_PREPARE + """
spent = [MemoryError(), MemoryError()]
RAISED.__context__, spent[0].__context__, spent[1].__context__ = spent[0], spent[1], HANDLED
for x in spent + [HANDLED]:
    x.__traceback__ = None
"""
SPENT_CHECK = """
kinds = {id(RAISED): "raised", id(spent[0]): "spent", id(spent[1]): "spent", id(HANDLED): "handled"}
chain, context = [], failure[0]
while context is not None and len(chain) < 50:
    names, tb = [], context.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    chain.append([kinds.get(id(context), type(context).__name__), names])
    context = context.__context__
result = {"hit": hit[0], "chain": chain}
"""


@support.needs(support.ALLOCATOR_HOOK, "an allocator hook (PyMem_SetAllocator)")
class ReportedErrorUnderAllocationFailure(unittest.TestCase):
    """An error raised through one of our functions reaches the caller as
    itself when its traceback entry cannot be made, with or without the
    entry."""

    def test_entry_that_cannot_be_made_never_replaces_the_error(self):
        for mode in ("single", "from"):
            with self.subTest(mode=mode):
                sweep = alloc.sweep(HOSTILE_SETUP, op_code=HOSTILE_OP, prepare_code=HOSTILE_PREPARE,
                                    check_code=HOSTILE_CHECK, mode=mode)
                without_entry = 0

                def check_one(rec):
                    nonlocal without_entry
                    result = rec["check"]["result"]
                    named = [alloc.split_name(n)[0] for n in result["names"]]
                    if rec["outcome"] == "succeeded":
                        self.assertEqual(result["caught"], True, rec)
                        without_entry += GETITEM not in named
                        return
                    if alloc.interpreter_error(rec) in HOSTILE_LOST:
                        return
                    self.assertEqual((rec["type"], rec["message"]), ("MemoryError", ""), rec)
                    if not result["hit"]:
                        return  # failed before the mapping raised
                    # Raised: only the interpreter's own entries may fail
                    # in its place, the mapping frame's or the attempt
                    # frame's, and the interpreter keeps it in the context.
                    self.assertTrue(result["context"], rec)
                    if mode == "single":
                        # One failing allocation: the mapping frame's
                        # (which the error then lacks), or the attempt
                        # frame's after ours was made.
                        self.assertTrue("__getitem__" not in named or GETITEM in named, rec)

                alloc.check_attempts(self, sweep, check_one, "reported error")
                if mode == "single":
                    self.assertGreater(without_entry, 0, "no attempt failed our entry")

    def test_entry_without_memory_lets_go_of_spent_memory_errors_only(self):
        # With every allocation failing from N on, the MemoryErrors below the
        # one being reported go when our entry cannot be made (up to 3.11
        # the interpreter has 16 to raise, and the frames above need them);
        # the exception that was being handled always stays in the chain.
        # With memory for the entry, nothing in the chain changes.
        sweep = alloc.sweep(SPENT_SETUP, op_code=SPENT_OP, prepare_code=SPENT_PREPARE,
                            check_code=SPENT_CHECK, mode="from")
        seen = set()

        def check_one(rec):
            result = rec["check"]["result"]
            if not result["hit"] or (rec["outcome"] == "raised" and
                                     alloc.interpreter_error(rec) in HOSTILE_LOST):
                return  # failed before the mapping raised, or the interpreter lost it
            kinds = [kind for kind, _ in result["chain"]]
            ours = [kind for kind, names in result["chain"]
                    if GETITEM in [alloc.split_name(n)[0] for n in names]]
            self.assertIn("handled", kinds, rec)
            if ours:
                self.assertEqual(kinds[-4:], ["raised", "spent", "spent", "handled"], rec)
            else:
                self.assertNotIn("spent", kinds, rec)
            seen.add(bool(ours))

        alloc.check_attempts(self, sweep, check_one, "spent memory errors")
        # Where the interpreter's own faults end attempts (the 3.11 debug
        # build), those may be all the attempts without our entry.
        reached = {False, True} if not alloc.excused(sweep.records) else {True}
        self.assertLessEqual(reached, seen, "the sweep did not reach both outcomes")


if __name__ == "__main__":
    unittest.main()
