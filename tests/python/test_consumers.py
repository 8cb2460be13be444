"""A C consumer and a C++11 consumer, built by the examples' consumer project
against the package that `cmake --install` puts into a temporary prefix, import
the installed numeric module and call both functions through its capsules;
the C consumer built through the pkg-config file instead does the same; and the
C header reports a refused table as the C++ one does. From the wheel installed
into a fresh virtual environment, both consumers are built again through what
its velmor_native says: with CMake, and with plain compiler calls."""
import os
import shutil
import subprocess
import sysconfig
import tempfile
import unittest

from packaging_support import SOURCE, cmake, install, venv_with_wheel
from support import PYTHON, run, run_ok

# Warnings of our headers are errors, and the headers are not system headers
# here, so none is hidden.
STRICT = "-Wall -Wextra -Werror"
CONSUMERS = ["numfuncs_consumer", "numfuncs_consumer_c"]
CALLS = [("sign(-2.5)", -1.0), ("sign(1e-320)", 1.0), ("sign(float('nan'))", 0.0),
         ("consecutive_int_sum(1, 10)", 55.0), ("consecutive_int_sum(5, 3)", -4.0),
         ("consecutive_int_sum(0.5, 2.5)", 4.5)]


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


class WheelConsumers(unittest.TestCase):
    """The consumers built against the wheel in a fresh virtual environment, with
    nothing but its interpreter to ask where the header and package are."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmor-wheel-consumers-")
        cls.python, cls.site = venv_with_wheel(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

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
        includes = self.ask("--includes").split()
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

    def test_cmake_finds_the_package_through_the_interpreter(self):
        cmake_dir = self.ask("--cmakedir")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        # Either way of pointing CMake at it.
        for route, option in (("package folder", "-Dvelmor_numfuncs_DIR=" + cmake_dir),
                              ("prefix path", "-DCMAKE_PREFIX_PATH=" + cmake_dir)):
            with self.subTest(route=route):
                built = tempfile.mkdtemp(prefix="cmake-", dir=self.tmp)
                cmake("-S", os.path.join(SOURCE, "examples", "consumer"), "-B", built, *generator,
                      option, "-DPython_EXECUTABLE=" + self.python,
                      "-DCMAKE_C_FLAGS=" + STRICT, "-DCMAKE_CXX_FLAGS=" + STRICT)
                cmake("--build", built)
                for module in CONSUMERS:
                    self.check_calls(built, module)

    def test_plain_build_with_the_include_flags(self):
        flags = self.ask("--includes").split()
        suffix = subprocess.run([self.python, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                                check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
        built = tempfile.mkdtemp(prefix="plain-", dir=self.tmp)
        sources = [("numfuncs_consumer", "c++", "-std=c++11", os.path.join(SOURCE, "examples", "numfuncs_consumer.cpp")),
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
