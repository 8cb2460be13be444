"""Memory-safety regressions: each case is Python code that used to free, or
to keep, an object the native code still relied on. Every case runs in a
fresh child, which must finish cleanly and report what the call returned."""
import json
import sys
import textwrap
import unittest

import facts
import support
from months_sites import REDUCE

# Binds Months, Base and Meta in a child: the month module's first import there.
PRELUDE = """
import gc, json, sys
from months_support import CHECKSUM, fallback_classes
Months, Base, Meta = fallback_classes()
"""

REFUSED = ("Interpreter change detected - this module can only be loaded into one interpreter "
           "per process.")


REGISTRY, TYPE_NAME = (facts.of_module(support.MONTHS).name(key)
                       for key in ("shared_registry", "function_type"))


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
                                            ("__pyx_checksum", lambda: int(str(CHECKSUM))),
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


class BuiltinsLookupFailures(unittest.TestCase):
    # With the reconstruction function gone from the module, __reduce__ looks
    # its name up in the builtins module, whose class hooks that lookup. Only
    # "not found" is the NameError; whatever else the hook raises comes out
    # as the very object, with the method's own entry.
    CHILD = PRELUDE + """
import builtins, types
planted = []
class Hostile(types.ModuleType):
    def %s(self, name):
        if name == "__pyx_unpickle___Pyx_EnumMeta":
            planted.append(%s)
            raise planted[-1]
        return types.ModuleType.__getattribute__(self, name)
x = Meta("X", (), {})
del Months.__pyx_unpickle___Pyx_EnumMeta
builtins.__class__ = Hostile
try:
    Meta.__reduce__(x)
    got = "returned"
except BaseException as e:
    builtins.__class__ = types.ModuleType
    got = {"type": type(e).__name__, "itself": bool(planted) and e is planted[-1], "text": str(e),
           "entries": support.own_entries(e)}
print(json.dumps(got))
"""
    NOT_DEFINED = "name '__pyx_unpickle___Pyx_EnumMeta' is not defined"

    def test_only_not_found_becomes_name_error(self):
        halt = "type('Halt', (BaseException,), {})()"
        missing = "type('Missing', (AttributeError,), {})()"
        rows = [
            # (hook, what it raises, type that comes out, the very object)
            ("__getattr__", "KeyboardInterrupt()", "KeyboardInterrupt", True),
            ("__getattr__", "SystemExit(2)", "SystemExit", True),
            ("__getattr__", "MemoryError()", "MemoryError", True),
            ("__getattr__", "RecursionError()", "RecursionError", True),
            ("__getattr__", halt, "Halt", True),
            ("__getattr__", "LookupError('other')", "LookupError", True),
            ("__getattr__", "AttributeError(name)", "NameError", False),
            ("__getattr__", missing, "NameError", False),
            ("__getattribute__", "KeyboardInterrupt()", "KeyboardInterrupt", True),
            ("__getattribute__", "AttributeError(name)", "NameError", False),
        ]
        for hook, raised, kind, itself in rows:
            with self.subTest(hook=hook, raised=raised):
                got = json.loads(support.run_ok(self, "import support\n" + self.CHILD % (hook, raised))
                                 .splitlines()[-1])
                self.assertEqual((got["type"], got["itself"]), (kind, itself))
                if kind == "NameError":
                    self.assertEqual(got["text"], self.NOT_DEFINED)
                self.assertEqual(got["entries"], [[REDUCE, 13]])


