"""The reader of the facts table (facts.py), on a library built with a table
of known records, and on the files and records it must refuse."""
import os
import shutil
import struct
import tempfile
import unittest

import facts
import support

FIXTURES = os.path.join(os.environ.get("VELMOR_BUILD") or os.path.dirname(os.path.abspath(support.PKG)),
                        "fixtures")
FIXTURE = os.path.join(FIXTURES, "libfacts_fixture.so")
# A library of the same build without a table.
WITHOUT = os.path.join(FIXTURES, "libruntime_probe.so")

NUMFUNCS_CPP = "/src/velmor/kestin/Math/numfuncs.cpp"
SITES = [
    ("step", NUMFUNCS_CPP, 41, "take_builtins()"),
    ("step", NUMFUNCS_CPP, 47, "register_module()"),
    ("row", NUMFUNCS_CPP, 30, "sign"),
    ("check", NUMFUNCS_CPP, 55, "FAIL_IF"),
    ("check", "/src/extframe/exec/steps.cpp", 12, "OWN"),
    ("step", "/src/other/numfuncs.cpp", 9, "register_module()"),
]
NAMES = {"shared_registry": "_extframe_shared_1", "function_type": "extframe_function"}


class Reader(unittest.TestCase):
    def test_every_record_of_a_built_table_in_order(self):
        table = facts.read(FIXTURE)
        self.assertEqual([tuple(s) for s in table.sites], SITES)
        self.assertEqual(table.names, NAMES)
        self.assertEqual(table.name("function_type"), "extframe_function")

    def test_a_source_file_by_whole_path_components(self):
        table = facts.read(FIXTURE)
        for relpath in ("velmor/kestin/Math/numfuncs.cpp", NUMFUNCS_CPP):
            with self.subTest(relpath=relpath):
                own = table.in_file(relpath)
                self.assertEqual([s.line for s in own.sites], [41, 47, 30, 55])
                self.assertEqual(own.step("register_module()"), 47)
                self.assertEqual(own.row("sign"), 30)
                self.assertEqual((own.lines("step"), own.lines("check")), ({41, 47}, {55}))
        self.assertEqual(table.in_file("Math/numfuncs.cpp").lines("step"), {41, 47})
        self.assertEqual(table.in_file("numfuncs.cpp").lines("step"), {9, 41, 47})
        self.assertEqual(table.in_file("th/numfuncs.cpp").sites, [])

    def test_a_lookup_must_find_exactly_one_line(self):
        table = facts.read(FIXTURE)
        for lookup, message in [
                (lambda: table.step("register_module()"), r"step 'register_module\(\)': on lines \[9, 47\]"),
                (lambda: table.step("take_runtime()"), r"step 'take_runtime\(\)': not in"),
                # A row is no step, nor a step a row.
                (lambda: table.step("sign"), "not in"),
                (lambda: table.row("take_builtins()"), "not in"),
                (lambda: table.name("registry"), "no name 'registry'")]:
            with self.subTest(message=message):
                with self.assertRaisesRegex(facts.FactsError, message):
                    lookup()


# The ELF forms, (EI_CLASS, EI_DATA): the offset of e_shoff, its struct code,
# the offset of e_shentsize (e_shnum, e_shstrndx follow), the section header's
# struct codes.
ELF_FORMS = {
    "64-bit little-endian (x86_64, aarch64, ppc64le)": (2, 1),
    "64-bit big-endian (s390x)": (2, 2),
    "32-bit little-endian (i686, armv7l)": (1, 1),
    "32-bit big-endian": (1, 2),
}
ELF_CLASSES = {1: (0x20, "I", 0x2E, "IIIIIIIIII"), 2: (0x28, "Q", 0x3A, "IIQQQQIIQQ")}
ELF_ORDERS = {1: "<", 2: ">"}


def elf_as(path, form, folder):
    """A copy of the ELF library at path, of whatever form, with its file
    header and section headers written again in another form: the same
    sections at the same offsets, the new header table appended."""
    with open(path, "rb") as f:
        data = bytearray(f.read())

    def layout(elf_class, elf_data):
        shoff_at, shoff_code, counts_at, shdr_code = ELF_CLASSES[elf_class]
        order = ELF_ORDERS[elf_data]
        return shoff_at, order + shoff_code, counts_at, struct.Struct(order + shdr_code), order

    shoff_at, shoff_code, counts_at, shdr, order = layout(data[4], data[5])
    shoff, = struct.unpack_from(shoff_code, data, shoff_at)
    _, shnum, shstrndx = struct.unpack_from(order + "HHH", data, counts_at)
    headers = [shdr.unpack_from(data, shoff + i * shdr.size) for i in range(shnum)]
    data[4:6] = bytes(form)
    shoff_at, shoff_code, counts_at, shdr, order = layout(*form)
    shoff = len(data)
    struct.pack_into(shoff_code, data, shoff_at, shoff)
    struct.pack_into(order + "HHH", data, counts_at, shdr.size, shnum, shstrndx)
    for h in headers:
        data += shdr.pack(*h)
    out = os.path.join(folder, "form-%d-%d.so" % form)
    with open(out, "wb") as f:
        f.write(data)
    return out


