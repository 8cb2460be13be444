"""Build backend of the velmor-native distribution.

pip runs it through pyproject.toml (build-backend, backend-path, no build
requirements), so it needs nothing but the interpreter that runs pip: no
setuptools, no wheel package, no index. CMake stays the one place that knows how
to compile: the backend configures the project for the running interpreter in a
temporary folder, builds the `velmor_package` target, has `cmake --install`
stage the `python` component, and zips the staged tree into a wheel. setup.py
hands the legacy commands of 3.6's pip to the same functions. An sdist is the
files a build needs with PKG-INFO; editable installs are refused in one line.
The distribution's metadata comes from pyproject.toml's [project] table.

A build failure is one line on stderr naming what is missing or which step
failed, with the path of the log that holds CMake's whole output.
"""
import base64
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYPROJECT = os.path.join(SOURCE, "pyproject.toml")
CMAKE_MINIMUM = (3, 18)
# Folder of the staged install that receives the package tree.
STAGE_PYTHONDIR = "python"
# Fixed stamp of the wheel's entries, so that one tree gives one archive.
ZIP_DATE = (1980, 1, 1, 0, 0, 0)
# What a build from source needs, below the source folder, and the documents
# the README links to: an sdist holds these (the tracked files among them,
# where the source is a git clone) and nothing else. The tests, benchmarks and
# tools stay out: the build that pip runs turns them off.
SDIST_ROOTS = ["CMakeLists.txt", "README.md", "pyproject.toml", "setup.py",
               "backend", "cmake", "docs", "examples", "extframe", "python", "velmor"]
# What an editable install gets instead, in one line.
NO_EDITABLE = ("editable installs are not offered: the modules are compiled, so an edit needs a "
               "rebuild either way; build in place with CMake and put build/pkg on PYTHONPATH "
               "(README.md, Install), or reinstall with `pip install .` after an edit")


class BuildError(Exception):
    """A build that cannot go on; the text is the one line the user sees."""


_STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r", '"': '"', "\\": "\\"}


def _toml_string(text, where):
    def unescape(found):
        code = found.group(1)
        if code in _ESCAPES:
            return _ESCAPES[code]
        if code[0] in "uU":
            return chr(int(code[1:], 16))
        raise ValueError("%s: unknown escape \\%s" % (where, code))
    return re.sub(r"\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.)", unescape, text)


def _toml_value(text, where):
    """A value of the subset pyproject.toml is written in: a string, an array of
    strings, an inline table of strings. Returns (value, rest of the text)."""
    text = text.lstrip()
    found = _STRING.match(text)
    if found:
        return _toml_string(found.group(1), where), text[found.end():]
    if text[:1] in ("[", "{"):
        close = "]" if text[0] == "[" else "}"
        items, rest = [], text[1:]
        while True:
            rest = re.sub(r"^(\s|#[^\n]*)*", "", rest)
            if rest[:1] == close:
                rest = rest[1:]
                break
            if close == "}":
                key = re.match(r"([A-Za-z0-9_-]+)\s*=", rest)
                if not key:
                    raise ValueError("%s: inline table entry expected at %r" % (where, rest[:20]))
                value, rest = _toml_value(rest[key.end():], where)
                items.append((key.group(1), value))
            else:
                value, rest = _toml_value(rest, where)
                items.append(value)
            rest = re.sub(r"^(\s|#[^\n]*)*", "", rest)
            if rest[:1] == ",":
                rest = rest[1:]
            elif rest[:1] != close:
                raise ValueError("%s: ',' or '%s' expected at %r" % (where, close, rest[:20]))
        return (dict(items) if close == "}" else items), rest
    raise ValueError("%s: a string, array or inline table expected at %r" % (where, text[:20]))


def read_toml_table(text, table):
    """The keys of one top-level [table] of a TOML document, for the subset this
    project's pyproject.toml uses (tomllib arrives only with 3.11)."""
    values, current, pending = {}, None, text
    while pending:
        line, _, pending = pending.partition("\n")
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        header = re.match(r"\[\s*([A-Za-z0-9_.-]+)\s*\]\s*(#.*)?$", stripped)
        if header:
            current = header.group(1)
            continue
        if current != table:
            continue
        key = re.match(r"\s*([A-Za-z0-9_-]+)\s*=", line)
        if not key:
            raise ValueError("[%s]: key expected in %r" % (table, stripped))
        where = "[%s] %s" % (table, key.group(1))
        value, rest = _toml_value(line[key.end():] + "\n" + pending, where)
        # What follows the value on its line may only be a comment.
        tail, _, pending = rest.partition("\n")
        if tail.strip() and not tail.strip().startswith("#"):
            raise ValueError("%s: unexpected %r after the value" % (where, tail.strip()))
        values[key.group(1)] = value
    return values


