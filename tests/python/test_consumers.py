"""A C consumer and a C++11 consumer, built by the examples' consumer project
against the package that `cmake --install` puts into a temporary prefix, import
the installed numeric module and call both functions through its capsules;
the C consumer built through the pkg-config file instead does the same; and the
C header reports a refused table as the C++ one does. The same two sources
built for the stable ABI (Py_LIMITED_API) work too. Every one of them turns
only "this numeric module cannot serve me" into its ImportError and lets an
interrupt, an exit or any other error raised while it fetches the functions
through as itself. From the wheel installed into a fresh virtual environment,
both consumers are built again through what its velmor_native says: with
CMake, and with plain compiler calls; built with CMake, they are the
interpreter's debug code exactly when it is a debug interpreter."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import textwrap
import unittest

from packaging_support import SOURCE, cmake, install, venv_with_wheel
import support
from support import PKG, PYTHON, run, run_ok

# Warnings of our headers are errors, and the headers are not system headers
# here, so none is hidden.
STRICT = "-Wall -Wextra -Werror"
CONSUMERS = ["numfuncs_consumer", "numfuncs_consumer_c"]
CALLS = [("sign(-2.5)", -1.0), ("sign(1e-320)", 1.0), ("sign(float('nan'))", 0.0),
         ("consecutive_int_sum(1, 10)", 55.0), ("consecutive_int_sum(5, 3)", -4.0),
         ("consecutive_int_sum(0.5, 2.5)", 4.5)]


# Stand-ins for the numeric module, planted first on the path: what each
# makes the consumer's fetch meet, and what the consumer's import must raise.
# Each raised object is kept in builtins._planted, so the child can tell the
# very object from a copy. "itself" rows name the type that must come out
# unchanged and unchained; the others are (message, type of the cause) of the
# header's ImportError. A row with two outcomes gives the full API's first and
# the limited API's second: there the type's name is read through __name__.
PLANT = "import builtins, sys, types\nbuiltins._planted = %s\n"
MODULE_HOOK = PLANT % "None" + textwrap.dedent("""
    class Hook(types.ModuleType):
        def __getattr__(self, name):
            builtins._planted = %s
            raise builtins._planted
    sys.modules[__name__].__class__ = Hook
    """)
COLLIDING_KEY = PLANT % "%s" + textwrap.dedent("""
    class Colliding(str):
        # Shares the hash of the entry the consumer asks for first.
        def __hash__(self):
            return hash("sign")
        def __eq__(self, other):
            raise builtins._planted
    __pyx_capi__ = {Colliding("other"): 1}
    """)
NAME_HOOK = PLANT % "None" + textwrap.dedent("""
    class Meta(type):
        @property
        def __name__(cls):
            builtins._planted = KeyboardInterrupt("__name__")
            raise builtins._planted
    class Odd(metaclass=Meta):
        pass
    __pyx_capi__ = {"sign": Odd()}
    """)
RECURSING = PLANT % "None" + textwrap.dedent("""
    def down():
        return down()
    try:
        down()
    except RecursionError as e:
        builtins._planted = e
        raise
    """)
MISSING_RAISES = PLANT % "SystemExit(3)" + textwrap.dedent("""
    class Table(dict):
        def __missing__(self, key):
            raise builtins._planted
    __pyx_capi__ = Table()
    """)
GETITEM_RAISES = PLANT % "KeyboardInterrupt('getitem')" + textwrap.dedent("""
    class Table(dict):
        def __getitem__(self, key):
            raise builtins._planted
    __pyx_capi__ = Table()
    """)
NOT_A_CAPSULE = ("velmor.kestin.Math.numfuncs.sign is '%s', not a capsule of signature 'double (double)'",
                 "ValueError")
HOSTILE = [
    # The import of the module itself.
    ("import: KeyboardInterrupt", PLANT % "KeyboardInterrupt('import')" + "raise builtins._planted\n",
     "KeyboardInterrupt"),
    ("import: SystemExit", PLANT % "SystemExit(3)" + "raise builtins._planted\n", "SystemExit"),
    ("import: MemoryError", PLANT % "MemoryError()" + "raise builtins._planted\n", "MemoryError"),
    ("import: RecursionError", RECURSING, "RecursionError"),
    ("import: BaseException subclass",
     PLANT % "None" + "class Halt(BaseException):\n    pass\nbuiltins._planted = Halt()\n"
     "raise builtins._planted\n", "Halt"),
    ("import: other error", PLANT % "ValueError('import')" + "raise builtins._planted\n", "ValueError"),
    ("import: interrupt that is an ImportError too",
     PLANT % "None" + "class Both(KeyboardInterrupt, ImportError):\n    pass\n"
     "builtins._planted = Both()\nraise builtins._planted\n", "Both"),
    ("import: ImportError", PLANT % "ImportError('inner')" + "raise builtins._planted\n",
     ("velmor.kestin.Math.numfuncs could not be imported", "ImportError")),
    # The lookup of __pyx_capi__.
    ("lookup: KeyboardInterrupt", MODULE_HOOK % "KeyboardInterrupt(name)", "KeyboardInterrupt"),
    ("lookup: SystemExit", MODULE_HOOK % "SystemExit(name)", "SystemExit"),
    ("lookup: MemoryError", MODULE_HOOK % "MemoryError(name)", "MemoryError"),
    ("lookup: AttributeError", MODULE_HOOK % "AttributeError(name)",
     ("velmor.kestin.Math.numfuncs has no __pyx_capi__", "AttributeError")),
    # The table's subscript.
    ("subscript: __getitem__ interrupted", GETITEM_RAISES, "KeyboardInterrupt"),
    ("subscript: __missing__ exits", MISSING_RAISES, "SystemExit"),
    ("subscript: key comparison interrupted", COLLIDING_KEY % "KeyboardInterrupt('eq')",
     "KeyboardInterrupt"),
    ("subscript: key comparison exits", COLLIDING_KEY % "SystemExit('eq')", "SystemExit"),
    ("subscript: no entry", PLANT % "None" + "__pyx_capi__ = {}\n",
     ("velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'", "KeyError")),
    # The refused entry and table, whose type the message names.
    ("entry: not a capsule", PLANT % "None" + "__pyx_capi__ = {'sign': 1}\n",
     (NOT_A_CAPSULE[0] % "int", NOT_A_CAPSULE[1])),
    ("entry: type whose name is interrupted", NAME_HOOK,
     ((NOT_A_CAPSULE[0] % "Odd", NOT_A_CAPSULE[1]), "KeyboardInterrupt")),
    ("table: not a dict", PLANT % "None" + "__pyx_capi__ = []\n",
     ("velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict", "NoneType")),
]

HOSTILE_CHILD = """
import builtins, json
try:
    import %s
    print(json.dumps("imported"))
