"""What each module needs from the system it loads on, read from its ELF
file: the C library alone (no C++ runtime, no math library) at glibc 2.17 or
older, and no code of the C++ runtime linked in."""
import importlib.util
import os
import platform
import re
import struct
import subprocess
import unittest

import support

MODULES = (support.NUMFUNCS, "velmor.tradingday.Enums.Months")
FLOOR = (2, 17)
# The first symbol version of each architecture's C library: a module that
# needs the C library names it, and nothing older exists there (aarch64 and
# ppc64le have had glibc since 2.17, so there the floor and the first
# version are one).
FIRST_VERSION = {"x86_64": "GLIBC_2.2.5", "aarch64": "GLIBC_2.17", "i686": "GLIBC_2.0",
                 "ppc64le": "GLIBC_2.17", "s390x": "GLIBC_2.2", "armv7l": "GLIBC_2.4"}
# The architecture of the modules under test, from their own ELF header (its
# machine and byte order): the running interpreter's, also under emulation.
MACHINES = {("Advanced Micro Devices X86-64", "little"): "x86_64", ("AArch64", "little"): "aarch64",
            ("Intel 80386", "little"): "i686", ("PowerPC64", "little"): "ppc64le",
            ("IBM S/390", "big"): "s390x", ("ARM", "little"): "armv7l"}
# What platform.machine() says on each, where it is another name.
PLATFORM_MACHINES = {"amd64": "x86_64", "arm64": "aarch64", "i386": "i686", "i586": "i686"}
# operator new(size_t): size_t is unsigned long on 64-bit Linux, unsigned int
# on 32-bit.
OPERATOR_NEW = "_Znw" + ("j" if struct.calcsize("N") == 4 else "m")
# tools/sanitize: the sanitizer runtimes become NEEDED entries, and they
# provide the few C library calls the modules make, so libc.so.6 may be
# needed no more.
SANITIZED = os.environ.get("VELMOR_SANITIZED") == "1"
SANITIZER_LIBS = ("libasan.so.", "libubsan.so.")
# A library that uses the runtime, built with the tests.
PROBE = os.path.join(os.environ.get("VELMOR_BUILD") or os.path.dirname(os.path.abspath(support.PKG)),
                     "fixtures", "libruntime_probe.so")

# Symbols of the C++ runtime, the unwinder and the demangler. __cxa_finalize
# is the C library's and every shared library's start-up code refers to it.
RUNTIME_SYMBOL = re.compile(r"""
    __cxa_(?!finalize$) | _Unwind_ | __gxx_personality | __gcc_personality | __dynamic_cast
  | _ZSt | _ZNSt | _ZNKSt | _ZN9__gnu_cxx | _ZN10__cxxabiv1 | _ZTI | _ZTS
  | _Zn[wa] | _Zd[la] | cplus_demangle""", re.X)
# The tables of try and catch blocks; ARM's exception ABI keeps them in
# .ARM.extab.
RUNTIME_SECTIONS = {".gcc_except_table", ".ARM.extab"}
# A function of a class or function template of namespace std (std::move,
# std::exchange, initializer_list<T>::end), compiled into the library from the
# headers: an unoptimised build keeps such calls out of line, as local
# functions of its own. That is header code, not the runtime, which a library
# would show by what such code calls (operator new, __cxa_*) or by the
# runtime's own non-template entry points.
STD_TEMPLATE_FUNCTION = re.compile(r"_ZN?K?St(\d+)")

# The debug interpreter's reference hooks, by line (support.DEBUG_SYMBOLS).
DEBUG_BUILD, DEBUG_SYMBOLS = support.DEBUG_BUILD, support.DEBUG_SYMBOLS


def readelf(path, *options):
    return subprocess.run(("readelf", "--wide") + options + (path,), stdout=subprocess.PIPE,
                          check=True, universal_newlines=True).stdout


def std_template_function(name):
    m = STD_TEMPLATE_FUNCTION.match(name)
    return bool(m) and name[m.end() + int(m.group(1)):m.end() + int(m.group(1)) + 1] == "I"


