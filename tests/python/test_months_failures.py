"""The month module's imports of collections and enum under package-local
stand-ins: which module wins, and where each failure of the body is reported.
Every case runs in a fresh process on a temporary copy of the package tree."""
import json
import os
import shutil
import textwrap
import types
import unittest

import support
from months_sites import CLASS_LINE, GLOBALS_LINE, INT_ENUM_LINE, ORDERED_DICT_LINE, PUBLISH_LINES
from months_support import MONTH_NAMES as NAMES

INIT = "init velmor.tradingday.Enums.Months"
ENUMS = "velmor.tradingday.Enums"

# Every stand-in first keeps the namespace of the module being imported, so a
# child can still compare it after a failed import has dropped the module.
PRELUDE = 'import sys\nsys.months_ns = vars(sys.modules["%s"])\n' % support.MONTHS

CHILD = """\
import importlib, importlib.util, json, os, sys, types
sys.dont_write_bytecode = True
import support
# The copy must be the only package tree on the path, or the namespace
# packages would merge it with the built one.
assert importlib.util.find_spec(support.MONTHS).origin.startswith(support.PKG)
NAMES = %r
INIT = %r
STANDIN_ENUM = %r
"""


def run_in_copy(testcase, standins, code):
    """Run CHILD + code in a fresh process on a package copy holding the
    stand-ins (file name -> source) beside the Months library; returns the
    child's last output line decoded as JSON, and the stand-in folder."""
    root = support.package_copy()
    try:
        folder = os.path.join(root, *ENUMS.split("."))
        for name, source in standins.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(PRELUDE + textwrap.dedent(source))
        out = support.run_ok(testcase, CHILD % (NAMES, INIT, ENUMS + ".enum") + textwrap.dedent(code),
                             path=root, env={"VELMOR_PKG": root})
        return json.loads(out.splitlines()[-1]), folder
    finally:
        shutil.rmtree(root)


REPORT_FAILURE = """
try:
    importlib.import_module(support.MONTHS)
except Exception as exc:
    entries = support.tb_entries(exc)
    at = max(i for i, e in enumerate(entries) if e[0] == INIT)
    name, file, line, frame_globals = entries[at]
    print(json.dumps({
        "type": type(exc).__name__, "args": list(exc.args), "entry": [name, file, line],
        "namespace_globals": frame_globals is sys.months_ns,
        "after": sorted({e[1] for e in entries[at + 1:] if not e[1].startswith("<frozen")}),
        "published": [n for n in NAMES if n in sys.months_ns],
        "retained": support.MONTHS in sys.modules}))
else:
    print(json.dumps(None))
"""

# A stand-in enum that gives the module being imported a class of its own,
# _Listing, for the source it is completed with.
def listing(source):
    return textwrap.dedent("""
        from enum import IntEnum
        import types
        class _Listing(types.ModuleType):
            pass
        sys.modules["%s"].__class__ = _Listing
        """ % support.MONTHS) + textwrap.dedent(source)

# (case, stand-in file, source, exception type, args, line, raised in the stand-in)
# The interpreter's own message for the stand-in's namespace lacking a member.
try:
    types.SimpleNamespace().June
except AttributeError as exc:
    NAMESPACE_LACKS_JUNE = str(exc)

