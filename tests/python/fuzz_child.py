"""The child process of test_fuzz: seeded random calls to one of the month
module's interpreter-visible functions, then checks that the module still
works. Run as

    python fuzz_child.py '{"target": "__new__", "seeds": [1, 7], "calls": 20000, "budget": 20}'

It prints one JSON line (calls made, the calls that raised SystemError, the
calls whose planted interrupt came out renamed, the interrupts that came out
as themselves) and then "done"; any other end is a fault. The same seeds make
the same calls. The target "import" fuzzes the imports instead: both modules
and a native consumer of the numeric module, with the lookups and comparisons
of the module table, the shared-type registry, the builtins module and the
consumer's table hooked."""
import builtins, collections, gc, importlib, json, math, operator, os, pickle, random, re, sys, time, types

import months_support

# Bound by load(), which must be the month module's first import.
Months = Base = Meta = unpickle = None
WORLD = None  # the world of the running seed, for the hostile keys and modules


def load():
    global Months, Base, Meta, unpickle
    Months, Base, Meta = months_support.fallback_classes()
    unpickle = Months.__pyx_unpickle___Pyx_EnumMeta


GLOBAL = "__pyx_unpickle___Pyx_EnumMeta"
CHECKSUM = 222419149
NAMES = months_support.MONTH_NAMES


class Boom(Exception):
    pass


# --- planted interrupts ----------------------------------------------------

# What a user's Ctrl-C or sys.exit() raises, here from inside the lookups and
# comparisons the native code makes. Each one is marked, so that the harness
# can tell it, and only it, from anything the native code or the interpreter
# raised in its place.
INTERRUPTS = (KeyboardInterrupt, SystemExit)


class Planter:
    """Raises marked interrupts from hooks, during a call only, and remembers
    what the last hook did."""
    def __init__(self, rng):
        self.rng = rng
        self.in_call = False
        self.last = None       # the planted interrupt the last hook raised, or None
        self.builtins = {}     # name -> what the hostile builtins did on its last lookup
        self.planted = 0

    def start_call(self):
        self.in_call, self.last, self.builtins = True, None, {}

    def interrupt(self):
        e = self.rng.choice(INTERRUPTS)("planted")
        e.fuzz_planted = True
        self.last = e
        self.planted += 1
        return e

    def hook(self, rate):
        """Raises a planted interrupt with the given chance during a call."""
        if self.in_call and self.rng.random() < rate:
            raise self.interrupt()
        self.last = None

    def renamed(self, e):
        """Whether e, the call's exception, stands for a planted interrupt:
        one chained to it, or a NameError for a builtin whose last lookup in
        the call was interrupted."""
        link, seen = e, set()
        while link is not None and id(link) not in seen:
            seen.add(id(link))
            if link is not e and getattr(link, "fuzz_planted", False):
                return True
            link = link.__cause__ or link.__context__
        found = re.match(r"name '(.*)' is not defined$", str(e)) if isinstance(e, NameError) else None
        return bool(found and self.builtins.get(found.group(1)) == "interrupt")


def outcome(planter, e):
    """How a call's exception counts: "interrupt" (a planted one, as itself),
    "renamed", "fault" (SystemError) or None."""
    if getattr(e, "fuzz_planted", False):
        return "interrupt"
    if isinstance(e, INTERRUPTS):
        raise e  # a real one
    if isinstance(e, SystemError):
        return "fault"
    return "renamed" if planter.renamed(e) else None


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


def record(kind, report, seed, i, what, e):
    if kind == "interrupt":
        report["interrupts"] += 1
    elif kind is not None:
        report[kind + "s"].append({"seed": seed, "call": i, "what": what,
                                   "error": "%s: %s" % (type(e).__name__, e)})


def fuzz(target, seeds, calls_per_seed, budget):
    """Returns the number of calls made and what record() collected."""
    global WORLD
    report = {"faults": [], "renameds": [], "interrupts": 0}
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


# --- imports -----------------------------------------------------------------

NUMFUNCS = "velmor.kestin.Math.numfuncs"
REGISTRY = "_extframe_shared_1"
CONSUMER = "numfuncs_consumer"
# Names the imports look up in the module table.
LOOKED_UP = [months_support.MONTHS, NUMFUNCS, REGISTRY, CONSUMER, "velmor", "velmor.tradingday",
             "velmor.tradingday.Enums", "velmor.kestin", "velmor.kestin.Math", "collections", "enum",
             "builtins", "ext_runtime"]


class CollidingKey(str):
    """A module-table key with the hash of a name the imports look up."""
    def __new__(cls, planter, rate, target):
        key = str.__new__(cls, "fuzz twin of " + target)
        key.planter, key.rate, key.target_hash = planter, rate, hash(target)
        return key
    def __hash__(self):
        return self.target_hash
    def __eq__(self, other):
        self.planter.hook(self.rate)
        return str.__eq__(self, other)


def hooked_module_class(planter, rate):
    class Hooked(types.ModuleType):
        def __getattribute__(self, name):
            planter.hook(rate)
            return types.ModuleType.__getattribute__(self, name)
    return Hooked


class HookedTable(dict):
    """The consumer's table, hooked at its subscript; now and then the entry
    is missing."""
    def __init__(self, planter, rate, real):
        dict.__init__(self, real)
        self.planter, self.rate = planter, rate
    def __getitem__(self, key):
        self.planter.hook(self.rate)
        if self.planter.rng.random() < 0.1:
            raise KeyError(key)
        return dict.__getitem__(self, key)