def elf_facts(path):
    """NEEDED entries, (file, version) of each version needed, the names of
    every symbol of the dynamic and the static symbol table but for the local
    functions instantiated from std templates, section names, the names of
    the undefined global (not weak) symbols."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", readelf(path, "-d"))
    versions, current = [], None
    needs = readelf(path, "-V").partition("Version needs section")[2]
    for line in needs.splitlines():
        m = re.search(r"File: (\S+)", line)
        if m:
            current = m.group(1)
        m = re.search(r"Name: (\S+)\s+Flags", line)
        if m:
            versions.append((current, m.group(1)))
    symbols, undefined = set(), set()
    for line in readelf(path, "-s").splitlines():
        # The visibility may carry a note in brackets ("[<localentry>: 8]" on
        # ppc64le), which is no field of its own.
        fields = re.sub(r"\s\[[^]]*\]", "", line).split()
        if len(fields) >= 8 and fields[0].endswith(":") and fields[0][:-1].isdigit():
            name = fields[7].split("@")[0]
            if fields[4:7:2] == ["GLOBAL", "UND"]:
                undefined.add(name)
            local_function = fields[3:5] == ["FUNC", "LOCAL"] and fields[6] != "UND"
            if not (local_function and std_template_function(name)):
                symbols.add(name)
    sections = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf(path, "-S"), re.M))
    return needed, versions, symbols, sections, undefined


def machine(path):
    """x86_64, aarch64, i686, ppc64le, s390x or armv7l, read from the file's
    ELF header."""
    header = readelf(path, "-h")
    found = re.search(r"^\s*Machine:\s*(.+?)\s*$", header, re.M).group(1)
    order = re.search(r"^\s*Data:.*\b(little|big) endian", header, re.M).group(1)
    return MACHINES[found, order]


def glibc_version(name):
    """(2, 17) for GLIBC_2.17; None for any other version name."""
    m = re.fullmatch(r"GLIBC_(\d+(?:\.\d+)+)", name)
    return tuple(int(n) for n in m.group(1).split(".")) if m else None


def library_faults(needed, versions, undefined):
    """What breaks the rules above in what a library needs: its NEEDED
    entries, its versions needed and its undefined global symbols. The C
    library is missing from the NEEDED entries where a module calls none of
    its functions: the linker drops a library that nothing uses
    (--as-needed), and where the compiler inlines every call (strcmp on
    s390x) only the interpreter's symbols are left. Then every undefined
    symbol must be the interpreter's."""
    found = []
    libs = [n for n in needed if not (SANITIZED and n.startswith(SANITIZER_LIBS))]
    if set(libs) - {"libc.so.6"}:
        found.append("needs %s" % libs)
    elif not libs and not SANITIZED:
        found += sorted("calls %s but needs no C library" % s for s in undefined if not s.startswith(("Py", "_Py")))
    for file, name in versions:
        v = glibc_version(name)
        if file != "libc.so.6" or v is None or v > FLOOR:
            found.append("needs %s of %s" % (name, file))
    return found


def faults(path):
    """Everything about the library at path that breaks the rules above."""
    needed, versions, symbols, sections, undefined = elf_facts(path)
    found = library_faults(needed, versions, undefined)
    found += sorted("runtime symbol %s" % s for s in symbols if RUNTIME_SYMBOL.match(s))
    found += sorted("section %s" % s for s in sections & RUNTIME_SECTIONS)
    return found, (needed, versions, symbols, sections, undefined)


MODULE_DEF_INIT = ("PyPy" if platform.python_implementation() == "PyPy" else "Py") + "ModuleDef_Init"


