"""The month module's fallback enumeration metaclass and base: the types, the
method function objects, members, subscripting, argument binding, the
traceback entries of failing methods, and the shared function-object type."""
import collections
import capi
import gc
import importlib
import inspect
import os
import sys
import types
import unittest
import weakref

import facts
import support
from months_sites import GETITEM, INIT, ITER, NEW, REPR, STR
from months_support import call_with_keywords, fallback_classes, sequence_get_item

MODULE, Base, Meta = fallback_classes()

# The same lookup for a child process: PRELUDE binds Months, Base and Meta there.
PRELUDE = """
import gc, sys
from months_support import fallback_classes
Months, Base, Meta = fallback_classes()
"""

Py_TPFLAGS_HAVE_FINALIZE = 1 << 0
Py_TPFLAGS_HEAPTYPE = 1 << 9
Py_TPFLAGS_BASETYPE = 1 << 10
Py_TPFLAGS_HAVE_GC = 1 << 14
Py_TPFLAGS_METHOD_DESCRIPTOR = 1 << 17
# Lines whose interpreter calls a function of a type with that flag unbound,
# self first, where it would otherwise bind it to a method object.
HAS_METHOD_DESCRIPTOR = sys.version_info >= (3, 8)


class Case(unittest.TestCase):
    def raised(self, error, call):
        """The exception that call() raises, with its traceback (assertRaises
        drops it)."""
        try:
            call()
        except error as exc:
            return exc
        self.fail("%s not raised" % error.__name__)


def init_slot(obj, args):
    """The metaclass's init slot called directly, so obj need not be a class."""
    return capi.init_slot(Meta, obj, args)


def _deque_out_of_range():
    """The interpreter's own message for a deque index out of range."""
    try:
        collections.deque(["a", "b"])[2]
    except IndexError as exc:
        return str(exc)


DEQUE_OUT_OF_RANGE = _deque_out_of_range()


def _classes_seen_from_c_are_collected():
    """Whether a class whose C view was made is freed once unreachable
    (PyPy keeps every such class for the life of the process)."""
    cls = type("Seen", (), {})
    capi.type_flags(cls)
    ref = weakref.ref(cls)
    del cls
    gc.collect()
    return ref() is None


def new_sample(name="Sample", bases=None):
    return Meta(name, bases or (Base,), {})


def sample_with_member():
    c = new_sample()
    c(1, "January")  # a cycle: the class holds the member, the member its class
    return c


class Metaclass(Case):
    def test_identity(self):
        self.assertEqual(Meta.__name__, "__Pyx_EnumMeta")
        self.assertEqual(Meta.__module__, support.MONTHS)
        self.assertIs(Meta.__base__, type)
        self.assertIsNone(Meta.__doc__)
        self.assertIs(type(Base), Meta)

    def test_flags(self):
        for flag, name, wanted in [(Py_TPFLAGS_BASETYPE, "BASETYPE", True),
                                   (Py_TPFLAGS_HAVE_GC, "HAVE_GC", True),
                                   (Py_TPFLAGS_HAVE_FINALIZE, "HAVE_FINALIZE", False),
                                   (Py_TPFLAGS_HEAPTYPE, "HEAPTYPE", False)]:
            with self.subTest(flag=name):
                # The type's own flags: PyPy's __flags__ are its own.
                self.assertEqual(bool(capi.type_flags(Meta) & flag), wanted)

    def test_slots_are_exposed(self):
        exposed = vars(Meta)
        self.assertIs(exposed["__new__"].__self__, Meta)
        for name in ("__init__", "__iter__", "__getitem__"):
            with self.subTest(name=name):
                self.assertIs(exposed[name].__objclass__, Meta)

    @unittest.skipUnless(_classes_seen_from_c_are_collected(),
                         "the freeing of classes that reached its C API")
    def test_classes_are_collected(self):
        class Sub(Meta):
            pass

        makers = {
            "plain": new_sample,
            "with a member": sample_with_member,
            "Python subclass of the metaclass": lambda: Sub("Sample", (Base,), {}),
            "with __slots__": lambda: Meta("Slotted", (), {"__slots__": ("a",)}),
        }
        for label, make in makers.items():
            with self.subTest(label):
                ref = weakref.ref(make())
                gc.collect()
                self.assertIsNone(ref())

    def test_interpreter_exit_is_clean(self):
        proc = support.run(PRELUDE + """
class Sub(Meta):
    pass
keep = []
for meta in (Meta, Sub):
    c = meta("Sample", (Base,), {})
    c(1, "January"); c(2, "February")
    keep.append(c)
    meta("Dropped", (Base,), {})(3, "March")
slotted = Meta("Slotted", (), {"__slots__": ("a", "b")})
s = slotted(); s.a = keep
dropped = Meta("DroppedSlotted", (), {"__slots__": ("a",)})
del dropped
gc.collect()
""")
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))


