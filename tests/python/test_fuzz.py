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
with odd objects and rebinds the module global the reduce method looks up.

Only three things are checked: the process does not die, every failure is an
ordinary interpreter exception (SystemError means the native code returned a
failure without an exception, or a result with one), and afterwards Months
and a new class made with the metaclass still behave. Each function is fuzzed
in a fresh process, for a fixed list of seeds, a bounded number of calls per
seed, and within a time budget.

Faults the fuzzer cannot run into without killing its process are pinned in
KnownFaults below."""
import json
import textwrap
import unittest

import support

SEEDS = (1, 7, 42, 1009, 65537)
CALLS_PER_SEED = 20000
BUDGET_SECONDS = 20

CHILD = r'''
import builtins, collections, ctypes, gc, json, math, operator, pickle, random, sys, time
gc.disable()
import velmor.tradingday.Enums.Months as Months
Base, = [c for c in int.__subclasses__() if c.__name__ == "__Pyx_EnumBase"]
gc.enable()
Meta, = [c for c in type.__subclasses__(type) if c.__name__ == "__Pyx_EnumMeta"]
unpickle = Months.__pyx_unpickle___Pyx_EnumMeta
GLOBAL = "__pyx_unpickle___Pyx_EnumMeta"
CHECKSUM = 222419149
NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
         "September", "October", "November", "December"]
TARGET, SEEDS, CALLS, BUDGET = %r, %r, %r, %r

_call = ctypes.pythonapi.PyObject_Call
_call.restype = ctypes.py_object
_call.argtypes = (ctypes.py_object, ctypes.py_object, ctypes.py_object)
_seq_item = ctypes.pythonapi.PySequence_GetItem
_seq_item.restype = ctypes.py_object
_seq_item.argtypes = (ctypes.py_object, ctypes.c_ssize_t)


class Boom(Exception):
    pass


# --- hostile objects -------------------------------------------------------

class RaisingEq:
    def __eq__(self, other):
        raise Boom("eq")
    __hash__ = object.__hash__

class RaisingBool:
    def __bool__(self):
        raise Boom("bool")

class EqReturnsRaisingBool:
    def __eq__(self, other):
        return RaisingBool()
    __hash__ = object.__hash__

class EqReturnsOdd:
    def __init__(self, result):
        self.result = result
    def __eq__(self, other):
        return self.result
    __hash__ = object.__hash__

class RaisingInt:
    def __int__(self):
        raise Boom("int")

class RaisingIndex:
    def __index__(self):
        raise Boom("index")

class RaisingHash:
    def __hash__(self):
        raise Boom("hash")

class RaisingStr:
    def __str__(self):
        raise Boom("str")
    def __repr__(self):
        raise Boom("repr")

class StrictInt(int):
    pass

class IntReturns:
    def __init__(self, result):
        self.result = result
    def __int__(self):
        return self.result

class IndexReturns:
    def __init__(self, result):
        self.result = result
    def __index__(self):
        return self.result

class Text(str):
    pass

class TextRmod(str):
    def __rmod__(self, other):
        return 5

class TextRaisingRmod(str):
    def __rmod__(self, other):
        raise Boom("rmod")

class Pair(tuple):
    pass

class Collider:
    """A key with the hash of a parameter name whose comparison raises."""
    def __init__(self, name):
        self.h = hash(name)
    def __hash__(self):
        return self.h
    def __eq__(self, other):
        raise Boom("key eq")

class RaisingClass:
    @property
    def __class__(self):
        raise Boom("__class__")

class RaisingName(int):
    @property
    def name(self):
        raise Boom("name")


# Recursion back into the function under test, to a random depth or until
# the interpreter's recursion limit stops it.
class Recurse:
    def __init__(self, call, depth):
        self.call, self.depth = call, depth
    def again(self):
        if self.depth == 0:
            return False
        self.depth -= 1
        try:
            return self.call(self)
        finally:
            self.depth += 1

class RecursiveEq(Recurse):
    def __eq__(self, other):
        return self.again()
    __hash__ = object.__hash__

class MutatingEq:
    """Changes the members of the class being searched while it is searched."""
    def __init__(self, world):
        self.world = world
    def __eq__(self, other):
        w = self.world
        cls = w.rng.choice(w.mutable)
        if w.rng.random() < 0.5:
            cls.__members__ = w.odd_members()
        else:
            Base.__new__(cls, w.rng.randrange(100), w.rng.choice(NAMES))
        return False
    __hash__ = object.__hash__

class RecursiveIndex(Recurse):
    def __index__(self):
        self.again()
        return 0

class RecursiveUpdate(Recurse):
    def update(self, other):
        return self.again()

class RecursiveValues(Recurse):
    def values(self):
        self.again()
        return []


# Member mappings and their replacements.
class LenRaises(collections.deque):
    def __len__(self):
        raise Boom("len")

class LenOverflows(collections.deque):
    def __len__(self):
        return 2 ** 70

class RaisingGetitem:
    def __getitem__(self, key):
        raise Boom("getitem")
    def values(self):
        raise Boom("values")

class ValuesNotCallable:
    values = 5

class ValuesReturns:
    def __init__(self, result):
        self.result = result
    def values(self):
        return self.result

class StopSub(StopIteration):
    pass

def values_then(error, n):
    def gen():
        for i in range(n):
            yield i
        raise error
    return ValuesReturns(gen())


class UpdateRaises:
    def update(self, other):
        raise Boom("update")


# --- the world a seed works in ---------------------------------------------

class World:
    def __init__(self, rng):
        self.rng = rng
        self.sample = self.enum_class("Sample", 12)
        self.sub = Meta("Sub", (self.sample,), {})
        self.plain = Meta("Plain", (), {})
        # Classes whose members the fuzzer never replaces, so that one class
        # can serve as another's members without ever forming a cycle.
        self.inner = [self.enum_class("Inner%%d" %% i, 3) for i in range(2)]
        self.submeta = type("SubMeta", (Meta,), {})
        self.delmeta = type("DelMeta", (Meta,), {"__del__": lambda cls: self.resurrect(cls)})
        self.kept = []
        self.built = set()
        self.done = False
        self.mutable = [self.sample, self.sub, self.plain, Base,
                        self.submeta("FromSub", (Base,), {}),
                        self.made(self.delmeta("FromDel", (Base,), {}))]
        self.dict_classes = [self.dict_class(g) for g in self.getters()]
        self.members = [self.sample(v) for v in range(1, 13)] + [
            int.__new__(self.sample, 40), int.__new__(self.sample, 1), RaisingName(3),
            Months.March, Months.Months.December]
        self.classes = (self.mutable + self.inner + self.dict_classes + [
            Meta, self.submeta, self.delmeta, type, int, str, object, bool, Months.Months,
            Pair, Text, StrictInt, Boom, collections.OrderedDict])

    def resurrect(self, cls):
        # The interpreter finalizes a class whose creation failed half-way
        # too, and touching that one crashes the interpreter itself (with
        # type as the metaclass's base just the same): only classes known to
        # be complete are resurrected, or raise.
        if id(cls) not in self.built:
            return
        self.built.discard(id(cls))
        if self.rng.random() < 0.3 and len(self.kept) < 100:
            self.kept.append(cls)
        elif self.rng.random() < 0.3 and not self.done:
            raise Boom("del")

    def made(self, result):
        if type(result) is self.delmeta:
            self.built.add(id(result))
        return result

    def enum_class(self, name, n, meta=Meta):
        cls = meta(name, (Base,), {})
        for v in range(1, n + 1):
            cls(v, NAMES[v - 1])
        return cls

    def getters(self):
        rng = self.rng
        store = {}
        def raising(error):
            def get(cls):
                raise error
            return get
        return [lambda cls: None, lambda cls: store, lambda cls: rng.choice(self.values),
                lambda cls: UpdateRaises(), raising(AttributeError("__dict__")),
                raising(Boom("dict")), raising(StopIteration),
                lambda cls: RecursiveUpdate(lambda u: Meta.__setstate__(cls, (u,)),
                                            rng.choice((3, 30, -1))),
                self.flaky(store)]

    def flaky(self, store):
        # The first lookup of a pair succeeds and the second fails.
        state = {"n": 0}
        def get(cls):
            state["n"] += 1
            if state["n"] %% 2 == 0:
                raise Boom("second lookup")
            return store
        return get

    def dict_class(self, getter):
        meta = type("DictMeta", (Meta,), {"__dict__": property(getter)})
        return meta("WithDict", (Base,), {})

    def build_values(self):
        rng = self.rng
        nums = [0, 1, -1, 2, 12, 13, -12, CHECKSUM, CHECKSUM + 1, -CHECKSUM, 2 ** 31, 2 ** 63 - 1,
                2 ** 63, -2 ** 63, -2 ** 63 - 1, 2 ** 70, -2 ** 70, True, False, StrictInt(1),
                StrictInt(CHECKSUM), 0.0, -0.0, 1.0, 1.5, CHECKSUM + 0.5, -7.25, 1e300,
                float("nan"), float("inf"), float("-inf"), 1 + 0j, rng.randint(-99, 99)]
        texts = ["", "January", "March", "name", "value", "cls", "parents", "dct", "__members__",
                 "__pyx_type", "__pyx_state", "x" * 300, "\udcff", "a\x00b", "Mär", "%%s", "%%d",
                 Text("January"), Text("%%s"), TextRmod("x"), TextRaisingRmod("y")]
        others = [None, Ellipsis, NotImplemented, b"", b"January", bytearray(b"x"), [], [1],
                  {}, {"a": 1}, (), (1,), (1, 2), (1, 2, 3), Pair(), Pair((1,)), object(),
                  RaisingEq(), EqReturnsRaisingBool(), EqReturnsOdd(None), EqReturnsOdd(1),
                  EqReturnsOdd(RaisingBool()), RaisingInt(), RaisingIndex(), RaisingHash(),
                  RaisingStr(), IntReturns("x"), IntReturns(StrictInt(CHECKSUM)),
                  IntReturns(2 ** 70), IntReturns(CHECKSUM), IndexReturns(5),
                  IndexReturns(2 ** 70), IndexReturns("x"), RaisingClass(), Collider("value"),
                  collections.OrderedDict(), collections.deque([1, 2]), iter([1]), len, print,
                  Months, Months.Months, unpickle, Base.__new__, Meta.__init__]
        self.values = nums + texts + others + self.classes + self.members
        self.recursive = [
            RecursiveEq(lambda o: Base.__new__(self.sample, o), rng.choice((2, 20, -1))),
            RecursiveEq(lambda o: self.sample(o), rng.choice((2, 20, -1))),
            RecursiveIndex(lambda o: Meta.__getitem__(self.seq, o), rng.choice((2, 20, -1))),
            RecursiveValues(lambda o: list(Meta.__iter__(self.holder)), rng.choice((2, 20, -1))),
        ]
        self.values += self.recursive + [MutatingEq(self)]
        # A class whose members object leads back to itself is a known fault
        # (see KnownFaults): the classes whose members change never serve as
        # members themselves.
        self.member_values = [v for v in self.values if not any(v is c for c in self.mutable)]
        self.seq = Meta("Seq", (), {})
        self.seq.__members__ = collections.deque(range(4))
        self.holder = Meta("Holder", (), {})
        self.holder.__members__ = self.recursive[-1]

    def odd_members(self):
        rng = self.rng
        return rng.choice([
            lambda: collections.OrderedDict((n, m) for n, m in zip(NAMES, self.members)),
            lambda: {}, lambda: [], lambda: (1, 2), lambda: collections.deque(range(3)),
            lambda: LenRaises([1, 2]), lambda: LenOverflows([1, 2]), lambda: 5, lambda: None,
            lambda: "abc", lambda: b"abc", lambda: rng.choice(self.inner), RaisingGetitem,
            ValuesNotCallable, lambda: ValuesReturns(5), lambda: ValuesReturns([1, 2]),
            lambda: ValuesReturns(RaisingEq()), lambda: values_then(Boom("mid"), 2),
            lambda: values_then(StopSub(), 2), lambda: rng.choice(self.member_values)])()

    def disturb(self):
        rng = self.rng
        r = rng.random()
        if r < 0.08:
            cls = rng.choice(self.mutable)
            if rng.random() < 0.1:
                try:
                    del cls.__members__
                except AttributeError:
                    pass
            else:
                cls.__members__ = self.odd_members()
        elif r < 0.10:
            choice = rng.randrange(4)
            ns = vars(Months)
            if choice == 0:
                ns.pop(GLOBAL, None)
            elif choice == 1:
                ns[GLOBAL] = rng.choice(self.values)
            elif choice == 2:
                setattr(builtins, GLOBAL, rng.choice(self.values))
            else:
                ns[GLOBAL] = unpickle
                builtins.__dict__.pop(GLOBAL, None)


# --- arguments --------------------------------------------------------------

PARAMS = ["name", "parents", "dct", "cls", "value", "__pyx_type", "__pyx_checksum",
          "__pyx_state", "self", "state", "bogus", "", "values", "x" * 50]

def rand_value(world, depth=0):
    rng = world.rng
    r = rng.random()
    if depth < 2 and r < 0.08:
        return tuple(rand_value(world, depth + 1) for _ in range(rng.randrange(4)))
    if depth < 2 and r < 0.11:
        return [rand_value(world, depth + 1) for _ in range(rng.randrange(4))]
    if depth < 2 and r < 0.14:
        return {rng.choice(PARAMS): rand_value(world, depth + 1) for _ in range(rng.randrange(3))}
    return rng.choice(world.values)

def rand_class(world):
    if world.rng.random() < 0.85:
        return world.rng.choice(world.classes)
    return rand_value(world)

def rand_member(world):
    if world.rng.random() < 0.7:
        return world.rng.choice(world.members)
    return rand_value(world)

def rand_name(world):
    r = world.rng.random()
    if r < 0.3:
        return None
    if r < 0.6:
        return world.rng.choice(NAMES + ["Extra", "__members__", "values", "name"])
    return rand_value(world)

def rand_bases(world):
    rng = world.rng
    if rng.random() < 0.7:
        return rng.choice([(), (Base,), (int,), (object,), (world.sample,), (Meta,), (Base, str),
                           (Months.Months,), (world.rng.choice(world.inner),), (Base, Base)])
    return rand_value(world)

def rand_namespace(world):
    rng = world.rng
    if rng.random() < 0.5:
        return {}
    keys = ["__module__", "__qualname__", "__slots__", "__init_subclass__", "__members__",
            "__new__", "__metaclass__", "__eq__", "__hash__", "__iter__", "name", "x"]
    ns = {rng.choice(keys): rand_value(world) for _ in range(rng.randrange(1, 4))}
    return ns if rng.random() < 0.8 else rand_value(world)

def rand_kwargs(world, names):
    """Keywords and whether one of them is no str."""
    rng = world.rng
    kwargs = {}
    for _ in range(rng.choice((0, 0, 0, 1, 1, 2, 3))):
        key = rng.choice(names + PARAMS)
        if rng.random() < 0.1:
            key = Text(key)
        kwargs[key] = rand_value(world)
    odd = rng.random() < 0.15
    if odd:
        key = rng.choice([1, b"name", None, 2.5, (1,), Collider(rng.choice(names or PARAMS))])
        try:
            kwargs[key] = rand_value(world)
        except Boom:  # a colliding key meets its name already in the dict
            pass
    return kwargs, odd

def rand_args(world, first):
    """first: generators of the leading positional arguments, in order."""
    rng = world.rng
    n = rng.randrange(6)
    return [first[i](world) if i < len(first) else rand_value(world) for i in range(n)]


# --- targets: (callables, parameter names, leading argument generators) -----

def seq_item(cls, i=0, *rest):
    index = i if isinstance(i, int) and -2 ** 63 <= i < 2 ** 63 else 0
    return _seq_item(cls, index)

TARGETS = {
    "metaclass": (lambda w: [Meta, w.submeta, w.delmeta], ["name", "parents", "dct"],
                  [lambda w: w.rng.choice(["Fuzz", Text("Fuzz"), ""]) if w.rng.random() < 0.8
                   else rand_value(w), rand_bases, rand_namespace]),
    "__init__": (lambda w: [Meta.__init__], ["name", "parents", "dct"],
                 [rand_class, lambda w: "Fuzz", rand_bases, rand_namespace]),
    "__iter__": (lambda w: [Meta.__iter__, iter, list], [], [rand_class]),
    "__getitem__": (lambda w: [Meta.__getitem__, operator.getitem, seq_item], [],
                    [rand_class, lambda w: w.rng.choice(NAMES) if w.rng.random() < 0.5
                     else rand_value(w)]),
    "__reduce__": (lambda w: [Meta.__reduce__, operator.methodcaller("__reduce_ex__", 2)], [],
                   [rand_class]),
    "__setstate__": (lambda w: [Meta.__setstate__], ["state"],
                     [rand_class, lambda w: w.rng.choice(
                         [(), None, ({},), ({"a": 1}, 2), (rand_value(w),), [], Pair((1,))])
                      if w.rng.random() < 0.6 else rand_value(w)]),
    "__new__": (lambda w: [Base.__new__, Base.__new__, lambda *a, **k: w.sample(*a[1:], **k)],
                ["cls", "value", "name"], [rand_class, rand_member, rand_name]),
    "__repr__": (lambda w: [Base.__repr__, repr], [], [rand_member]),
    "__str__": (lambda w: [Base.__str__, str], [], [rand_member]),
    "unpickle": (lambda w: [unpickle], ["__pyx_type", "__pyx_checksum", "__pyx_state"],
                 [rand_class, lambda w: w.rng.choice([CHECKSUM, 0, True, CHECKSUM + 0.5])
                  if w.rng.random() < 0.5 else rand_value(w), rand_value]),
}


def describe(f, args, kwargs):
    def safe(o):
        try:
            return repr(o)[:200]
        except BaseException as e:
            return "<%%s with failing repr: %%s>" %% (type(o).__name__, type(e).__name__)
    return "%%s(%%s)" %% (safe(f), ", ".join([safe(a) for a in args] +
                                       ["%%s=%%s" %% (safe(k), safe(v)) for k, v in kwargs.items()]))


faults = []
calls = 0
deadline = time.monotonic() + BUDGET
sys.setrecursionlimit(1000)
for seed in SEEDS:
    rng = random.Random(seed)
    world = World(rng)
    world.build_values()
    callables, names, first = TARGETS[TARGET]
    functions = callables(world)
    for i in range(CALLS):
        if time.monotonic() > deadline:
            break
        world.disturb()
        f = rng.choice(functions)
        args = rand_args(world, first)
        kwargs, odd = rand_kwargs(world, names)
        calls += 1
        try:
            if odd:
                world.made(_call(f, tuple(args), kwargs))
            else:
                world.made(f(*args, **kwargs))
        except (KeyboardInterrupt, SystemExit):
            raise
        except SystemError as e:
            faults.append({"seed": seed, "call": i, "what": describe(f, args, kwargs),
                           "error": str(e)})
        except BaseException:
            pass
        del args, kwargs
    world.done = True

# Afterwards the module still works.
vars(Months)[GLOBAL] = unpickle
builtins.__dict__.pop(GLOBAL, None)
gc.collect()
assert [m.name for m in Months.Months] == NAMES
assert [Months.Months(v) for v in range(1, 13)] == [getattr(Months, n) for n in NAMES]
assert pickle.loads(pickle.dumps(Months.March)) is Months.March
Fresh = Meta("Fresh", (Base,), {})
one, two = Fresh(1, "One"), Fresh(2, "Two")
assert list(Fresh) == [one, two] and Fresh(1) is one and Fresh["Two"] is two
assert (repr(one), str(two)) == ("<Fresh.One: 1>", "Fresh.Two")
assert Meta.__reduce__(Fresh)[0] is unpickle
try:
    Fresh(3)
except ValueError as e:
    assert str(e) == "Unknown enum value: '3'"
print(json.dumps({"calls": calls, "faults": faults[:10], "fault_count": len(faults)}))
print("done")
'''


class Fuzz(unittest.TestCase):
    def fuzz(self, target):
        code = CHILD % (target, SEEDS, CALLS_PER_SEED, BUDGET_SECONDS)
        proc = support.run(code, timeout=BUDGET_SECONDS * 10)
        lines = proc.stdout.splitlines()
        self.assertEqual((proc.returncode, lines[-1:]), (0, ["done"]),
                         "fuzz child died:\n%s\n%s" % (proc.stdout[-3000:], proc.stderr[-3000:]))
        result = json.loads(lines[-2])
        self.assertGreater(result["calls"], 0)
        self.assertEqual(result["faults"], [], "SystemError from %d calls" % result["fault_count"])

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
import gc
gc.disable()
import velmor.tradingday.Enums.Months as Months
Base, = [c for c in int.__subclasses__() if c.__name__ == "__Pyx_EnumBase"]
gc.enable()
Meta, = [c for c in type.__subclasses__(type) if c.__name__ == "__Pyx_EnumMeta"]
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
                return 222419149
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
