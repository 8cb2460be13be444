# Chooses the one interpreter line this build folder is for, and describes it
# to the rest of the build:
#
#   VELMOR_PYTHON_EXECUTABLE   the interpreter every test runs with
#   VELMOR_PYTHON_IMPLEMENTATION  cpython or pypy (sys.implementation.name)
#   VELMOR_PYTHON_VERSION      its major.minor, e.g. 3.11
#   VELMOR_PYTHON_HOME         its prefix (the embedded interpreter's home)
#   VELMOR_PYTHON_EXT_SUFFIX   the extension suffix of that line
#   VELMOR_PYTHON_DEBUG        1 for a debug interpreter (its headers then checked to be debug ones)
#   VELMOR_PYTHON_VERSIONS     the folder of the other lines (the pyenv versions
#                              folder, else the one this interpreter's prefix is in)
#   python_headers             headers only, for the modules
#   python_embed               headers and libpython, for programs that embed it
#                              (only where VELMOR_PYTHON_EMBEDDABLE)
#
# A given -DPython_EXECUTABLE is used as given or configure stops saying why:
# falling back to another line silently would build modules the user did not
# ask for. PyPy of a supported language line is a line of its own. Without
# one the line is 3.6: python3.6 on PATH if it really runs
# (it may be a shim that does not), else the pyenv versions folder.

set(_velmor_lines 3.6 3.7 3.8 3.9 3.10 3.11 3.12 3.13 3.14 3.15)