class ReentrantFirstExec(unittest.TestCase):
    # Python code that runs inside the month module's exec phase before it
    # has recorded its module tries to initialise the module once more: the
    # nested exec is refused, the outer one completes, and the process ends
    # with one module, one Months class and working pickles.
    CHILD = """
import capi, gc, importlib, json, pickle, sys, types
N = "velmor.tradingday.Enums.Months"
REGISTRY = %r
nested = []

def again():
    if nested:
        return
    nested.append(None)
    try:
        nest()
        nested[0] = "initialised"
    except BaseException as e:
        nested[0] = [type(e).__name__, str(e)]

def import_afresh():
    sys.modules.pop(N, None)
    importlib.import_module(N)

def exec_half_built():
    # Straight through the definition: the loader's exec_module skips a
    # module whose exec has started.
    m = sys.modules[N]
    capi.exec_def(m, capi.init_def(m.__file__, "PyInit_Months"))

class Registry(types.ModuleType):
    def __getattr__(self, name):
        again()
        raise AttributeError(name)

class Key(str):
    # Shares the registry's hash, so the registry's lookup in the module
    # table compares with it.
    def __hash__(self):
        return hash(REGISTRY)
    def __eq__(self, other):
        again()
        return str.__eq__(self, other)

%s
outer = importlib.import_module(N)
gc.collect()
found = [o for o in gc.get_objects() if isinstance(o, (type, types.ModuleType))]
modules = [o for o in found if isinstance(o, types.ModuleType) and vars(o).get("__name__") == N]
classes = [o for o in found if isinstance(o, type) and o.__name__ == "Months"]
pickled = pickle.loads(pickle.dumps(outer.March)) is outer.March
del sys.modules[N]
print(json.dumps({"nested": nested and nested[0], "modules": [m is outer for m in modules],
                  "classes": [c is outer.Months for c in classes], "pickled": pickled,
                  "again": importlib.import_module(N) is outer}))
"""
    CASES = {
        "registry lookup imports afresh": "sys.modules[REGISTRY] = Registry(REGISTRY)\nnest = import_afresh",
        "registry lookup runs the half-built module's exec":
            "sys.modules[REGISTRY] = Registry(REGISTRY)\nnest = exec_half_built",
        "module table key imports afresh":
            "sys.modules[Key('twin')] = types.ModuleType('twin')\nnest = import_afresh",
    }
    REFUSED = ["ImportError", "Module 'Months' is already being initialised. Re-entrant initialisation is not "
               "supported."]

    def test_nested_exec_is_refused(self):
        for case, plant in self.CASES.items():
            with self.subTest(case=case):
                got = json.loads(support.run_ok(self, self.CHILD % (REGISTRY, plant)).splitlines()[-1])
                self.assertEqual(got, {"nested": self.REFUSED, "modules": [True], "classes": [True],
                                       "pickled": True, "again": True})


def register_entry(module):
    """The function name of a module's traceback entry for a failure of its
    module-table step, with the native-line suffix on."""
    native = {support.MONTHS: "velmor/tradingday/Enums/Months.cpp",
              support.NUMFUNCS: "velmor/kestin/Math/numfuncs.cpp"}[module]
    line = facts.of_module(module).in_file(native).step("register_module()")
    return "init %s (%s:%d)" % (module, native, line)


class ModuleTableLookupFailures(unittest.TestCase):
    # A module-table key with the module name's hash whose __eq__ raises
    # once, while the module's exec slot runs: the exec phase's lookup of its
    # entry compares with it. What it raised is what the import raises, the
    # very object, with the module's entry at the table step; nothing is
    # printed, and the next import works.
    CHILD = """
import _imp, importlib, json, sys, types
import support
N = %r
RAISED = %s
sys.modules.setdefault("ext_runtime", types.ModuleType("ext_runtime")).cline_in_traceback = True
planted = []
class Key(str):
    def __hash__(self):
        return hash(N)
    def __eq__(self, other):
        caller = sys._getframe(1)
        if not planted and caller.f_code.co_name == "_call_with_frames_removed" \
                and caller.f_locals.get("f") is _imp.exec_dynamic:
            planted.append(RAISED)
            raise planted[-1]
        return str.__eq__(self, other)
key = Key("twin")
sys.modules[key] = None
try:
    importlib.import_module(N)
    got = ["imported"]
except BaseException as e:
    got = [type(e).__name__, e is planted[-1],
           [name for name, file, line, _ in support.tb_entries(e) if name.startswith("init ")]]
got.append(N in sys.modules)
del sys.modules[key]
again = importlib.import_module(N)
got.append(sorted(vars(again).get("__pyx_capi__") or vars(again).get("Months").__members__)[:2])
print(json.dumps(got))
"""

    def test_what_the_lookup_raised_fails_the_import(self):
        raised = ["KeyboardInterrupt()", "SystemExit(2)", "MemoryError()", "LookupError('refused')"]
        for module, names in ((support.MONTHS, ["April", "August"]),
                              (support.NUMFUNCS, ["consecutive_int_sum", "sign"])):
            for exc in raised:
                with self.subTest(module=module, raised=exc):
                    proc = support.run(self.CHILD % (module, exc))
                    self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                    self.assertEqual(json.loads(proc.stdout.splitlines()[-1]), [
                        exc.split("(")[0], True, [register_entry(module)], False, names])


