"""The facts table the build writes into each module library, read from the
library itself: where the frame steps of its exec function, its failure
checks and its reported table rows sit in the native source, and the names
the frame registers. The tests take native lines and the frame's names from
here, so that a rename or a moved line in the sources changes what they
read, not what they find.

The table is the non-allocated ELF section .extframe_facts: NUL-terminated
ASCII records (NUL padding between the parts of different objects) of
tab-separated fields,

    step   FILE  LINE  CALL    a frame step of an exec function, as called
    check  FILE  LINE  MACRO   a check that places a failure
    row    FILE  LINE  NAME    a table row whose line a failure reports
    name   KEY   VALUE         a name of the frame (shared_registry, ...)
    pyline KEY   LINE          a Python line a module's failures report
    entry  KEY   NAME          a module function's name in traceback entries

FILE as the compiler spelt the source's path. The records are the same
bytes on every machine; the ELF file around them is read in both classes
(32-bit: i686, armv7l) and both byte orders (big-endian: s390x)."""
import collections
import importlib.machinery
import os
import struct

SECTION = ".extframe_facts"

Site = collections.namedtuple("Site", "kind file line what")
Site.__doc__ = """A step, check or row record: the source file, the line and
the call, macro or row name."""

SITE_KINDS = ("step", "check", "row")
_ELF_MAGIC = b"\x7fELF"
_SHT_NOBITS = 8
_SHF_COMPRESSED = 0x800
_SHN_XINDEX = 0xFFFF
# By class (EI_CLASS): where e_shoff and e_shentsize lie in the file header,
# and the fields of a section header (Elf32_Shdr, Elf64_Shdr): name, type,
# flags, addr, offset, size, link, info, addralign, entsize.
_LAYOUTS = {1: (0x20, "I", 0x2E, "IIIIIIIIII", 52), 2: (0x28, "Q", 0x3A, "IIQQQQIIQQ", 64)}
# By byte order (EI_DATA): little-endian, big-endian.
_ORDERS = {1: "<", 2: ">"}


class FactsError(Exception):
    """The file holds no readable facts table, or the table is malformed."""