class BaseClass(Case):
    def test_class(self):
        self.assertEqual(Base.__name__, "__Pyx_EnumBase")
        self.assertEqual(Base.__qualname__, "__Pyx_EnumBase")
        self.assertEqual(Base.__module__, "EnumBase")
        self.assertIs(Base.__metaclass__, Meta)
        self.assertEqual(Base.__bases__, (int,))

    def test_method_functions(self):
        rows = [
            # name, defaults, first line, variable names, argument count
            ("__new__", (None,), 28, ("cls", "value", "name", "v", "res"), 3),
            ("__repr__", None, 39, ("self",), 1),
            ("__str__", None, 41, ("self",), 1),
        ]
        for name, defaults, first_line, varnames, argcount in rows:
            with self.subTest(name=name):
                f = vars(Base)[name]
                self.assertEqual(f.__name__, name)
                self.assertEqual(f.__qualname__, "__Pyx_EnumBase." + name)
                self.assertEqual(f.__module__, "EnumBase")
                self.assertEqual(f.__defaults__, defaults)
                self.assertIs(f.__globals__, vars(MODULE))
                self.assertIsNone(f.__doc__)
                self.assertIsNone(f.__closure__)
                code = f.__code__
                self.assertEqual(code.co_filename, support.STRINGSOURCE)
                self.assertEqual(code.co_name, name)
                self.assertEqual(code.co_firstlineno, first_line)
                self.assertEqual(code.co_varnames, varnames)
                self.assertEqual(code.co_argcount, argcount)
                self.assertEqual(code.co_kwonlyargcount, 0)
                self.assertEqual(code.co_nlocals, len(varnames))
                # The interpreter adds CO_NOFREE itself to every code object
                # without free or cell variables.
                self.assertEqual(code.co_flags & ~inspect.CO_NOFREE,
                                 inspect.CO_OPTIMIZED | inspect.CO_NEWLOCALS)
                # It runs nothing: the line's own empty code (no bytecode up to
                # 3.10, from 3.11 the instructions every code object needs).
                empty = support.empty_code(support.STRINGSOURCE, name, first_line)
                self.assertEqual(code.co_code, empty.co_code)
                self.assertEqual(getattr(code, "co_linetable", b""), getattr(empty, "co_linetable", b""))
                if support.CODE_HAS_LNOTAB:
                    self.assertEqual(code.co_lnotab, b"")
                for field in ("co_consts", "co_names", "co_freevars", "co_cellvars"):
                    self.assertEqual(getattr(code, field), ())

    def test_lookup(self):
        Sample = new_sample()
        member = Sample(1, "January")
        for name in ("__new__", "__repr__", "__str__"):
            with self.subTest(name=name):
                f = vars(Base)[name]
                self.assertIs(getattr(Base, name), f)
                self.assertIs(getattr(Sample, name), f)
                bound = getattr(member, name)
                self.assertIsInstance(bound, types.MethodType)
                self.assertIs(bound.__func__, f)
                self.assertIs(bound.__self__, member)
        self.assertEqual(member.__repr__(), "<Sample.January: 1>")

    def test_functions_are_method_descriptors_called_with_self_first(self):
        Sample = new_sample()
        member = Sample(1, "January")
        function_type = type(vars(Base)["__repr__"])
        self.assertEqual(bool(function_type.__flags__ & Py_TPFLAGS_METHOD_DESCRIPTOR),
                         HAS_METHOD_DESCRIPTOR)
        # Each way the interpreter or a caller reaches them: the slots (which
        # call them unbound where the flag is set), bound methods, and the
        # plain function with self first.
        calls = [
            ("repr()", lambda: repr(member), "<Sample.January: 1>"),
            ("str()", lambda: str(member), "Sample.January"),
            ("format()", lambda: "{!r} {!s}".format(member, member), "<Sample.January: 1> Sample.January"),
            ("method call", lambda: member.__repr__(), "<Sample.January: 1>"),
            ("bound by __get__", lambda: vars(Base)["__str__"].__get__(member, Sample)(), "Sample.January"),
            ("unbound, self first", lambda: vars(Base)["__repr__"](member), "<Sample.January: 1>"),
            ("from the class", lambda: Sample.__str__(member), "Sample.January"),
            ("class call (__new__)", lambda: Sample(1) is member, True),
            ("__new__ from the class", lambda: Sample.__new__(Sample, 1) is member, True),
        ]
        for label, call, expected in calls:
            with self.subTest(call=label):
                self.assertEqual(call(), expected)
        # Not a method of the class: found on it, it is the function itself.
        self.assertIs(vars(Base)["__repr__"].__get__(None, Sample), vars(Base)["__repr__"])
        with self.assertRaises(TypeError):
            vars(Base)["__repr__"]()


