"""A C consumer and a C++11 consumer, built by the examples' consumer project
against the package that `cmake --install` puts into a temporary prefix, import
the installed numeric module and call both functions through its capsules;
the C consumer built through the pkg-config file instead does the same; and the
C header reports a refused table as the C++ one does."""
import os
import shutil
import subprocess
import sysconfig
import tempfile
import unittest

from packaging_support import SOURCE, cmake, install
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


if __name__ == "__main__":
    unittest.main()