def section(path, name=SECTION):
    """The bytes of the named section of the ELF file at path."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != _ELF_MAGIC:
        raise FactsError("%s is not an ELF file" % path)
    ident = tuple(data[4:6])
    if len(ident) < 2 or ident[0] not in _LAYOUTS or ident[1] not in _ORDERS:
        raise FactsError("%s is ELF of no class and byte order known (class %d, data %d)"
                         % (path, ident[0] if ident else -1, ident[1] if len(ident) > 1 else -1))
    shoff_at, shoff_format, counts_at, shdr_format, ehsize = _LAYOUTS[ident[0]]
    order = _ORDERS[ident[1]]
    if len(data) < ehsize:
        raise FactsError("%s is shorter than its ELF header" % path)
    shdr = struct.Struct(order + shdr_format)
    shoff, = struct.unpack_from(order + shoff_format, data, shoff_at)
    shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, counts_at)
    if shoff == 0 or shentsize != shdr.size:
        raise FactsError("%s has no section headers" % path)

    def header(i):
        at = shoff + i * shdr.size
        if at + shdr.size > len(data):
            raise FactsError("%s: section header %d lies past the end of the file" % (path, i))
        return shdr.unpack_from(data, at)

    # Past 0xff00 sections the counts live in section header 0.
    if shnum == 0:
        shnum = header(0)[5]
    if shstrndx == _SHN_XINDEX:
        shstrndx = header(0)[6]
    headers = [header(i) for i in range(shnum)]

    def contents(h, what):
        if h[1] == _SHT_NOBITS:
            raise FactsError("%s: %s has no contents in the file" % (path, what))
        if h[2] & _SHF_COMPRESSED:
            raise FactsError("%s: %s is compressed" % (path, what))
        if h[4] + h[5] > len(data):
            raise FactsError("%s: %s lies past the end of the file" % (path, what))
        return data[h[4]:h[4] + h[5]]

    if shstrndx >= len(headers):
        raise FactsError("%s has no section name table" % path)
    names = contents(headers[shstrndx], "the section name table")
    wanted = name.encode("ascii")
    for h in headers:
        end = names.find(b"\0", h[0])
        if names[h[0]:end if end >= 0 else None] == wanted:
            return contents(h, name)
    raise FactsError("%s has no section %s: built without the facts table?" % (path, name))


class Facts:
    """The records of one facts table, or of the part of it in one source
    file (in_file)."""

    def __init__(self, sites, names, py_lines=(), entries=()):
        self.sites = list(sites)
        self.names = dict(names)
        self.py_lines = dict(py_lines)
        self.entries = dict(entries)

    def in_file(self, relpath):
        """The sites of the source file whose path ends in relpath (whole
        path components, as relative to the source root)."""
        tail = "/" + relpath.lstrip("/")
        return Facts([s for s in self.sites if s.file == relpath or s.file.endswith(tail)], self.names,
                     self.py_lines, self.entries)

    def lines(self, kind):
        """The set of lines of every site of that kind."""
        if kind not in SITE_KINDS:
            raise ValueError("no site kind %r" % kind)
        return {s.line for s in self.sites if s.kind == kind}

    def line(self, kind, what):
        """The line of the one site of that kind whose call, macro or name is
        what."""
        found = {s.line for s in self.sites if s.kind == kind and s.what == what}
        if len(found) != 1:
            raise FactsError("%s %r: %s in the facts table" % (
                kind, what, "not" if not found else "on lines %s" % sorted(found)))
        return found.pop()

    def step(self, call):
        """The line of the frame step whose call is written call."""
        return self.line("step", call)

    def row(self, name):
        return self.line("row", name)

    def name(self, key):
        return _keyed(self.names, "name", key)

    def py_line(self, key):
        """The Python line recorded under key."""
        return _keyed(self.py_lines, "pyline", key)

    def py_lines_of(self, scope):
        """The set of Python lines recorded under a key SCOPE.WHAT."""
        return {line for key, line in self.py_lines.items() if key.startswith(scope + ".")}

    def entry(self, key):
        """The entry name of a function recorded under key."""
        return _keyed(self.entries, "entry", key)


def _keyed(table, kind, key):
    if key not in table:
        raise FactsError("no %s %r in the facts table" % (kind, key))
    return table[key]


def parse(data, origin="the facts table"):
    """Facts of the raw section contents data."""
    sites = []
    keyed = {"name": {}, "pyline": {}, "entry": {}}
    for raw in data.split(b"\0"):
        if not raw:
            continue  # the padding between two objects' parts
        try:
            record = raw.decode("ascii")
        except UnicodeDecodeError:
            raise FactsError("%s: a record that is not ASCII: %r" % (origin, raw)) from None
        fields = record.split("\t")
        kind = fields[0]
        if kind in SITE_KINDS and len(fields) == 4 and fields[2].isdigit():
            sites.append(Site(kind, fields[1], int(fields[2]), fields[3]))
        elif kind in keyed and len(fields) == 3 and (kind != "pyline" or fields[2].isdigit()):
            value = int(fields[2]) if kind == "pyline" else fields[2]
            if keyed[kind].setdefault(fields[1], value) != value:
                raise FactsError("%s: two values for the %s %r" % (origin, kind, fields[1]))
        else:
            raise FactsError("%s: a malformed record %r" % (origin, record))
    return Facts(sites, keyed["name"], keyed["pyline"], keyed["entry"])


def read(path):
    """Facts of the ELF library at path."""
    return parse(section(path), path)


def library(module, pkg=None):
    """The path of the library of the dotted module name in the package tree
    pkg (default: the built one, as support finds it)."""
    if pkg is None:
        import support
        pkg = support.PKG
    *packages, last = module.split(".")
    folder = os.path.join(pkg, *packages)
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = os.path.join(folder, last + suffix)
        if os.path.exists(path):
            return path
    raise FactsError("no library of %s in %s" % (module, folder))


_of_module = {}


def of_module(module):
    """Facts of the built library of the dotted module name."""
    if module not in _of_module:
        _of_module[module] = read(library(module))
    return _of_module[module]
