"""Pickling support of the month module's fallback metaclass: the moved protocol
methods, the pickled forms that __reduce__ builds, __setstate__, and the
reconstruction function with its checksum; where each failure is reported."""
import builtins
import importlib
import json
import os
import pickle
import shutil
import sys
import textwrap
import types
import unittest
import warnings

import capi
import support
from months_sites import INIT, REDUCE, SET_STATE, SETSTATE, UNPICKLE
from months_support import CHECKSUM, REFUSED

NAME = "__pyx_unpickle___Pyx_EnumMeta"
COUNT = NAME + "() takes exactly 3 positional arguments (%d given)"
INT_SUBCLASS_WARNING = (
    "__int__ returned non-int (type StrictInt).  The ability to return an instance of a strict "
    "subclass of int is deprecated, and may be removed in a future version of Python.")


def metaclass():
    return next(c for c in type.__subclasses__(type) if c.__name__ == "__Pyx_EnumMeta")


def _non_int_message():
    """Ours where the interpreter's int slot hands on what __int__ returned;
    the interpreter's own where the slot refuses a non-int itself (PyPy)."""
    class Float:
        def __int__(self):
            return 1.5
    try:
        capi.int_slot(Float())
    except TypeError as exc:
        return str(exc)
    return "__int__ returned non-int (type float)"


NON_INT_MESSAGE = _non_int_message()


