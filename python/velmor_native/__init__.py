"""Where the consumer header of velmor.kestin.Math.numfuncs and its build files
are, in the installed distribution:

    velmor_native.get_include()        folder of velmor/kestin/Math/numfuncs.h(pp)
    velmor_native.get_cmake_dir()      folder of velmor_numfuncsConfig.cmake
    velmor_native.get_pkgconfig_dir()  folder of velmor_numfuncs.pc

and from a shell `python -m velmor_native --includes | --cmakedir | --pkgconfigdir`.
The files sit below this package's own folder, so the answers hold wherever
pip put it (a virtual environment, --user, --target).
"""
import os
import sysconfig
from typing import List

__all__ = ["get_include", "get_cmake_dir", "get_pkgconfig_dir", "get_includes"]

_HERE = os.path.dirname(os.path.abspath(__file__))


def get_include() -> str:
    """The folder to put on the include path for `velmor/kestin/Math/numfuncs.hpp` (C++11)
    and `velmor/kestin/Math/numfuncs.h` (C99)."""
    return os.path.join(_HERE, "include")


def get_cmake_dir() -> str:
    """The folder of the CMake package velmor_numfuncs, for -Dvelmor_numfuncs_DIR."""
    return os.path.join(_HERE, "share", "cmake", "velmor_numfuncs")


def get_pkgconfig_dir() -> str:
    """The folder of velmor_numfuncs.pc, for PKG_CONFIG_PATH."""
    return os.path.join(_HERE, "share", "pkgconfig")


def get_includes() -> List[str]:
    """Every include folder a consumer extension module needs: the header's and the
    running interpreter's, in that order, each once."""
    found = []
    for folder in (get_include(), sysconfig.get_paths()["include"], sysconfig.get_paths()["platinclude"]):
        if folder not in found:
            found.append(folder)
    return found