class Members(Case):
    def setUp(self):
        self.Sample = new_sample()

    def test_new_class_is_empty(self):
        Sample = self.Sample
        self.assertIs(type(Sample.__members__), collections.OrderedDict)
        self.assertEqual(len(Sample.__members__), 0)
        self.assertEqual(list(Sample), [])
        for key in ("January", 1, None):
            with self.subTest(key=key):
                exc = self.raised(KeyError, lambda: Sample[key])
                self.assertEqual(exc.args, (key,))

    def test_member_creation_and_lookup_by_value(self):
        Sample = self.Sample
        january = Sample(1, "January")
        self.assertIs(type(january), Sample)
        self.assertEqual(january.name, "January")
        self.assertIs(Sample.January, january)
        self.assertIs(Sample.__members__["January"], january)
        self.assertIs(Sample["January"], january)
        self.assertEqual(list(Sample), [january])
        for args in [(1,), (1, "Other"), (1, "January"), (1.0,), (True,)]:
            with self.subTest(args=args):
                self.assertIs(Sample(*args), january)
        self.assertEqual(list(Sample.__members__), ["January"])
        self.assertFalse(hasattr(Sample, "Other"))

    def test_keyword_construction(self):
        Sample = self.Sample
        january = Base.__new__(cls=Sample, value=1, name="January")
        self.assertIs(Sample.January, january)
        self.assertIs(Base.__new__(cls=Sample, value=1), january)

    def test_first_equal_member_wins(self):
        Sample = self.Sample
        Sample(2, "Two")
        first = Sample.__members__["One"] = int.__new__(Sample, 1)
        Sample.__members__["Uno"] = int.__new__(Sample, 1)
        self.assertIs(Sample(1.0 + 0j), first)

    def test_unknown_value(self):
        Sample = self.Sample
        Sample(1, "January")
        rows = [
            (5, ValueError, "Unknown enum value: '5'"),
            ("x", ValueError, "Unknown enum value: 'x'"),
            ((5,), ValueError, "Unknown enum value: '5'"),
            ((5, 6), TypeError, "not all arguments converted during string formatting"
             + (" (required 1, got 2)" if support.FORMAT_COUNT_SUFFIX else "")),
        ]
        for value, error, message in rows:
            with self.subTest(value=value):
                exc = self.raised(error, lambda: Sample(value))
                self.assertEqual(str(exc), message)
                self.assertEqual(support.own_entries(exc), [(NEW, 33)])
        self.assertEqual(list(Sample.__members__), ["January"])

    def test_str_subclass_takes_part_in_the_message(self):
        class Reflected(str):
            def __rmod__(self, template):
                return "reflected " + template

        class LeftOnly(str):
            def __mod__(self, other):
                return "never used"

        rows = [(Reflected("x"), "reflected Unknown enum value: '%s'"),
                (LeftOnly("x"), "Unknown enum value: 'x'"),
                (type("Plain", (str,), {})("x"), "Unknown enum value: 'x'")]
        for value, message in rows:
            with self.subTest(type=type(value).__name__):
                exc = self.raised(ValueError, lambda: self.Sample(value))
                self.assertEqual(str(exc), message)

    def test_reused_name_replaces_the_member(self):
        Sample = self.Sample
        old = Sample(1, "January")
        february = Sample(2, "February")
        new = Sample(3, "January")
        self.assertIsNot(new, old)
        self.assertIs(Sample.January, new)
        self.assertEqual(list(Sample.__members__.items()), [("January", new), ("February", february)])
        self.assertEqual(list(Sample), [new, february])
        self.assertIs(Sample(3), new)
        with self.assertRaises(ValueError):
            Sample(1)

    def test_name_that_is_no_text(self):
        Sample = self.Sample
        Sample(1, "January")
        for name in (5, b"May", ("May",)):
            with self.subTest(name=name):
                exc = self.raised(TypeError, lambda: Sample(5, name))
                self.assertEqual(str(exc),
                                 "attribute name must be string, not '%s'" % type(name).__name__)
                self.assertEqual(support.own_entries(exc), [(NEW, 36)])
                self.assertEqual(list(Sample.__members__), ["January"])

    def test_repr_and_str(self):
        january = self.Sample(1, "January")
        self.assertEqual(repr(january), "<Sample.January: 1>")
        self.assertEqual(str(january), "Sample.January")

    def test_str_takes_its_parts_as_the_format_does(self):
        # The interpreter's own "%s.%s" of the same two parts is the oracle:
        # each part itself when it is exactly a str, else its str().
        class Shown(str):
            def __str__(self):
                return "shown"

        class Raising:
            def __str__(self):
                raise RuntimeError("str")

        class NotText:
            def __str__(self):
                return 5

        fmt = "%s.%s"
        rows = [
            ("Sample", "January"),
            ("Sample", ""),
            ("\u00c9chantillon", "January"),  # the joined text widens for each part
            ("Sample", "Ao\u00fbt"),
            ("Sample", "\U0001f600"),
            ("Sample", Shown("plain")),
            (Shown("Sample"), "January"),
            ("Sample", 5),
            ("Sample", None),
            ("Sample", Raising()),
            ("Sample", NotText()),
        ]
        for class_name, name in rows:
            with self.subTest(class_name=class_name, name=type(name).__name__):
                cls = new_sample()
                member = cls(1, "January")
                cls.__name__ = class_name
                member.name = name
                try:
                    # What the class shows: PyPy keeps no str subclass as a name.
                    expected = fmt % (cls.__name__, name)
                except Exception as exc:
                    error = self.raised(type(exc), lambda: str(member))
                    self.assertEqual(str(error), str(exc))
                    self.assertEqual(support.own_entries(error), [(STR, 42)])
                else:
                    self.assertEqual(str(member), expected)

    def test_a_name_that_reaches_its_own_method_raises_recursion_error(self):
        # The calls then nest through native code alone, which must count
        # against the recursion limit as the interpreter's own calls do.
        proc = support.run(PRELUDE + """
sample = Meta("Sample", (Base,), {})
for render in (repr, str):
    method = vars(Base)["__%s__" % render.__name__]
    looped = Meta("Looped", (sample,), {"name": property(method)})
    try:
        render(int.__new__(looped, 3))
    except RecursionError:
        print(render.__name__)
""")
        if support.survives_errors_set_aside_at_the_recursion_limit():
            self.assertEqual((proc.returncode, proc.stdout.split(), proc.stderr), (0, ["repr", "str"], ""))
        elif proc.returncode:
            # PyPy's C API ends the process when the limit is reached inside
            # one of its calls (the traceback entry's, say), whether the count
            # is ours or its own, and says so with its own traceback: the
            # recursion still ends at the limit.
            self.assertIn("RPython traceback:", proc.stderr)

    def test_instance_without_a_name(self):
        nameless = int.__new__(self.Sample, 7)
        for render, entry in ((repr, (REPR, 40)), (str, (STR, 42))):
            with self.subTest(render=render.__name__):
                exc = self.raised(AttributeError, lambda: render(nameless))
                self.assertEqual(str(exc), "'Sample' object has no attribute 'name'")
                self.assertEqual(support.own_entries(exc), [entry])

    def test_subclass_has_its_own_members(self):
        Sample = self.Sample
        Sample(1, "January")

        class Python(Sample):
            pass

        for sub in (Meta("Made", (Sample,), {}), Python):
            with self.subTest(sub=sub.__name__):
                self.assertIs(type(sub.__members__), collections.OrderedDict)
                self.assertIsNot(sub.__members__, Sample.__members__)
                self.assertEqual(list(sub), [])
                member = sub(1, "January")
                self.assertIs(type(member), sub)
                self.assertEqual(list(Sample.__members__), ["January"])
                self.assertIsNot(Sample.January, member)

    def test_stop_iteration_subclass_ends_the_search(self):
        class Done(StopIteration):
            pass

        class Members:
            def values(self):
                return self

            def __iter__(self):
                return self

            def __next__(self):
                raise Done

        Sample = self.Sample
        Sample.__members__ = Members()
        exc = self.raised(ValueError, lambda: Sample(1))
        self.assertEqual(str(exc), "Unknown enum value: '1'")