FAILURES = [
    ("enum raises while loading", "enum.py", "1 / 0\n",
     "ZeroDivisionError", ["division by zero"], INT_ENUM_LINE, True),
    ("collections without OrderedDict", "collections.py", "",
     "ImportError", ["cannot import name OrderedDict"], ORDERED_DICT_LINE, False),
    ("enum without IntEnum", "enum.py", "",
     "ImportError", ["cannot import name IntEnum"], INT_ENUM_LINE, False),
    ("OrderedDict lookup raises", "collections.py", """
        import types
        class _Refusing(types.ModuleType):
            @property
            def OrderedDict(self):
                raise LookupError("refused")
        sys.modules[__name__] = _Refusing(__name__)
        """, "LookupError", ["refused"], ORDERED_DICT_LINE, True),
    # The fallback base's metaclass makes its empty member mapping first; only
    # the mapping of the twelve months is refused.
    ("OrderedDict of the months raises", "collections.py", """
        import collections as _standard
        def OrderedDict(*args, **kwargs):
            if args:
                raise ValueError("no order")
            return _standard.OrderedDict()
        """, "ValueError", ["no order"], CLASS_LINE, True),
    ("IntEnum raises", "enum.py", """
        def IntEnum(*args, **kwargs):
            raise KeyError("x")
        """, "KeyError", ["x"], CLASS_LINE, True),
    ("IntEnum result lacks June", "enum.py", """
        import types
        def IntEnum(name, members):
            return types.SimpleNamespace(**{n: v for n, v in members.items() if v < 6})
        """, "AttributeError", [NAMESPACE_LACKS_JUNE], PUBLISH_LINES[NAMES.index("June")],
     False),
    # The globals mapping adds each name the module's listing has and its
    # dict lacks: a name it cannot look up, a name it cannot find.
    ("the module lists a name whose hash raises", "enum.py", listing("""
        class _Key:
            def __hash__(self):
                raise LookupError("hash")
        _Listing.__dir__ = lambda self: [_Key()]
        """), "LookupError", ["hash"], GLOBALS_LINE, True),
    ("the module lists a name it cannot find", "enum.py", listing("""
        _Listing.__dir__ = lambda self: ["ghost"]
        def _refuse(self, name):
            raise LookupError(name)
        _Listing.__getattr__ = _refuse
        """), "LookupError", ["ghost"], GLOBALS_LINE, True),
    # A key of the namespace equal in hash to "Months" whose comparison fails
    # once Months is stored: the first member's lookup of Months fails.
    ("the lookup of Months fails", "enum.py", """
        from enum import IntEnum
        class _Twin(str):
            def __eq__(self, other):
                if any(type(k) is str and k == "Months" for k in list(sys.months_ns)):
                    raise LookupError("compared")
                return False
            __hash__ = str.__hash__
        sys.months_ns[_Twin("Months")] = None
        """, "LookupError", ["compared"], PUBLISH_LINES[0], True),
    ("Months vanishes while January is published", "enum.py", """
        class _Vanishing:
            def __getattr__(self, name):
                del sys.months_ns["Months"]
                return 1
        def IntEnum(name, members):
            return _Vanishing()
        """, "NameError", ["name 'Months' is not defined"], PUBLISH_LINES[NAMES.index("February")],
     False),
]

# (case, stand-ins, checks run after a successful import)
SUCCESSES = [
    ("IntEnum subclass becomes the base", {"enum.py": """
        import enum
        class IntEnum(enum.IntEnum):
            pass
        """}, """
        standin = sys.modules[STANDIN_ENUM]
        assert Months.__bases__ == (standin.IntEnum,), Months.__mro__
        assert [m.value for m in Months] == list(range(1, 13))
        assert Months.__module__ == support.MONTHS, Months.__module__
        assert module.March is Months.March
        """),
    ("IntEnum gets the name and an ordered mapping only", {"enum.py": """
        import enum
        calls = []
        def IntEnum(*args, **kwargs):
            calls.append((args, kwargs))
            return enum.IntEnum(*args, **kwargs)
        """}, """
        import collections
        standin = sys.modules[STANDIN_ENUM]
        (args, kwargs), = standin.calls
        assert kwargs == {} and len(args) == 2 and args[0] == "Months", (args, kwargs)
        assert type(args[1]) is collections.OrderedDict, type(args[1])
        assert list(args[1].items()) == list(zip(NAMES, range(1, 13))), args[1]
        assert Months.__module__ == support.MONTHS, Months.__module__
        """),
    ("non-class result is kept as it is", {"enum.py": """
        import types
        made = []
        def IntEnum(name, members):
            made.append(types.SimpleNamespace(**members))
            return made[0]
        """}, """
        standin = sys.modules[STANDIN_ENUM]
        assert Months is standin.made[0]
        assert vars(Months) == dict(zip(NAMES, range(1, 13))), vars(Months)
        # Not set by the module: as a namespace of the interpreter's own has it.
        assert hasattr(Months, "__module__") == hasattr(types.SimpleNamespace(), "__module__")
        assert module.June == 6
        """),
    ("the module lists a name its dict lacks: the globals gain it", {"enum.py": listing("""
        _Listing.__dir__ = lambda self: ["extra"] + list(vars(self))
        _Listing.__getattr__ = lambda self, name: "found " + name
        """)}, """
        assert vars(module)["extra"] == "found extra"
        assert [m.name for m in Months] == NAMES
        """),
    ("enum raising ImportError falls back", {"enum.py": """
        sys.standin_ran = True
        raise ImportError("stand-in refuses")
        """}, """
        import enum
        assert sys.standin_ran
        assert Months.__bases__ == (enum.IntEnum,), Months.__mro__
        """),
    ("enum raising an ImportError subclass falls back", {"enum.py": """
        sys.standin_ran = True
        raise ModuleNotFoundError("stand-in refuses")
        """}, """
        import enum
        assert sys.standin_ran
        assert Months.__bases__ == (enum.IntEnum,), Months.__mro__
        """),
    ("collections raising ImportError falls back", {"collections.py": """
        sys.standin_ran = True
        raise ImportError("stand-in refuses")
        """}, """
        assert sys.standin_ran
        assert [m.name for m in Months] == NAMES
        """),
]