class Forms(unittest.TestCase):
    def test_every_class_and_byte_order(self):
        # The machines the modules are built for differ in both; the records
        # are the same ASCII bytes in each.
        folder = tempfile.mkdtemp(prefix="velmor-facts-")
        self.addCleanup(shutil.rmtree, folder)
        for label, form in ELF_FORMS.items():
            with self.subTest(label):
                table = facts.read(elf_as(FIXTURE, form, folder))
                self.assertEqual([tuple(s) for s in table.sites], SITES)
                self.assertEqual(table.names, NAMES)
        with self.subTest("no table, 32-bit big-endian"):
            with self.assertRaisesRegex(facts.FactsError, r"has no section \.extframe_facts"):
                facts.read(elf_as(WITHOUT, (1, 2), folder))


class Refusals(unittest.TestCase):
    def copy_with(self, offset, byte):
        """A copy of the fixture with one byte of its header changed."""
        folder = tempfile.mkdtemp(prefix="velmor-facts-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "changed.so")
        shutil.copy(FIXTURE, path)
        with open(path, "r+b") as f:
            f.seek(offset)
            f.write(bytes([byte]))
        return path

    def test_files_it_cannot_read(self):
        with tempfile.NamedTemporaryFile(suffix=".so") as text:
            text.write(b"not a library")
            text.flush()
            rows = [
                ("not ELF", text.name, "is not an ELF file"),
                ("no class", self.copy_with(4, 0), r"no class and byte order known \(class 0, data \d\)"),
                ("no byte order", self.copy_with(5, 3), r"no class and byte order known \(class \d, data 3\)"),
                ("no table", WITHOUT, r"has no section \.extframe_facts"),
            ]
            for label, path, message in rows:
                with self.subTest(label):
                    with self.assertRaisesRegex(facts.FactsError, message):
                        facts.read(path)

    def test_malformed_records(self):
        rows = [
            (b"stop\tf.cpp\t1\tx()", "malformed"),
            (b"step\tf.cpp\t1", "malformed"),
            (b"step\tf.cpp\tone\tx()", "malformed"),
            (b"step\tf.cpp\t1\tx()\textra", "malformed"),
            (b"name\tkey", "malformed"),
            (b"row\tf\xc3\xa4.cpp\t1\tsign", "not ASCII"),
            (b"name\tkey\ta\0name\tkey\tb", "two values for the name 'key'"),
            (b"pyline\tNEW.args\tone", "malformed"),
            (b"pyline\tNEW.args\t1\0pyline\tNEW.args\t2", "two values for the pyline 'NEW.args'"),
            (b"entry\tNEW", "malformed"),
        ]
        for data, message in rows:
            with self.subTest(data=data):
                with self.assertRaisesRegex(facts.FactsError, message):
                    facts.parse(data + b"\0")
        # The same name twice with one value is one name.
        self.assertEqual(facts.parse(b"name\tkey\ta\0\0\0name\tkey\ta\0").names, {"key": "a"})

    def test_a_module_s_python_lines_and_entry_names(self):
        table = facts.parse(b"pyline\tNEW.args\t28\0pyline\tNEW.compare\t30\0pyline\tNEWS.x\t5\0"
                            b"entry\tNEW\tBase.__new__\0")
        self.assertEqual((table.py_line("NEW.args"), table.py_lines_of("NEW")), (28, {28, 30}))
        self.assertEqual(table.entry("NEW"), "Base.__new__")
        self.assertEqual(table.names, {})
        for lookup, message in ((lambda: table.py_line("NEW"), "no pyline 'NEW'"),
                                (lambda: table.entry("OLD"), "no entry 'OLD'")):
            with self.subTest(message=message):
                with self.assertRaisesRegex(facts.FactsError, message):
                    lookup()


class BuiltModules(unittest.TestCase):
    SOURCES = {support.MONTHS: "velmor/tradingday/Enums/Months.cpp",
               support.NUMFUNCS: "velmor/kestin/Math/numfuncs.cpp"}

    def test_each_library_carries_its_table(self):
        names = {}
        for module, native in self.SOURCES.items():
            with self.subTest(module=module):
                table = facts.of_module(module)
                own = table.in_file(native)
                self.assertIsInstance(own.step("register_module()"), int)
                self.assertTrue(own.lines("check") or own.lines("row"))
                names[module] = table.names
        # One frame: both name the same registry and function type.
        self.assertEqual(names[support.MONTHS], names[support.NUMFUNCS])
        self.assertEqual(sorted(names[support.MONTHS]), ["function_type", "shared_registry"])


if __name__ == "__main__":
    unittest.main()
