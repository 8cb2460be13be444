"""Memory-safety regressions: each case is Python code that used to free, or
to keep, an object the native code still relied on. Every case runs in a
fresh child, which must finish cleanly and report what the call returned."""
import json
import os
import re
import unittest

import support

HERE = os.path.dirname(os.path.abspath(__file__))

# Binds Base and Meta in a child, as the fallback base lives only in a cycle
# once the import is over.
PRELUDE = """
import gc, json, sys
gc.disable()
import velmor.tradingday.Enums.Months as Months
Base, = [c for c in int.__subclasses__() if c.__name__ == "__Pyx_EnumBase"]
gc.enable()
Meta, = [c for c in type.__subclasses__(type) if c.__name__ == "__Pyx_EnumMeta"]
"""

REFUSED = ("Interpreter change detected - this module can only be loaded into one interpreter "
           "per process.")


def registry_names():
    source = os.environ.get("VELMOR_SOURCE") or os.path.join(HERE, "..", "..")
    with open(os.path.join(source, "extframe", "function.hpp")) as f:
        text = f.read()
    return tuple(re.search(r'\b%s\[\]\s*=\s*"([^"]+)"' % name, text).group(1)
                 for name in ("kSharedRegistry", "kFunctionTypeName"))


REGISTRY, TYPE_NAME = registry_names()


class KeywordValuesStayOwned(unittest.TestCase):
    # The interpreter hands f(**d) the caller's own dict; the __eq__ of a
    # str-subclass key run by one keyword lookup deletes the entry of a
    # value found by an earlier one, leaving it with no other reference.
    CHILD = PRELUDE + """
def hostile(pairs, trigger, victim):
    d = {}
    class K(str):
        def __hash__(self):
            return str.__hash__(self)
        def __eq__(self, other):
            if str.__eq__(self, trigger) and keys[victim] in d:
                del d[keys[victim]]
                gc.collect()
            return str.__eq__(self, other)
    keys = {name: K(name) for name, _ in pairs}
    for name, make in pairs:
        d[keys[name]] = make()
    return d

class Sub(Base):
    pass

def big():
    return int("1" * 40)

def describe(call):
    try:
        r = call()
    except Exception as e:
        return [type(e).__name__, str(e)]
    return repr(r)

unpickle = Months.__pyx_unpickle___Pyx_EnumMeta
cases = {
    "call": lambda: Sub(**hostile([("value", big), ("name", lambda: "Foo")], "name", "value")),
    "__new__": lambda: int(Sub.__new__(Sub, **hostile([("value", big), ("name", lambda: "Bar")],
                                                        "name", "value"))),
    "metaclass __init__": lambda: Meta.__init__(
        Meta("C", (), {}),
        **hostile([("name", lambda: "C" * 30), ("parents", lambda: tuple([object])), ("dct", dict)],
                  "dct", "parents")),
    "unpickle": lambda: unpickle(**hostile([("__pyx_type", lambda: Meta),
                                            ("__pyx_checksum", lambda: int("222419149")),
                                            ("__pyx_state", lambda: None)],
                                           "__pyx_state", "__pyx_checksum")),
}
got = {name: describe(call) for name, call in cases.items()}
got["direct creation"] = describe(lambda: Meta.__new__(Meta))
print(json.dumps(got))
"""

    def test_each_entry_point(self):
        got = json.loads(support.run_ok(self, self.CHILD))
        direct = got.pop("direct creation")
        self.assertEqual(got, {
            "call": "<Sub.Foo: %s>" % ("1" * 40),
            "__new__": "1" * 40,
            "metaclass __init__": "None",
            # The checksum was read and matched: the failure is the creation's.
            "unpickle": direct,
        })


class ReduceHoldsTheType(unittest.TestCase):
    def test_class_swapped_from_the_builtins_lookup(self):
        # With the reconstruction function gone from the module, its lookup
        # falls back to the builtins module, whose hook moves the instance
        # to another metaclass and collects the first one.
        out = support.run_ok(self, PRELUDE + """
import types
class First(Meta):
    pass
class Second(Meta):
    pass
x = First("X", (), {})
builtins = sys.modules["builtins"]
class Hostile(types.ModuleType):
    def __getattr__(self, name):
        global First
        if name == "__pyx_unpickle___Pyx_EnumMeta":
            x.__class__ = Second
            First = None
            gc.collect()
            return len
        raise AttributeError(name)
real = Months.__pyx_unpickle___Pyx_EnumMeta
del Months.__pyx_unpickle___Pyx_EnumMeta
builtins.__class__ = Hostile
try:
    for attempt in range(2):
        r = Meta.__reduce__(x)
        gc.collect()
        print(r[0] is len, r[1][0].__name__, type(x).__name__)
finally:
    builtins.__class__ = types.ModuleType
    Months.__pyx_unpickle___Pyx_EnumMeta = real
""")
        self.assertEqual(out.splitlines(), ["True First Second", "True Second Second"])


class OneInterpreterPerProcess(unittest.TestCase):
    # A second subinterpreter is often given the ended first one's state at
    # the same address: it must still be refused, and so must the main one.
    CHILD = """
import _testcapi, os, sys
SUB = '''
import os
try:
    import {module} as m
    os.write(1, b"imported " + repr({check}).encode() + b"\\\\n")
except ImportError as e:
    os.write(1, b"ImportError " + str(e).encode() + b"\\\\n")
'''
for attempt in range(3):
    _testcapi.run_in_subinterp(SUB)
sys.stdout.flush()
try:
    import {module}
    print("imported in main")
except ImportError as e:
    print("ImportError", e)
"""

    def test_only_the_first_subinterpreter_imports(self):
        for module, check, shown in ((support.MONTHS, "int(m.Months.January)", "1"),
                                     (support.NUMFUNCS, "sorted(m.__pyx_capi__)",
                                      "['consecutive_int_sum', 'sign']")):
            with self.subTest(module=module):
                out = support.run_ok(self, self.CHILD.format(module=module, check=check))
                self.assertEqual(out.splitlines(),
                                 ["imported " + shown] + ["ImportError " + REFUSED] * 3)


class ForeignSharedType(unittest.TestCase):
    def test_only_the_frames_own_type_is_adopted(self):
        rows = [
            ("class Foreign:\n    __slots__ = tuple('abcdefghij')", "Foreign", "name"),
            # Same name and instance size, but made by Python code.
            ("Foreign = type(%r, (), {'__slots__': tuple('abcdefghij')})" % TYPE_NAME, "Foreign", "flags"),
        ]
        for definition, planted, what in rows:
            with self.subTest(what=what):
                out = support.run_ok(self, """
import gc, sys, types
%s
registry = types.ModuleType(%r)
setattr(registry, %r, %s)
sys.modules[%r] = registry
try:
    import velmor.tradingday.Enums.Months
except TypeError as e:
    print(e)
else:
    print("imported")
gc.collect()
del sys.modules[%r]
import velmor.tradingday.Enums.Months as Months
gc.collect()
print(Months.January)
""" % (definition, REGISTRY, TYPE_NAME, planted, REGISTRY, REGISTRY))
                self.assertEqual(out.splitlines(), [
                    "Shared type %s has the wrong %s, rebuild the module" % (TYPE_NAME, what),
                    support.int_enum_str("Months.January", 1)])


if __name__ == "__main__":
    unittest.main()