# Sets out to "<implementation> <major.minor>" if exe runs, else to "".
# Written for every interpreter that may be given, Python 2.7 included: it
# has no sys.implementation, and its print takes one argument here, so
# that it is told the lines it is not one of.
function(_velmor_python_identity exe out)
  execute_process(COMMAND ${exe} -c
    "import platform, sys; i = getattr(sys, 'implementation', None); print('%s %d.%d' % ((i.name if i else platform.python_implementation().lower(),) + tuple(sys.version_info[:2])))"
    OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(id "")
  endif()
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# The pyenv root, where the other lines live (the version-warning test loads a
# module into them).
set(_pyenv_root "$ENV{PYENV_ROOT}")
if(_pyenv_root STREQUAL "")
  find_program(_velmor_pyenv pyenv)
  if(_velmor_pyenv)
    execute_process(COMMAND ${_velmor_pyenv} root OUTPUT_VARIABLE _pyenv_root
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()

set(VELMOR_PYTHON_EXECUTABLE "")
if(Python_EXECUTABLE)
  if(NOT EXISTS "${Python_EXECUTABLE}" OR IS_DIRECTORY "${Python_EXECUTABLE}")
    message(FATAL_ERROR "Python_EXECUTABLE=${Python_EXECUTABLE}: no such file.")
  endif()
  _velmor_python_identity(${Python_EXECUTABLE} _id)
  if(_id STREQUAL "")
    message(FATAL_ERROR "Python_EXECUTABLE=${Python_EXECUTABLE}: does not run as an interpreter.")
  endif()
  string(REPLACE " " ";" _id_parts "${_id}")
  list(GET _id_parts 0 _impl)
  list(GET _id_parts 1 _ver)
  if(NOT _impl MATCHES "^(cpython|pypy)$" OR NOT _ver IN_LIST _velmor_lines)
    string(REPLACE "cpython" "CPython" _impl_shown "${_impl}")
    string(REPLACE "pypy" "PyPy" _impl_shown "${_impl_shown}")
    message(FATAL_ERROR "Python_EXECUTABLE=${Python_EXECUTABLE}: is ${_impl_shown} ${_ver}, "
                        "not CPython or PyPy of 3.6-3.15.")
  endif()
  set(VELMOR_PYTHON_EXECUTABLE ${Python_EXECUTABLE})
  set(VELMOR_PYTHON_IMPLEMENTATION ${_impl})
else()
  set(_tried "")
  find_program(_velmor_python36_on_path python3.6)
  if(_velmor_python36_on_path)
    list(APPEND _tried "python3.6 on PATH (${_velmor_python36_on_path})")
    _velmor_python_identity(${_velmor_python36_on_path} _id)
    if(_id STREQUAL "cpython 3.6")
      set(VELMOR_PYTHON_EXECUTABLE ${_velmor_python36_on_path})
    endif()
  else()
    list(APPEND _tried "python3.6 on PATH (none)")
  endif()
  if(NOT VELMOR_PYTHON_EXECUTABLE)
    if(_pyenv_root STREQUAL "")
      list(APPEND _tried "the pyenv versions folder (neither PYENV_ROOT nor pyenv on PATH)")
    else()
      list(APPEND _tried "${_pyenv_root}/versions/3.6*/bin/python3.6")
      file(GLOB _cands ${_pyenv_root}/versions/3.6*/bin/python3.6)
      foreach(c ${_cands})
        _velmor_python_identity(${c} _id)
        if(_id STREQUAL "cpython 3.6" AND NOT VELMOR_PYTHON_EXECUTABLE)
          set(VELMOR_PYTHON_EXECUTABLE ${c})
        endif()
      endforeach()
    endif()
  endif()
  if(NOT VELMOR_PYTHON_EXECUTABLE)
    list(JOIN _tried "; " _tried_text)
    message(FATAL_ERROR "No CPython 3.6 interpreter found; looked at: ${_tried_text}. "
                        "Pass -DPython_EXECUTABLE=/path/to/python3.X (3.6-3.15).")
  endif()
  set(VELMOR_PYTHON_IMPLEMENTATION cpython)
endif()
# Kept in the cache too, for tools that run the build's interpreter (bench/figures).
set(VELMOR_PYTHON_EXECUTABLE ${VELMOR_PYTHON_EXECUTABLE} CACHE INTERNAL "The interpreter the build is for")

execute_process(COMMAND ${VELMOR_PYTHON_EXECUTABLE} -c [=[
import sys, sysconfig as s
v = s.get_config_var
for x in ('%d.%d' % sys.version_info[:2], sys.base_prefix, s.get_paths()['include'], v('EXT_SUFFIX'),
          v('LIBDIR'), v('LIBPL'), v('LDLIBRARY'), v('LIBRARY'), v('LIBS'), v('SYSLIBS'),
          str(int(hasattr(sys, 'gettotalrefcount')))):
    print(x or '')
print('.')  # PyPy leaves the last ones empty: the list keeps its length
]=]
  OUTPUT_VARIABLE _info OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${VELMOR_PYTHON_EXECUTABLE}: sysconfig cannot describe the interpreter's build.")
endif()
string(REPLACE "\n" ";" _info "${_info}")
list(GET _info 0 VELMOR_PYTHON_VERSION)
list(GET _info 1 VELMOR_PYTHON_HOME)
list(GET _info 2 _include)
list(GET _info 3 VELMOR_PYTHON_EXT_SUFFIX)
list(GET _info 4 _libdir)
list(GET _info 5 _libpl)
list(GET _info 6 _ldlibrary)
list(GET _info 7 _static_library)
list(GET _info 8 _libs)
list(GET _info 9 _syslibs)
list(GET _info 10 VELMOR_PYTHON_DEBUG)
if(NOT EXISTS ${_include}/Python.h)
  message(FATAL_ERROR "${VELMOR_PYTHON_EXECUTABLE}: no headers (${_include}/Python.h is missing).")
endif()

# A build folder configured anew for another interpreter keeps nothing of the
# line it was for: the modules of the old suffix would sit beside the new
# ones in pkg/ (an import of either line then finds two), and the cached
# probes of the old interpreter would answer for the new one.
set(_velmor_line_key "${VELMOR_PYTHON_EXECUTABLE}|${VELMOR_PYTHON_EXT_SUFFIX}")
if(DEFINED VELMOR_CONFIGURED_LINE AND NOT VELMOR_CONFIGURED_LINE STREQUAL _velmor_line_key)
  string(REPLACE "|" ";" _velmor_old "${VELMOR_CONFIGURED_LINE}")
  list(GET _velmor_old 0 _velmor_old_exe)
  list(GET _velmor_old 1 _velmor_old_suffix)
  message(STATUS "This build folder was for ${_velmor_old_exe}: its files of suffix "
                 "${_velmor_old_suffix} and its probes of that interpreter are removed")
  if(NOT _velmor_old_suffix STREQUAL VELMOR_PYTHON_EXT_SUFFIX)
    file(GLOB_RECURSE _velmor_stale LIST_DIRECTORIES false
         ${VELMOR_PKG_DIR}/*${_velmor_old_suffix} ${CMAKE_BINARY_DIR}/examples/*${_velmor_old_suffix}
         ${CMAKE_BINARY_DIR}/probe/*${_velmor_old_suffix} ${CMAKE_BINARY_DIR}/tests/*${_velmor_old_suffix})
    if(_velmor_stale)
      file(REMOVE ${_velmor_stale})
    endif()
  endif()
  unset(_debug_headers CACHE)
  unset(VELMOR_PYTHON_EMBEDDABLE CACHE)
  unset(VELMOR_ALLOCATOR_HOOK CACHE)
  # The install folder follows the line unless it was given.
  if(DEFINED _VELMOR_DEFAULT_PYTHONDIR AND VELMOR_INSTALL_PYTHONDIR STREQUAL _VELMOR_DEFAULT_PYTHONDIR)
    unset(VELMOR_INSTALL_PYTHONDIR CACHE)
  endif()
endif()
set(VELMOR_CONFIGURED_LINE "${_velmor_line_key}" CACHE INTERNAL "The interpreter and suffix this folder was configured for")

# A cross build's interpreter (cmake/cross-linux-gnu.cmake) reports the
# folders of its own system, which lie in the target root here.
if(CMAKE_CROSSCOMPILING AND VELMOR_TARGET_ROOT)
  foreach(_var _libdir _libpl)
    if(${_var} AND NOT EXISTS ${${_var}} AND EXISTS ${VELMOR_TARGET_ROOT}${${_var}})
      set(${_var} ${VELMOR_TARGET_ROOT}${${_var}})
    endif()
  endforeach()
endif()

if(_pyenv_root STREQUAL "")
  get_filename_component(VELMOR_PYTHON_VERSIONS ${VELMOR_PYTHON_HOME}/.. ABSOLUTE)
else()
  set(VELMOR_PYTHON_VERSIONS ${_pyenv_root}/versions)
endif()

# What the line's LIBDIR really holds decides how a program embeds it: a
# shared libpython is found at run time through the rpath; a static one must
# be linked whole, or the symbols only the extension modules use are dropped
# and the modules fail to load into the program.
set(_shared "")
set(_static "")
if(_ldlibrary MATCHES "\\.so" AND EXISTS ${_libdir}/${_ldlibrary})
  set(_shared ${_libdir}/${_ldlibrary})
endif()
foreach(dir ${_libdir} ${_libpl})
  if(NOT _static AND _static_library AND EXISTS ${dir}/${_static_library})
    set(_static ${dir}/${_static_library})
  endif()
endforeach()

add_library(python_headers INTERFACE)
target_include_directories(python_headers SYSTEM INTERFACE ${_include})
# A debug interpreter's include folder may hold symlinks into the release one
# (Debian's python3.Xd): GCC resolves a system header's path before it looks
# beside it, so Python.h's "pyconfig.h" would be the release one, without
# Py_DEBUG, and the interpreter's reference checks would see none of ours.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-canonical-system-headers VELMOR_HAVE_NO_CANONICAL_SYSTEM_HEADERS)
set(_header_flags "")
if(VELMOR_HAVE_NO_CANONICAL_SYSTEM_HEADERS)
  set(_header_flags -fno-canonical-system-headers)
  target_compile_options(python_headers INTERFACE ${_header_flags})
endif()
if(VELMOR_PYTHON_DEBUG)
  # The modules must compile as the interpreter's debug code: checked the way
  # they are compiled, headers as system headers with the same flags.
  set(_probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/velmor_debug_headers)
  file(WRITE ${_probe_dir}/probe.cpp
    "#include <Python.h>\n#ifndef Py_DEBUG\n#error the headers are not the debug interpreter's\n#endif\n"
    "int main() { return 0; }\n")
  try_compile(_debug_headers ${_probe_dir}/build SOURCES ${_probe_dir}/probe.cpp
    COMPILE_DEFINITIONS ${_header_flags} "-isystem" "${_include}"
    OUTPUT_VARIABLE _probe_output)
  if(NOT _debug_headers)
    message(FATAL_ERROR "${VELMOR_PYTHON_EXECUTABLE} is a debug interpreter, but its headers in "
                        "${_include} compile without Py_DEBUG (the release pyconfig.h is found): "
                        "the modules would not be debug code.\n${_probe_output}")
  endif()
endif()

# Embedding needs the interpreter's start-up call, which PyPy's C API lacks
# (its library starts through an API of its own): there the native tests and
# the benchmark, which embed the interpreter, are not built.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${_include})
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles("#include <Python.h>\nvoid start() { Py_InitializeEx(0); }"
                          VELMOR_PYTHON_EMBEDDABLE)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_QUIET)

if(NOT VELMOR_PYTHON_EMBEDDABLE)
  set(_embed_kind "none: its C API cannot start an embedded interpreter")
else()
  add_library(python_embed INTERFACE)
  target_link_libraries(python_embed INTERFACE python_headers)
  if(_shared)
    set(_embed_kind "shared ${_shared}")
    target_link_libraries(python_embed INTERFACE ${_shared})
    target_link_options(python_embed INTERFACE -Wl,-rpath,${_libdir})
  elseif(_static)
    set(_embed_kind "static ${_static}")
    separate_arguments(_extra UNIX_COMMAND "${_libs} ${_syslibs}")
    # The archive whole; LINK_LIBRARY says so portably from CMake 3.24, before
    # it the GNU linker's own flags do.
    if(CMAKE_VERSION VERSION_LESS 3.24)
      target_link_libraries(python_embed INTERFACE -Wl,--whole-archive ${_static} -Wl,--no-whole-archive ${_extra})
    else()
      target_link_libraries(python_embed INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_static}>" ${_extra})
    endif()
  else()
    message(FATAL_ERROR "${VELMOR_PYTHON_EXECUTABLE}: no libpython in ${_libdir} or ${_libpl} "
                        "(looked for ${_ldlibrary} and ${_static_library}); the native tests need one.")
  endif()
  # The extension modules an embedding program loads take the interpreter's
  # symbols from the program itself.
  target_link_options(python_embed INTERFACE -Wl,--export-dynamic)
endif()

if(VELMOR_PYTHON_IMPLEMENTATION STREQUAL "pypy")
  set(_impl_name PyPy)
else()
  set(_impl_name CPython)
endif()
if(VELMOR_PYTHON_DEBUG)
  set(_debug_text ", debug build")
else()
  set(_debug_text "")
endif()
message(STATUS "${_impl_name} ${VELMOR_PYTHON_VERSION}${_debug_text}: ${VELMOR_PYTHON_EXECUTABLE} "
               "(headers ${_include}, suffix ${VELMOR_PYTHON_EXT_SUFFIX}, libpython ${_embed_kind})")