class Index:
    def __init__(self, i):
        self.i = i

    def __index__(self):
        return self.i


class Huge(Index):
    def __init__(self):
        super().__init__(10 ** 30)


class LongDeque(collections.deque):
    def __len__(self):
        return 2 ** 100


class LenFails(collections.deque):
    def __len__(self):
        raise RuntimeError("len")


def _type_init_refuses_non_types():
    """Whether type.__init__ refuses an object that is no type (CPython's
    does; PyPy's takes it, and the metaclass's next step fails instead)."""
    try:
        type.__init__(5, "S", (), {})
    except TypeError:
        return True
    return False


TYPE_INIT_REFUSES_NON_TYPES = _type_init_refuses_non_types()


def _negative_index_reaches_the_item_slot():
    """Whether the C API's sequence item call hands a negative index to a
    type without a length as it is; PyPy's asks for the length first."""
    class OnlyItem:
        def __getitem__(self, i):
            return i
    try:
        return sequence_get_item(OnlyItem(), -1) == -1
    except TypeError:
        return False


NEGATIVE_INDEX_REACHES_THE_ITEM_SLOT = _negative_index_reaches_the_item_slot()


class Subscript(Case):
    def test_sequence_protocol_passes_the_index_unchanged(self):
        Sample = new_sample()
        for i in (-1, 0, 3):
            with self.subTest(i=i):
                if i < 0 and not NEGATIVE_INDEX_REACHES_THE_ITEM_SLOT:
                    exc = self.raised(TypeError, lambda: sequence_get_item(Sample, i))
                    self.assertEqual(support.own_entries(exc), [])
                    continue
                exc = self.raised(KeyError, lambda: sequence_get_item(Sample, i))
                self.assertEqual(exc.args, (i,))
                self.assertEqual(support.own_entries(exc), [(GETITEM, 22)])
        january = Sample(1, "January")
        Sample.__members__[-1] = january
        if NEGATIVE_INDEX_REACHES_THE_ITEM_SLOT:
            self.assertIs(sequence_get_item(Sample, -1), january)

    def test_members_that_are_a_sequence(self):
        # A list answers through its own subscript; a deque has only the
        # sequence item operation, so the index conversion and the negative
        # index are the metaclass's own work.
        Sample = new_sample()
        big = "cannot fit 'int' into an index-sized integer"
        # The error of an index too big for a deque is the interpreter's own
        # subscript's (on PyPy a deque has one, and it raises OverflowError).
        try:
            collections.deque(["a", "b"])[10 ** 30]
        except (IndexError, OverflowError) as exc:
            too_big = type(exc)

        # Index -1 of a deque whose length query fails. Where the deque has a
        # subscript of its own (PyPy, whose conversion of a big index raises
        # OverflowError, above), that answers as it answers anyone. Where it
        # has none, the metaclass asks the length as the interpreter's own
        # subscript does, but a length too big to tell (OverflowError) leaves
        # the index as it is, for the item slot to refuse.
        def last_item(kind):
            try:
                return kind(["a", "b"])[-1]
            except OverflowError as exc:
                if too_big is OverflowError:
                    return (OverflowError, str(exc))
                return (IndexError, DEQUE_OUT_OF_RANGE)
            except RuntimeError as exc:
                return (RuntimeError, str(exc))

        rows = [
            (list, -1, "b"), (list, True, "b"),
            (list, 10 ** 30, (IndexError, big)),
            (list, "a", (TypeError, "list indices must be integers or slices, not str")),
            (collections.deque, -1, "b"), (collections.deque, 0, "a"), (collections.deque, True, "b"),
            (collections.deque, 10 ** 30, (too_big, big)),
            (collections.deque, -10 ** 30, (too_big, big)),
            (collections.deque, 2, (IndexError, DEQUE_OUT_OF_RANGE)),
            (collections.deque, -3, (IndexError, DEQUE_OUT_OF_RANGE)),
            (collections.deque, "a", (TypeError, "'str' object cannot be interpreted as an integer")),
            (collections.deque, Huge(), (too_big, "cannot fit 'Huge' into an index-sized integer")),
            (collections.deque, Index(-1), "b"),
            (LongDeque, -1, last_item(LongDeque)),
            (LenFails, -1, last_item(LenFails)),
        ]
        for kind, key, outcome in rows:
            with self.subTest(kind=kind.__name__, key=key):
                Sample.__members__ = kind(["a", "b"])
                if isinstance(outcome, str):
                    self.assertEqual(Meta.__getitem__(Sample, key), outcome)
                    self.assertEqual(Sample[key], outcome)
                    continue
                error, message = outcome
                exc = self.raised(error, lambda: Meta.__getitem__(Sample, key))
                self.assertEqual(str(exc), message)
                self.assertEqual(support.own_entries(exc), [(GETITEM, 22)])

    def test_members_that_are_not_subscriptable(self):
        Sample = new_sample()
        Sample.__members__ = object()
        exc = self.raised(TypeError, lambda: Meta.__getitem__(Sample, 0))
        self.assertEqual(str(exc), "'object' object is not subscriptable")
        self.assertEqual(support.own_entries(exc), [(GETITEM, 22)])


