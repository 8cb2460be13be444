"""python -m velmor_native --includes | --cmakedir | --pkgconfigdir | --version | --help"""
import sys
import sysconfig

import velmor_native

USAGE = "usage: python -m velmor_native --includes | --cmakedir | --pkgconfigdir | --version"
# An installed wheel has no examples folder, so the help itself shows a
# consumer's build and says where the complete examples are.
HELP = USAGE + """

  --includes      -I flags of the consumer header and of this interpreter's headers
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
        -Dvelmor_numfuncs_DIR=$(%(python)s -m velmor_native --cmakedir)

or, without CMake:

  c++ -std=c++11 -shared -fPIC $(%(python)s -m velmor_native --includes) myext.cpp -o myext%(suffix)s

The README, "Native consumers", has myext.cpp in full (the README is this
distribution's description too: its METADATA file below site-packages holds
it); a C++ and a C consumer project are in examples/consumer of the source
distribution.
"""
ANSWERS = {
    "--includes": lambda: " ".join("-I" + folder for folder in velmor_native.get_includes()),
    "--cmakedir": velmor_native.get_cmake_dir,
    "--pkgconfigdir": velmor_native.get_pkgconfig_dir,
    "--version": lambda: velmor_native.__version__,
}


def main(argv):
    if not argv or any(arg not in ANSWERS for arg in argv):
        if argv in (["-h"], ["--help"]):
            print(HELP % {"python": sys.executable, "suffix": sysconfig.get_config_var("EXT_SUFFIX")}, end="")
            return 0
        sys.stderr.write(USAGE + " (--help: how a consumer uses them)\n")
        return 2
    for arg in argv:
        print(ANSWERS[arg]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
