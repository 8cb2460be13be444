# What a user installs, in one place: the package tree's non-module files (type
# stubs and their markers), `cmake --install` rules, the consumer header's CMake
# package and pkg-config file, and the tests of all that.
#
# Components: `python` is what the wheel holds: the importable packages, that
# is the two modules with their stubs and py.typed, and velmor_native, which
# carries the consumer header with its CMake package and pkg-config file and
# says where they are; `dev` is the same header and files in the prefix's own
# include/ and share/.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

# The version has one home, pyproject.toml's [project] table, which the wheel
# backend reads too.
file(STRINGS ${CMAKE_SOURCE_DIR}/pyproject.toml _velmor_version REGEX "^version = \"[^\"]+\"$")
if(NOT _velmor_version MATCHES "^version = \"([^\"]+)\"$")
  message(FATAL_ERROR "pyproject.toml: no line `version = \"...\"` in its [project] table")
endif()
set(VELMOR_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pyproject.toml)

# Where the modules go below the prefix: the built-for interpreter's own layout
# (lib/python3.X/site-packages), so that a prefix that is a virtual
# environment or the interpreter's own prefix puts them on its sys.path.
execute_process(COMMAND ${VELMOR_PYTHON_EXECUTABLE} -c
  "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'base': '', 'platbase': ''}).lstrip('/'))"
  OUTPUT_VARIABLE _velmor_pythondir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VELMOR_INSTALL_PYTHONDIR ${_velmor_pythondir} CACHE STRING
    "Folder below the install prefix that receives the velmor package tree")
set(_VELMOR_DEFAULT_PYTHONDIR ${_velmor_pythondir} CACHE INTERNAL "The line's own VELMOR_INSTALL_PYTHONDIR")
# The header is the same for every line and architecture.
set(VELMOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_DATADIR}/cmake/velmor_numfuncs)
set(VELMOR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)

# Module target, its folder in the package tree, and the files that travel
# with it there.
set(_velmor_package_entries
  "numfuncs|velmor/kestin/Math|numfuncs.pyi,py.typed"
  "Months|velmor/tradingday/Enums|Months.pyi,py.typed")

set(_velmor_package_outputs "")
set(_velmor_package_targets "")
foreach(entry ${_velmor_package_entries})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 dir)
  list(GET entry 2 files)
  string(REPLACE "," ";" files "${files}")
  list(APPEND _velmor_package_targets ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${VELMOR_INSTALL_PYTHONDIR}/${dir} COMPONENT python)
  foreach(f ${files})
    add_custom_command(OUTPUT ${VELMOR_PKG_DIR}/${dir}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${dir}/${f} ${VELMOR_PKG_DIR}/${dir}/${f}
      DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${f} VERBATIM)
    list(APPEND _velmor_package_outputs ${VELMOR_PKG_DIR}/${dir}/${f})
    install(FILES ${CMAKE_SOURCE_DIR}/${dir}/${f} DESTINATION ${VELMOR_INSTALL_PYTHONDIR}/${dir}
            COMPONENT python)
  endforeach()
endforeach()
# Everything of the package tree, and nothing else: what the wheel backend builds.
add_custom_target(velmor_package ALL DEPENDS ${_velmor_package_outputs})
add_dependencies(velmor_package ${_velmor_package_targets})

# The consumer header, its CMake package and its pkg-config file below `root`
# (relative to the install prefix), which both files take as their prefix:
# they find the header through their own location, so the tree can be moved.
# `pythondir` is the package tree's folder relative to root, for the CMake
# package's velmor_numfuncs_PYTHONPATH.
function(velmor_install_dev_files root pythondir component)
  set(out ${CMAKE_BINARY_DIR}/install/${component})
  if(root STREQUAL "")
    set(dest "")
  else()
    set(dest ${root}/)
  endif()
  install(FILES velmor/kestin/Math/numfuncs.hpp velmor/kestin/Math/numfuncs.h
          DESTINATION ${dest}${CMAKE_INSTALL_INCLUDEDIR}/velmor/kestin/Math COMPONENT ${component})
  set(VELMOR_CONFIG_PYTHONDIR ${pythondir})
  # Any absolute folder serves as the prefix here: only the relative paths
  # from the package's folder to the others end up in the file.
  configure_package_config_file(cmake/velmor_numfuncsConfig.cmake.in ${out}/velmor_numfuncsConfig.cmake
    INSTALL_DESTINATION ${VELMOR_INSTALL_CMAKEDIR} INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install/root
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR VELMOR_CONFIG_PYTHONDIR)
  write_basic_package_version_file(${out}/velmor_numfuncsConfigVersion.cmake
    VERSION ${VELMOR_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${out}/velmor_numfuncsConfig.cmake ${out}/velmor_numfuncsConfigVersion.cmake
          DESTINATION ${dest}${VELMOR_INSTALL_CMAKEDIR} COMPONENT ${component})
  file(RELATIVE_PATH _velmor_pc_to_prefix /root/${VELMOR_INSTALL_PKGCONFIGDIR} /root)
  string(REGEX REPLACE "/$" "" _velmor_pc_to_prefix "${_velmor_pc_to_prefix}")
  configure_file(cmake/velmor_numfuncs.pc.in ${out}/velmor_numfuncs.pc @ONLY)
  install(FILES ${out}/velmor_numfuncs.pc DESTINATION ${dest}${VELMOR_INSTALL_PKGCONFIGDIR}
          COMPONENT ${component})
endfunction()

# The prefix layout: include/, share/cmake/, share/pkgconfig/.
velmor_install_dev_files("" ${VELMOR_INSTALL_PYTHONDIR} dev)
# The same below the package tree's velmor_native, which says where they are
# (velmor_native.get_cmake_dir() and the others): a wheel carries them there.
# velmor_native.__version__, from the same one home of the version.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install/python/velmor_native/_version.py
     CONTENT "version = \"${VELMOR_VERSION}\"\n")
install(FILES python/velmor_native/__init__.py python/velmor_native/__main__.py
              python/velmor_native/py.typed ${CMAKE_BINARY_DIR}/install/python/velmor_native/_version.py
        DESTINATION ${VELMOR_INSTALL_PYTHONDIR}/velmor_native COMPONENT python)
velmor_install_dev_files(${VELMOR_INSTALL_PYTHONDIR}/velmor_native .. python)

if(BUILD_TESTING)
  add_subdirectory(tests/packaging)
endif()