class Binding(Case):
    def setUp(self):
        self.Sample = new_sample()

    def test_messages(self):
        Sample = self.Sample
        new, init = Base.__new__, Meta.__init__
        rows = [
            (lambda: new(Sample), "__new__() takes at least 2 positional arguments (1 given)"),
            (lambda: new(), "__new__() takes at least 2 positional arguments (0 given)"),
            (lambda: new(Sample, 1, "x", 4), "__new__() takes at most 3 positional arguments (4 given)"),
            (lambda: new(Sample, 1, "x", 4, name="y"),
             "__new__() takes at most 3 positional arguments (4 given)"),
            (lambda: new(value=1), "__new__() takes at least 2 positional arguments (0 given)"),
            (lambda: new(Sample, name="x"), "__new__() takes at least 2 positional arguments (1 given)"),
            (lambda: new(Sample, 1, bogus=2), "__new__() got an unexpected keyword argument 'bogus'"),
            (lambda: new(Sample, 1, value=2), "__new__() got multiple values for keyword argument 'value'"),
            (lambda: new(Sample, 1, "x", name="y"),
             "__new__() got multiple values for keyword argument 'name'"),
            (lambda: new(Sample, 1, **{"".join(["val", "ue"]): 2}),
             "__new__() got multiple values for keyword argument 'value'"),
            (lambda: call_with_keywords(new, (Sample, 1), {1: 2}), "__new__() keywords must be strings"),
            (lambda: init(Sample, 1, 2), "__init__() takes exactly 3 positional arguments (2 given)"),
            (lambda: init(Sample, 1, 2, 3, 4), "__init__() takes exactly 3 positional arguments (4 given)"),
            (lambda: init(Sample, 1, 2, 3, 4, name="S"),
             "__init__() takes exactly 3 positional arguments (4 given)"),
            (lambda: init(Sample, name="S", parents=()),
             "__init__() takes exactly 3 positional arguments (2 given)"),
            (lambda: init(Sample, parents=(), dct={}),
             "__init__() takes exactly 3 positional arguments (0 given)"),
            (lambda: init(Sample, "S", (), {}, bogus=1),
             "__init__() got an unexpected keyword argument 'bogus'"),
            (lambda: init(Sample, "S", (), dct={}, parents=()),
             "__init__() got multiple values for keyword argument 'parents'"),
            (lambda: call_with_keywords(init, (Sample, "S", (), {}), {1: 2}),
             "__init__() keywords must be strings"),
        ]
        for call, message in rows:
            with self.subTest(message=message):
                exc = self.raised(TypeError, call)
                if message.endswith("keywords must be strings") and not capi.C_CALL_PASSES_NON_STR_KEYS:
                    # The interpreter's call refused the key before ours ran.
                    self.assertEqual(support.own_entries(exc), [])
                    continue
                self.assertEqual(str(exc), message)
                entry = (NEW, 28) if message.startswith("__new__") else (INIT, 16)
                self.assertEqual(support.own_entries(exc), [entry])
        self.assertEqual(len(Sample.__members__), 0)

    def test_keywords_bind(self):
        Sample = self.Sample
        value_key = "".join(["val", "ue"])  # equal to the parameter name, but another object
        self.assertIsNot(value_key, "value")
        rows = [
            ({"cls": Sample, "value": 1, "name": "January"}, ()),
            ({value_key: 2, "name": "February"}, (Sample,)),
            ({"name": "March"}, (Sample, 3)),
        ]
        for kwargs, args in rows:
            with self.subTest(kwargs=kwargs):
                member = Base.__new__(*args, **kwargs)
                self.assertIs(getattr(Sample, kwargs["name"]), member)
        self.assertEqual([int(m) for m in Sample], [1, 2, 3])

    def test_init_by_keyword_starts_new_members(self):
        Sample = self.Sample
        january = Sample(1, "January")
        before = Sample.__members__
        self.assertIsNone(Meta.__init__(Sample, name="S", parents=(), dct={}))
        self.assertIs(type(Sample.__members__), collections.OrderedDict)
        self.assertIsNot(Sample.__members__, before)
        self.assertEqual(len(Sample.__members__), 0)
        self.assertIs(Sample.January, january)


