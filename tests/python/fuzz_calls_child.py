"""The calls child of test_fuzz (fuzz_support.py says how it is run and what
it prints): seeded random calls to one of the month module's
interpreter-visible functions, the parameter "target", then checks that the
module still works."""
import builtins, collections, gc, operator, pickle, random, sys, time, types

import months_support
from fuzz_support import Planter, new_report, outcome, record
import fuzz_support


# Bound by load(), which must be the month module's first import.
Months = Base = Meta = unpickle = None
WORLD = None  # the world of the running seed, for the hostile keys and modules


def load():
    global Months, Base, Meta, unpickle
    Months, Base, Meta = months_support.fallback_classes()
    unpickle = Months.__pyx_unpickle___Pyx_EnumMeta


GLOBAL = "__pyx_unpickle___Pyx_EnumMeta"
CHECKSUM = months_support.CHECKSUM
NAMES = months_support.MONTH_NAMES


class Boom(Exception):
    pass



class Interrupting:
    """Every hook a native function may call on it raises a planted interrupt."""
    def __init__(self, planter):
        self.planter = planter
    def fire(self):
        if not self.planter.in_call:
            raise Boom("outside a call")
        raise self.planter.interrupt()
    def __eq__(self, other):
        self.fire()
    def __hash__(self):
        self.fire()
    def __bool__(self):
        self.fire()
    def __int__(self):
        self.fire()
    def __index__(self):
        self.fire()
    def __getattr__(self, name):
        self.fire()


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


# Keywords and builtins modules that change the world under the native code.
class MutatingKey(str):
    # Its dict (target) is set once the keywords are complete.
    target = None
    def __hash__(self):
        if WORLD.rng.random() < 0.05:
            WORLD.havoc(self.target)
        WORLD.hook(0.01)
        return str.__hash__(self)
    def __eq__(self, other):
        WORLD.havoc(self.target)
        WORLD.hook(0.05)
        return str.__eq__(self, other)

class HostileBuiltins(types.ModuleType):
    # Reached when a name is missing from the builtins module, as the reduce
    # method's lookup falls back to it.
    def __getattr__(self, name):
        WORLD.havoc(None)
        r = WORLD.rng.random()
        if r < 0.15 and WORLD.in_call:
            WORLD.builtins[name] = "interrupt"
            raise WORLD.interrupt()
        WORLD.last = None
        if r < 0.3:
            WORLD.builtins[name] = "boom"
            raise Boom("builtins")
        if r < 0.6:
            WORLD.builtins[name] = "found"
            return WORLD.rng.choice(WORLD.values)
        WORLD.builtins[name] = "missing"
        raise AttributeError(name)

class HostileLookups(types.ModuleType):
    def __getattribute__(self, name):
        WORLD.havoc(None)
        return types.ModuleType.__getattribute__(self, name)


# --- the world a seed works in ---------------------------------------------

