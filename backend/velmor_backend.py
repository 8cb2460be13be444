"""Build backend of the velmor-native distribution.

pip runs it through pyproject.toml (build-backend, backend-path, no build
requirements), so it needs nothing but the interpreter that runs pip: no
setuptools, no wheel package, no index. CMake stays the one place that knows how
to compile: the backend configures the project for the running interpreter in a
temporary folder, builds the `velmor_package` target, has `cmake --install`
stage the `python` component, and zips the staged tree into a wheel. setup.py
hands the legacy commands of 3.6's pip to the same functions.

A build failure is one line on stderr naming what is missing or which step
failed, with the path of the log that holds CMake's whole output.
"""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "velmor-native"
# The distribution name as file names spell it.
DIST = "velmor_native"
SUMMARY = "Native core of velmor: the month enumeration and the numeric functions modules"
LICENSE = "Proprietary"
LINES = [(3, minor) for minor in range(6, 16)]
CMAKE_MINIMUM = (3, 25)
# Folder of the staged install that receives the package tree.
STAGE_PYTHONDIR = "python"
# Fixed stamp of the wheel's entries, so that one tree gives one archive.
ZIP_DATE = (1980, 1, 1, 0, 0, 0)


class BuildError(Exception):
    """A build that cannot go on; the text is the one line the user sees."""


def version():
    with open(os.path.join(SOURCE, "VERSION")) as f:
        return f.read().strip()


def metadata_text():
    first, last = LINES[0], LINES[-1]
    lines = [
        "Metadata-Version: 2.1",
        "Name: " + NAME,
        "Version: " + version(),
        "Summary: " + SUMMARY,
        "License: " + LICENSE,
        "Requires-Python: >=%d.%d, <%d.%d" % (first + (last[0], last[1] + 1)),
        "Classifier: License :: Other/Proprietary License",
        "Classifier: Operating System :: POSIX :: Linux",
        "Classifier: Programming Language :: C++",
        "Classifier: Programming Language :: Python :: 3",
        "Classifier: Programming Language :: Python :: 3 :: Only",
    ]
    lines += ["Classifier: Programming Language :: Python :: %d.%d" % line for line in LINES]
    lines += ["Classifier: Programming Language :: Python :: Implementation :: CPython",
              "Classifier: Typing :: Typed"]
    return "\n".join(lines) + "\n"


def wheel_tag():
    """cpXY-<abi>-<platform> of the running interpreter, e.g. cp36-cp36m-linux_x86_64."""
    if sys.implementation.name != "cpython":
        raise BuildError("the modules are CPython extension modules; this is %s" % sys.implementation.name)
    if sys.version_info[:2] not in LINES:
        raise BuildError("Python %d.%d is not a supported line (3.6 to 3.15)" % sys.version_info[:2])
    python = "cp%d%d" % sys.version_info[:2]
    # SOABI carries the ABI flags: cpython-36m-x86_64-linux-gnu, cpython-313-...
    abi = "cp" + sysconfig.get_config_var("SOABI").split("-")[1]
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


def check_tools():
    """What the build needs, checked before CMake runs so that a missing piece is
    named in one line. Returns (cmake, generator arguments)."""
    cmake = shutil.which("cmake")
    if not cmake:
        raise BuildError("CMake %d.%d or later is needed and not on PATH (Debian: apt install cmake)"
                         % CMAKE_MINIMUM)
    found = _cmake_version(cmake)
    if not found or found < CMAKE_MINIMUM:
        raise BuildError("CMake %d.%d or later is needed; %s is %s"
                         % (CMAKE_MINIMUM + (cmake, "%d.%d" % found if found else "not runnable")))
    compiler = os.environ.get("CXX", "").split()[:1] or []
    if not any(shutil.which(c) for c in compiler + ["c++", "g++", "clang++"]):
        raise BuildError("a C++20 compiler is needed (g++ 12 or later; Debian: apt install g++)")
    headers = os.path.join(sysconfig.get_paths()["include"], "Python.h")
    if not os.path.exists(headers):
        raise BuildError("the headers of %s are needed and %s is missing (Debian: the "
                         "python3.X-dev package of that interpreter)" % (sys.executable, headers))
    if shutil.which("ninja"):
        return cmake, ["-G", "Ninja"]
    if shutil.which("make"):
        return cmake, ["-G", "Unix Makefiles"]
    raise BuildError("a build tool is needed: ninja (Debian: apt install ninja-build) or make")


def _first_error(log):
    """The first error line of the log; CMake's own errors put what went wrong on
    the line after their location, so that line comes with it."""
    with open(log, errors="replace") as f:
        lines = [line.strip() for line in f]
    for i, line in enumerate(lines):
        if line.startswith("CMake Error"):
            detail = next((l for l in lines[i + 1:] if l), "")
            return (line + " " + detail).strip()
        if re.search(r"\berror\b", line, re.IGNORECASE):
            return line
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
        ("staging", [cmake, "--install", build, "--component", "python", "--prefix", stage]),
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
        with open(os.path.join(info, name), "w") as f:
            f.write(text)
    return dist_info_name()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    try:
        return build_wheel_file(wheel_directory)
    except BuildError as error:
        fail(error)