class TracebackEntries(Case):
    def test_entries(self):
        Sample = new_sample()
        Sample(1, "January")

        class RaisingValues:
            def values(self):
                raise RuntimeError("values")

        class RaisingEq:
            def __eq__(self, other):
                raise RuntimeError("eq")

        class NoTruth:
            def __bool__(self):
                raise RuntimeError("truth")

        class FalseyEq:
            def __eq__(self, other):
                return NoTruth()

        class NoText:
            def __str__(self):
                raise RuntimeError("str")

        class BrokenIterator:
            def values(self):
                return self

            def __iter__(self):
                return self

            def __next__(self):
                raise RuntimeError("next")

        def refuse_name(self, key, value):
            if key == "name":
                raise AttributeError("no names here")
            int.__setattr__(self, key, value)

        class Strict(Meta):
            def __setattr__(cls, key, value):
                raise AttributeError("read-only: " + key)

        def with_members(members):
            c = new_sample()
            c.__members__ = members
            return c

        guarded = Meta("Guarded", (Sample,), {"__setattr__": refuse_name})
        read_only = with_members(types.MappingProxyType({}))
        nameless = int.__new__(Sample, 7)
        rows = [
            ("binding", lambda: Base.__new__(Sample), TypeError, [(NEW, 28)]),
            ("members values()", lambda: with_members(RaisingValues())(1), RuntimeError,
             [(NEW, 29), (ITER, 20)]),
            ("iteration step", lambda: with_members(BrokenIterator())(1), RuntimeError, [(NEW, 29)]),
            ("__eq__", lambda: Sample(RaisingEq()), RuntimeError, [(NEW, 30)]),
            ("truth of __eq__", lambda: Sample(FalseyEq()), RuntimeError, [(NEW, 30)]),
            ("message", lambda: Sample(NoText()), RuntimeError, [(NEW, 33)]),
            ("unknown value", lambda: Sample(5), ValueError, [(NEW, 33)]),
            ("int.__new__", lambda: Sample("abc", "x"), ValueError, [(NEW, 34)]),
            ("member name", lambda: guarded(5, "x"), AttributeError, [(NEW, 35)]),
            ("class attribute", lambda: Sample(5, 5), TypeError, [(NEW, 36)]),
            ("members store", lambda: read_only(5, "x"), TypeError, [(NEW, 37)]),
            ("repr", lambda: repr(nameless), AttributeError, [(REPR, 40)]),
            ("str", lambda: str(nameless), AttributeError, [(STR, 42)]),
            ("init binding", lambda: Meta.__init__(Sample, 1, 2), TypeError, [(INIT, 16)]),
            ("type.__init__", lambda: init_slot(5, ("S", (), {})),
             *((TypeError, [(INIT, 17)]) if TYPE_INIT_REFUSES_NON_TYPES else (AttributeError, [(INIT, 18)]))),
            ("members assignment", lambda: Strict("S", (Base,), {}), AttributeError, [(INIT, 18)]),
            ("iter", lambda: iter(with_members(object())), AttributeError, [(ITER, 20)]),
            ("getitem", lambda: Sample["nope"], KeyError, [(GETITEM, 22)]),
        ]
        for label, call, error, entries in rows:
            with self.subTest(label):
                exc = self.raised(error, call)
                self.assertEqual(support.own_entries(exc), entries)
                for name, filename, line, f_globals in support.tb_entries(exc):
                    if filename == support.STRINGSOURCE:
                        self.assertIs(f_globals, vars(MODULE))

    def test_values_that_cannot_be_called(self):
        # The members' values() is called as the interpreter calls anything,
        # with its message for an object that cannot be called.
        class Uncallable:
            values = 5

        uncallable = Uncallable.values
        try:
            uncallable()
        except TypeError as exc:
            expected = str(exc)
        c = new_sample()
        c.__members__ = Uncallable()
        exc = self.raised(TypeError, lambda: iter(c))
        self.assertEqual(str(exc), expected)
        self.assertEqual(support.own_entries(exc), [(ITER, 20)])

    def test_state_after_a_failed_store(self):
        # The member is already a class attribute when __members__ refuses it.
        Sample = new_sample()
        Sample.__members__ = types.MappingProxyType({})
        exc = self.raised(TypeError, lambda: Sample(5, "x"))
        self.assertEqual(str(exc), "'mappingproxy' object does not support item assignment")
        self.assertEqual(int(Sample.x), 5)
        self.assertEqual(Sample.x.name, "x")

    @unittest.skipUnless(TYPE_INIT_REFUSES_NON_TYPES, "the interpreter's type.__init__ takes any object")
    def test_type_init_refusal_message(self):
        exc = self.raised(TypeError, lambda: init_slot(5, ("S", (), {})))
        self.assertEqual(str(exc), "descriptor '__init__' requires a 'type' object but received a 'int'")