except BaseException as e:
    print(json.dumps({"type": type(e).__name__, "itself": e is getattr(builtins, "_planted", None),
                      "text": str(e), "name": getattr(e, "name", None),
                      "cause": type(e.__cause__).__name__, "same": e.__cause__ is e.__context__}))
"""


def _type_name_runs_python():
    """Whether the C API's type name of an object runs the type's __name__
    (PyPy makes the C view of a type from it), as only the limited API's
    lookup does on CPython."""
    import capi

    class Meta(type):
        @property
        def __name__(cls):
            raise LookupError("__name__")

    class Odd(metaclass=Meta):
        pass
    try:
        capi.type_name(Odd())
    except LookupError:
        return True
    return False


def expected_outcome(row, limited):
    if isinstance(row, tuple) and not isinstance(row[0], str):
        row = row[limited or _type_name_runs_python()]
    if isinstance(row, str):
        return {"type": row, "itself": True, "cause": "NoneType"}
    message, cause = row
    return {"type": "ImportError", "itself": False, "text": message, "name": "velmor.kestin.Math.numfuncs",
            "cause": cause, "same": True}


def check_hostile_fetches(testcase, consumers, scratch, limited):
    """Each row of HOSTILE against each consumer module found in its folder
    (module name, folder), a fresh child for each."""
    for case, source, row in HOSTILE:
        fake = tempfile.mkdtemp(dir=scratch)
        folder = os.path.join(fake, "velmor", "kestin", "Math")
        os.makedirs(folder)
        with open(os.path.join(folder, "numfuncs.py"), "w") as f:
            f.write(source)
        want = expected_outcome(row, limited)
        for module, where in consumers:
            with testcase.subTest(case=case, consumer=module):
                proc = run(HOSTILE_CHILD % module, path=os.pathsep.join([fake, where]))
                testcase.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
                got = json.loads(proc.stdout.splitlines()[-1])
                testcase.assertIsInstance(got, dict)
                testcase.assertEqual({k: got[k] for k in want}, want, proc.stderr[-2000:])


# The call every extension module makes, by the name the interpreter exports
# it under (PyPy's C API carries a prefix of its own).
MODULE_INIT = {"pypy": "PyPyModuleDef_Init"}.get(sys.implementation.name, "PyModuleDef_Init")


def undefined_symbols(path):
    """The names a shared object takes from elsewhere, as its dynamic symbol
    table lists them."""
    out = subprocess.run(["readelf", "--wide", "--dyn-syms", path], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    rows = (line.split() for line in out.splitlines())
    return {row[7].split("@")[0] for row in rows if len(row) >= 8 and row[6] == "UND"}


def interpreter_config(name):
    return subprocess.run([PYTHON, "-c", "import sysconfig; print(sysconfig.get_config_var(%r))" % name],
                          stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout.strip()


class InstalledConsumers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-consumers-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.site = install(cls.prefix)
        cls.built = os.path.join(cls.tmp, "build")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        cmake("-S", os.path.join(SOURCE, "examples", "consumer"), "-B", cls.built, *generator,
              "-DCMAKE_PREFIX_PATH=" + cls.prefix, "-DPython_EXECUTABLE=" + PYTHON,
              "-DCMAKE_CXX_STANDARD=11", "-DCMAKE_CXX_EXTENSIONS=OFF",
              "-DCMAKE_C_STANDARD=99", "-DCMAKE_C_EXTENSIONS=OFF",
              "-DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON",
              "-DCMAKE_C_FLAGS=" + STRICT, "-DCMAKE_CXX_FLAGS=" + STRICT)
        cmake("--build", cls.built)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def check_calls(self, module, path):
        out = run_ok(self, """
            import sys, math
            import velmor.kestin.Math.numfuncs as numfuncs
            import %s as consumer
            print(numfuncs.__file__)
            for call in %r:
                value = eval("consumer." + call)
                print(repr((call, value, math.copysign(1.0, value))))
            """ % (module, [c for c, _ in CALLS]), path=path).splitlines()
        self.assertTrue(out[0].startswith(self.site + os.sep), out[0])
        self.assertEqual(out[1:], [repr((c, v, 1.0 if v >= 0 else -1.0)) for c, v in CALLS])

    def test_cmake_consumers_call_both_functions(self):
        for module in CONSUMERS:
            with self.subTest(module=module):
                self.check_calls(module, os.pathsep.join([self.site, self.built]))

    def test_pkg_config_consumer(self):
        pkg_config, cc = shutil.which("pkg-config"), shutil.which("cc")
        if not (pkg_config and cc):
            self.skipTest("pkg-config or cc missing")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "share", "pkgconfig"))
        flags = subprocess.run([pkg_config, "--cflags", "velmor_numfuncs"], env=env, check=True,
                               stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
        out_dir = os.path.join(self.tmp, "pkgconfig")
        os.makedirs(out_dir)
        target = os.path.join(out_dir, "numfuncs_consumer_c" + interpreter_config("EXT_SUFFIX"))
        compile = subprocess.run(
            [cc, "-std=c99", "-fPIC", "-shared"] + STRICT.split() + flags +
            ["-I" + interpreter_config("INCLUDEPY"),
             os.path.join(SOURCE, "examples", "consumer", "numfuncs_consumer_c.c"), "-o", target],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(compile.returncode, 0, compile.stdout)
        self.check_calls("numfuncs_consumer_c", os.pathsep.join([self.site, out_dir]))

    def test_c_header_refuses_a_wrong_table(self):
        # A stand-in numeric module first on the path, with a table the C
        # header must refuse: (table, message, type of the chained cause).
        cases = [("{}", "velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'", "KeyError"),
                 ("{'sign': 1}", "velmor.kestin.Math.numfuncs.sign is 'int', not a capsule of "
                  "signature 'double (double)'", "ValueError"),
                 ("[]", "velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict", "NoneType")]
        for table, message, cause in cases:
            with self.subTest(table=table):
                fake = tempfile.mkdtemp(dir=self.tmp)
                folder = os.path.join(fake, "velmor", "kestin", "Math")
                os.makedirs(folder)
                with open(os.path.join(folder, "numfuncs.py"), "w") as f:
                    f.write("__pyx_capi__ = %s\n" % table)
                proc = run("""
                    try:
                        import numfuncs_consumer_c
                    except ImportError as e:
                        print(e.name, e, type(e.__cause__).__name__, e.__cause__ is e.__context__, sep="|")
                    """, path=os.pathsep.join([fake, self.built]))
                self.assertEqual(proc.stdout.strip(), "|".join(
                    ["velmor.kestin.Math.numfuncs", message, cause, "True"]), proc.stderr)

    def test_hostile_fetches(self):
        check_hostile_fetches(self, [(m, self.built) for m in CONSUMERS], self.tmp, limited=False)


@support.needs(support.STABLE_ABI_MODULES, "the loading of stable-ABI modules (.abi3.so)")
class StableAbiConsumers(unittest.TestCase):
    """The same two sources, compiled for the stable ABI of 3.6 straight
    against the header of the source tree."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-abi3-")
        cls.built = os.path.join(cls.tmp, "build")
        os.makedirs(cls.built)
        sources = {"numfuncs_consumer_c": ("cc", "-std=c99", os.path.join("consumer", "numfuncs_consumer_c.c")),
                   "numfuncs_consumer": ("c++", "-std=c++11", os.path.join("consumer", "numfuncs_consumer.cpp"))}
        # The compilers are not under test: no preloaded sanitizer runtime.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        for module, (compiler, std, source) in sources.items():
            found = shutil.which(compiler)
            if not found:
                raise unittest.SkipTest(compiler + " missing")
            proc = subprocess.run(
                [found, std, "-fPIC", "-shared", "-DPy_LIMITED_API=0x03060000"] + STRICT.split() +
                ["-I" + SOURCE, "-I" + interpreter_config("INCLUDEPY"),
                 os.path.join(SOURCE, "examples", source), "-o", os.path.join(cls.built, module + ".abi3.so")],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, env=env)
            if proc.returncode:
                shutil.rmtree(cls.tmp)
                raise AssertionError("%s for the limited API failed:\n%s" % (module, proc.stdout))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_both_functions_through_the_stable_abi(self):
        for module in CONSUMERS:
            with self.subTest(module=module):
                out = run_ok(self, """
                    import %s as consumer
                    print(consumer.__file__)
                    for call in %r:
                        print(repr((call, eval("consumer." + call))))
                    """ % (module, [c for c, _ in CALLS]), path=os.pathsep.join([PKG, self.built])).splitlines()
                self.assertTrue(out[0].endswith(module + ".abi3.so"), out[0])
                self.assertEqual(out[1:], [repr(c) for c in CALLS])

    def test_hostile_fetches(self):
        check_hostile_fetches(self, [(m, self.built) for m in CONSUMERS], self.tmp, limited=True)