class FailedExecLeavesNoModule(unittest.TestCase):
    # module_from_spec + exec_module, with no table entry before: the exec
    # phase makes the entry, and a later step fails. Only the entry the exec
    # phase made leaves with the failed module; the next plain import starts
    # afresh and completes.
    CHILD = """
import importlib, importlib.util, json, sys, types
import support
N = %r
spec = importlib.util.find_spec(N)
m = importlib.util.module_from_spec(spec)
theirs = types.ModuleType("theirs")
%s
try:
    spec.loader.exec_module(m)
    got = ["executed"]
except BaseException as e:
    c = e.__context__
    got = [type(e).__name__, str(e), c and [type(c).__name__, str(c)]]
entry = sys.modules.get(N)
got.append("failed module" if entry is m else "theirs" if entry is theirs else repr(entry))
sys.meta_path[:] = [f for f in sys.meta_path if type(f).__name__ != "Hook"]
for name in ("enum", N):
    sys.modules.pop(name, None)
again = importlib.import_module(N)
got.append(again is not m)
got.append(sorted(vars(again).get("__pyx_capi__") or vars(again).get("Months").__members__)[:2])
print(json.dumps(got))
"""
    # Code of the child that runs while the Months exec imports enum, after
    # the module-table step: a finder asked for the package-relative enum.
    MONTHS_HOOK = """
class Hook:
    def find_spec(self, name, path=None, target=None):
        if name == "velmor.tradingday.Enums.enum":
            %s
        return None
sys.meta_path.insert(0, Hook())
sys.modules["enum"] = None
"""
    # The same for the numeric module: its export step looks __pyx_capi__ up
    # through the module's class.
    NUMFUNCS_HOOK = """
class Hooked(types.ModuleType):
    def __getattr__(self, name):
        %s
        raise LookupError("refused")
m.__class__ = Hooked
"""
    HALTED = "import of enum halted; None in sys.modules"

    def test_only_the_entry_the_exec_made_is_taken_out(self):
        # A key of the module name's hash, planted before the exec so that
        # the lookups of the name compare with it first, armed once the
        # module-table step is over.
        interrupt = """
            class Key(str):
                armed = False
                def __hash__(self):
                    return hash(N)
                def __eq__(self, other):
                    if Key.armed:
                        Key.armed = False
                        raise KeyboardInterrupt("clean-up")
                    return str.__eq__(self, other)
            sys.modules[Key("twin")] = None
            """
        interrupt = textwrap.dedent(interrupt) + self.MONTHS_HOOK % "Key.armed = True"
        months_ok = ["April", "August"]
        numfuncs_ok = ["consecutive_int_sum", "sign"]
        rows = [
            ("Months: enum is None", support.MONTHS, 'sys.modules["enum"] = None',
             ["ModuleNotFoundError", self.HALTED, None, "None"], months_ok),
            ("Months: an entry there before stays", support.MONTHS,
             'sys.modules["enum"] = None\nsys.modules[N] = theirs',
             ["ModuleNotFoundError", self.HALTED, None, "theirs"], months_ok),
            ("Months: an entry made since stays", support.MONTHS,
             self.MONTHS_HOOK % "sys.modules[N] = theirs",
             ["ModuleNotFoundError", self.HALTED, None, "theirs"], months_ok),
            ("Months: the clean-up raises", support.MONTHS, interrupt,
             ["KeyboardInterrupt", "clean-up", ["ModuleNotFoundError", self.HALTED], "failed module"],
             months_ok),
            ("numfuncs: __pyx_capi__ not a dict", support.NUMFUNCS, "m.__pyx_capi__ = 5",
             ["TypeError", support.NUMFUNCS + ".__pyx_capi__ is 'int', not a dict", None, "None"],
             numfuncs_ok),
            ("numfuncs: an entry made since stays", support.NUMFUNCS,
             self.NUMFUNCS_HOOK % "sys.modules[N] = theirs",
             ["LookupError", "refused", None, "theirs"], numfuncs_ok),
        ]
        for case, module, plant, outcome, names in rows:
            with self.subTest(case=case):
                out = support.run_ok(self, self.CHILD % (module, textwrap.dedent(plant)))
                self.assertEqual(json.loads(out.splitlines()[-1]), outcome + [True, names])