REGISTRY, TYPE_NAME = (facts.of_module(support.MONTHS).name(key)
                       for key in ("shared_registry", "function_type"))
FIXTURES = os.path.join(os.environ.get("VELMOR_BUILD") or os.path.dirname(os.path.abspath(support.PKG)),
                        "fixtures")


class SharedFunctionType(Case):
    def test_registry_holds_the_type(self):
        self.assertIs(getattr(sys.modules[REGISTRY], TYPE_NAME), type(vars(Base)["__new__"]))
        self.assertEqual(type(vars(Base)["__new__"]).__name__, TYPE_NAME)

    def test_second_module_adopts_the_same_type(self):
        self.assertTrue(os.path.isdir(FIXTURES), "the frame_twin fixture is not built: " + FIXTURES)
        for first, second in (("Months", "frame_twin"), ("frame_twin", "Months")):
            with self.subTest(first=first):
                imports = {"frame_twin": "import frame_twin\n", "Months": PRELUDE}
                out = support.run_ok(self, "import sys\nsys.path.insert(0, %r)\n" % FIXTURES
                                     + imports[first] + imports[second] + """
import frame_twin
print(type(Base.__new__) is frame_twin.function_type,
      type(frame_twin.echo) is frame_twin.function_type,
      getattr(sys.modules[%r], %r) is frame_twin.function_type)
""" % (REGISTRY, TYPE_NAME))
                self.assertEqual(out.split(), ["True", "True", "True"])

    def test_planted_registry_entry_fails_the_import(self):
        rows = [
            ("5", "Shared type %s is not a type object" % TYPE_NAME),
            ("type(%r, (), {})" % TYPE_NAME, "Shared type %s has the wrong size, rebuild the module" % TYPE_NAME),
        ]
        for planted, message in rows:
            with self.subTest(planted=planted):
                out = support.run_ok(self, """
import sys, types
registry = types.ModuleType(%r)
setattr(registry, %r, %s)
sys.modules[%r] = registry
try:
    import velmor.tradingday.Enums.Months
except TypeError as e:
    print(repr(str(e)))
    tb = e.__traceback__
    entries = []
    while tb is not None:
        entries.append((tb.tb_frame.f_code.co_name, tb.tb_frame.f_code.co_filename))
        tb = tb.tb_next
    print([e for e in entries
           if e[0].startswith("init ") or e[1] in ("stringsource", "velmor/tradingday/Enums/Months")])
else:
    print("imported")
delattr(registry, %r)
import velmor.tradingday.Enums.Months as Months
print(Months.January)
""" % (REGISTRY, TYPE_NAME, planted, REGISTRY, TYPE_NAME))
                lines = out.splitlines()
                self.assertEqual(lines[0], repr(message))
                self.assertEqual(lines[1], "[]")
                self.assertEqual(lines[2], support.int_enum_str("Months.January", 1))


if __name__ == "__main__":
    unittest.main()