class World(Planter):
    def __init__(self, rng):
        Planter.__init__(self, rng)
        self.sample = self.enum_class("Sample", 12)
        self.sub = Meta("Sub", (self.sample,), {})
        self.plain = Meta("Plain", (), {})
        # Classes whose members the fuzzer never replaces, so that one class
        # can serve as another's members without ever forming a cycle.
        self.inner = [self.enum_class("Inner%d" % i, 3) for i in range(2)]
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
        # Classes whose metaclass the fuzzer swaps from inside comparisons
        # and lookups, dropping the last reference to the one they had.
        self.swapped = [type("Transient", (Meta,), {})("Swapped%d" % i, (Base,), {})
                        for i in range(3)]
        self.in_havoc = False
        self.classes = (self.mutable + self.inner + self.dict_classes + self.swapped + [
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

    def enum_class(self, name, n, meta=None):
        cls = (meta or Meta)(name, (Base,), {})
        for v in range(1, n + 1):
            cls(v, NAMES[v - 1])
        return cls

    def getters(self):
        rng = self.rng
        store = {}
        self.update_depths = (3, 30, -1) if UNBOUNDED_RECURSION else (3, 30)
        def raising(error):
            def get(cls):
                raise error
            return get
        return [lambda cls: None, lambda cls: store, lambda cls: rng.choice(self.values),
                lambda cls: UpdateRaises(), raising(AttributeError("__dict__")),
                raising(Boom("dict")), raising(StopIteration),
                lambda cls: RecursiveUpdate(lambda u: Meta.__setstate__(cls, (u,)),
                                            rng.choice(self.update_depths)),
                self.flaky(store), self.interrupted]

    def interrupted(self, cls):
        if not self.in_call:
            raise Boom("dict")
        raise self.interrupt()

    def flaky(self, store):
        # The first lookup of a pair succeeds and the second fails.
        state = {"n": 0}
        def get(cls):
            state["n"] += 1
            if state["n"] % 2 == 0:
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
                 "__pyx_type", "__pyx_state", "x" * 300, "\udcff", "a\x00b", "Mär", "%s", "%d",
                 Text("January"), Text("%s"), TextRmod("x"), TextRaisingRmod("y")]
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
        # -1: unbounded, to the recursion limit, where the interpreter survives
        # a traceback entry's setting the error aside there.
        depths = (2, 20, -1) if UNBOUNDED_RECURSION else (2, 20)
        self.recursive = [
            RecursiveEq(lambda o: Base.__new__(self.sample, o), rng.choice(depths)),
            RecursiveEq(lambda o: self.sample(o), rng.choice(depths)),
            RecursiveIndex(lambda o: Meta.__getitem__(self.seq, o), rng.choice(depths)),
            RecursiveValues(lambda o: list(Meta.__iter__(self.holder)), rng.choice(depths)),
        ]
        self.values += self.recursive + [MutatingEq(self), Interrupting(self), Interrupting(self)]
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

    def havoc(self, d):
        # Run from inside a comparison, hash or lookup the native code makes:
        # changes the caller's keyword dict d (or null), swaps a class's
        # metaclass for a fresh one, collects.
        if self.in_havoc or self.done:
            return
        self.in_havoc = True
        try:
            rng = self.rng
            r = rng.random()
            if d is not None and d and r < 0.35:
                d.pop(rng.choice(list(d)), None)
            elif d is not None and r < 0.45:
                d.clear()
            elif d is not None and r < 0.55:
                d[rng.choice(PARAMS)] = rand_value(self)
            elif r < 0.8:
                cls = rng.choice(self.swapped)
                cls.__class__ = type("Transient", (Meta,), {})
            if rng.random() < 0.3:
                gc.collect()
        finally:
            self.in_havoc = False

    def disturb(self):
        rng = self.rng
        r = rng.random()
        if r < 0.01:
            builtins.__class__ = rng.choice([types.ModuleType, HostileBuiltins, HostileLookups])
        elif r < 0.08:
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

# On 3.7 and 3.8 a dict that a key's comparison clears while a non-str key
# goes in keeps its str-only lookup, and its next str lookup reads the
# non-str key as a str and crashes: the interpreter's own fault, with none of
# the module's code running (tests/interpreter_faults/dict_nonstr_key_lookup.py
# shows it on more lines, with a key made to crash). There the keys learn
# their dict only once the non-str key is in; they still change it during the
# module's lookups.
# The 3.11 debug build checks the same store of a non-str key into a dict
# that a key's comparison emptied, and aborts the next time the module walks
# the keywords (tests/interpreter_faults/dict_clear_during_insert.py).
NON_STR_INSERT_UNSAFE = ((3, 7) <= sys.version_info[:2] <= (3, 8)
                         or (sys.version_info[:2] == (3, 11) and hasattr(sys, "gettotalrefcount")))

def rand_kwargs(world, names, odd_keys):
    """Keywords and whether one of them is no str (only if odd_keys)."""
    rng = world.rng
    kwargs = {}
    for _ in range(rng.choice((0, 0, 0, 1, 1, 2, 3))):
        key = rng.choice(names + PARAMS)
        r = rng.random()
        if r < 0.1:
            key = Text(key)
        elif r < 0.35:
            key = MutatingKey(key)
        kwargs[key] = rand_value(world)
    if not NON_STR_INSERT_UNSAFE:
        aim(kwargs)
    odd = rng.random() < 0.15 and odd_keys
    if odd:
        key = rng.choice([1, b"name", None, 2.5, (1,), Collider(rng.choice(names or PARAMS))])
        try:
            kwargs[key] = rand_value(world)
        except Boom:  # a colliding key meets its name already in the dict
            pass
    if NON_STR_INSERT_UNSAFE:
        aim(kwargs)
    return kwargs, odd

def aim(kwargs):
    for key in kwargs:
        if type(key) is MutatingKey:
            key.target = kwargs

def rand_args(world, first):
    """first: generators of the leading positional arguments, in order."""
    rng = world.rng
    n = rng.randrange(6)
    return [first[i](world) if i < len(first) else rand_value(world) for i in range(n)]


# --- targets: (callables, parameter names, leading argument generators) -----

# From 3.10 str()'s own parsing of keywords it does not take compares them
# through borrowed references: a key whose comparison empties the keyword
# dict crashes the interpreter with none of the module's code on the stack.
# str() with keywords never reaches __str__, so there its keys are plain.
STR_KEYWORDS_BORROWED = sys.version_info >= (3, 10)

def seq_item(cls, i=0, *rest):
    index = i if isinstance(i, int) and -2 ** 63 <= i < 2 ** 63 else 0
    return months_support.sequence_get_item(cls, index)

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


def takes_keyword_dict(f):
    """Whether f is one of the month module's own callables, which are handed
    the keyword dict as it is and refuse a key that is no str. Any other
    callable gets str keys only: what it makes of others is the interpreter's
    business, and a vectorcall takes keyword names that are str by contract."""
    return f is unpickle or type(f) is type(Base.__new__) or getattr(f, "__objclass__", None) is Meta


def describe(f, args, kwargs):
    def safe(o):
        try:
            return repr(o)[:200]
        except BaseException as e:
            return "<%s with failing repr: %s>" % (type(o).__name__, type(e).__name__)
    return "%s(%s)" % (safe(f), ", ".join([safe(a) for a in args] +
                                       ["%s=%s" % (safe(k), safe(v)) for k, v in kwargs.items()]))



def fuzz(target, seeds, calls_per_seed, budget):
    """Returns the number of calls made and what record() collected."""
    global WORLD
    report = new_report()
    calls = 0
    deadline = time.monotonic() + budget
    sys.setrecursionlimit(1000)
    for seed in seeds:
        rng = random.Random(seed)
        world = WORLD = World(rng)
        world.build_values()
        callables, names, first = TARGETS[target]
        functions = callables(world)
        for i in range(calls_per_seed):
            if time.monotonic() > deadline:
                break
            world.disturb()
            f = rng.choice(functions)
            args = rand_args(world, first)
            kwargs, odd = rand_kwargs(world, names, takes_keyword_dict(f))
            if f is str and STR_KEYWORDS_BORROWED:
                kwargs = {str(k) if type(k) is MutatingKey else k: v for k, v in kwargs.items()}
            calls += 1
            world.start_call()
            try:
                if odd:
                    world.made(months_support.call_with_keywords(f, tuple(args), kwargs))
                else:
                    world.made(f(*args, **kwargs))
            except BaseException as e:
                world.in_call = False
                kind = outcome(world, e)
                if kind in ("fault", "renamed"):
                    record(kind, report, seed, i, describe(f, args, kwargs), e)
                else:
                    record(kind, report, seed, i, None, e)
            world.in_call = False
            del args, kwargs
        world.done = True
        builtins.__class__ = types.ModuleType
    return calls, report


def check_module():
    """Afterwards the module still works."""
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



# Whether the values may recurse to the recursion limit (test_fuzz finds out).
UNBOUNDED_RECURSION = True


def run(params):
    global UNBOUNDED_RECURSION
    UNBOUNDED_RECURSION = params.get("unbounded_recursion", True)
    load()
    result = fuzz(params["target"], params["seeds"], params["calls"], params["budget"])
    check_module()
    return result


def main(argv):
    fuzz_support.main(argv, run)


if __name__ == "__main__":
    main(sys.argv[1:])