class StandIns(unittest.TestCase):
    def test_failures(self):
        for case, file, source, exc_type, args, line, in_standin in FAILURES:
            with self.subTest(case=case):
                report, folder = run_in_copy(self, {file: source}, REPORT_FAILURE)
                self.assertIsNotNone(report, "the import succeeded")
                self.assertEqual((report["type"], report["args"]), (exc_type, args))
                self.assertEqual(report["entry"], [INIT, "stringsource", line])
                self.assertTrue(report["namespace_globals"])
                # A stand-in's own frames follow the module's entry; a failure
                # of the module itself ends the traceback there.
                self.assertEqual(report["after"],
                                 [os.path.join(folder, file)] if in_standin else [])
                # Members published before the failure stay in the namespace.
                self.assertEqual(report["published"],
                                 [n for n, at in zip(NAMES, PUBLISH_LINES) if at < line])
                self.assertFalse(report["retained"])

    def test_successes(self):
        for case, standins, checks in SUCCESSES:
            with self.subTest(case=case):
                code = ("module = importlib.import_module(support.MONTHS)\n"
                        "Months = module.Months\n"
                        + textwrap.dedent(checks) + "print(json.dumps('ok'))\n")
                report, _ = run_in_copy(self, standins, code)
                self.assertEqual(report, "ok")

    def test_import_again_after_failure(self):
        fixes = [("stand-in removed", "os.remove(path)"),
                 ("stand-in made fine",
                  # Closed at once: PyPy writes an unclosed file only when it is collected.
                  "with open(path, 'w') as f: f.write('from enum import IntEnum\\n')")]
        for case, fix in fixes:
            with self.subTest(case=case):
                report, _ = run_in_copy(self, {"enum.py": "1 / 0\n"}, """
                    path = os.path.join(os.path.dirname(
                        importlib.util.find_spec(support.MONTHS).origin), "enum.py")
                    try:
                        importlib.import_module(support.MONTHS)
                    except ZeroDivisionError:
                        pass
                    else:
                        raise AssertionError("the stand-in did not fail the import")
                    assert support.MONTHS not in sys.modules
                    %s
                    importlib.invalidate_caches()
                    sys.modules.pop(STANDIN_ENUM, None)
                    module = importlib.import_module(support.MONTHS)
                    assert vars(module) is not sys.months_ns
                    assert [m.value for m in module.Months] == list(range(1, 13))
                    assert module.December is module.Months.December
                    print(json.dumps("ok"))
                    """ % fix)
                self.assertEqual(report, "ok")


if __name__ == "__main__":
    unittest.main()