def project():
    """pyproject.toml's [project] table, the one home of the distribution's
    name, version, requires-python and classifiers."""
    with open(PYPROJECT, encoding="utf-8") as f:
        return read_toml_table(f.read(), "project")


def version():
    return project()["version"]


def lines():
    """The interpreter lines the distribution is for: its version classifiers."""
    found = [re.match(r"Programming Language :: Python :: (\d+)\.(\d+)$", c)
             for c in project()["classifiers"]]
    return sorted((int(f.group(1)), int(f.group(2))) for f in found if f)


NAME = project()["name"]
# The distribution name as file names spell it.
DIST = re.sub(r"[-_.]+", "_", NAME).lower()


# The user README, the description a package index and pip's metadata readers
# show below the summary.
README = os.path.join(SOURCE, "README.md")


def metadata_text():
    meta = project()
    fields = [("Metadata-Version", "2.1"), ("Name", meta["name"]), ("Version", meta["version"]),
              ("Summary", meta["description"]), ("License", meta["license"]["text"]),
              ("Requires-Python", meta["requires-python"])]
    fields += [("Classifier", c) for c in meta["classifiers"]]
    fields.append(("Description-Content-Type", "text/markdown; charset=UTF-8"))
    with open(README, encoding="utf-8") as f:
        description = f.read()
    # The body after the headers is the description (metadata 2.1).
    return "".join("%s: %s\n" % field for field in fields) + "\n" + description


def wheel_tag():
    """<python>-<abi>-<platform> of the running interpreter, e.g.
    cp36-cp36m-linux_x86_64, or pp311-pypy311_pp80-linux_x86_64 on PyPy."""
    implementation = sys.implementation.name
    if implementation not in ("cpython", "pypy"):
        raise BuildError("the modules are extension modules for CPython or PyPy; this is %s"
                         % implementation)
    supported = lines()
    if sys.version_info[:2] not in supported:
        raise BuildError("Python %d.%d is not a supported line (%d.%d to %d.%d)"
                         % (sys.version_info[:2] + supported[0] + supported[-1]))
    soabi = sysconfig.get_config_var("SOABI")
    if implementation == "pypy":
        # SOABI names the language line and PyPy's own ABI: pypy311-pp80.
        python = "pp%d%d" % sys.version_info[:2]
        abi = soabi.replace("-", "_").replace(".", "_")
    else:
        python = "cp%d%d" % sys.version_info[:2]
        # SOABI carries the ABI flags: cpython-36m-x86_64-linux-gnu, cpython-313-...
        abi = "cp" + soabi.split("-")[1]
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "%s-%s-%s" % (python, abi, platform)


def wheel_text(tag):
    return ("Wheel-Version: 1.0\nGenerator: velmor_backend %s\nRoot-Is-Purelib: false\nTag: %s\n"
            % (version(), tag))


def dist_info_name():
    return "%s-%s.dist-info" % (DIST, version())


def _digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def _tree_files(tree):
    """Relative '/'-separated paths of the files below tree, sorted."""
    found = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), tree).replace(os.sep, "/"))
    return sorted(found)


def write_wheel(tree, wheel_directory, tag=None):
    """Zips the package tree below `tree` with its metadata into wheel_directory;
    returns the wheel's file name."""
    tag = tag or wheel_tag()
    name = "%s-%s-%s.whl" % (DIST, version(), tag)
    info = dist_info_name()
    record = []

    def add(archive, arcname, data, mode=0o644):
        entry = zipfile.ZipInfo(arcname, ZIP_DATE)
        entry.external_attr = (0o100000 | mode) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, data)
        record.append("%s,%s,%d" % (arcname, _digest(data), len(data)))

    os.makedirs(wheel_directory, exist_ok=True)
    path = os.path.join(wheel_directory, name)
    with zipfile.ZipFile(path, "w") as archive:
        for rel in _tree_files(tree):
            full = os.path.join(tree, rel)
            with open(full, "rb") as f:
                data = f.read()
            add(archive, rel, data, os.stat(full).st_mode & 0o777)
        add(archive, info + "/METADATA", metadata_text().encode())
        add(archive, info + "/WHEEL", wheel_text(tag).encode())
        record.append(info + "/RECORD,,")
        entry = zipfile.ZipInfo(info + "/RECORD", ZIP_DATE)
        entry.external_attr = (0o100644) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, "\n".join(record) + "\n")
    return name