@support.needs(support.importable("_testcapi"), "its C API test module (_testcapi)")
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


class RegistryLookupFailures(unittest.TestCase):
    # The registry's lookup of the shared type misses on the first import;
    # only that miss may be taken for absence. The hook is the registry's
    # class's __getattr__, or a module-level __getattr__ (which 3.6 does not
    # consult).
    CHILD = """
import json, sys, types
planted = []
def hook(name):
    planted.append(%s)
    raise planted[-1]
registry = types.ModuleType(%r)
%s
sys.modules[registry.__name__] = registry
try:
    import velmor.tradingday.Enums.Months
    got = ["imported", %r in vars(registry)]
except BaseException as e:
    got = [type(e).__name__, e is planted[-1]]
registry.__class__ = types.ModuleType
vars(registry).pop("__getattr__", None)
sys.modules.pop("velmor.tradingday.Enums.Months", None)
import velmor.tradingday.Enums.Months as Months
print(json.dumps(got + [int(Months.Months.March), bool(planted)]))
"""
    CLASS_HOOK = ("class Hooked(types.ModuleType):\n    def __getattr__(self, name):\n        hook(name)\n"
                  "registry.__class__ = Hooked")
    MODULE_HOOK = "registry.__getattr__ = hook"

    def test_only_absence_registers_the_type(self):
        module_hooks = sys.version_info >= (3, 7)
        rows = [
            (self.CLASS_HOOK, "KeyboardInterrupt()", ["KeyboardInterrupt", True, 3, True]),
            (self.CLASS_HOOK, "SystemExit(2)", ["SystemExit", True, 3, True]),
            (self.CLASS_HOOK, "AttributeError(name)", ["imported", True, 3, True]),
            (self.CLASS_HOOK, "type('Missing', (AttributeError,), {})()", ["imported", True, 3, True]),
            (self.MODULE_HOOK, "KeyboardInterrupt()",
             ["KeyboardInterrupt", True, 3, True] if module_hooks else ["imported", True, 3, False]),
            (self.MODULE_HOOK, "AttributeError(name)", ["imported", True, 3, module_hooks]),
        ]
        for plant, raised, expected in rows:
            with self.subTest(plant=plant, raised=raised):
                out = support.run_ok(self, self.CHILD % (raised, REGISTRY, plant, TYPE_NAME))
                self.assertEqual(json.loads(out.splitlines()[-1]), expected)


def slots_of_the_shared_size(testcase):
    """The number of __slots__ that gives a class made by Python code the
    instance size of the frame's shared type, or None where none does (on
    PyPy a Python class's C view has a size of its own)."""
    out = support.run_ok(testcase, """
import capi, sys
import velmor.tradingday.Enums.Months
size = capi.type_basicsize(getattr(sys.modules[%r], %r))
print([n for n in range(40) if capi.type_basicsize(type("S", (), {"__slots__": tuple("s%%d" %% i for i in range(n))})) == size][:1])
""" % (REGISTRY, TYPE_NAME))
    found = json.loads(out.splitlines()[-1])
    return found[0] if found else None


class ForeignSharedType(unittest.TestCase):
    def test_only_the_frames_own_type_is_adopted(self):
        slots = slots_of_the_shared_size(self)
        rows = [
            ("class Foreign:\n    __slots__ = tuple('abcdefghij')", "Foreign", "name"),
            # Same name and instance size, but made by Python code.
            ("Foreign = type(%r, (), {'__slots__': tuple('s%%d' %% i for i in range(%s))})"
             % (TYPE_NAME, slots), "Foreign", "flags"),
        ]
        for definition, planted, what in rows:
            with self.subTest(what=what):
                if what == "flags" and slots is None:
                    self.skipTest("no class made by Python code has the shared type's size here")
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
