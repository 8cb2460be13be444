"""The child processes of the leak checks in test_leaks.py, each a fresh
interpreter:

    python leaks_child.py KIND 'JSON parameters'

KIND call runs one case of the call table (setup, expr, expected exception
name or None, count, warmup); months_import and numfuncs_import (fail, count,
warmup) the import loops; create_and_exec (module, count, warmup) the
create and exec phases run again on an imported module. The last line of the output is the JSON result."""
import gc
import json
import sys
import tracemalloc

sys.dont_write_bytecode = True


def growth(once, count, warmup):
    """The traced size that count calls of once() leave behind, after warmup
    calls have put every cache and static in place."""
    for _ in range(warmup):
        once()
    gc.collect()
    before = tracemalloc.get_traced_memory()[0]
    for _ in range(count):
        once()
    gc.collect()
    return tracemalloc.get_traced_memory()[0] - before


def call_objects():
    """The objects the call cases use, by name. Months is imported with the
    collector held off, so the fallback base is still there to be found."""
    import collections, importlib
    from pickle import PickleError
    from months_support import CHECKSUM, MONTH_NAMES as NAMES, fallback_classes
    from months_support import call_with_keywords as call, sequence_get_item as seq_item
    Months, Base, Meta = fallback_classes()
    unpickle = Months.__pyx_unpickle___Pyx_EnumMeta
    Sample = Meta("Sample", (Base,), {})
    for value, name in enumerate(NAMES, 1):
        Sample(value, name)
    member = Sample.March
    nameless = int.__new__(Sample, 5)
    Other = Meta("Other", (Base,), {})
    Bare = Meta("Bare", (), {})
    del Bare.__members__
    Plain = Meta("Plain", (Base,), {})
    Plain.__members__ = 5
    Seq = Meta("Seq", (Base,), {})
    Seq.__members__ = collections.deque(range(3))

    class Refusing(Meta):
        def __setattr__(cls, name, value):
            raise AttributeError(name)

    def dict_meta(getter):
        return Meta("DictMeta", (Meta,), {"__dict__": property(getter)})

    def refuse(cls):
        raise LookupError("refused")

    def missing(cls):
        raise AttributeError("__dict__")

    Dictless = dict_meta(lambda cls: None)("Dictless", (), {})
    Missing = dict_meta(missing)("Missing", (), {})
    Refused = dict_meta(refuse)("Refused", (), {})
    _own = {}
    WithDict = dict_meta(lambda cls: _own)("WithDict", (), {})

    class Text(str):
        pass

    class RaisingEq:
        def __eq__(self, other):
            raise LookupError("eq")

    class RaisingBool:
        def __bool__(self):
            raise LookupError("bool")

    class RaisingBoolEq:
        def __eq__(self, other):
            return RaisingBool()

    class IntReturnsStr:
        def __int__(self):
            return "x"
    return dict(locals())


# A case's expression goes into a function of its own, so that a call runs
# the expression's bytecode alone and nothing of the harness.
CASE_FUNCTIONS = """
def first():
    try:
        %(expr)s
    except %(expected)s as e:
        return type(e).__name__
    return None

def once():
    try:
        %(expr)s
    except %(expected)s:
        pass
"""


def call(p):
    ns = call_objects()
    exec(p["setup"], ns)
    expr = p["expr"].replace("\n", "\n" + " " * 8)
    exec(CASE_FUNCTIONS % {"expr": expr, "expected": p["expected"] or "()"}, ns)
    outcome = ns["first"]()
    return {"outcome": outcome, "growth": growth(ns["once"], p["count"], p["warmup"])}


def months_import(p):
    """Failed imports of the month module: a package-local enum that raises
    while it loads; then the same process imports it for real, again and
    again."""
    import importlib, os
    import support
    standin = os.path.join(support.PKG, "velmor", "tradingday", "Enums", "enum.py")
    with open(standin, "w") as f:
        f.write("1 / 0\n")
    importlib.invalidate_caches()

    def fail_once():
        try:
            importlib.import_module(support.MONTHS)
        except ZeroDivisionError:
            pass
        else:
            raise AssertionError("the stand-in did not fail the import")

    def import_once():
        sys.modules.pop(support.MONTHS, None)
        importlib.import_module(support.MONTHS)

    out = {"failed": growth(fail_once, p["count"], p.get("failed_warmup", p["warmup"]))}
    out["left"] = support.MONTHS in sys.modules
    os.remove(standin)
    importlib.invalidate_caches()
    out["imported"] = growth(import_once, p["count"], p["warmup"])
    out["members"] = len(sys.modules[support.MONTHS].Months)
    return out


def numfuncs_import(p):
    """The numeric module's imports; under a later interpreter with the
    warning an error, the version check fails each import before the module
    is recorded."""
    import importlib, warnings
    N = "velmor.kestin.Math.numfuncs"
    out = {}

    def fail_once():
        try:
            importlib.import_module(N)
        except RuntimeWarning:
            pass
        else:
            raise AssertionError("the version check did not fail the import")

    def import_once():
        sys.modules.pop(N, None)
        importlib.import_module(N)

    if p["fail"]:
        warnings.simplefilter("error", RuntimeWarning)
        out["failed"] = growth(fail_once, p["count"], p.get("failed_warmup", p["warmup"]))
        out["left"] = N in sys.modules
        warnings.resetwarnings()
        warnings.simplefilter("ignore", RuntimeWarning)
    out["imported"] = growth(import_once, p["count"], p["warmup"])
    out["exports"] = sorted(sys.modules[N].__pyx_capi__)
    return out


def blocks(once, count, warmup):
    """The number of blocks (whatever their size: the traced size misses
    empty ones) that count calls of once() leave allocated, after warmup."""
    for _ in range(warmup):
        once()
    gc.collect()
    before = len(tracemalloc.take_snapshot().traces)
    for _ in range(count):
        once()
    gc.collect()
    return len(tracemalloc.take_snapshot().traces) - before


def create_and_exec(p):
    """module_from_spec + exec_module of an imported module, again and again:
    the create step hands back the live module, and the exec runs on it."""
    import importlib, importlib.util
    module = importlib.import_module(p["module"])
    spec = importlib.util.find_spec(p["module"])

    def once():
        m = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(m)
        if m is not module:
            raise AssertionError("the create step made a new module")

    return {"blocks": blocks(once, p["count"], p["warmup"])}


KINDS = {"call": call, "months_import": months_import, "numfuncs_import": numfuncs_import,
         "create_and_exec": create_and_exec}


def main(kind, params):
    tracemalloc.start()
    print(json.dumps(KINDS[kind](json.loads(params))))


if __name__ == "__main__":
    main(*sys.argv[1:])