class Modules(unittest.TestCase):
    def test_each_module_needs_only_the_c_library_at_the_floor_and_no_cxx_runtime(self):
        for name in MODULES:
            path = importlib.util.find_spec(name).origin
            with self.subTest(module=name):
                found, (needed, versions, symbols, sections, undefined) = faults(path)
                self.assertEqual(found, [])
                # Not vacuous: the tables were read. PyPy's C API gives
                # every interpreter symbol its own prefix.
                self.assertIn(MODULE_DEF_INIT, undefined)
                if "libc.so.6" in needed and not SANITIZED:
                    self.assertIn(("libc.so.6", FIRST_VERSION[machine(path)]), versions)
                self.assertIn("PyInit_" + name.rpartition(".")[2], symbols)
                self.assertIn(".text", sections)

    def test_the_architecture_is_the_running_interpreters(self):
        # A module of another architecture would have been read by the test
        # above against the wrong first version.
        expected = PLATFORM_MACHINES.get(platform.machine().lower(), platform.machine())
        for name in MODULES:
            with self.subTest(module=name):
                self.assertEqual(machine(importlib.util.find_spec(name).origin), expected)

    def test_each_module_is_debug_code_exactly_for_a_debug_interpreter(self):
        # The interpreter's reference checks see the modules' own reference
        # changes only when the modules were compiled as its debug code.
        for name in MODULES:
            path = importlib.util.find_spec(name).origin
            with self.subTest(module=name):
                symbols = elf_facts(path)[2]
                if DEBUG_BUILD:
                    self.assertEqual(DEBUG_SYMBOLS - symbols, set())
                else:
                    self.assertEqual(DEBUG_SYMBOLS & symbols, set())

    def test_a_library_that_uses_the_runtime_is_seen_to(self):
        found, _ = faults(PROBE)
        text = "\n".join(found)
        for expected in (r"needs \[.*'libstdc\+\+\.so\.6'", r"needs GLIBCXX_\S+ of libstdc\+\+\.so\.6",
                         r"runtime symbol __cxa_throw$", r"runtime symbol __gxx_personality_v0$",
                         r"runtime symbol %s$" % OPERATOR_NEW, r"runtime symbol _ZdlPv",
                         r"runtime symbol __cxa_guard_acquire$", r"section \.(gcc_except_table|ARM\.extab)$"):
            with self.subTest(expected=expected):
                self.assertRegex(text, re.compile(expected, re.M))

    def test_what_a_library_may_need(self):
        libc = [("libc.so.6", "GLIBC_2.2.5"), ("libc.so.6", "GLIBC_2.14")]
        cases = [
            ("the C library", ["libc.so.6"], libc, {"PyDict_New", "strcmp", "memcpy"}, []),
            # Every C library call inlined: the linker drops libc.so.6.
            ("no C library, no call of it", [], [], {"PyDict_New", "_Py_Dealloc"}, []),
            # Under the sanitizers their runtimes make the call.
            ("no C library but a call of it", [], [], {"PyDict_New", "strcmp"},
             [] if SANITIZED else ["calls strcmp but needs no C library"]),
            ("the math library too", ["libc.so.6", "libm.so.6"], libc, {"PyDict_New"},
             ["needs ['libc.so.6', 'libm.so.6']"]),
            ("the C++ runtime alone", ["libstdc++.so.6"], [], {"PyDict_New"}, ["needs ['libstdc++.so.6']"]),
            ("a version past the floor", ["libc.so.6"], libc + [("libc.so.6", "GLIBC_2.34")], {"PyDict_New"},
             ["needs GLIBC_2.34 of libc.so.6"]),
            ("a version of another library", ["libc.so.6"], [("libgcc_s.so.1", "GCC_3.0")], {"PyDict_New"},
             ["needs GCC_3.0 of libgcc_s.so.1"]),
        ]
        for label, needed, versions, undefined, expected in cases:
            with self.subTest(label):
                self.assertEqual(library_faults(needed, versions, undefined), expected)

    def test_only_local_std_template_functions_count_as_header_code(self):
        for name, header_code in (
                ("_ZSt4moveIRN8extframe3RefEEONSt16remove_referenceIT_E4typeEOS4_", True),
                ("_ZNKSt16initializer_listIP7_objectE3endEv", True),
                ("_ZSt10__exchangeIP7_objectDnET_RS2_OT0_", True),
                # The runtime's own: plain functions, and its instantiations
                # inside an inline namespace.
                ("_ZSt9terminatev", False), ("_ZSt17__throw_bad_allocv", False),
                ("_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm", False),
                ("_ZNSt9exceptionD2Ev", False), ("_Znwm", False)):
            with self.subTest(name=name):
                self.assertIs(std_template_function(name), header_code)


if __name__ == "__main__":
    unittest.main()
