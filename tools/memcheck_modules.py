"""Drives the native code of both modules for tools/memcheck: the imports, the
month members, the numeric capsules called through ctypes, and a class made by
the fallback metaclass with its members, renderings and pickling methods,
failures included (they add traceback entries and fill the code-object cache).

Needs the built package tree on sys.path. Exits non-zero if anything behaves
unexpectedly, so a memcheck run cannot pass on a script that stopped early.
"""
import sys

if sys.argv[1:] in (["-h"], ["--help"]):
    sys.stdout.write(__doc__)
    sys.exit(0)

import ctypes
import gc
import math
import os
import pickle
import types

# The behaviour tests' helper finds the fallback base and metaclass; it needs
# nothing else of the test harness.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from months_support import fallback_classes

months_module, Base, Meta = fallback_classes()
from velmor.tradingday.Enums.Months import Months, March
import velmor.kestin.Math.numfuncs as numfuncs


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def raises(error, call, *args):
    try:
        call(*args)
    except error:
        return
    raise AssertionError("%r did not raise %s" % (call, error.__name__))


def months():
    expect([m.value for m in Months] == list(range(1, 13)), "member values")
    expect(March is Months.March is Months(3) is Months["March"], "March lookups")
    expect(all(getattr(months_module, m.name) is m for m in Months), "member globals")
    for m in Months:
        expect(pickle.loads(pickle.dumps(m)) is m, "pickle round trip of %r" % m)
        repr(m), str(m), hash(m), m + 1
    raises(ValueError, Months, 13)


def capsules():
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = (ctypes.py_object,)
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = (ctypes.py_object, ctypes.c_char_p)
    signatures = {"sign": (ctypes.c_double,) * 2, "consecutive_int_sum": (ctypes.c_double,) * 3}
    expect(set(numfuncs.__pyx_capi__) == set(signatures), "export table")
    pointers = {}
    for name, capsule in numfuncs.__pyx_capi__.items():
        pointers[name] = ctypes.CFUNCTYPE(*signatures[name])(get_pointer(capsule, get_name(capsule)))
    sign, span_sum = pointers["sign"], pointers["consecutive_int_sum"]
    for x, want in ((-2.5, -1.0), (0.0, 0.0), (7.0, 1.0), (-1e-320, -1.0), (math.inf, 1.0)):
        expect(sign(x) == want, "sign(%r)" % x)
    sign(math.nan)
    expect(span_sum(1.0, 100.0) == 5050.0, "consecutive_int_sum(1, 100)")
    for s, e in ((5.0, 1.0), (-3.0, 3.0), (0.5, 2.5), (math.nan, 1.0)):
        span_sum(s, e)


def fallback_metaclass():
    # Native line numbers in the traceback entries: a second code path of the cache.
    sys.modules.setdefault("ext_runtime", types.ModuleType("ext_runtime")).cline_in_traceback = True
    Sample = Meta("Sample", (Base,), {})
    january = Sample(1, "January")
    february = Sample(2, "February")
    expect(Sample(1) is january and Sample["February"] is february, "member lookups")
    expect(list(Sample) == [january, february], "iteration")
    expect(repr(january) == "<Sample.January: 1>" and str(february) == "Sample.February", "renderings")
    Sample(3, "January")  # a reused name replaces the member
    for value in (5, "x", (5,)):
        raises(ValueError, Sample, value)
    raises(TypeError, Sample, 6, b"June")
    raises(KeyError, lambda: Sample["March"])
    nameless = int.__new__(Sample, 7)
    raises(AttributeError, repr, nameless)
    raises(AttributeError, str, nameless)

    unpickle = months_module.__pyx_unpickle___Pyx_EnumMeta
    f, args, state = Meta.__reduce__(Sample)
    expect(f is unpickle and args[0] is Meta, "reduced form")
    Plain = Meta("Plain", (), {"x": 1})
    raises(AttributeError, Meta.__setstate__, Plain, ({"y": 2},))  # a class's dict is read-only
    state_dict = {"a": 1}
    Derived = type("DictMeta", (Meta,), {"__dict__": property(lambda self: state_dict)})("Derived", (), {})
    expect(Meta.__setstate__(Derived, ({"b": 2},)) is None and state_dict == {"a": 1, "b": 2}, "merged state")
    expect(Meta.__reduce__(Derived)[2] == (state_dict,), "reduced state")
    for bad in (None, [], {}):
        raises(TypeError, Meta.__setstate__, Plain, bad)
    raises(pickle.PickleError, unpickle, Meta, 0, None)
    raises(TypeError, unpickle, Meta, args[1], state)  # the creation itself refuses
    raises(TypeError, unpickle, Meta, 0)
    # Repeat failures: the second time each entry comes from the cache.
    for _ in range(2):
        raises(ValueError, Sample, 99)
        raises(pickle.PickleError, unpickle, Meta, 1, None)
    del Sample, Plain, Derived, january, february, nameless
    gc.collect()


months()
capsules()
fallback_metaclass()
print("memcheck_modules: done")