def failure(call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except Exception as exc:
        return exc
    raise AssertionError("no failure")


# Child processes share the helpers above.
CHILD = "from test_meta_pickle import failure, metaclass, support\n"


def setUpModule():
    global module, Meta, unpickle
    module = importlib.import_module(support.MONTHS)
    Meta = metaclass()
    unpickle = module.__pyx_unpickle___Pyx_EnumMeta


def derived(getter, name="Derived"):
    """A class made by a metaclass derived from the fallback one, whose
    instances' __dict__ is the property getter."""
    return type("DictMeta", (Meta,), {"__dict__": property(getter)})(name, (), {})


def raising(exc):
    def getter(self):
        raise exc
    return getter


class StrictInt(int):
    pass


class TupleSub(tuple):
    pass


class Converts:
    """An object whose integer conversion returns (or raises) result."""
    def __init__(self, result):
        self.result = result

    def __int__(self):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


class IndexOnly:
    def __index__(self):
        return CHECKSUM


class Checks(unittest.TestCase):
    def assertFails(self, exc, exc_type, message, entries):
        self.assertIs(type(exc), exc_type, repr(exc))
        if message is not None:
            self.assertEqual(exc.args, (message,))
        self.assertEqual(support.own_entries(exc), entries)


class MovedMethods(Checks):
    def test_protocol_names_hold_the_declared_methods(self):
        for protocol, declared in (("__reduce__", "__reduce_ext__"), ("__setstate__", "__setstate_ext__")):
            with self.subTest(protocol=protocol):
                method = getattr(Meta, protocol)
                self.assertEqual(method.__name__, declared)
                self.assertIsNone(method.__doc__)
                self.assertIs(Meta.__dict__[protocol], method)
                self.assertNotIn(declared, Meta.__dict__)
                self.assertFalse(hasattr(Meta, declared))


class Reduce(Checks):
    def test_class_of_the_metaclass_gives_three_elements(self):
        cls = Meta("Sample", (), {"x": 1})
        form = Meta.__reduce__(cls)
        self.assertIs(type(form), tuple)
        self.assertEqual(len(form), 3)
        f, args, state = form
        self.assertIs(f, unpickle)
        self.assertIs(type(args), tuple)
        self.assertEqual(args, (Meta, CHECKSUM, None))
        self.assertIs(args[0], Meta)
        self.assertIs(type(args[1]), int)
        self.assertIs(type(state), tuple)
        self.assertEqual(len(state), 1)
        self.assertIs(type(state[0]), types.MappingProxyType)
        self.assertEqual(dict(state[0]), dict(cls.__dict__))
        # Every pickled form shares the module's one checksum object.
        self.assertIs(Meta.__reduce__(Meta("Other", (), {}))[1][1], args[1])

    def test_state_is_the_dict_itself(self):
        d = {"a": 1}
        obj = derived(lambda self: d)
        f, args, state = Meta.__reduce__(obj)
        self.assertIs(f, unpickle)
        self.assertEqual(args, (type(obj), CHECKSUM, None))
        self.assertIs(args[0], type(obj))
        self.assertEqual(len(state), 1)
        self.assertIs(state[0], d)

    def test_no_dict_gives_two_elements(self):
        cases = [
            ("__dict__ raises AttributeError", raising(AttributeError("none here"))),
            ("__dict__ raises a subclass of AttributeError", raising(type("Absent", (AttributeError,), {})())),
            ("__dict__ is None", lambda self: None),
        ]
        for case, getter in cases:
            with self.subTest(case=case):
                obj = derived(getter)
                form = Meta.__reduce__(obj)
                self.assertIs(type(form), tuple)
                self.assertEqual(form, (unpickle, (type(obj), CHECKSUM, ())))
                self.assertIs(form[1][0], type(obj))
                self.assertIs(form[1][2], ())

    def test_dict_lookup_error(self):
        exc = failure(Meta.__reduce__, derived(raising(LookupError("refused"))))
        self.assertFails(exc, LookupError, "refused", [(REDUCE, 6)])


class ReduceGlobal(Checks):
    """Each pickled form looks the reconstruction function up by its global
    name at the time of the call, through a lookup cache of its own."""

    def setUp(self):
        ns = vars(module)
        saved = ns[NAME]

        def restore():
            ns[NAME] = saved
            builtins.__dict__.pop(NAME, None)
        self.addCleanup(restore)

    def test_lookup_follows_every_rebinding(self):
        ns, bns = vars(module), builtins.__dict__
        first, second, in_builtins = object(), object(), object()
        steps = [
            ("deleted", lambda: ns.pop(NAME), NameError),
            ("deleted, asked again", lambda: None, NameError),
            ("put into builtins", lambda: bns.__setitem__(NAME, in_builtins), in_builtins),
            ("removed from builtins", lambda: bns.pop(NAME), NameError),
            ("builtins again", lambda: bns.__setitem__(NAME, in_builtins), in_builtins),
            ("bound in the namespace", lambda: ns.__setitem__(NAME, first), first),
            ("asked again", lambda: None, first),
            ("rebound", lambda: ns.__setitem__(NAME, second), second),
            ("deleted again", lambda: ns.pop(NAME), in_builtins),
        ]
        forms = [("three elements", lambda: Meta("Sample", (), {}), 13),
                 ("two elements", lambda: derived(lambda self: None), 15)]
        for form, make, line in forms:
            obj = make()
            for case, change, expected in steps:
                with self.subTest(form=form, case=case):
                    change()
                    if expected is NameError:
                        exc = failure(Meta.__reduce__, obj)
                        self.assertFails(exc, NameError, "name '%s' is not defined" % NAME,
                                         [(REDUCE, line)])
                    else:
                        self.assertIs(Meta.__reduce__(obj)[0], expected)
            ns[NAME] = unpickle
            bns.pop(NAME, None)


class Reconstruction(Checks):
    def test_function_object(self):
        # A C function as the interpreter makes them (PyPy's type is not
        # types.BuiltinFunctionType).
        self.assertIs(type(unpickle), capi.C_FUNCTION_TYPE)
        self.assertEqual(unpickle.__name__, NAME)
        self.assertEqual(unpickle.__module__, "EnumBase")
        self.assertIsNone(unpickle.__self__)
        self.assertIsNone(unpickle.__doc__)

    def test_wrong_checksum(self):
        # The message shows the value as converted, not as the caller's object prints.
        cases = [(0, "0"), (True, "1"), (-1, "-1"), (CHECKSUM - 1, str(CHECKSUM - 1)),
                 (2 ** 63 - 1, "9223372036854775807"), (-2 ** 63, "-9223372036854775808"),
                 (5.7, "5"), (Converts(7), "7"), (StrictInt(3), "3")]
        for checksum, shown in cases:
            with self.subTest(checksum=checksum):
                exc = failure(unpickle, Meta, checksum, None)
                self.assertFails(exc, pickle.PickleError, REFUSED % shown, [(UNPICKLE, 6)])

    def test_checksum_not_convertible(self):
        cases = [
            ("a string", str(CHECKSUM), TypeError, "an integer is required"),
            ("None", None, TypeError, "an integer is required"),
            ("__index__ only", IndexOnly(), TypeError, "an integer is required"),
            ("__int__ returns a float", Converts(1.5), TypeError, NON_INT_MESSAGE),
            ("__int__ raises", Converts(ValueError("no number")), ValueError, "no number"),
        ]
        for case, checksum, exc_type, message in cases:
            with self.subTest(case=case):
                exc = failure(unpickle, Meta, checksum, None)
                self.assertFails(exc, exc_type, message, [(UNPICKLE, 1)])

    def test_int_subclass_from_conversion(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            exc = failure(unpickle, Meta, Converts(StrictInt(CHECKSUM)), None)
        self.assertEqual([(w.category, str(w.message)) for w in caught],
                         [(DeprecationWarning, INT_SUBCLASS_WARNING)])
        self.assertFails(exc, TypeError, None, [(UNPICKLE, 7)])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            exc = failure(unpickle, Meta, Converts(StrictInt(CHECKSUM)), None)
        self.assertFails(exc, DeprecationWarning, INT_SUBCLASS_WARNING, [(UNPICKLE, 1)])

    def test_matching_checksum_fails_in_creation(self):
        # The metaclass's creation gets no name, bases or namespace and always
        # refuses; the state is never looked at.
        checksums = [CHECKSUM, CHECKSUM + 0.5, StrictInt(CHECKSUM), Converts(CHECKSUM)]
        types_ = [Meta, type(derived(lambda self: None)), Meta("Sample", (), {}), int, "text"]
        states = [None, (), ({"a": 1},), 5, [1]]
        for pyx_type in types_:
            direct = failure(Meta.__new__, pyx_type)
            for checksum in checksums:
                for state in states:
                    with self.subTest(type=pyx_type, checksum=checksum, state=state):
                        exc = failure(unpickle, pyx_type, checksum, state)
                        self.assertFails(exc, TypeError, direct.args[0], [(UNPICKLE, 7)])

    def test_keywords_bind_like_positions(self):
        direct = failure(Meta.__new__, Meta).args[0]
        cases = [
            ("all by keyword", (), {"__pyx_type": Meta, "__pyx_checksum": CHECKSUM, "__pyx_state": None},
             TypeError, direct, 7),
            ("checksum and state by keyword", (Meta,), {"__pyx_checksum": CHECKSUM, "__pyx_state": 5},
             TypeError, direct, 7),
            ("wrong checksum by keyword", (), {"__pyx_type": Meta, "__pyx_checksum": 0, "__pyx_state": None},
             pickle.PickleError, REFUSED % 0, 6),
        ]
        for case, args, kwargs, exc_type, message, line in cases:
            with self.subTest(case=case):
                exc = failure(unpickle, *args, **kwargs)
                self.assertFails(exc, exc_type, message, [(UNPICKLE, line)])

    def test_binding_failures(self):
        multiple = NAME + "() got multiple values for keyword argument '%s'"
        cases = [
            ((Meta, 0), {}, COUNT % 2),
            ((), {}, COUNT % 0),
            ((Meta, 0, None, 1), {}, COUNT % 4),
            ((Meta, 0, None, 1), {"__pyx_state": None}, COUNT % 4),
            ((), {"__pyx_type": Meta, "__pyx_state": None}, COUNT % 1),
            ((Meta,), {"__pyx_state": None}, COUNT % 1),
            ((), {"__pyx_type": Meta, "__pyx_checksum": 0}, COUNT % 2),
            ((), {"__pyx_checksum": 0, "__pyx_state": None}, COUNT % 0),
            ((), {"__pyx_checksum": 0, "__pyx_state": None, "bogus": 1}, COUNT % 0),
            ((Meta, 0, None), {"bogus": 1}, NAME + "() got an unexpected keyword argument 'bogus'"),
            ((Meta, 0, None), {"__pyx_type": Meta}, multiple % "__pyx_type"),
            ((Meta,), {"__pyx_type": Meta, "__pyx_checksum": 0, "__pyx_state": None},
             multiple % "__pyx_type"),
            ((Meta, 0, None), {1: 2}, NAME + "() keywords must be strings"),
        ]
        for args, kwargs, message in cases:
            with self.subTest(args=args, kwargs=kwargs):
                # Through a lambda: failure() would refuse a non-string keyword itself.
                exc = failure(lambda: unpickle(*args, **kwargs))
                if 1 in kwargs and not capi.STAR_CALL_PASSES_NON_STR_KEYS:
                    # The interpreter's call refused the key before ours ran.
                    self.assertIs(type(exc), TypeError)
                    self.assertEqual(support.own_entries(exc), [])
                    continue
                self.assertFails(exc, TypeError, message, [(UNPICKLE, 1)])

    def test_pickle_stand_ins(self):
        # The failing call imports PickleError at that moment, package-relative
        # first; a child process keeps the real pickle module untouched here.
        out = support.run_ok(self, CHILD + textwrap.dedent("""
            import importlib, json, sys, types
            module = importlib.import_module(support.MONTHS)
            Meta = metaclass()
            RELATIVE = "velmor.tradingday.Enums.pickle"

            def standin(**attrs):
                m = types.ModuleType("pickle")
                m.__dict__.update(attrs)
                return m

            class Odd(Exception):
                def __new__(cls, *args):
                    return 5

            def refusing(message):
                raise KeyError(message)

            CASES = {
                "no PickleError": {"pickle": standin()},
                "pickle refused": {"pickle": None},
                "PickleError gives no exception": {"pickle": standin(PickleError=lambda m: 42)},
                "PickleError gives an exception class": {"pickle": standin(PickleError=lambda m: LookupError)},
                "PickleError gives a class that makes no exception": {"pickle": standin(PickleError=lambda m: Odd)},
                "PickleError raises": {"pickle": standin(PickleError=refusing)},
                "PickleError gives an instance": {"pickle": standin(PickleError=lambda m: ValueError("got " + m))},
                "package-relative pickle first": {
                    "pickle": standin(), RELATIVE: standin(PickleError=lambda m: ValueError("relative"))},
            }
            report = {}
            for case, entries in CASES.items():
                saved = {name: sys.modules.get(name) for name in entries}
                sys.modules.update(entries)
                try:
                    exc = failure(module.__pyx_unpickle___Pyx_EnumMeta, Meta, 0, None)
                finally:
                    for name, value in saved.items():
                        if value is None:
                            del sys.modules[name]
                        else:
                            sys.modules[name] = value
                report[case] = [type(exc).__name__, list(map(str, exc.args)), support.own_entries(exc)]
            import pickle
            exc = failure(module.__pyx_unpickle___Pyx_EnumMeta, Meta, 0, None)
            assert type(exc) is pickle.PickleError, exc
            print(json.dumps(report))
            """))
        report = json.loads(out.splitlines()[-1])
        refused = REFUSED % 0
        expected = {
            "no PickleError": ["ImportError", ["cannot import name PickleError"], 5],
            "pickle refused": ["ModuleNotFoundError", ["import of pickle halted; None in sys.modules"], 5],
            "PickleError gives no exception":
                ["TypeError", ["raise: exception class must be a subclass of BaseException"], 6],
            "PickleError gives an exception class": ["LookupError", [], 6],
            "PickleError gives a class that makes no exception":
                ["TypeError", ["calling <class '__main__.Odd'> should have returned an instance of "
                               "BaseException, not <class 'int'>"], 6],
            "PickleError raises": ["KeyError", [refused], 6],
            "PickleError gives an instance": ["ValueError", ["got " + refused], 6],
            "package-relative pickle first": ["ValueError", ["relative"], 6],
        }
        for case, (exc_type, args, line) in expected.items():
            with self.subTest(case=case):
                self.assertEqual(report[case], [exc_type, args, [[UNPICKLE, line]]])


class SetState(Checks):
    def test_empty_state_changes_nothing(self):
        cls = Meta("Sample", (), {"x": 1})
        d = {"a": 1}
        for obj, view in ((cls, lambda: dict(vars(cls))), (derived(lambda self: d), lambda: dict(d))):
            with self.subTest(obj=obj):
                before = view()
                self.assertIsNone(Meta.__setstate__(obj, ()))
                self.assertEqual(view(), before)

    def test_refused_states(self):
        cls = Meta("Sample", (), {})
        cases = [
            (None, "object of type 'NoneType' has no len()", [(SETSTATE, 17), (SET_STATE, 12)]),
            ([], "Expected tuple, got list", [(SETSTATE, 17)]),
            ([{"a": 1}], "Expected tuple, got list", [(SETSTATE, 17)]),
            (TupleSub(({"a": 1},)), "Expected tuple, got TupleSub", [(SETSTATE, 17)]),
            ({}, "Expected tuple, got dict", [(SETSTATE, 17)]),
        ]
        for state, message, entries in cases:
            with self.subTest(state=state):
                exc = failure(Meta.__setstate__, cls, state)
                self.assertFails(exc, TypeError, message, entries)

    def test_first_element_is_merged(self):
        for state in (({"b": 2, "a": 3},), ({"b": 2, "a": 3}, "ignored"), ({"b": 2, "a": 3}, None, 5)):
            with self.subTest(state=state):
                d = {"a": 1}
                self.assertIsNone(Meta.__setstate__(derived(lambda self: d), state))
                self.assertEqual(d, {"a": 3, "b": 2})

    def test_no_dict_changes_nothing(self):
        for exc in (AttributeError("none"), type("Absent", (AttributeError,), {})("none")):
            with self.subTest(exc=exc):
                self.assertIsNone(Meta.__setstate__(derived(raising(exc)), ({"a": 1},)))

    def test_update_failures(self):
        calls = []

        def once(self):
            calls.append(1)
            if len(calls) > 1:
                raise LookupError("second look")
            return {}

        class Refusing:
            def update(self, other):
                raise ValueError("no update")

        cases = [
            ("class namespace view", Meta("Sample", (), {}), ({"a": 1},),
             AttributeError, "'mappingproxy' object has no attribute 'update'"),
            ("update refuses its argument", derived(lambda self: {}), (5, "x"),
             TypeError, "'int' object is not iterable"),
            ("update raises", derived(lambda self: Refusing()), ({"a": 1},), ValueError, "no update"),
            ("second __dict__ lookup fails", derived(once), ({"a": 1},), LookupError, "second look"),
        ]
        for case, obj, state, exc_type, message in cases:
            with self.subTest(case=case):
                exc = failure(Meta.__setstate__, obj, state)
                self.assertFails(exc, exc_type, message, [(SETSTATE, 17), (SET_STATE, 13)])


class CallersErrors(unittest.TestCase):
    # Each in a fresh child: what the caller gets where a failure used to be
    # renamed (a checksum too wide for 64 bits) or dropped (whatever a
    # __dict__ property of the instance raised).
    CHILD = CHILD + textwrap.dedent("""
        import importlib, json, sys
        import test_meta_pickle as t
        module = importlib.import_module(support.MONTHS)
        Meta = metaclass()
        t.Meta = Meta
        unpickle = module.__pyx_unpickle___Pyx_EnumMeta

        caught = []

        def outcome(call, *args):
            try:
                return ["returned", repr(call(*args))]
            except BaseException as e:
                caught.append(e)
                return [type(e).__name__, list(map(str, e.args)), support.own_entries(e)]
        """)

    def test_checksum_of_any_size(self):
        # The message shows the value as converted, whatever its size.
        cases = [("2**64", "2 ** 64", str(2 ** 64)),
                 ("below the signed 64-bit range", "-2 ** 63 - 1", str(-2 ** 63 - 1)),
                 ("the checksum plus 2**64", "t.CHECKSUM + 2 ** 64", str(CHECKSUM + 2 ** 64)),
                 ("200 bits", "2 ** 200", str(2 ** 200)),
                 ("an int subclass", "t.StrictInt(2 ** 70)", str(2 ** 70)),
                 ("through __int__", "t.Converts(-2 ** 90)", str(-2 ** 90))]
        got = json.loads(support.run_ok(self, self.CHILD + "print(json.dumps({%s}))" % ", ".join(
            "%r: outcome(unpickle, Meta, %s, None)" % (case, expr) for case, expr, _ in cases)).splitlines()[-1])
        for case, _, shown in cases:
            with self.subTest(case=case):
                self.assertEqual(got[case], ["PickleError", [REFUSED % shown], [[UNPICKLE, 6]]])

    def test_setstate_passes_what_the_dict_lookup_raised(self):
        # (raised by the instance's __dict__, what __setstate__ gives)
        restored = ["returned", "None"]
        rows = [
            ("AttributeError('none')", restored),
            ("type('Absent', (AttributeError,), {})('none')", restored),
            ("KeyboardInterrupt('dict')", "itself"),
            ("SystemExit(3)", "itself"),
            ("MemoryError()", "itself"),
            ("LookupError('refused')", "itself"),
        ]
        got = json.loads(support.run_ok(self, self.CHILD + textwrap.dedent("""
            def refusing(exc):
                def getter(self):
                    raise exc
                return getter
            out = {}
            for raised in %r:
                exc = eval(raised)
                r = outcome(Meta.__setstate__, t.derived(refusing(exc)), ({"a": 1},))
                out[raised] = r + [caught[-1] is exc] if len(r) > 2 else r
            print(json.dumps(out))
            """ % [raised for raised, _ in rows])).splitlines()[-1])
        for raised, expected in rows:
            with self.subTest(raised=raised):
                if expected == "itself":
                    exc = eval(raised)
                    expected = [type(exc).__name__, list(map(str, exc.args)),
                                [[SETSTATE, 17], [SET_STATE, 12]], True]
                self.assertEqual(got[raised], expected)


def _recursion_limit_binds():
    """Whether a Python recursion as deep as the recursion limit fails: the
    limit is the depth CPython counts; PyPy's limit is approximate, and no
    depth can be aimed at there."""
    def down(n):
        return down(n - 1) if n else None
    try:
        down(sys.getrecursionlimit())
    except RecursionError:
        return True
    return False


RECURSION_LIMIT_BINDS = _recursion_limit_binds()


class SharedLines(unittest.TestCase):
    # Failures of different functions at one line; each order runs in a fresh
    # process, so that either function makes the first report of the line.
    CHILD = CHILD + textwrap.dedent("""
        import functools, importlib, json, sys
        module = importlib.import_module(support.MONTHS)
        Meta = metaclass()
        sample = Meta("Sample", (), {})

        def refusing_dict(self):
            raise LookupError("refused")
        NoDict = type("NoDict", (Meta,), {"__dict__": property(refusing_dict)})("NoDict", (), {})

        def reduce_without_global():
            ns = vars(module)
            saved = ns.pop("__pyx_unpickle___Pyx_EnumMeta")
            try:
                return failure(Meta.__reduce__, sample)
            finally:
                ns["__pyx_unpickle___Pyx_EnumMeta"] = saved

        # From 3.12 the interpreter counts Python and C recursion apart, and a
        # Python recursion alone never takes the metaclass's own C call too
        # deep: there each level goes through a C call as well (two C levels
        # a step), under a Python limit that the C limit comes before, and an
        # odd depth makes the last call through one C call more.
        C_APART = sys.version_info >= (3, 12)

        # From 3.14 the C limit is the machine stack itself: a call fails
        # where the stack is nearly used up, whichever call that is, and a
        # depth step moves it by a whole interpreter frame. Partials wrapped
        # round the metaclass's call add a little stack each and check
        # nothing, so at the deepest depth that still passes, more of them
        # take only the metaclass's own call deeper, until that one fails.
        # (Only partials of their own: one of a plain partial is merged.)
        STACK_MEASURED = sys.version_info >= (3, 14)
        inits = [Meta.__init__.__get__(sample), functools.partial(Meta.__init__, sample)]

        def init_at_depth(n, pad=0):
            if not C_APART:
                return init_at_depth(n - 1) if n else Meta.__init__(sample, "Sample", (), {})
            if n > 1:
                return functools.partial(init_at_depth, n - 2, pad)()
            init = inits[n]
            for _ in range(pad):
                init = functools.partial(init)
                init.pad = True  # a partial with a dict is wrapped, not merged
            init("Sample", (), {})

        def fails_at_depth(n, pad=0):
            try:
                init_at_depth(n, pad)
            except RecursionError as exc:
                return exc

        def first_failing(fails, high):
            # (n, its exception): the search and the last call from the same
            # frame, so that each n fails at the same depth.
            low = 0
            while low < high:
                mid = (low + high) // 2
                if fails(mid) is None:
                    low = mid + 1
                else:
                    high = mid
            return low, fails(low)

        def init_overflow():
            # type.__init__ cannot refuse what the metaclass hands it; the
            # first depth that fails is the one where the metaclass's own call
            # of it goes one frame too deep. Deeper ones fail too: search.
            limit = sys.getrecursionlimit()
            if C_APART:
                sys.setrecursionlimit(10 ** 6)
            try:
                depth, exc = first_failing(fails_at_depth, sys.getrecursionlimit())
                if STACK_MEASURED:
                    # (A Python call, as the lambda's, takes no machine stack there.)
                    _, exc = first_failing(lambda pad: fails_at_depth(depth - 1, pad), 10 ** 4)
                return exc
            finally:
                sys.setrecursionlimit(limit)

        CALLS = {
            "reduce at 6": lambda: failure(Meta.__reduce__, NoDict),
            "unpickle at 6": lambda: failure(module.__pyx_unpickle___Pyx_EnumMeta, Meta, 0, None),
            "reduce at 13": reduce_without_global,
            "set_state at 13": lambda: failure(Meta.__setstate__, sample, ({},)),
            "setstate at 17": lambda: failure(Meta.__setstate__, sample, []),
            "init at 17": init_overflow,
        }
        report = []
        for case in ORDER:
            exc = CALLS[case]()
            report.append([case, type(exc).__name__, support.own_entries(exc)])
        print(json.dumps(report))
        """)
    EXPECTED = {
        "reduce at 6": ["LookupError", [[REDUCE, 6]]],
        "unpickle at 6": ["PickleError", [[UNPICKLE, 6]]],
        "reduce at 13": ["NameError", [[REDUCE, 13]]],
        "set_state at 13": ["AttributeError", [[SETSTATE, 17], [SET_STATE, 13]]],
        "setstate at 17": ["TypeError", [[SETSTATE, 17]]],
        "init at 17": ["RecursionError", [[INIT, 17]]],
    }

    def test_each_entry_names_its_own_function(self):
        pairs = [("reduce at 6", "unpickle at 6"), ("reduce at 13", "set_state at 13"),
                 ("setstate at 17", "init at 17")]
        for first in range(2):
            order = [pair[k] for k in (first, 1 - first, first) for pair in pairs]
            if not RECURSION_LIMIT_BINDS:
                # The overflow of the metaclass's own call cannot be aimed at.
                order = [case for case in order if case != "init at 17"]
            out = support.run_ok(self, "ORDER = %r\n" % order + self.CHILD)
            for step, (case, exc_type, entries) in enumerate(json.loads(out.splitlines()[-1])):
                with self.subTest(order=first, step=step, case=case):
                    self.assertEqual([exc_type, entries], self.EXPECTED[case])


class SetupRerun(unittest.TestCase):
    def test_second_exec_keeps_the_moved_methods(self):
        # A package-local collections without OrderedDict fails the first
        # import after the type set-up ran; the second import runs it again.
        root = support.package_copy()
        self.addCleanup(shutil.rmtree, root)
        standin = os.path.join(root, "velmor", "tradingday", "Enums", "collections.py")
        with open(standin, "w") as f:
            f.write("")
        out = support.run_ok(self, CHILD + textwrap.dedent("""
            import importlib, importlib.util, json, os, sys
            assert importlib.util.find_spec(support.MONTHS).origin.startswith(support.PKG)
            STANDIN = %r
            exc = failure(importlib.import_module, support.MONTHS)
            first = [type(exc).__name__, list(exc.args), [e[:3] for e in support.tb_entries(exc)][-1:]]
            Meta = metaclass()
            methods = {k: Meta.__dict__[k] for k in ("__reduce__", "__setstate__")}
            keys = sorted(Meta.__dict__)

            os.remove(STANDIN)
            del sys.modules["velmor.tradingday.Enums.collections"]
            importlib.invalidate_caches()
            module = importlib.import_module(support.MONTHS)
            form = Meta.__reduce__(Meta("Sample", (), {}))
            print(json.dumps({
                "first": first,
                "names": {k: m.__name__ for k, m in methods.items()},
                "same_metaclass": metaclass() is Meta,
                "same_methods": all(Meta.__dict__[k] is m for k, m in methods.items()),
                "keys_before": keys,
                "keys_after": sorted(Meta.__dict__),
                "declared_absent": not any(hasattr(Meta, n) for n in ("__reduce_ext__", "__setstate_ext__")),
                "reduce_works": form[0] is module.__pyx_unpickle___Pyx_EnumMeta,
            }))
            """ % standin), path=root, env={"VELMOR_PKG": root})
        report = json.loads(out.splitlines()[-1])
        self.assertEqual(report["first"], ["ImportError", ["cannot import name OrderedDict"],
                                           [["init velmor.tradingday.Enums.Months", support.STRINGSOURCE, 10]]])
        self.assertEqual(report["names"], {"__reduce__": "__reduce_ext__", "__setstate__": "__setstate_ext__"})
        self.assertTrue(report["same_metaclass"])
        self.assertTrue(report["same_methods"])
        self.assertEqual(report["keys_after"], report["keys_before"])
        self.assertNotIn("__reduce_ext__", report["keys_after"])
        self.assertNotIn("__setstate_ext__", report["keys_after"])
        self.assertTrue(report["declared_absent"])
        self.assertTrue(report["reduce_works"])


if __name__ == "__main__":
    unittest.main()