def consumer_folder():
    build = os.environ.get("VELMOR_BUILD")
    folder = build and os.path.join(build, "examples")
    return folder if folder and os.path.isdir(folder) else None


class ImportWorld(Planter):
    """A hostile module table, registry and builtins module for one import
    attempt, undone afterwards."""
    def __init__(self, rng):
        Planter.__init__(self, rng)
        self.undo = []

    def arm(self, numfuncs):
        rng, rate = self.rng, self.rng.choice((0.02, 0.1, 0.3))
        modules = sys.modules
        for _ in range(rng.randrange(3)):
            key = CollidingKey(self, rate, rng.choice(LOOKED_UP))
            modules[key] = types.ModuleType("twin")
            self.undo.append(lambda key=key: modules.pop(key, None))
        if rng.random() < 0.3:
            # The month module registers its type in the registry once it
            # gets past the lookup; the registry stays, with its class undone.
            registry = modules.get(REGISTRY)
            if registry is None:
                registry = modules[REGISTRY] = types.ModuleType(REGISTRY)
            registry.__class__ = hooked_module_class(self, rate)
            self.undo.append(lambda: setattr(registry, "__class__", types.ModuleType))
        if rng.random() < 0.2:
            builtins.__class__ = hooked_module_class(self, rate)
            self.undo.append(lambda: setattr(builtins, "__class__", types.ModuleType))
        if numfuncs is not None and rng.random() < 0.5:
            real_capi = numfuncs.__pyx_capi__
            stand_in = hooked_module_class(self, rate)(NUMFUNCS)
            r = rng.random()
            if r < 0.4:
                capi = HookedTable(self, rate, real_capi)
            elif r < 0.7:
                capi = dict(real_capi)
                capi[CollidingKey(self, rate, rng.choice(list(real_capi)))] = None
            else:
                capi = real_capi
            types.ModuleType.__setattr__(stand_in, "__pyx_capi__", capi)
            modules[NUMFUNCS] = stand_in
            self.undo.append(lambda: modules.__setitem__(NUMFUNCS, numfuncs))

    def disarm(self):
        self.in_call = False
        while self.undo:
            self.undo.pop()()


def fuzz_imports(seeds, attempts_per_seed, budget):
    """Imports the month module and the numeric module until each succeeds,
    and the consumer again and again, under a hostile world each time.
    Returns the number of attempts and what record() collected."""
    folder = consumer_folder()
    report = {"faults": [], "renameds": [], "interrupts": 0, "consumer": bool(folder)}
    attempts = 0
    deadline = time.monotonic() + budget
    if folder:
        sys.path.insert(0, folder)
    done = {}
    for seed in seeds:
        world = ImportWorld(random.Random(seed))
        for i in range(attempts_per_seed):
            if time.monotonic() > deadline:
                break
            if months_support.MONTHS not in done:
                name = months_support.MONTHS
            elif NUMFUNCS not in done:
                name = NUMFUNCS
            elif folder:
                name = CONSUMER
                sys.modules.pop(CONSUMER, None)
            else:
                break
            world.arm(done.get(NUMFUNCS))
            attempts += 1
            world.start_call()
            try:
                module = importlib.import_module(name)
            except BaseException as e:
                world.disarm()
                record(outcome(world, e), report, seed, i, name, e)
            else:
                world.disarm()
                done.setdefault(name, module)
    check_imports(done, folder)
    return attempts, report


def check_imports(done, folder):
    """Afterwards both modules and the consumer work, and there is one month module."""
    Months = done[months_support.MONTHS]
    gc.collect()
    assert [m.name for m in Months.Months] == NAMES
    assert Months.Months(3) is Months.March
    assert pickle.loads(pickle.dumps(Months.March)) is Months.March
    modules = [m for m in gc.get_objects() if isinstance(m, types.ModuleType)
               and vars(m).get("__name__") == months_support.MONTHS]
    assert modules == [Months], modules
    assert list(done[NUMFUNCS].__pyx_capi__) == ["sign", "consecutive_int_sum"]
    if folder:
        sys.modules.pop(CONSUMER, None)
        consumer = importlib.import_module(CONSUMER)
        assert (consumer.sign(-2.0), consumer.consecutive_int_sum(1, 10)) == (-1.0, 55.0)


# Whether the values may recurse to the recursion limit (test_fuzz finds out).
UNBOUNDED_RECURSION = True


def main(argv):
    global UNBOUNDED_RECURSION
    params = json.loads(argv[0])
    UNBOUNDED_RECURSION = params.get("unbounded_recursion", True)
    # The hostile collections are about what the fuzzing makes and our
    # modules' objects: the interpreter's start and the standard library are
    # set aside (from 3.7), so that each collection does not walk them anew.
    if hasattr(gc, "freeze"):
        gc.freeze()
    if params["target"] == "import":
        calls, report = fuzz_imports(params["seeds"], params["calls"], params["budget"])
    else:
        load()
        calls, report = fuzz(params["target"], params["seeds"], params["calls"], params["budget"])
        check_module()
    faults, renamed = report["faults"], report["renameds"]
    print(json.dumps({"calls": calls, "faults": faults[:10], "fault_count": len(faults),
                      "renamed": renamed[:10], "renamed_count": len(renamed),
                      "interrupts": report["interrupts"], "consumer": report.get("consumer")}))
    print("done")


if __name__ == "__main__":
    main(sys.argv[1:])
