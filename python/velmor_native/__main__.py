"""python -m velmor_native --includes | --cmakedir | --pkgconfigdir | --version | --help"""
import os
import shlex
import sys
import sysconfig

import velmor_native

USAGE = "usage: python -m velmor_native --includes | --cmakedir | --pkgconfigdir | --version"
# An installed wheel has no examples folder, so the help itself shows a
# consumer's build and says where the complete examples are.
HELP = USAGE + """

  --includes      -I flags of the consumer header and of this interpreter's headers,
                  as shell words (quoted where a folder has a space: eval keeps them)
  --cmakedir      folder of the CMake package velmor_numfuncs (for -Dvelmor_numfuncs_DIR)
  --pkgconfigdir  folder of velmor_numfuncs.pc (for PKG_CONFIG_PATH)
  --version       the version of velmor-native

A consumer is an extension module of your own that calls sign() and
consecutive_int_sum() through velmor/kestin/Math/numfuncs.hpp (C++11) or
numfuncs.h (C99). Its CMakeLists.txt:

  find_package(velmor_numfuncs CONFIG REQUIRED)
  find_package(Python ${velmor_numfuncs_PYTHON_VERSION} EXACT REQUIRED
               COMPONENTS Interpreter Development.Module)
  Python_add_library(myext MODULE WITH_SOABI myext.cpp)
  target_link_libraries(myext PRIVATE velmor::numfuncs)

configured for this interpreter:

  cmake -S . -B build -DPython_EXECUTABLE=%(python)s \\
        -Dvelmor_numfuncs_DIR="$(%(python)s -m velmor_native --cmakedir)"

or, without CMake (bash):

  eval "includes=($(%(python)s -m velmor_native --includes))"
  c++ -std=c++11 -shared -fPIC "${includes[@]}" myext.cpp -o myext%(suffix)s

The README, "Native consumers", has myext.cpp in full (the README is this
distribution's description too: its METADATA file below site-packages holds
it); a C++ and a C consumer project are in examples/consumer of the source
distribution.
"""


def headers_hint():
    """Where the running interpreter's headers come from: a Debian interpreter
    (below /usr, a virtual environment's base included) has them in a package
    of its own line and build; any other put them beside itself when built."""
    if os.path.realpath(sys.base_prefix) == "/usr":
        debug = "d" in (sysconfig.get_config_var("ABIFLAGS") or "")
        return "apt install python%d.%d-%s" % (sys.version_info[:2] + ("dbg" if debug else "dev",))
    return "reinstall the interpreter below %s with its headers" % sys.base_prefix


def includes():
    """The -I flags as shell words; a folder that is missing is named on
    stderr, with where the interpreter's headers come from, since the
    compile that follows would only say that Python.h is not found."""
    missing = [folder for folder in velmor_native.get_includes() if not os.path.isdir(folder)]
    header = os.path.join(sysconfig.get_paths()["include"], "Python.h")
    if not missing and not os.path.exists(header):
        missing = [header]
    for path in missing:
        own = path == velmor_native.get_include()
        sys.stderr.write("velmor_native: %s does not exist (%s)\n"
                         % (path, "the installed distribution lacks it: reinstall velmor-native" if own
                            else "the headers of %s: %s" % (sys.executable, headers_hint())))
    words = " ".join(shlex.quote("-I" + folder) for folder in velmor_native.get_includes())
    return words, 1 if missing else 0


ANSWERS = {
    "--includes": includes,
    "--cmakedir": lambda: (velmor_native.get_cmake_dir(), 0),
    "--pkgconfigdir": lambda: (velmor_native.get_pkgconfig_dir(), 0),
    "--version": lambda: (velmor_native.__version__, 0),
}


def main(argv):
    if not argv or any(arg not in ANSWERS for arg in argv):
        if argv in (["-h"], ["--help"]):
            print(HELP % {"python": shlex.quote(sys.executable),
                          "suffix": sysconfig.get_config_var("EXT_SUFFIX")}, end="")
            return 0
        sys.stderr.write(USAGE + " (--help: how a consumer uses them)\n")
        return 2
    status = 0
    for arg in argv:
        text, failed = ANSWERS[arg]()
        print(text)
        status = status or failed
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
