"""Where the consumer header of velmor.kestin.Math.numfuncs and its build files
are, in the installed distribution:

    velmor_native.get_include()        folder of velmor/kestin/Math/numfuncs.h(pp)
    velmor_native.get_cmake_dir()      folder of velmor_numfuncsConfig.cmake
    velmor_native.get_pkgconfig_dir()  folder of velmor_numfuncs.pc
    velmor_native.__version__          the distribution's version

and from a shell `python -m velmor_native --includes | --cmakedir | --pkgconfigdir`.
The files sit below this package's own folder, so the answers hold wherever
pip put it (a virtual environment, --user, --target).
"""
import os as _os
import sysconfig as _sysconfig
import typing as _typing

from velmor_native._version import version as __version__

__all__ = ["get_include", "get_cmake_dir", "get_pkgconfig_dir", "get_includes"]

_HERE = _os.path.dirname(_os.path.abspath(__file__))


def get_include() -> str:
    """The folder to put on the include path for `velmor/kestin/Math/numfuncs.hpp` (C++11)
    and `velmor/kestin/Math/numfuncs.h` (C99)."""
    return _os.path.join(_HERE, "include")


def get_cmake_dir() -> str:
    """The folder of the CMake package velmor_numfuncs, for -Dvelmor_numfuncs_DIR."""
    return _os.path.join(_HERE, "share", "cmake", "velmor_numfuncs")


def get_pkgconfig_dir() -> str:
    """The folder of velmor_numfuncs.pc, for PKG_CONFIG_PATH."""
    return _os.path.join(_HERE, "share", "pkgconfig")


def get_includes() -> _typing.List[str]:
    """Every include folder a consumer extension module needs: the header's and the
    running interpreter's, in that order, each once."""
    found = []
    paths = _sysconfig.get_paths()
    for folder in (get_include(), paths["include"], paths["platinclude"]):
        if folder not in found:
            found.append(folder)
    return found