class WheelConsumers(unittest.TestCase):
    """The consumers built against the wheel in a fresh virtual environment, with
    nothing but its interpreter to ask where the header and package are."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-wheel-consumers-")
        cls.python, cls.site = venv_with_wheel(cls.tmp)
        cls.cmake_builds = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def cmake_build(self, option):
        """The examples' consumer project configured with option, which points
        CMake at the package, for the environment's interpreter and built,
        once for each option; returns its folder."""
        built = self.cmake_builds.get(option)
        if built is None:
            built = tempfile.mkdtemp(prefix="cmake-", dir=self.tmp)
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            cmake("-S", os.path.join(SOURCE, "examples", "consumer"), "-B", built, *generator,
                  option, "-DPython_EXECUTABLE=" + self.python,
                  "-DCMAKE_C_FLAGS=" + STRICT, "-DCMAKE_CXX_FLAGS=" + STRICT)
            cmake("--build", built)
            self.cmake_builds[option] = built
        return built

    def ask(self, *args):
        return subprocess.run([self.python, "-m", "velmor_native"] + list(args), check=True,
                              stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()

    def check_calls(self, folder, module):
        out = run_ok(self, """
            import velmor.kestin.Math.numfuncs as numfuncs, %s as consumer
            print(numfuncs.__file__)
            print([consumer.consecutive_int_sum(1, 10), consumer.sign(-2.5)])
            """ % module, python=self.python, path=folder).splitlines()
        self.assertTrue(out[0].startswith(self.site + os.sep), out[0])
        self.assertEqual(out[1], "[55.0, -1.0]")

    def test_answers_are_inside_the_installed_package(self):
        package = os.path.join(self.site, "velmor_native")
        cmake_dir, pc_dir = self.ask("--cmakedir"), self.ask("--pkgconfigdir")
        self.assertEqual(cmake_dir, os.path.join(package, "share", "cmake", "velmor_numfuncs"))
        self.assertTrue(os.path.isfile(os.path.join(cmake_dir, "velmor_numfuncsConfig.cmake")))
        self.assertTrue(os.path.isfile(os.path.join(pc_dir, "velmor_numfuncs.pc")))
        includes = shlex.split(self.ask("--includes"))
        include = os.path.join(package, "include")
        self.assertEqual(includes[0], "-I" + include)
        self.assertTrue(os.path.isfile(os.path.join(include, "velmor", "kestin", "Math", "numfuncs.hpp")))
        # The interpreter's headers come next.
        self.assertTrue(any(os.path.isfile(os.path.join(flag[2:], "Python.h")) for flag in includes[1:]),
                        includes)
        pkg_config = shutil.which("pkg-config")
        if pkg_config:
            flags = subprocess.run([pkg_config, "--cflags", "velmor_numfuncs"], check=True,
                                   env=dict(os.environ, PKG_CONFIG_PATH=pc_dir),
                                   stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
            self.assertEqual([os.path.realpath(f[2:]) for f in flags], [os.path.realpath(include)])

    def test_includes_are_shell_words_and_a_missing_folder_is_named(self):
        # The interpreter's headers where a Debian interpreter without its
        # -dev package would have them, in a folder whose name has a space.
        missing = os.path.join(self.tmp, "no such dir", "include")
        child = textwrap.dedent("""
            import sys, sysconfig
            real = sysconfig.get_paths
            def paths(*args, **kwargs):
                return dict(real(*args, **kwargs), include=sys.argv[1], platinclude=sys.argv[1])
            sysconfig.get_paths = paths
            from velmor_native.__main__ import main
            sys.exit(main(["--includes"]))
            """)
        proc = subprocess.run([self.python, "-c", child, missing], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertEqual(shlex.split(proc.stdout), ["-I" + os.path.join(self.site, "velmor_native", "include"),
                                                    "-I" + missing])
        self.assertRegex(proc.stderr, r"^velmor_native: %s does not exist \(the headers of %s: .+\)\n$"
                         % (re.escape(missing), re.escape(self.python)))

    def test_version_and_public_names(self):
        sys.path.insert(0, os.path.join(SOURCE, "backend"))
        import velmor_backend
        self.assertEqual(self.ask("--version"), velmor_backend.version())
        out = run_ok(self, """
            import velmor_native
            print(velmor_native.__version__)
            print(sorted(n for n in dir(velmor_native) if not n.startswith("_")) == sorted(velmor_native.__all__))
            """, python=self.python, path=self.tmp).split()
        self.assertEqual(out, [velmor_backend.version(), "True"])

    def test_cmake_finds_the_package_through_the_interpreter(self):
        cmake_dir = self.ask("--cmakedir")
        # Either way of pointing CMake at it.
        for route, option in (("package folder", "-Dvelmor_numfuncs_DIR=" + cmake_dir),
                              ("prefix path", "-DCMAKE_PREFIX_PATH=" + cmake_dir)):
            with self.subTest(route=route):
                built = self.cmake_build(option)
                for module in CONSUMERS:
                    self.check_calls(built, module)

    def test_cmake_consumers_are_debug_code_exactly_for_a_debug_interpreter(self):
        # Built as the README shows, CMake hands the interpreter's include
        # folder to the compiler as a system folder, and a debug
        # interpreter's may be symlinks into the release one (Debian's
        # python3.Xd). The interpreter's reference checks see a consumer's
        # reference changes only when it was compiled as its debug code,
        # which references the debug hooks; release code references none.
        built = self.cmake_build("-Dvelmor_numfuncs_DIR=" + self.ask("--cmakedir"))
        for module in CONSUMERS:
            with self.subTest(module=module):
                found = [f for f in os.listdir(built) if f.startswith(module + ".") and f.endswith(".so")]
                self.assertEqual(len(found), 1, found)
                symbols = undefined_symbols(os.path.join(built, found[0]))
                self.assertIn(MODULE_INIT, symbols)
                if support.DEBUG_BUILD:
                    self.assertEqual(support.DEBUG_SYMBOLS - symbols, set())
                else:
                    self.assertEqual(support.DEBUG_SYMBOLS & symbols, set())

    def test_plain_build_with_the_include_flags(self):
        flags = shlex.split(self.ask("--includes"))
        suffix = subprocess.run([self.python, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                                check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
        built = tempfile.mkdtemp(prefix="plain-", dir=self.tmp)
        sources = [("numfuncs_consumer", "c++", "-std=c++11", os.path.join(SOURCE, "examples", "consumer", "numfuncs_consumer.cpp")),
                   ("numfuncs_consumer_c", "cc", "-std=c99",
                    os.path.join(SOURCE, "examples", "consumer", "numfuncs_consumer_c.c"))]
        for module, compiler, standard, source in sources:
            with self.subTest(module=module):
                compiled = subprocess.run(
                    [compiler, standard, "-fPIC", "-shared", "-fvisibility=hidden"] + STRICT.split() + flags +
                    [source, "-o", os.path.join(built, module + suffix)],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
                self.assertEqual(compiled.returncode, 0, compiled.stdout)
                self.check_calls(built, module)


if __name__ == "__main__":
    unittest.main()