def _cmake_version(cmake):
    try:
        out = subprocess.run([cmake, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             universal_newlines=True).stdout
    except OSError:
        return None
    found = re.search(r"version (\d+)\.(\d+)", out)
    return (int(found.group(1)), int(found.group(2))) if found else None


def headers_hint():
    """Where the running interpreter's headers come from. A Debian interpreter
    (one installed below /usr, a virtual environment's base included) has them
    in a package of its own line and build; any other was built or unpacked by
    its installer, which put them beside it or was told not to."""
    if os.path.realpath(sys.base_prefix) == "/usr":
        debug = "d" in (sysconfig.get_config_var("ABIFLAGS") or "")
        return "Debian: apt install python%d.%d-%s" % (sys.version_info[:2] + ("dbg" if debug else "dev",))
    return ("no package has them: the interpreter below %s is a build of its own, whose install puts "
            "them into its include folder; reinstall it (pyenv: pyenv install --force %s)"
            % (sys.base_prefix, sys.version.split()[0]))


def check_tools():
    """What the build needs, checked before CMake runs so that a missing piece is
    named in one line. Returns (cmake, generator arguments)."""
    # A CMake that pip installed for this interpreter comes first: that is the
    # fix the messages name where the distribution's own CMake is too old, and
    # pip puts it into a scripts folder that PATH need not hold.
    own = [os.path.join(sysconfig.get_path("scripts"), "cmake")]
    cmake = next((c for c in own if os.access(c, os.X_OK)), None) or shutil.which("cmake")
    newer = "%s -m pip install cmake" % sys.executable
    if not cmake:
        raise BuildError("CMake %d.%d or later is needed and not on PATH (Debian: apt install cmake; "
                         "or CMake's own wheel: %s)" % (CMAKE_MINIMUM + (newer,)))
    found = _cmake_version(cmake)
    if not found or found < CMAKE_MINIMUM:
        raise BuildError("CMake %d.%d or later is needed; %s is %s (a newer one: %s)"
                         % (CMAKE_MINIMUM + (cmake, "%d.%d" % found if found else "not runnable", newer)))
    compiler = os.environ.get("CXX", "").split()[:1] or []
    if not any(shutil.which(c) for c in compiler + ["c++", "g++", "clang++"]):
        raise BuildError("a C++20 compiler is needed (g++ 9 or clang 9 or later; Debian: apt install g++)")
    headers = os.path.join(sysconfig.get_paths()["include"], "Python.h")
    if not os.path.exists(headers):
        raise BuildError("the headers of %s are needed and %s is missing (%s)"
                         % (sys.executable, headers, headers_hint()))
    if shutil.which("ninja"):
        return cmake, ["-G", "Ninja"]
    if shutil.which("make"):
        return cmake, ["-G", "Unix Makefiles"]
    raise BuildError("a build tool is needed: ninja (Debian: apt install ninja-build) or make")


def _first_error(log):
    """The first error line of the log; CMake's own errors put what went wrong in
    the indented paragraph after their location, which comes with it as one line."""
    with open(log, errors="replace") as f:
        lines = [line.rstrip() for line in f]
    for i, line in enumerate(lines):
        if line.startswith("CMake Error"):
            # Its first four lines: enough for the message, short of any
            # compiler output it quotes.
            detail, end = [], len(lines)
            for j, follow in enumerate(lines[i + 1:], i + 1):
                if follow and not follow.startswith(" ") or len(detail) == 4:
                    end = j
                    break
                if follow:
                    detail.append(follow.strip())
            # A message that quotes the compiler ("It fails with the following
            # output:") gets the quoted output's first error: the reason.
            if detail and detail[-1].endswith(":"):
                for follow in lines[end:]:
                    if follow and not follow.startswith(" "):
                        break
                    quoted = follow.strip()
                    if (re.search(r"\berror\b", quoted, re.IGNORECASE)
                            and not quoted.startswith("FAILED:") and "***" not in quoted):
                        detail.append(quoted)
                        break
            return " ".join([line.strip()] + detail)
        if re.search(r"\berror\b", line, re.IGNORECASE):
            return line.strip()
    return ""


def build_tree(work, cmake, generator):
    """Builds the modules for the running interpreter below `work` and stages the
    package tree; returns the tree's folder."""
    build = os.path.join(work, "build")
    stage = os.path.join(work, "stage")
    log = os.path.join(work, "cmake.log")
    steps = [
        ("configuring", [cmake, "-S", SOURCE, "-B", build] + generator + [
            "-DPython_EXECUTABLE=" + sys.executable, "-DBUILD_TESTING=OFF",
            "-DVELMOR_BENCHMARKS=OFF", "-DVELMOR_INSTALL_PYTHONDIR=" + STAGE_PYTHONDIR]),
        ("building", [cmake, "--build", build, "--target", "velmor_package"]),
        # Stripped, as the distribution wheels are: the debug information
        # was most of each module (the wheel 423 KB against 58 KB), and a
        # debugger's build is CMake's own folder.
        ("staging", [cmake, "--install", build, "--component", "python", "--prefix", stage, "--strip"]),
    ]
    with open(log, "w") as out:
        for what, command in steps:
            out.write("$ %s\n" % " ".join(command))
            out.flush()
            if subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                out.close()
                first = _first_error(log)
                raise BuildError("%s the modules with CMake failed%s; CMake's output is in %s"
                                 % (what, ": " + first if first else "", log))
    return os.path.join(stage, STAGE_PYTHONDIR)


def build_wheel_file(wheel_directory):
    """Builds the wheel into wheel_directory; returns its file name. The build
    folder and its log stay behind only when CMake fails, for the user to read."""
    tag = wheel_tag()
    cmake, generator = check_tools()
    work = tempfile.mkdtemp(prefix="velmor-build-")
    try:
        name = write_wheel(build_tree(work, cmake, generator), wheel_directory, tag)
    except BuildError:
        raise  # the folder stays: the message names the log in it
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    shutil.rmtree(work, ignore_errors=True)
    return name


def sdist_files():
    """Relative '/'-separated paths of the files an sdist holds, sorted: below
    SDIST_ROOTS, the tracked ones where the source is a git clone (so that a
    stray file of the work tree stays out), else all but bytecode (an unpacked
    sdist, which has no git)."""
    try:
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--"] + SDIST_ROOTS,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # .git of the source itself (a folder, or a file in a worktree): not of a
        # repository the source merely sits in.
        tracked = listed.returncode == 0 and os.path.exists(os.path.join(SOURCE, ".git"))
    except OSError:
        tracked = False
    if tracked:
        names = [n for n in listed.stdout.decode("utf-8").split("\0") if n]
    else:
        names = []
        for root in SDIST_ROOTS:
            if os.path.isdir(os.path.join(SOURCE, root)):
                names += [root + "/" + n for n in _tree_files(os.path.join(SOURCE, root))
                          if "__pycache__" not in n.split("/") and not n.endswith(".pyc")]
            else:
                names.append(root)
    return sorted(n for n in names if os.path.isfile(os.path.join(SOURCE, *n.split("/"))))


def write_sdist(sdist_directory):
    """Writes <dist>-<version>.tar.gz into sdist_directory: the files of
    sdist_files() and PKG-INFO below one folder of the same name, with fixed
    stamps and owners so that one tree gives one archive. Returns its name."""
    base = "%s-%s" % (DIST, version())
    name = base + ".tar.gz"
    os.makedirs(sdist_directory, exist_ok=True)

    def add(archive, rel, data, mode):
        entry = tarfile.TarInfo(base + "/" + rel)
        entry.size, entry.mode, entry.mtime = len(data), mode, 0
        entry.uname = entry.gname = ""
        archive.addfile(entry, io.BytesIO(data))

    with open(os.path.join(sdist_directory, name), "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as packed:
            with tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as archive:
                add(archive, "PKG-INFO", metadata_text().encode(), 0o644)
                for rel in sdist_files():
                    full = os.path.join(SOURCE, *rel.split("/"))
                    with open(full, "rb") as f:
                        data = f.read()
                    add(archive, rel, data, 0o755 if os.stat(full).st_mode & 0o100 else 0o644)
    return name


def fail(error):
    sys.stderr.write("%s: %s\n" % (NAME, error))
    sys.stderr.flush()
    raise SystemExit(1)


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    try:
        tag = wheel_tag()
    except BuildError as error:
        fail(error)
    info = os.path.join(metadata_directory, dist_info_name())
    os.makedirs(info, exist_ok=True)
    for name, text in (("METADATA", metadata_text()), ("WHEEL", wheel_text(tag))):
        with open(os.path.join(info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info_name()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    try:
        return build_wheel_file(wheel_directory)
    except BuildError as error:
        fail(error)


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    return write_sdist(sdist_directory)


# Editable installs: refused in one line, by pips that know them (PEP 660) and,
# through setup.py, by the ones before.

def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    fail(NO_EDITABLE)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    fail(NO_EDITABLE)
